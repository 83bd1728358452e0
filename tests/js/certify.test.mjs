// SPDX-License-Identifier: MIT
// The module's bytes, from wasi-libc's sin, cos and pow (assumed faithful),
// against the native library's wherever the certificate proves that every
// faithful math library gives the same byte (reference/certify.c, through
// tests/host/certify_probe.c, MOIRE_CERTIFY_PROBE), and each call's result
// within the certificate's bounds for its last byte: the committed vectors
// and the random argument sets of native_streams.py, its cancelling cases
// first.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { fromBits, moire, vectors } from './support.mjs';

const probe = process.env.MOIRE_CERTIFY_PROBE;
const library = process.env.MOIRE_NATIVE_LIBRARY;
const python = process.env.MOIRE_PYTHON || 'python3';

function lines(command, args, input) {
  const run = spawnSync(command, args, { input, encoding: 'utf8', maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split('\n');
}

test('the module gives the native bytes wherever the certificate proves them', () => {
  const cases = [
    ...vectors('vectors.txt').filter((v) => v.length >= 0)
      .map((v) => `${v.length} 0x${v.phaseWord.toString(16)} 0x${v.angleBits.toString(16)}`),
    ...lines(python, [new URL('native_streams.py', import.meta.url).pathname, 'cases', '2000', '35']),
  ];
  const input = `${cases.join('\n')}\n`;
  const native = lines(probe, ['library', library], input);
  const certified = lines(probe, ['bounds', '1'], input);
  let named = 0;
  cases.forEach((line, k) => {
    const [length, phaseWord, angleBits] = line.split(' ');
    const { bytes, result } = moire.keystream(Number(length), Number(phaseWord), fromBits(angleBits));
    const want = native[k].split(' ')[1];
    const fields = certified[k].trim().split(' ');
    const last = fields.pop().split(':');
    const undetermined = new Set(fields.map((f) => Number(f.split(':')[0])));
    named += undetermined.size;
    for (let i = 0; i < bytes.length; i++) {
      if (!undetermined.has(i)) {
        assert.equal(bytes[i], parseInt(want.slice(2 * i, 2 * i + 2), 16), `${line}: byte ${i}`);
      }
    }
    if (last[1] !== '-') {
      const [low, high] = [fromBits(`0x${last[1]}`), fromBits(`0x${last[2]}`)];
      assert.ok(Number.isNaN(low) ? Number.isNaN(result) : low <= result && result <= high,
        `${line}: result ${result} outside [${low}, ${high}]`);
    }
  });
  console.log(`${cases.length} calls, ${named} bytes undetermined`);
});
