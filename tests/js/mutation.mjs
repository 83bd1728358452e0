// SPDX-License-Identifier: MIT
// Mutation testing of the package's JavaScript, the mutation step of
// tools/test-all: Stryker (pinned by the mutation workspace of the tests'
// lock) makes one small fault at a time in the sources below, each a
// mutant, and runs the Node tests that load the package, the playground's
// server and assemble.mjs in their own process, against a package laid
// out by js/assemble.mjs from the faulty sources in Stryker's sandbox.
//
//   ctest --preset mutation        (the test js_mutation, label mutation)
//
// Node 24 runs Stryker, which needs 22 or later; the tests run in the
// Node on PATH, the one the package's tests run in. The rule: every
// mutant is killed (a test fails), times out, or is disabled by a comment
// in the source that names its mutator and says why:
//
//   // Stryker disable next-line EqualityOperator: only the speed changes
//
// A mutant that survives or that no test reaches fails the step, and so
// does a disable comment that names no mutator, names them all, or gives
// no reason. Runtime and compile errors (a mutant that breaks the
// package's loading, or its syntax) are listed, and count as found.
//
// binding.js is mutated in a run of its own: every instrumented file
// starts with the same helpers, so two instrumented fragments cannot
// share an entry, and each entry joins binding.js with another fragment.
// The two runs go at once, each a Stryker of its own in a process of its
// own. Everything Stryker writes goes to MOIRE_MUTATION_DIR: the sandboxes, a
// report per run (RUN.html, and RUN.json, read here) and the incremental
// files.
//
// The environment names the built package (MOIRE_PACKAGE, whose
// moire.wasm the sandbox's package carries), the test tools
// (MOIRE_TEST_TOOLS), the module's other form (MOIRE_OTHER_MODULE), the
// native library (MOIRE_NATIVE_LIBRARY) and Python (MOIRE_PYTHON), as
// the tests' registration gives them, and, from the caller:
//   MOIRE_MUTATE                 only these sources (paths from the top of
//                                the source tree, separated by spaces)
//   MOIRE_MUTATION_INCREMENTAL   1: reuse the last run's results where
//                                neither the source nor the tests changed
//   MOIRE_MUTATION_WORKERS       test processes at once, shared by the runs
//                                (default 4; tools/test-all gives one per 2
//                                cores)
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const top = fileURLToPath(new URL('../../', import.meta.url));

// The sources, each in the run that mutates it.
const RUNS = {
  binding: ['js/binding.js'],
  others: ['js/embedded.js', 'js/init.js', 'js/assemble.mjs', 'examples/web/serve.mjs',
    'examples/web/address.mjs'],
};
// The test files that load what is mutated in their own process, the
// fastest first: a mutant's tests run in this order, until one fails.
const TESTS = ['address', 'arguments', 'messages', 'hostile', 'assemble', 'init', 'errors',
  'manifest', 'serve', 'forms', 'vectors', 'pieces']
  .map((name) => `tests/js/${name}.test.mjs`);
// Where the sandbox's package is laid out, relative to the sandbox, which
// the tests run in (support.mjs resolves MOIRE_PACKAGE against it).
const SANDBOX_PACKAGE = '.moire-package';

// A disable or restore comment as Stryker reads it: the mutators named,
// then the reason after a colon. Any other comment that begins with
// Stryker's name is taken for a mistyped one, which Stryker would pass
// over.
const DIRECTIVE = /^\s?Stryker (disable|restore)(?: (next-line))? ([a-zA-Z, ]+)(?::(.+)?)?/;

