// SPDX-License-Identifier: MIT
// The module's own exports, called directly, in both forms (the package's
// moire.wasm and MOIRE_OTHER_MODULE, the build's other): what the binding
// never asks of them, so that only a direct call shows it.
//   - moire_keystream_c and moire_keystream_range write their bytes at
//     out and nothing else of the module's memory past its own data: the
//     memory from moire_buffer's address to its end is filled with a
//     guard pattern (two, so that no byte can match by chance), and after
//     odd lengths and odd counts, short and long, at an aligned and an
//     unaligned out, every byte outside [out, out + count) still holds it;
//   - the range entry refuses what src/keystream.cpp says it refuses (a
//     start that is not a multiple of 64 or is negative, a count of 0 or
//     less, a range past the end, a length of 0 or less): NaN, and nothing
//     written; moire_keystream_c with a length of 0 or less returns the
//     angle itself and writes nothing;
//   - moire_buffer grows the memory by the pages n bytes above the
//     module's data need, no more, always answers the same address, and
//     answers 0, growing nothing, where the memory cannot grow that far.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bitsOf, fromBits, packageDir, resultAgrees, streamField, vectors } from './support.mjs';

const FORMS = [
  ['the package\'s moire.wasm', join(packageDir, 'moire.wasm')],
  ['the other form', process.env.MOIRE_OTHER_MODULE],
];
const PAGE = 65536;
const GUARDS = [0xa5, 0x5a];
// Room for the guard before out and after a piece.
const MARGIN = 256;

// A fresh instance of the module in file, initialised.
function instantiate(file) {
  assert.ok(file, 'set MOIRE_OTHER_MODULE to the build\'s other form of the module');
  const { exports } = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(file)), {});
  exports._initialize();
  return exports;
}

// Runs call(out) with every byte from moire_buffer's address to the end
// of the memory set to each guard in turn, out lying MARGIN + shift bytes
// past that address; returns the bytes call wrote at [out, out + count),
// its result, and where a byte outside them changed.
function guarded(exports, count, shift, call) {
  const base = exports.moire_buffer(count + 2 * MARGIN + shift) >>> 0;
  assert.notEqual(base, 0, 'moire_buffer found no room');
  const out = base + MARGIN + shift;
  const written = [];
  let result;
  for (const guard of GUARDS) {
    new Uint8Array(exports.memory.buffer, base).fill(guard);
    result = call(out);
    const after = new Uint8Array(exports.memory.buffer);
    for (let i = base; i < after.length; ++i) {
      if ((i < out || i >= out + count) && after[i] !== guard) {
        assert.fail(`the byte at out ${i < out ? '-' : '+'} ${i < out ? out - i : i - out} ` +
          `(count ${count}) changed from 0x${guard.toString(16)} to 0x${after[i].toString(16)}`);
      }
    }
    written.push(after.slice(out, out + count));
  }
  return { bytes: written[0], result };
}

// The committed vectors of odd length, which end in a lone byte.
const ODD = vectors('vectors.txt').filter((v) => v.length > 0 && v.length % 2 === 1);

