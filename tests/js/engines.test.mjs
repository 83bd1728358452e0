// SPDX-License-Identifier: MIT
// The package in one engine, MOIRE_ENGINE (a name of ENGINES): the
// engine-neutral suites of engine/ run there on the package's entry
// moire.mjs, and Node checks what each found. Node lines, Deno and Bun
// run engine/run.mjs as a child process, on their input written as a
// module; a browser opens a page served from 127.0.0.1 that runs it and
// posts the report back.
//
// A suite is a module engine/NAME.mjs exporting async run(moire, input)
// -> JSON and a row of SUITES here: prepare() gives its input (and what
// its check needs), check(t, prepared, output) judges the output.
//
// The conformance suite: the committed vectors and long streams of
// reference/, and MOIRE_NATIVE_CASES (2,000) random argument sets of
// native_streams.py (seed MOIRE_NATIVE_SEED) with the native library's
// answers: the same streams, the results within the tolerance of
// resultAgrees. The messages suite: every refused call throws Node's
// error, word for word (engine/messages.mjs). The hostile suite: no
// caller breaks a call or the instance (engine/hostile.mjs). The worker
// suite: a module worker importing the package answers at once
// (engine/worker.mjs), where the engine has Web Workers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launchers } from './browsers.mjs';
import { check as checkHostile } from './engine/hostile.mjs';
import { check as checkMessages } from './engine/messages.mjs';
import { nativeStreams } from './native.mjs';
import {
  fromBits, packageDir, resultAgrees, RESULT_TOLERANCE, tool, ulpDistance, vectors,
} from './support.mjs';
import { servePages, TYPES } from './serve_pages.mjs';

const CASES = Number(process.env.MOIRE_NATIVE_CASES || 2000);
const SEED = process.env.MOIRE_NATIVE_SEED || '25';
// A report not back by then has hung.
const REPORT_TIMEOUT_MS = 120_000;
const engineDir = fileURLToPath(new URL('engine/', import.meta.url));
const hex64 = (bits) => `0x${BigInt(bits).toString(16).padStart(16, '0')}`;

function conformanceCases() {
  const committed = (file, entries) => vectors(file).filter((v) => v.length >= 0)
    .flatMap((v) => entries.map((entry) => ({ ...v, from: `reference/${file}`, entry })));
  // A negative length, which the files also hold, is refused in
  // JavaScript (the argument tests). The long streams take a while, so
  // they run through one entry.
  const cases = [...committed('vectors.txt', ['keystream', 'keystreamInto']),
    ...committed('long_streams.txt', ['keystream'])];
  nativeStreams([String(CASES), SEED]).forEach((n, i) => cases.push({
    length: n.length, phaseWord: n.phaseWord, angleBits: BigInt(n.angleBits), stream: n.stream,
    resultBits: BigInt(n.resultBits), from: 'the native library',
    entry: i % 2 ? 'keystreamInto' : 'keystream',
  }));
  return {
    cases,
    input: { cases: cases.map((c) => [c.length, c.phaseWord, hex64(c.angleBits), c.entry]) },
  };
}

// Every case's stream and result; then how far the results that agree
// lie from the native ones, where their bits differ.
function checkConformance(t, { cases }, output) {
  assert.equal(output.length, cases.length, 'one answer for each case');
  const faults = [];
  let differing = 0;
  let nans = 0;
  let widestUlps = 0n;
  let widest = 0;
  let smallest = Infinity;
  cases.forEach((c, i) => {
    const [stream, resultBits] = output[i];
    const what = `${c.from}: ${c.entry}(${c.length}, 0x${c.phaseWord.toString(16)}, ` +
      `${fromBits(c.angleBits)} = ${hex64(c.angleBits)})`;
    if (stream !== c.stream) faults.push(`${what}: stream ${stream}, want ${c.stream}`);
    const got = fromBits(resultBits);
    const want = fromBits(c.resultBits);
    if (!resultAgrees(c.length, got, want)) {
      faults.push(`${what}: result ${got} (${resultBits}), want ${want} (${hex64(c.resultBits)})`);
    } else if (BigInt(resultBits) !== c.resultBits) {
      differing += 1;
      if (Number.isNaN(want)) {
        nans += 1;
      } else {
        widestUlps = ulpDistance(got, want) > widestUlps ? ulpDistance(got, want) : widestUlps;
        widest = Math.max(widest, Math.abs(got - want));
        smallest = Math.min(smallest, Math.abs(want));
      }
    }
  });
  t.diagnostic(`${cases.length} cases: ${cases.length - faults.length} agree; ${differing} results ` +
    `differ in their bits, ${nans} of them NaNs, the others by at most ${widestUlps} ulp and ` +
    `${widest.toExponential(2)} (tolerance ${RESULT_TOLERANCE.toExponential(2)}), the smallest ` +
    `of them ${smallest}`);
  if (faults.length) {
    assert.fail(`${faults.length} of ${cases.length} cases disagree:\n${faults.slice(0, 20).join('\n')}`);
  }
}

