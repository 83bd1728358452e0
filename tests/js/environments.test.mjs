// SPDX-License-Identifier: MIT
// The package where web developers test their front-end code: Vitest with
// environment 'jsdom' and with 'happy-dom', and Jest with testEnvironment
// 'jsdom', each run by the test tools' Node 24 in a project of its own
// that holds npm pack's tarball, installed offline, a copy of
// reference/vectors.txt, the one setting that names the environment, and
// a test file for each entry (moire, and moire/init initialised from the
// installed moire.wasm's bytes: init in Vitest, initSync in Jest). The
// runners' tools come from the test tools' folder, as a project's own
// node_modules would give them. Each test file asks the runner, through
// its own expect, for every committed vector's bytes through keystream
// and keystreamInto, and for its result; the runner's JSON report must
// show every one of those tests passed, in the environment named.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { packageDir, RESULT_TOLERANCE, sourceDir, tool, vectors } from './support.mjs';

// The tests of one test file, in the project's runner: a name for the
// environment it runs in, then one for each committed vector. Written
// into the file as its text, after engine/streams.mjs's (the vector
// files' stream field and bit conversions, whose exports become plain
// declarations), so that each runner runs the same code.
function body({ test, expect, beforeAll, moire, vectorsText, entry, ready, tolerance, streamField,
  fromBits }) {
  const cases = vectorsText.split('\n').filter((line) => line && !line.startsWith('#'))
    .map((line) => line.split(/\s+/)).filter(([length]) => Number(length) >= 0);
  beforeAll(ready);
  test(`runs in ${navigator.userAgent}`, () => {});
  cases.forEach(([length, phase, angleBits, stream, resultBits], i) => {
    test(`${entry}: vector ${i}`, () => {
      const [n, phaseWord, angle, want] = [Number(length), Number(phase), fromBits(angleBits),
        fromBits(resultBits)];
      const { bytes, result } = moire.keystream(n, phaseWord, angle);
      expect(streamField(bytes)).toBe(stream);
      const target = new Uint8Array(n);
      expect(moire.keystreamInto(target, phaseWord, angle)).toBe(result);
      expect(streamField(target)).toBe(stream);
      // A NaN's sign and payload aside; the angle itself for length 0;
      // otherwise within the module's tolerance of the native result.
      if (Number.isNaN(want)) expect(result).toBeNaN();
      else if (n === 0) expect(result).toBe(want);
      else expect(Math.abs(result - want)).toBeLessThanOrEqual(tolerance);
    });
  });
}

// Each runner: its command, its test files' first lines for each entry
// (what they import, and how the entry is made ready), and the JSON
// report it writes.
const wasmPath = "'moire/moire.wasm'";
const RUNNERS = {
  vitest: {
    command: [tool('vitest/vitest.mjs'), 'run', '--reporter=json', '--outputFile=report.json'],
    header: (entry) => [
      "import { beforeAll, expect, test } from 'vitest';",
      "import { readFileSync } from 'node:fs';",
      "import { createRequire } from 'node:module';",
      `import * as moire from '${entry}';`,
      `const ready = ${entry === 'moire/init'
        ? `() => moire.init(readFileSync(createRequire(import.meta.url).resolve(${wasmPath})))`
        : '() => {}'};`,
    ],
  },
  jest: {
    command: [tool('jest/bin/jest.js'), '--json', '--outputFile=report.json'],
    header: (entry) => [
      "const { readFileSync } = require('node:fs');",
      `const moire = require('${entry}');`,
      `const ready = ${entry === 'moire/init'
        ? `() => moire.initSync(readFileSync(require.resolve(${wasmPath})))`
        : '() => {}'};`,
    ],
  },
};