for (const [form, file] of FORMS) {
  test(`${form}: odd lengths and counts write their bytes and nothing past them`, () => {
    const exports = instantiate(file);
    const {
      moire_keystream_c: generateAll, moire_keystream_range: generate,
    } = exports;
    assert.ok(ODD.some((v) => v.length < 64) && ODD.some((v) => v.length > 1000),
      'short and long odd vectors');
    for (const v of ODD) {
      for (const shift of [0, 3]) {
        const what = `length ${v.length}, out + ${shift}`;
        const entries = [
          ['moire_keystream_c', (out) => generateAll(out, v.length, v.phaseWord, v.angle)],
          ['moire_keystream_range', (out) => generate(out, v.length, 0, v.length, v.phaseWord, v.angle)],
        ];
        for (const [entry, call] of entries) {
          const { bytes, result } = guarded(exports, v.length, shift, call);
          assert.equal(streamField(bytes), v.stream, `${entry}, ${what}: the committed stream`);
          assert.ok(resultAgrees(v.length, result, fromBits(v.resultBits)), `${entry}, ${what}: result`);
        }
      }
    }
    // Pieces of odd counts inside a long stream, the last one to its end,
    // are the stream's bytes there.
    const long = ODD.find((v) => v.length > 1000);
    const { bytes: whole } = guarded(exports, long.length, 0,
      (out) => generateAll(out, long.length, long.phaseWord, long.angle));
    const lastStart = long.length - (long.length % 64 || 64);
    const pieces = [[128, 1], [128, 3], [128, 5], [128, 13], [192, 21], [64, 35], [64, 67],
      [0, 101], [lastStart, long.length - lastStart]];
    for (const [start, count] of pieces) {
      for (const shift of [0, 3]) {
        const { bytes } = guarded(exports, count, shift,
          (out) => generate(out, long.length, start, count, long.phaseWord, long.angle));
        assert.deepEqual(bytes, whole.subarray(start, start + count),
          `range ${start} + ${count} of length ${long.length}, out + ${shift}`);
      }
    }
  });

  test(`${form}: the range entry's refusals return NaN and write nothing`, () => {
    const exports = instantiate(file);
    const { moire_keystream_range: generate, moire_keystream_c: generateAll } = exports;
    // [what, length, start, count]
    const REFUSED = [
      ['a start of 1', 1000, 1, 10],
      ['a start of 32', 1000, 32, 10],
      ['a start of 63', 1000, 63, 10],
      ['a start of 65', 1000, 65, 10],
      ['a negative start', 1000, -64, 10],
      ['a count of 0', 1000, 0, 0],
      ['a count of 0 past the start', 1000, 64, 0],
      ['a negative count', 1000, 0, -1],
      ['a count one past the end', 100, 64, 37],
      ['a count one past the end, from 0', 100, 0, 101],
      ['a start at the end', 128, 128, 1],
      ['a start past the end', 100, 128, 1],
      ['a length of 0', 0, 0, 1],
      ['a negative length', -1, 0, 1],
      ['a count whose end overflows 32 bits', 2 ** 31 - 1, 2 ** 31 - 64, 2 ** 31 - 1],
    ];
    for (const [what, length, start, count] of REFUSED) {
      const { result } = guarded(exports, 0, 0, (out) => generate(out, length, start, count, 7, 0.5));
      assert.ok(Number.isNaN(result), `${what}: ${result}, not NaN`);
    }
    // The ranges just inside those bounds are written.
    for (const [length, start, count] of [[100, 64, 36], [100, 0, 100], [128, 64, 64]]) {
      const { result } = guarded(exports, count, 0,
        (out) => generate(out, length, start, count, 7, 0.5));
      assert.ok(!Number.isNaN(result), `range ${start} + ${count} of ${length} refused`);
    }
    // moire_keystream_c: nothing written, the angle's own bits back.
    for (const [length, angle] of [[0, 0.5], [-1, -0], [-(2 ** 31), -2.5]]) {
      const { result } = guarded(exports, 0, 0, (out) => generateAll(out, length, 7, angle));
      assert.equal(bitsOf(result), bitsOf(angle), `moire_keystream_c length ${length}`);
    }
  });

  test(`${form}: moire_buffer grows the memory by the pages it needs, no more`, () => {
    // Each row on a fresh instance: the memory at load, the address of
    // the room past the module's data (moire_buffer(0), which needs no
    // room), and what n bytes there need.
    const first = instantiate(file);
    const atLoad = first.memory.buffer.byteLength;
    const base = first.moire_buffer(0) >>> 0;
    assert.equal(first.memory.buffer.byteLength, atLoad, 'moire_buffer(0) grew the memory');
    const free = atLoad - base;
    assert.ok(base > 0 && free >= 0, `the room starts at ${base}, in ${atLoad} bytes`);
    const needed = (n) => atLoad + Math.ceil(Math.max(0, n - free) / PAGE) * PAGE;
    for (const n of [1, free - 1, free, free + 1, free + PAGE - 1, free + PAGE, free + PAGE + 1,
      1 << 20, (1 << 20) + 1, 5 << 20]) {
      const exports = instantiate(file);
      assert.equal(exports.moire_buffer(n) >>> 0, base, `moire_buffer(${n}): the address`);
      assert.equal(exports.memory.buffer.byteLength, needed(n), `moire_buffer(${n}): the memory`);
      // Less, or as much, again grows nothing and answers the same place.
      assert.equal(exports.moire_buffer(n >> 1) >>> 0, base);
      assert.equal(exports.moire_buffer(n) >>> 0, base);
      assert.equal(exports.memory.buffer.byteLength, needed(n), `moire_buffer(${n}) again`);
    }
    // More than a 32-bit memory holds: 0, and nothing grown.
    const exports = instantiate(file);
    assert.equal(exports.moire_buffer(2 ** 32 - 1), 0);
    assert.equal(exports.memory.buffer.byteLength, atLoad);
  });
}
