// SPDX-License-Identifier: MIT
// The committed vectors and long-stream digests, through both entries.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  fromBits, moire, packageDir, resultAgrees, streamField, vectors,
} from './support.mjs';

const commonjs = createRequire(import.meta.url)(join(packageDir, 'moire.cjs'));

// The long streams take seconds each, so they run through one entry.
const files = [['vectors.txt', { 'ES module': moire, CommonJS: commonjs }],
  ['long_streams.txt', { 'ES module': moire }]];

for (const [file, entries] of files) {
  test(`the streams and results of reference/${file}`, async (t) => {
    for (const [entry, { keystream }] of Object.entries(entries)) {
      await t.test(entry, () => {
        // A negative length, which the files also hold, is refused in
        // JavaScript (the argument tests).
        for (const v of vectors(file).filter((c) => c.length >= 0)) {
          const what = `${v.length} 0x${v.phaseWord.toString(16)} ${v.angle}`;
          const { bytes, result } = keystream(v.length, v.phaseWord, v.angle);
          assert.ok(bytes instanceof Uint8Array, what);
          assert.equal(streamField(bytes), v.stream, `stream of ${what}`);
          assert.ok(resultAgrees(v.length, result, fromBits(v.resultBits)),
            `result of ${what}: ${result}, want ${fromBits(v.resultBits)}`);
        }
      });
    }
  });
}
