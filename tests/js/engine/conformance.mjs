// SPDX-License-Identifier: MIT
// The conformance suite: each case's stream as the vector files write it
// (hex up to 64 bytes, else its FNV-1a digest) and its result's bits, for
// Node to check against the committed vectors and the native library.
//
// input.cases: [length, phaseWord, angleBits, entry], the angle's bits as
// 0x and 16 hex digits; entry 'keystream' or 'keystreamInto'. Output: one
// [stream, resultBits] for each case.
import { bitsHex, fromBits, streamField } from './streams.mjs';

const ENTRIES = {
  keystream: (moire, length, phaseWord, angle) => moire.keystream(length, phaseWord, angle),
  keystreamInto: (moire, length, phaseWord, angle) => {
    const bytes = new Uint8Array(length);
    return { bytes, result: moire.keystreamInto(bytes, phaseWord, angle) };
  },
};

export async function run(moire, { cases }) {
  return cases.map(([length, phaseWord, angleBits, entry]) => {
    const { bytes, result } = ENTRIES[entry](moire, length, phaseWord, fromBits(angleBits));
    return [streamField(bytes), bitsHex(result)];
  });
}
