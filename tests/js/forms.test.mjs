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

import { bitsOf, fromBits, hex, moire, packageDir, vectors } from './support.mjs';

// The other form, bound by the package's explicit entry.
const otherFile = process.env.MOIRE_OTHER_MODULE;
const other = await import(pathToFileURL(join(packageDir, 'init.mjs')).href);
other.initSync(readFileSync(otherFile));

// mulberry32: a small seeded generator of 32-bit words.
function words(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
}

// Angles of every kind: small, large, any bit pattern, signed zeros,
// infinities, NaNs and subnormals.
function randomCases(count, seed) {
  const next = words(seed);
  const unit = () => next() / 2 ** 32;
  const anyBits = () => fromBits((BigInt(next()) << 32n) | BigInt(next()));
  const kinds = [
    () => (unit() - 0.5) * 8, () => (unit() - 0.5) * 2e4, () => (unit() - 0.5) * 10 ** (unit() * 300),
    anyBits, () => [0, -0, Infinity, -Infinity, NaN][next() % 5],
    () => fromBits(BigInt(next() % 2 ** 20) + 1n),
  ];
  return Array.from({ length: count }, () => ({
    length: next() % 2 ? next() % 65 : next() % 5001,
    phaseWord: next(),
    angle: kinds[next() % kinds.length](),
  }));
}

function sameResult(a, b) {
  return Number.isNaN(a) ? Number.isNaN(b) : bitsOf(a) === bitsOf(b);
}

test(`the ${otherFile} form against the package's, on the vectors and 2,000 random sets`, () => {
  const cases = [...vectors('vectors.txt').filter((v) => v.length >= 0), ...randomCases(2000, 7)];
  for (const { length, phaseWord, angle } of cases) {
    const what = `keystream(${length}, ${phaseWord}, ${angle})`;
    const shipped = moire.keystream(length, phaseWord, angle);
    const alternative = other.keystream(length, phaseWord, angle);
    assert.equal(hex(alternative.bytes), hex(shipped.bytes), what);
    assert.ok(sameResult(alternative.result, shipped.result),
      `${what}: ${alternative.result} against ${shipped.result}`);
  }
});
