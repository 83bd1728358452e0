// SPDX-License-Identifier: MIT
// The package's speed in Node, side by side on the same arguments:
//   module    keystreamInto through the package, the bytes copied out;
//   other     the same with the module's other form (the SIMD lanes when
//             the package has the scalar ones, and the other way round);
//   floor     the generator's sin, cos and pow calls alone, compiled into
//             WebAssembly with the same libm (floor.cpp);
//   native    the native library's moire_keystream_c, timed by the native
//             benchmark (bench/ of a release build) when it is given;
//   baseline  keystreamInto through another build of the package (one of
//             an earlier commit, say) when MOIRE_BENCH_BASELINE names its
//             directory.
// Ratios are medians of per-round ratios: each round times a short batch
// of each contender, in an order that rotates, so that a machine's drift
// hits them alike.
//
// Then the first call: in each of 9 fresh processes, the first
// keystreamInto of 1 MiB after the import, against the same call once warm
// in that process, and the medians of the 9; with a baseline, its fresh
// processes alternate with the package's.
//
//   cmake --build build-wasm32 --target js_bench
//   node js/bench/bench.mjs PACKAGE_DIR OTHER_MODULE OTHER_NAME FLOOR_MODULE [NATIVE_BENCH]
//   node js/bench/bench.mjs --first-call PACKAGE_DIR    (one fresh process's figures)
//
// The target passes the wasm build's files, and MOIRE_NATIVE_BENCH (a
// release build's bench/moire_bench) where it is set; it runs on one core
// (taskset -c 8), as the native figures are measured, and the fresh
// processes inherit that core.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const PHASE_WORD = 0x9e3779b9;
const ANGLE = 0.5;
const LENGTHS = [16, 1000, 1 << 20];
const FIRST_LENGTH = 1 << 20;
const FRESH_PROCESSES = 9;

const entry = (dir, name) => import(pathToFileURL(join(dir, name)).href);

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

// In a fresh process: the seconds of the first call, and the median of 9
// of the same call after 0.5 s of warming up, as JSON.
async function firstCall(dir) {
  const { keystreamInto } = await entry(dir, 'moire.mjs');
  const buf = new Uint8Array(FIRST_LENGTH);
  const call = () => keystreamInto(buf, PHASE_WORD, ANGLE);
  const first = time(call, 1);
  for (let warm = Date.now(); Date.now() - warm < 500;) call();
  const warm = median(Array.from({ length: 9 }, () => time(call, 1)));
  console.log(JSON.stringify({ first, warm }));
}

if (process.argv[2] === '--first-call') {
  await firstCall(process.argv[3]);
  process.exit(0);
}

const [packageDir, otherFile, otherName, floorFile, nativeBench] = process.argv.slice(2);
if (!floorFile) {
  console.error('usage: node bench.mjs PACKAGE_DIR OTHER_MODULE OTHER_NAME FLOOR_MODULE [NATIVE_BENCH]\n' +
    '       node bench.mjs --first-call PACKAGE_DIR');
  process.exit(2);
}
const baselineDir = process.env.MOIRE_BENCH_BASELINE || undefined;

const moire = await entry(packageDir, 'moire.mjs');
const other = await entry(packageDir, 'init.mjs');
other.initSync(readFileSync(otherFile));
const baseline = baselineDir && await entry(baselineDir, 'moire.mjs');
const floor = (await WebAssembly.instantiate(readFileSync(floorFile), {})).instance.exports;
floor._initialize();

function measure(length) {
  const buf = new Uint8Array(length);
  floor.floor_prepare(length, PHASE_WORD, ANGLE);
  const contenders = {
    module: () => moire.keystreamInto(buf, PHASE_WORD, ANGLE),
    other: () => other.keystreamInto(buf, PHASE_WORD, ANGLE),
    floor: () => floor.floor_run(),
    ...(baseline && { baseline: () => baseline.keystreamInto(buf, PHASE_WORD, ANGLE) }),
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
    moduleBaseline: baseline ? ratio('module', 'baseline') : NaN,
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

console.log(`module: ${join(packageDir, 'moire.wasm')}; other form: ${otherName}, ${otherFile}` +
  (baseline ? `; baseline: ${baselineDir}` : ''));
const columns = [['length', 0], ['module ns/B', 1], [`${otherName} ns/B`, 1], ['floor ns/B', 1],
  ['module/floor', 3], [`${otherName}/floor`, 3], [`${otherName}/module`, 3], ['native ns/B', 1],
  ['module/native', 3], ...(baseline ? [['module/baseline', 3]] : [])];
console.log(columns.map(([h]) => h.padStart(16)).join(''));
for (const length of LENGTHS) {
  const m = measure(length);
  const nativeNs = nativeBench ? native(length) : NaN;
  const row = [length, m.moduleNs / length, m.otherNs / length, m.floorNs / length,
    m.moduleFloor, m.otherFloor, m.otherModule, nativeNs / length, m.moduleNs / nativeNs,
    m.moduleBaseline];
  console.log(columns.map(([, digits], i) => row[i].toFixed(digits).padStart(16)).join(''));
}

// The first call, in fresh processes of this Node with its flags, the
// package's and the baseline's in turn.
const dirs = { module: packageDir, ...(baseline && { baseline: baselineDir }) };
const runs = Object.fromEntries(Object.keys(dirs).map((n) => [n, []]));
for (let i = 0; i < FRESH_PROCESSES; ++i) {
  for (const [name, dir] of Object.entries(dirs)) {
    runs[name].push(JSON.parse(execFileSync(process.execPath,
      [...process.execArgv, fileURLToPath(import.meta.url), '--first-call', dir],
      { encoding: 'utf8' })));
  }
}
console.log(`first call of ${FIRST_LENGTH} bytes in ${FRESH_PROCESSES} fresh processes, medians:`);
for (const [name, r] of Object.entries(runs)) {
  const ratios = r.map((x) => x.first / x.warm);
  console.log(`${name.padStart(10)}: first ${(median(r.map((x) => x.first)) * 1e3).toFixed(1)} ms, ` +
    `warm ${(median(r.map((x) => x.warm)) * 1e3).toFixed(1)} ms, ` +
    `first/warm ${median(ratios).toFixed(3)} ` +
    `(${ratios.map((x) => x.toFixed(3)).sort().join(' ')})`);
}