// The committed vectors the hostile callers' rows expect, shorter and
// longer than the binding's short copy.
function hostileInput() {
  const committed = vectors('vectors.txt');
  const asInput = (v) => ({
    length: v.length, phaseWord: v.phaseWord, angleBits: hex64(v.angleBits), stream: v.stream,
    resultBits: hex64(v.resultBits),
  });
  return {
    input: {
      vectors: {
        short: asInput(committed.find((v) => v.length === 16 && v.phaseWord === 0xdeadbeef)),
        long: asInput(committed.find((v) => v.length === 256)),
      },
      tolerance: RESULT_TOLERANCE,
    },
  };
}

// A suite whose module judges its own output: check(output) lists what
// differs from its table.
const judgedBy = (judge) => (t, prepared, output) => {
  const skipped = output.filter?.((r) => r.skipped) ?? [];
  if (skipped.length) t.diagnostic(`skipped: ${[...new Set(skipped.map((r) => r.skipped))].join('; ')}`);
  assert.deepEqual(judge(output), []);
};

// A committed vector for the worker to answer with.
function workerInput() {
  const want = vectors('vectors.txt').find((v) => v.length === 16 && v.phaseWord === 0xdeadbeef);
  return { want, input: { length: want.length, phaseWord: want.phaseWord, angleBits: hex64(want.angleBits) } };
}

// Every engine with Web Workers must run the worker suite; Node has none.
function checkWorker(t, { want }, output) {
  if (output.skipped) {
    assert.match(engine, /^node/, `${engine}: ${output.skipped}`);
    t.diagnostic(output.skipped);
    return;
  }
  assert.equal(output.stream, want.stream, 'the worker\'s bytes');
  assert.ok(resultAgrees(want.length, fromBits(output.resultBits), fromBits(want.resultBits)),
    `the worker's result ${output.resultBits}`);
}

const SUITES = [
  { name: 'conformance', prepare: conformanceCases, check: checkConformance },
  { name: 'worker', prepare: workerInput, check: checkWorker },
  // The engines run as child processes all have Node's functions.
  {
    name: 'messages', prepare: () => ({ input: null }),
    check: judgedBy((output) => checkMessages(output, { hasNode: !(engine in launchers) })),
  },
  { name: 'hostile', prepare: hostileInput, check: judgedBy(checkHostile) },
];

// The module a child engine runs: the package, the runner and the input,
// each imported by its file URL; the report on standard output.
function writeMain(work, inputs) {
  const url = (path) => JSON.stringify(pathToFileURL(path).href);
  writeFileSync(join(work, 'input.mjs'), `export default ${JSON.stringify(inputs)};\n`);
  writeFileSync(join(work, 'main.mjs'), [
    `import * as moire from ${url(join(packageDir, 'moire.mjs'))};`,
    `import { runSuites } from ${url(join(engineDir, 'run.mjs'))};`,
    "import inputs from './input.mjs';",
    `console.log(JSON.stringify(await runSuites(moire, inputs, ${url(join(packageDir, 'moire.mjs'))})));`,
    '',
  ].join('\n'));
  return join(work, 'main.mjs');
}

// An engine run as PROGRAM [ARGS...] main.mjs, by the command
// command(work) gives, in work, with its caches there too.
function child(command) {
  return async (work, inputs) => {
    const main = writeMain(work, inputs);
    const [program, ...args] = command(work);
    const run = spawn(program, [...args, main], {
      cwd: work, stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        ...process.env, NO_COLOR: '1', DENO_DIR: join(work, 'deno'), DENO_NO_UPDATE_CHECK: '1',
        BUN_INSTALL_CACHE_DIR: join(work, 'bun'), BUN_RUNTIME_TRANSPILER_CACHE_PATH: '0',
      },
    });
    let stdout = '';
    let stderr = '';
    run.stdout.on('data', (d) => { stdout += d; });
    run.stderr.on('data', (d) => { stderr = (stderr + d).slice(-8000); });
    const timer = setTimeout(() => run.kill('SIGKILL'), REPORT_TIMEOUT_MS);
    const [code, signal] = await new Promise((done) => run.on('close', (...end) => done(end)));
    clearTimeout(timer);
    assert.ok(code === 0, `${program} ended with ${code ?? signal}:\n${stderr}`);
    return JSON.parse(stdout.trim().split('\n').pop());
  };
}

