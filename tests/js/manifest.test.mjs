// SPDX-License-Identifier: MIT
// The package's manifest as the tools that read it see it, where today's
// Node would forgive a wrong field:
//   - the file the `module` field names (bundlers' field) is an ES module:
//     its text, imported as a data: URL, which is always parsed as one,
//     exports the main entry's names and gives the committed bytes;
//   - in a project that has the package in node_modules, Node run with
//     --no-experimental-require-module (a Node 20 that cannot require an
//     ES module, which `engines` admits) requires moire, moire/init, the
//     package's folder (the `main` field) and moire/package.json (its
//     `./package.json` export), and an ES module imports that as JSON.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { hex, moire, packageDir, vectors } from './support.mjs';

const manifest = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8'));
const vector = vectors('vectors.txt').find((v) => v.length === 16 && v.phaseWord === 0xdeadbeef);
const project = mkdtempSync(join(tmpdir(), 'moire-manifest-'));
after(() => rmSync(project, { recursive: true, force: true }));
mkdirSync(join(project, 'node_modules'));
symlinkSync(packageDir, join(project, 'node_modules', 'moire'), 'dir');

test('the module field names an ES module with the main entry\'s exports', async () => {
  assert.ok(manifest.module, 'package.json has no module field');
  const text = readFileSync(join(packageDir, manifest.module));
  const entry = await import(`data:text/javascript;base64,${text.toString('base64')}`);
  assert.deepEqual(Object.keys(entry).sort(), Object.keys(moire).sort());
  assert.equal(entry.version, manifest.version);
  assert.equal(hex(entry.keystream(vector.length, vector.phaseWord, vector.angle).bytes),
    vector.stream);
});

// Runs script (CommonJS, or an ES module) in the project with Node's
// require of ES modules off; returns what it printed, as JSON.
function inProject(script, type = 'commonjs') {
  return JSON.parse(execFileSync(process.execPath,
    ['--no-experimental-require-module', `--input-type=${type}`, '-e', script],
    { cwd: project, encoding: 'utf8' }));
}

test('without require of ES modules, require gives every entry and the manifest', () => {
  const [length, phaseWord] = [vector.length, vector.phaseWord];
  const streams = inProject(`
    const { readFileSync } = require('node:fs');
    const hex = (entry) => Buffer.from(entry.keystream(${length}, ${phaseWord}, Math.PI).bytes)
      .toString('hex');
    const init = require('moire/init');
    init.initSync(readFileSync(require.resolve('moire/moire.wasm')));
    console.log(JSON.stringify([hex(require('moire')), hex(init),
      hex(require(require('node:path').resolve('node_modules/moire'))),
      require('moire/package.json').version]));`);
  assert.equal(vector.angle, Math.PI);
  assert.deepEqual(streams, [vector.stream, vector.stream, vector.stream, manifest.version]);
  const imported = inProject(`
    const { default: json } = await import('moire/package.json', { with: { type: 'json' } });
    console.log(JSON.stringify(json.version));`, 'module');
  assert.equal(imported, manifest.version);
});
