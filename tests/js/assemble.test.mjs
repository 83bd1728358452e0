// SPDX-License-Identifier: MIT
// js/assemble.mjs, called in this process on the build's module, into a
// folder of a folder that is not there yet, and again once the folder
// holds a file of an earlier layout: the folder then holds exactly what
// npm packs from it (the manifest's files, and package.json, README.md
// and LICENSE, which npm always adds), the manifest is js/package.json's
// with the version given, README.md, LICENSE and moire.wasm are the
// sources' bytes, each entry loads in its module system, in strict mode
// as an ES module is, and gives the committed vectors and the version,
// and no entry holds a comment addressed to the lint or to Stryker,
// which are the sources' alone.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { assemble } from '../../js/assemble.mjs';
import { packageDir, sourceDir, streamField, vectors } from './support.mjs';

const VERSION = '9.8.7-test.6';
const work = mkdtempSync(join(tmpdir(), 'moire-assemble-'));
after(() => rmSync(work, { recursive: true, force: true }));
const source = (name) => readFileSync(new URL(name, sourceDir));
const moduleFile = join(packageDir, 'moire.wasm');

const out = join(work, 'new', 'package');
let manifest;
before(() => {
  assemble(VERSION, moduleFile, out);
  writeFileSync(join(out, 'stale.mjs'), 'export {};\n'); // left by an earlier layout
  assemble(VERSION, moduleFile, out);
  manifest = JSON.parse(readFileSync(join(out, 'package.json'), 'utf8'));
});

const ENTRIES = ['moire.mjs', 'moire.cjs', 'init.mjs', 'init.cjs'];

test('the folder holds what npm packs, and nothing else', () => {
  const packed = [...manifest.files, 'package.json', 'README.md', 'LICENSE'].sort();
  assert.deepEqual(readdirSync(out).sort(), packed);
  assert.ok(ENTRIES.every((entry) => manifest.files.includes(entry)));
});

test('the manifest is js/package.json\'s with the version; the other files are the sources\'', () => {
  assert.deepEqual(manifest, { ...JSON.parse(source('js/package.json')), version: VERSION });
  assert.deepEqual(Object.keys(manifest).slice(0, 2), ['name', 'version']);
  for (const [file, from] of [['README.md', 'js/README.md'], ['LICENSE', 'LICENSE']]) {
    assert.ok(readFileSync(join(out, file)).equals(source(from)), file);
  }
  assert.ok(readFileSync(join(out, 'moire.wasm')).equals(readFileSync(moduleFile)), 'moire.wasm');
});

test('each entry loads in its module system, in strict mode, and gives the vectors and the version', async () => {
  const require = createRequire(import.meta.url);
  const known = vectors('vectors.txt').filter((v) => v.length >= 0 && v.length <= 4099);
  for (const entry of ENTRIES) {
    const file = join(out, entry);
    const moire = entry.endsWith('.cjs') ? require(file) : await import(pathToFileURL(file).href);
    assert.equal(moire.version, VERSION, entry);
    // A strict function's caller may not be read.
    assert.throws(() => moire.keystream.caller, TypeError, `${entry}: strict mode`);
    moire.initSync?.(readFileSync(moduleFile));
    for (const v of known) {
      assert.equal(streamField(moire.keystream(v.length, v.phaseWord, v.angle).bytes), v.stream,
        `${entry}: keystream(${v.length}, ${v.phaseWord}, ${v.angle})`);
    }
  }
});

test('no entry holds a comment for the lint or for Stryker', () => {
  for (const entry of ENTRIES) {
    const text = readFileSync(join(out, entry), 'utf8');
    assert.doesNotMatch(text, /\/\*\s*(global|exported|eslint)\b|\/\/\s*eslint-|Stryker (disable|restore)/,
      entry);
  }
});