const PAGE = `<!doctype html>
<meta charset="utf-8">
<title>moire in this engine</title>
<script type="module">
const post = (report) => fetch('/report', { method: 'POST', body: JSON.stringify(report) });
try {
  const [moire, { runSuites }, inputs] = await Promise.all([import('/moire/moire.mjs'),
    import('/engine/run.mjs'), fetch('/input.json').then((r) => r.json())]);
  await post(await runSuites(moire, inputs, new URL('/moire/moire.mjs', location.href).href));
} catch (error) {
  await post({ error: \`\${error}\\n\${error?.stack ?? ''}\` });
}
</script>
`;

// Serves the page, its input, the package at /moire/ and engine/ at
// /engine/ on 127.0.0.1 until closed; report receives what the page posts.
function servePage(inputs, report) {
  return servePages({
    roots: [['/moire/', packageDir], ['/engine/', engineDir]],
    texts: { '/': [TYPES['.html'], PAGE], '/input.json': [TYPES['.json'], JSON.stringify(inputs)] },
    report,
  });
}

// An engine that is a browser of browsers.mjs, opening the page.
function browser(launch) {
  return async (work, inputs) => {
    let reported;
    const report = new Promise((done) => { reported = done; });
    const { server, base } = await servePage(inputs, reported);
    let browser;
    let timer;
    try {
      browser = await launch(join(work, 'browser'));
      await browser.open(base);
      const expired = new Promise((_, fail) => {
        timer = setTimeout(() => fail(new Error('the page never reported')), REPORT_TIMEOUT_MS);
      });
      const answer = await Promise.race([report, expired]);
      assert.ok(!answer.error, `the page: ${answer.error}`);
      return answer;
    } finally {
      clearTimeout(timer);
      await browser?.close();
      server.close();
    }
  };
}

// Each engine: how it runs, and the name it must give itself.
const ENGINES = {
  node: { run: child(() => [process.execPath]), name: new RegExp(`^Node ${process.version}$`) },
  node22: { run: child(() => [tool('node22/bin/node')]), name: /^Node v22\./ },
  node24: { run: child(() => [tool('node24/bin/node')]), name: /^Node v24\./ },
  node26: { run: child(() => [tool('node26/bin/node')]), name: /^Node v26\./ },
  deno: {
    run: child((work) => [tool('@deno/linux-x64-glibc/deno'), 'run', '--no-config',
      '--no-lock', '--no-prompt', `--allow-read=${packageDir},${engineDir},${work}`]),
    name: /^Deno 2\./,
  },
  bun: { run: child(() => [tool('bun/bin/bun.exe'), '--no-install']), name: /^Bun 1\./ },
  chromium: { run: browser(launchers.chromium), name: /HeadlessChrome\// },
  firefox: { run: browser(launchers.firefox), name: /Firefox\// },
  webkit: { run: browser(launchers.webkit), name: /AppleWebKit\/.* Version\/[\d.]+ Safari\// },
};

const engine = process.env.MOIRE_ENGINE;
if (!ENGINES[engine]) {
  throw new Error(`set MOIRE_ENGINE to one of ${Object.keys(ENGINES).join(', ')}`);
}
const work = mkdtempSync(join(tmpdir(), `moire-engine-${engine}-`));
after(() => rmSync(work, { recursive: true, force: true }));

test(`every suite in ${engine}`, async (t) => {
  const prepared = SUITES.map((suite) => ({ suite, ...suite.prepare() }));
  const started = performance.now();
  const report = await ENGINES[engine].run(work,
    Object.fromEntries(prepared.map(({ suite, input }) => [suite.name, input])));
  const seconds = ((performance.now() - started) / 1000).toFixed(2);
  t.diagnostic(`${report.engine}: ${seconds} s from start to report; ` +
    Object.entries(report.suites).map(([name, s]) => `${name} ${s.milliseconds} ms`).join(', '));
  assert.match(report.engine, ENGINES[engine].name, 'the engine that ran');
  for (const { suite, ...rest } of prepared) {
    await t.test(suite.name, (st) => {
      const ran = report.suites[suite.name];
      assert.ok(ran && !ran.error, `${suite.name} in ${report.engine}: ${ran?.error}`);
      suite.check(st, rest, ran.output);
    });
  }
});
