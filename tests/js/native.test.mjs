// SPDX-License-Identifier: MIT
// The module against the native library on random arguments: the same
// bytes, and the result within the tolerance of resultAgrees.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { nativeStreams } from './native.mjs';
import {
  bitsOf, fromBits, hex, moire, resultAgrees, RESULT_TOLERANCE, ulpDistance,
} from './support.mjs';

// MOIRE_NATIVE_CASES and MOIRE_NATIVE_SEED change the sample, for measuring.
const CASES = Number(process.env.MOIRE_NATIVE_CASES || 2000);

test(`the native library's bytes and results on ${CASES} random argument sets`, (t) => {
  const cases = nativeStreams([String(CASES), process.env.MOIRE_NATIVE_SEED || '25']);
  assert.equal(cases.length, CASES);
  let differingResults = 0;
  let differingNans = 0;
  let widestUlps = 0n;
  let widest = 0;
  for (const c of cases) {
    const angle = fromBits(c.angleBits);
    const what = `keystream(${c.length}, 0x${c.phaseWord.toString(16)}, ${angle} = ${c.angleBits})`;
    const { bytes, result } = moire.keystream(c.length, c.phaseWord, angle);
    const got = hex(bytes);
    if (got !== c.bytes) {
      const at = [...got].findIndex((ch, i) => ch !== c.bytes[i]) >> 1;
      assert.fail(`${what}: byte ${at} is 0x${got.slice(2 * at, 2 * at + 2)}, ` +
        `the native library's 0x${c.bytes.slice(2 * at, 2 * at + 2)}`);
    }
    const want = fromBits(c.resultBits);
    assert.ok(resultAgrees(c.length, result, want),
      `${what}: result ${result} (0x${bitsOf(result).toString(16)}), native ${want} (${c.resultBits})`);
    if (bitsOf(result) !== BigInt(c.resultBits)) {
      differingResults += 1;
      if (Number.isNaN(want)) {
        differingNans += 1;
      } else {
        const ulps = ulpDistance(result, want);
        if (ulps > widestUlps) widestUlps = ulps;
        widest = Math.max(widest, Math.abs(result - want));
      }
    }
  }
  t.diagnostic(`${CASES} argument sets: every byte the same; ${differingResults} results differ ` +
    `in their bits, ${differingNans} of them NaNs, the others by at most ${widestUlps} ulp and ${widest.toExponential(2)} ` +
    `(tolerance ${RESULT_TOLERANCE.toExponential(2)})`);
});