// Each environment: its runner, the file that sets it (the runner's own
// least setting), and how its navigator.userAgent names it.
const ENVIRONMENTS = [
  { name: 'Vitest, jsdom', runner: 'vitest', agent: /\bjsdom\//,
    config: ['vitest.config.mjs', "export default { test: { environment: 'jsdom' } };\n"] },
  { name: 'Vitest, happy-dom', runner: 'vitest', agent: /\bHappyDOM\//,
    config: ['vitest.config.mjs', "export default { test: { environment: 'happy-dom' } };\n"] },
  { name: 'Jest, jsdom', runner: 'jest', agent: /\bjsdom\//,
    config: ['package.json', { jest: { testEnvironment: 'jsdom' } }] },
];
const ENTRIES = ['moire', 'moire/init'];

const work = mkdtempSync(join(tmpdir(), 'moire-environments-'));
const npm = process.env.MOIRE_NPM || 'npm';
const offline = ['--offline', '--cache', join(work, 'cache'), '--no-audit', '--no-fund'];
const node24 = tool('node24/bin/node');
let tarball;

before(() => {
  const [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', work,
    ...offline], { cwd: packageDir, encoding: 'utf8' }));
  tarball = join(work, packed.filename);
});
after(() => rmSync(work, { recursive: true, force: true }));

// A project for the environment, ready to run: its directory.
function project({ name, runner, config: [configFile, config] }) {
  const dir = join(work, name.replace(/\W+/g, '-'));
  mkdirSync(dir);
  const manifest = { name: 'app', private: true, ...(configFile === 'package.json' ? config : {}) };
  writeFileSync(join(dir, 'package.json'), JSON.stringify(manifest, null, 2));
  if (configFile !== 'package.json') writeFileSync(join(dir, configFile), config);
  execFileSync(npm, ['install', ...offline, tarball], { cwd: dir, stdio: 'pipe' });
  copyFileSync(new URL('reference/vectors.txt', sourceDir), join(dir, 'vectors.txt'));
  for (const entry of ENTRIES) {
    writeFileSync(join(dir, `${entry.replace('/', '-')}.test.js`), [
      ...RUNNERS[runner].header(entry),
      streams,
      `(${body})({ test, expect, beforeAll, moire, ready, entry: '${entry}', streamField, fromBits,`,
      `  vectorsText: readFileSync('vectors.txt', 'utf8'), tolerance: ${RESULT_TOLERANCE} });`,
      '',
    ].join('\n'));
  }
  return dir;
}

const streams = readFileSync(new URL('engine/streams.mjs', import.meta.url), 'utf8')
  .replace(/^export /gm, '');
const committed = vectors('vectors.txt').filter((v) => v.length >= 0).length;

for (const environment of ENVIRONMENTS) {
  test(`${environment.name}: both entries give every committed vector`, () => {
    const dir = project(environment);
    const run = spawnSync(node24, RUNNERS[environment.runner].command,
      { cwd: dir, encoding: 'utf8', env: { ...process.env, CI: '1', NO_COLOR: '1' } });
    const output = `${run.stdout}${run.stderr}`.slice(-6000);
    let report;
    try {
      report = JSON.parse(readFileSync(join(dir, 'report.json'), 'utf8'));
    } catch {
      assert.fail(`${environment.name}: no report (exit status ${run.status}):\n${output}`);
    }
    const results = report.testResults.flatMap((file) => file.assertionResults.length
      ? file.assertionResults
      : [{ title: `${file.name}: no test ran`, status: 'failed', failureMessages: [file.message] }]);
    const failed = results.filter((r) => r.status !== 'passed');
    assert.deepEqual(failed.map((r) => `${r.title}: ${r.failureMessages.join('\n').slice(0, 600)}`),
      [], `${environment.name}:\n${output}`);
    const agents = results.map((r) => r.title.match(/^runs in (.*)$/)?.[1]).filter(Boolean);
    assert.equal(agents.length, ENTRIES.length, 'each test file names its environment');
    for (const agent of agents) assert.match(agent, environment.agent, 'the environment it ran in');
    for (const entry of ENTRIES) {
      assert.equal(results.filter((r) => r.title.startsWith(`${entry}: vector `)).length, committed,
        `${environment.name}: ${entry}: a passing test for each committed vector`);
    }
    assert.equal(run.status, 0, output);
  });
}
