// SPDX-License-Identifier: MIT
// The tests' own helpers, which every comparison trusts: a lenient one
// lets every test pass while the package is wrong.
//   - resultAgrees (support.mjs) refuses a table of results that
//     js/README.md's rule does not admit (the result within 2^-32 of the
//     native library's, NaN where it is NaN, the angle's own bits where
//     nothing is written, a NaN's sign and payload aside), and takes
//     those it does;
//   - the random cases, as the tests draw them (randomCases for the forms
//     test, nativeStreams for the engines'), reach what native_streams.py
//     says they do: the two cancelling cases first, lengths from 0 to
//     5,000 (0, odd and even, within one 64-byte block of the generator's
//     tables and far past it), phase words over all 32 bits, and every
//     kind of angle; the native answers hold each case's bytes whole.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { nativeStreams, randomCases } from './native.mjs';
import { bitsOf, fromBits, resultAgrees, streamField } from './support.mjs';

// js/README.md: the result "may differ from the native library's in its
// last bits (never by more than 2^-32)".
const TOLERANCE = 2 ** -32;
const nan = (bits) => fromBits(bits);

// [length, got, want, agrees]
const RESULTS = [
  [4, NaN, 1.5, false],
  [4, 1.5, NaN, false],
  [4, 0, NaN, false],
  [4, Infinity, NaN, false],
  [4, 100 + TOLERANCE + 2 ** -46, 100, false],
  [4, 100 - TOLERANCE - 2 ** -46, 100, false],
  [4, 13.4 + 2 * TOLERANCE, 13.4, false],
  [1, 2 ** -31, 0, false],
  [0, -0, 0, false],
  [0, 0, -0, false],
  [0, 5e-324, 0, false],
  [0, 0.5 + 2 ** -53, 0.5, false],
  [-1, 0.5, 0.5 + 2 ** -53, false],
  [0, NaN, 0.5, false],
  [0, 0.5, NaN, false],
  [4, 100 + TOLERANCE, 100, true],
  [4, 100 - TOLERANCE, 100, true],
  [4, 13.4, 13.4, true],
  [4, nan(0x7ff8000000000000n), nan(0xfff0000000000001n), true],
  [0, -0, -0, true],
  [-1, 0.5, 0.5, true],
  [0, nan(0x7ff8000000000000n), nan(0x7ff8000000012345n), true],
];

test('resultAgrees takes what js/README.md admits and refuses the rest', () => {
  for (const [length, got, want, agrees] of RESULTS) {
    assert.equal(resultAgrees(length, got, want), agrees,
      `length ${length}: 0x${bitsOf(got).toString(16)} for 0x${bitsOf(want).toString(16)}`);
  }
});

// native_streams.py's CANCELLING: where the last-bit differences weigh most.
const CANCELLING = [
  { length: 2273, phaseWord: 0xa207bd4d, angleBits: 0xbf4910cfa8abd92fn },
  { length: 1, phaseWord: 0x3f200e89, angleBits: 0xd9e0a43fd02224e7n },
];
const SIGN = 1n << 63n;
const EXPONENT = 0x7ffn << 52n;
const isNaNBits = (b) => (b & EXPONENT) === EXPONENT && (b & ((1n << 52n) - 1n)) !== 0n;
// Each kind of angle the generator claims, by its bits.
const ANGLE_KINDS = {
  'positive zero': (b) => b === 0n,
  'negative zero': (b) => b === SIGN,
  '+Infinity': (b) => b === EXPONENT,
  '-Infinity': (b) => b === (SIGN | EXPONENT),
  'JavaScript\'s NaN': (b) => b === 0x7ff8000000000000n,
  'a NaN of another payload': (b) => isNaNBits(b) && (b & ~SIGN) !== 0x7ff8000000000000n,
  'a negative NaN': (b) => isNaNBits(b) && (b & SIGN) !== 0n,
  'a positive subnormal': (b) => (b & (SIGN | EXPONENT)) === 0n && b !== 0n,
  'a negative subnormal': (b) => (b & EXPONENT) === 0n && b > SIGN,
  'a tiny angle, below 1e-3': (b) => Math.abs(fromBits(b)) < 1e-3 && (b & EXPONENT) !== 0n,
  'a small angle, within 4': (b) => Math.abs(fromBits(b)) >= 0.5 && Math.abs(fromBits(b)) <= 4,
  'a large angle, past 1,000': (b) => Math.abs(fromBits(b)) > 1e3 && Math.abs(fromBits(b)) <= 1e4,
  'a huge angle, past 1e100': (b) => Math.abs(fromBits(b)) > 1e100 && Number.isFinite(fromBits(b)),
};

function checkCases(what, cases) {
  assert.deepEqual(cases.slice(0, 2).map(({ length, phaseWord, angleBits }) =>
    ({ length, phaseWord, angleBits: BigInt(angleBits) })), CANCELLING, `${what}: the cancelling cases first`);
  const lengths = cases.map((c) => c.length);
  const count = (test) => lengths.filter(test).length;
  assert.equal(Math.min(...lengths), 0, `${what}: length 0`);
  assert.ok(Math.max(...lengths) <= 5000 && Math.max(...lengths) > 4900,
    `${what}: lengths up to 5,000, the longest ${Math.max(...lengths)}`);
  for (const [claim, test] of [['odd', (n) => n % 2 === 1], ['even and past 0', (n) => n > 0 && n % 2 === 0],
    ['within one block of 64', (n) => n > 0 && n <= 64], ['past 64', (n) => n > 64],
    ['past 4,096', (n) => n > 4096]]) {
    assert.ok(count(test) >= cases.length / 20, `${what}: ${count(test)} lengths ${claim}`);
  }
  const words = cases.map((c) => c.phaseWord);
  assert.ok(words.some((w) => w >= 2 ** 31 + 2 ** 30) && words.some((w) => w < 2 ** 30),
    `${what}: phase words over all 32 bits`);
  assert.ok(words.every((w) => Number.isInteger(w) && w >= 0 && w < 2 ** 32));
  for (const [name, test] of Object.entries(ANGLE_KINDS)) {
    assert.ok(cases.some((c) => test(BigInt(c.angleBits))), `${what}: no ${name}`);
  }
}

test('the random cases reach the lengths, phase words and angles native_streams.py claims', () => {
  checkCases('randomCases(2000, 7)', randomCases(2000, 7));
  const native = nativeStreams(['2000', '25']);
  checkCases('nativeStreams 2000 25', native);
  for (const n of native) {
    const what = `native ${n.length} 0x${n.phaseWord.toString(16)} ${n.angleBits}`;
    assert.equal(n.bytes.length, 2 * n.length, `${what}: the bytes whole`);
    assert.equal(n.stream, streamField(Buffer.from(n.bytes, 'hex')), `${what}: the stream field`);
    assert.match(n.resultBits, /^0x[0-9a-f]{16}$/, what);
  }
});
