// SPDX-License-Identifier: MIT
// The module's two forms, the SIMD lanes and the scalar ones, give the
// same bytes and the same results, bit for bit (a NaN's bits aside): on
// the committed vectors and on 2,000 random argument sets. The package
// ships one form; MOIRE_OTHER_MODULE is the build's other.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { randomCases } from './native.mjs';
import { bitsOf, fromBits, hex, moire, packageDir, vectors } from './support.mjs';

// The other form, bound by the package's explicit entry.
const otherFile = process.env.MOIRE_OTHER_MODULE;
const other = await import(pathToFileURL(join(packageDir, 'init.mjs')).href);
other.initSync(readFileSync(otherFile));

function sameResult(a, b) {
  return Number.isNaN(a) ? Number.isNaN(b) : bitsOf(a) === bitsOf(b);
}

test(`the ${otherFile} form against the package's, on the vectors and 2,000 random sets`, () => {
  const random = randomCases(2000, 7).map((c) => ({ ...c, angle: fromBits(c.angleBits) }));
  const cases = [...vectors('vectors.txt').filter((v) => v.length >= 0), ...random];
  for (const { length, phaseWord, angle } of cases) {
    const what = `keystream(${length}, ${phaseWord}, ${angle})`;
    const shipped = moire.keystream(length, phaseWord, angle);
    const alternative = other.keystream(length, phaseWord, angle);
    assert.equal(hex(alternative.bytes), hex(shipped.bytes), what);
    assert.ok(sameResult(alternative.result, shipped.result),
      `${what}: ${alternative.result} against ${shipped.result}`);
  }
});
