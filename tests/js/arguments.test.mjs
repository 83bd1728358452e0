// SPDX-License-Identifier: MIT
// What the two functions accept, the package README's table of what they
// refuse, and where keystreamInto writes. The expected bytes come from the
// committed vectors; what each refused call throws is messages.mjs's table.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import {
  bitsOf, fromBits, hex, moire, sourceDir, vectors,
} from './support.mjs';

const { keystream, keystreamInto } = moire;

// The vector of 16 bytes for (0xdeadbeef, pi), whose bytes are all known.
const known = vectors('vectors.txt').find((v) => v.length === 16 && v.phaseWord === 0xdeadbeef);

test('the package README\'s table of bad input', () => {
  const readme = readFileSync(new URL('js/README.md', sourceDir), 'utf8');
  const section = readme.split('\n### Bad input\n')[1].split('\n### ')[0];
  const rows = section.split('\n').filter((line) => line.startsWith('| `'));
  let examples = 0;
  for (const row of rows) {
    const [, calls, throws] = row.split(' | ');
    const [name, code] = [...throws.matchAll(/`([^`]+)`/g)].map((m) => m[1]);
    for (const [, call] of calls.matchAll(/`([^`]+)`/g)) {
      assert.throws(() => new Function('keystream', 'keystreamInto', call)(keystream, keystreamInto),
        (e) => e.constructor.name === name && e.code === code, `${call} throws ${name} ${code}`);
      examples += 1;
    }
  }
  assert.ok(rows.length >= 5 && examples >= 15, `${rows.length} rows, ${examples} examples`);
});

describe('edges of the accepted range', () => {
  test('-0 is 0, for length and phase word', () => {
    assert.equal(keystream(-0, 0, 0.5).bytes.length, 0);
    assert.equal(hex(keystream(2, -0, 0).bytes), 'f556');
  });

  test('length 0 returns the angle, -0 and infinities included', () => {
    for (const angle of [0, -0, 1.5, Infinity, -Infinity, 5e-324]) {
      const { bytes, result } = keystream(0, 7, angle);
      assert.equal(bytes.length, 0);
      assert.equal(bitsOf(result), bitsOf(angle));
      assert.equal(bitsOf(keystreamInto(new Uint8Array(0), 7, angle)), bitsOf(angle));
    }
    assert.ok(Number.isNaN(keystream(0, 0, NaN).result));
  });

  test('the top phase word, as the unsigned 32-bit value', () => {
    const top = vectors('vectors.txt').find((v) => v.length === 1 && v.phaseWord === 0xffffffff);
    assert.equal(hex(keystream(1, 2 ** 32 - 1, top.angle).bytes), top.stream);
  });

  test('a non-finite angle gives zero bytes and a NaN result', () => {
    for (const angle of [NaN, Infinity, -Infinity]) {
      const { bytes, result } = keystream(100, 1, angle);
      assert.ok(bytes.every((b) => b === 0));
      assert.ok(Number.isNaN(result));
    }
  });
});

describe('keystreamInto fills every kind of target, all of it', () => {
  const targets = {
    Uint8Array: () => new Uint8Array(16),
    Int8Array: () => new Int8Array(16),
    Uint8ClampedArray: () => new Uint8ClampedArray(16),
    Buffer: () => Buffer.alloc(16),
    DataView: () => new DataView(new ArrayBuffer(16)),
    ArrayBuffer: () => new ArrayBuffer(16),
    SharedArrayBuffer: () => new SharedArrayBuffer(16),
  };
  for (const [name, make] of Object.entries(targets)) {
    test(name, () => {
      const target = make();
      const result = keystreamInto(target, known.phaseWord, known.angle);
      const bytes = target instanceof ArrayBuffer || target instanceof SharedArrayBuffer
        ? new Uint8Array(target) : new Uint8Array(target.buffer, target.byteOffset, 16);
      assert.equal(hex(bytes), known.stream);
      assert.equal(bitsOf(result), known.resultBits);
    });
  }

  test('a view at an offset, and nothing outside it', () => {
    for (const View of [Uint8Array, Int8Array, Uint8ClampedArray, DataView]) {
      const memory = new ArrayBuffer(32);
      new Uint8Array(memory).fill(0xaa);
      keystreamInto(new View(memory, 8, 16), known.phaseWord, known.angle);
      const all = new Uint8Array(memory);
      assert.equal(hex(all.subarray(8, 24)), known.stream, View.name);
      assert.ok(all.subarray(0, 8).every((b) => b === 0xaa), View.name);
      assert.ok(all.subarray(24).every((b) => b === 0xaa), View.name);
    }
  });

  test('keystream gives the same bytes in a buffer of its own', () => {
    const { bytes, result } = keystream(16, known.phaseWord, known.angle);
    assert.equal(hex(bytes), known.stream);
    assert.equal(bytes.byteOffset, 0);
    assert.equal(bytes.buffer.byteLength, 16);
    assert.equal(result, fromBits(known.resultBits));
  });

});
