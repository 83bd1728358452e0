// SPDX-License-Identifier: MIT
// The package's speed in Node, side by side on the same arguments:
//   module    keystreamInto through the package, the bytes copied out;
//   other     the same with the module's other form (the SIMD lanes when
//             the package has the scalar ones, and the other way round);
//   floor     the generator's sin, cos and pow calls alone, compiled into
//             WebAssembly with the same libm (floor.cpp);
//   native    the native library's moire_keystream_c, timed by the native
//             benchmark (bench/ of a release build) when it is given.
// Ratios to the floor are medians of per-round ratios: each round times a
// short batch of each contender, in an order that rotates, so that a
// machine's drift hits them alike.
//
//   cmake --build build-wasm32 --target js_bench
//   node js/bench/bench.mjs PACKAGE_DIR OTHER_MODULE OTHER_NAME FLOOR_MODULE [NATIVE_BENCH]
//
// The target passes the wasm build's files, and MOIRE_NATIVE_BENCH (a
// release build's bench/moire_bench) where it is set; it runs on one core
// (taskset -c 8), as the native figures are measured.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, otherFile, otherName, floorFile, nativeBench] = process.argv.slice(2);
if (!floorFile) {
  console.error('usage: node bench.mjs PACKAGE_DIR OTHER_MODULE OTHER_NAME FLOOR_MODULE [NATIVE_BENCH]');
  process.exit(2);
}
const PHASE_WORD = 0x9e3779b9;
const ANGLE = 0.5;
const LENGTHS = [16, 1000, 1 << 20];

const moire = await import(pathToFileURL(join(packageDir, 'moire.mjs')).href);
const instantiate = async (file) => (await WebAssembly.instantiate(readFileSync(file), {})).instance;
const other = await import(pathToFileURL(join(packageDir, 'init.mjs')).href);
other.initSync(readFileSync(otherFile));
const floor = (await instantiate(floorFile)).exports;
floor._initialize();

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// Seconds for calls of run.
function time(run, calls) {
  const started = process.hrtime.bigint();
  for (let i = 0; i < calls; ++i) run();
  return Number(process.hrtime.bigint() - started) / 1e9;
}

function measure(length) {
  const buf = new Uint8Array(length);
  floor.floor_prepare(length, PHASE_WORD, ANGLE);
  const contenders = {
    module: () => moire.keystreamInto(buf, PHASE_WORD, ANGLE),
    other: () => other.keystreamInto(buf, PHASE_WORD, ANGLE),
    floor: () => floor.floor_run(),
  };
  const names = Object.keys(contenders);
  // About 2 ms of work a batch, and 2 s a length (at least 9 rounds),
  // after 0.5 s of warming up, which lets the engine finish compiling.
  const calls = Math.max(1, Math.round(2e-3 / (length * 110e-9)));
  const seconds = Object.fromEntries(names.map((n) => [n, []]));
  for (let warm = Date.now(); Date.now() - warm < 500;) {
    for (const n of names) time(contenders[n], calls);
  }
  const started = Date.now();
  for (let round = 0; round < 9 || Date.now() - started < 2000; ++round) {
    for (let k = 0; k < names.length; ++k) {
      const n = names[(round + k) % names.length];
      seconds[n].push(time(contenders[n], calls) / calls);
    }
  }
  const ratio = (a, b) => median(seconds[a].map((s, i) => s / seconds[b][i]));
  return {
    moduleNs: median(seconds.module) * 1e9, otherNs: median(seconds.other) * 1e9,
    floorNs: median(seconds.floor) * 1e9, moduleFloor: ratio('module', 'floor'),
    otherFloor: ratio('other', 'floor'), otherModule: ratio('other', 'module'),
  };
}

// Nanoseconds per call of the native library, by its own benchmark.
function native(length) {
  const out = execFileSync(nativeBench, [`--benchmark_filter=^BM_Library/${length}$`,
    '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true',
    '--benchmark_format=json'], { encoding: 'utf8' });
  const run = JSON.parse(out).benchmarks.find((b) => b.aggregate_name === 'median');
  return run.real_time * { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[run.time_unit];
}

console.log(`module: ${join(packageDir, 'moire.wasm')}; other form: ${otherName}, ${otherFile}`);
console.log(['length', 'module ns/B', `${otherName} ns/B`, 'floor ns/B', 'module/floor',
  `${otherName}/floor`, `${otherName}/module`, 'native ns/B', 'module/native']
  .map((h) => h.padStart(14)).join(''));
for (const length of LENGTHS) {
  const m = measure(length);
  const nativeNs = nativeBench ? native(length) : NaN;
  const row = [length, m.moduleNs / length, m.otherNs / length, m.floorNs / length,
    m.moduleFloor, m.otherFloor, m.otherModule, nativeNs / length, m.moduleNs / nativeNs];
  console.log(row.map((v, i) => (i === 0 ? String(v) : v.toFixed(i >= 4 && i !== 7 ? 3 : 1))
    .padStart(14)).join(''));
}
