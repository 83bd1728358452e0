// SPDX-License-Identifier: MIT
// The native library (MOIRE_NATIVE_LIBRARY, a release build's
// libmoire.so.1), run through Python's ctypes (MOIRE_PYTHON): Node cannot
// load it without an addon.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const library = process.env.MOIRE_NATIVE_LIBRARY;
const python = process.env.MOIRE_PYTHON || 'python3';

// The native library's answers from native_streams.py, run with args
// and input.
export function nativeStreams(args, input) {
  if (!library) throw new Error('set MOIRE_NATIVE_LIBRARY to a release build\'s libmoire.so.1');
  const run = spawnSync(python, [new URL('native_streams.py', import.meta.url).pathname,
    library, ...args], { input, encoding: 'utf8', maxBuffer: 1 << 30 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split('\n').map((line) => JSON.parse(line));
}

