// SPDX-License-Identifier: MIT
// native_streams.py, from Node: the random argument sets of the package's
// tests, and the native library's answers (MOIRE_NATIVE_LIBRARY, a
// release build's libmoire.so.1), run through Python's ctypes
// (MOIRE_PYTHON): Node cannot load the library without an addon.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const library = process.env.MOIRE_NATIVE_LIBRARY;
const python = process.env.MOIRE_PYTHON || 'python3';

function nativeStreamsPy(args, input) {
  const run = spawnSync(python, [new URL('native_streams.py', import.meta.url).pathname, ...args],
    { input, encoding: 'utf8', maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split('\n');
}

// The native library's answers from native_streams.py, run with args
// and input.
export function nativeStreams(args, input) {
  if (!library) throw new Error('set MOIRE_NATIVE_LIBRARY to a release build\'s libmoire.so.1');
  return nativeStreamsPy([library, ...args], input).map((line) => JSON.parse(line));
}

// COUNT random argument sets from SEED, as { length, phaseWord, angleBits }.
export function randomCases(count, seed) {
  return nativeStreamsPy(['cases', String(count), String(seed)]).map((line) => {
    const [length, phaseWord, angleBits] = line.split(' ');
    return { length: Number(length), phaseWord: Number(phaseWord), angleBits: BigInt(angleBits) };
  });
}
