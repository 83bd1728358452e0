// SPDX-License-Identifier: MIT
// hostile.mjs's table of callers that try to break the binding, in this
// Node, against the committed vectors; another realm is a vm context's,
// and a fresh package another instance of the ES module.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { runInNewContext } from 'node:vm';

import { check, run } from './engine/hostile.mjs';
import { moire, packageDir, RESULT_TOLERANCE, vectors } from './support.mjs';

const committed = vectors('vectors.txt');
const asInput = (v) => ({
  length: v.length, phaseWord: v.phaseWord, angleBits: `0x${v.angleBits.toString(16)}`,
  stream: v.stream, resultBits: `0x${v.resultBits.toString(16)}`,
});

// A query makes another instance of the ES module, with a module of its
// own (run imports one so).
const entry = pathToFileURL(join(packageDir, 'moire.mjs')).href;

test('every hostile caller gets the bytes, nothing, or Node\'s error, and no hook runs', async () => {
  const results = await run(moire, {
    vectors: {
      short: asInput(committed.find((v) => v.length === 16 && v.phaseWord === 0xdeadbeef)),
      long: asInput(committed.find((v) => v.length === 256)),
    },
    tolerance: RESULT_TOLERANCE,
    otherRealm: () => runInNewContext('globalThis'),
  }, { entry });
  assert.deepEqual(results.filter((r) => r.skipped), [], 'this Node has every feature a row needs');
  assert.deepEqual(check(results), []);
});