// The faults in the disable and restore comments of text (a source's), a
// line each.
export function directiveFaults(text) {
  const faults = [];
  text.split('\n').forEach((line, i) => {
    const comment = line.match(/\/\/(.*)$|\/\*(.*?)\*\//);
    const body = comment && (comment[1] ?? comment[2]);
    if (!body || !/^\s*stryker\b/i.test(body)) return;
    const where = `line ${i + 1}`;
    const m = body.match(DIRECTIVE);
    if (!m) return faults.push(`${where}: not a comment Stryker reads: ${body.trim()}`);
    const [, kind, , list, reason] = m;
    const mutators = list.split(',').map((name) => name.trim()).filter(Boolean);
    if (mutators.length === 0) faults.push(`${where}: names no mutator`);
    if (kind === 'disable' && mutators.some((name) => name.toLowerCase() === 'all')) {
      faults.push(`${where}: names every mutator; name the one it disables`);
    }
    if (kind === 'disable' && !reason?.trim()) faults.push(`${where}: gives no reason`);
  });
  return faults;
}

// The Stryker options of one run, over files.
function options(name, files, { out, incremental, workers, packageDir, version }) {
  return {
    testRunner: 'tap',
    tap: { testFiles: TESTS, nodeArgs: ['--test-reporter=tap'] },
    coverageAnalysis: 'perTest',
    mutate: files,
    buildCommand: `node js/assemble.mjs ${version} ${join(packageDir, 'moire.wasm')} ${SANDBOX_PACKAGE}`,
    tempDirName: join(out, `sandbox-${name}`),
    ignorePatterns: ['/build-*', '/build-locks'],
    concurrency: workers,
    reporters: ['html', 'json'],
    htmlReporter: { fileName: join(out, `${name}.html`) },
    jsonReporter: { fileName: join(out, `${name}.json`) },
    incremental,
    incrementalFile: join(out, `${name}-incremental.json`),
    // Twice the dry run's time, and 3 s: a mutant that only slows the
    // tests (while other steps run) must not pass for one that makes them
    // hang; most hangs end sooner, at Stryker's count of calls.
    timeoutFactor: 2,
    timeoutMS: 3000,
    logLevel: 'warn',
    fileLogLevel: 'off',
  };
}

function location(file, mutant) {
  return `${file}:${mutant.location.start.line}:${mutant.location.start.column}`;
}

const fail = (message) => {
  console.error(`mutation: ${message}`);
  process.exit(2);
};
const env = (name) => process.env[name] || fail(`set ${name}`);

// One run of Stryker, in this process: mutation.mjs --run NAME FILE...
async function runOne(name, files) {
  const packageDir = resolve(env('MOIRE_PACKAGE'));
  const tools = resolve(env('MOIRE_TEST_TOOLS'));
  const out = resolve(env('MOIRE_MUTATION_DIR'));
  const { version } = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8'));
  const require = createRequire(join(tools, 'mutation', 'package.json'));
  const { Stryker } = await import(pathToFileURL(require.resolve('@stryker-mutator/core')).href);
  process.chdir(top);
  // The tests' package: the one laid out in the sandbox.
  process.env.MOIRE_PACKAGE = SANDBOX_PACKAGE;
  await new Stryker(options(name, files, {
    out, incremental: process.env.MOIRE_MUTATION_INCREMENTAL === '1',
    workers: Number(env('MOIRE_MUTATION_WORKERS')), packageDir, version,
  })).runMutationTest();
}

// The runs at once, each in a process of its own with its share of the
// workers; then every mutant of their reports against the rule.
async function main() {
  const chosen = (process.env.MOIRE_MUTATE ?? '').split(/\s+/).filter(Boolean)
    .map((f) => relative(top, resolve(top, f)));
  const all = Object.values(RUNS).flat();
  const unknown = chosen.filter((f) => !all.includes(f));
  if (unknown.length > 0) fail(`not a mutated source: ${unknown.join(', ')} (they are ${all.join(', ')})`);
  const out = resolve(env('MOIRE_MUTATION_DIR'));
  const workers = Number(process.env.MOIRE_MUTATION_WORKERS || 4);

  // Every source's comments, mutated in this run or not.
  let failed = false;
  for (const file of all) {
    for (const fault of directiveFaults(readFileSync(join(top, file), 'utf8'))) {
      console.log(`${file}: ${fault}`);
      failed = true;
    }
  }

  const runs = Object.entries(RUNS)
    .map(([name, files]) => [name, chosen.length > 0 ? files.filter((f) => chosen.includes(f)) : files])
    .filter(([, files]) => files.length > 0);
  // binding.js has about two fifths of the mutants, and quicker ones.
  const shares = runs.length === 1 ? [workers]
    : [Math.max(1, Math.round(workers * 0.4)), Math.max(1, workers - Math.round(workers * 0.4))];
  const started = Date.now();
  const ended = await Promise.all(runs.map(([name, files], i) => {
    rmSync(join(out, `${name}.json`), { force: true });
    const child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--run', name, ...files],
      { stdio: 'inherit', env: { ...process.env, MOIRE_MUTATION_WORKERS: String(shares[i]) } });
    return new Promise((done) => child.on('exit', (code) => done(code)));
  }));
  const seconds = ((Date.now() - started) / 1000).toFixed(0);

  const counts = {};
  runs.forEach(([name, files], i) => {
    const report = join(out, `${name}.json`);
    if (ended[i] !== 0 || !existsSync(report)) {
      console.log(`mutation: ${name}: Stryker ended with ${ended[i]}, and no report`);
      failed = true;
      return;
    }
    const here = {};
    for (const [file, { mutants }] of Object.entries(JSON.parse(readFileSync(report, 'utf8')).files)) {
      for (const mutant of mutants) {
        here[mutant.status] = (here[mutant.status] ?? 0) + 1;
        counts[mutant.status] = (counts[mutant.status] ?? 0) + 1;
        const what = `${location(file, mutant)} ${mutant.mutatorName}: ${mutant.replacement ?? ''}`
          .replace(/\s+/g, ' ');
        if (mutant.status === 'Survived' || mutant.status === 'NoCoverage') {
          console.log(`${mutant.status}: ${what}`);
          failed = true;
        } else if (mutant.status === 'RuntimeError' || mutant.status === 'CompileError') {
          const reason = (mutant.statusReason ?? '').split('\n')[0];
          console.log(`${mutant.status}: ${what}: ${reason}`.slice(0, 300));
        }
      }
    }
    console.log(`mutation: ${name} (${files.join(', ')}): ` +
      Object.entries(here).map(([status, n]) => `${n} ${status}`).join(', ') +
      `; report ${join(out, `${name}.html`)}`);
  });
  const found = (counts.Killed ?? 0) + (counts.Timeout ?? 0);
  const undetected = (counts.Survived ?? 0) + (counts.NoCoverage ?? 0);
  const score = found + undetected === 0 ? 100 : (100 * found) / (found + undetected);
  console.log(`mutation: score ${score.toFixed(2)} % (${found} killed or timed out, ` +
    `${undetected} survived or not covered, ${counts.Ignored ?? 0} disabled), ${seconds} s ` +
    `with ${workers} workers`);
  process.exit(failed ? 1 : 0);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv[2] === '--run') await runOne(process.argv[3], process.argv.slice(4));
  else await main();
}
