// SPDX-License-Identifier: MIT
// messages.mjs's table of refused calls, in this Node: each throws Node's
// error, word for word, and writes nothing, and the rows' calls of Node's
// own functions run here and give errors of that form; the stack of each,
// through either entry, begins as String(error) and then at the caller's
// frame.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { check, run } from './engine/messages.mjs';
import { moire, packageDir } from './support.mjs';

test('every refused call throws what Node throws, and writes nothing', async () => {
  const results = await run(moire);
  assert.deepEqual(check(results, { hasNode: true }), []);
});

// Whether error's stack is as a Node error's: its first line String(error),
// the next this file's frame, the caller's.
const startsAtCaller = (error) => {
  const [first, frame] = error.stack.split('\n');
  return first === String(error) && frame.includes('/messages.test.mjs:');
};

test('the stack begins as String(error) does, then at the caller, through either entry', async () => {
  const init = await import(pathToFileURL(join(packageDir, 'init.mjs')).href);
  assert.throws(() => init.keystream(4, 0, 0.5), startsAtCaller, 'before init');
  assert.throws(() => init.keystreamInto(new Uint8Array(4), 0, 0.5), startsAtCaller, 'before init');
  init.initSync(readFileSync(join(packageDir, 'moire.wasm')));
  for (const entry of [moire, init]) {
    assert.throws(() => entry.keystream('4', 0, 0.5), startsAtCaller);
    assert.throws(() => entry.keystream(4, 2 ** 32, 0.5), startsAtCaller);
    assert.throws(() => entry.keystreamInto(null, 0, 0.5), startsAtCaller);
    assert.throws(() => entry.keystreamInto(new Uint8Array(4), 0, '0.5'), startsAtCaller);
  }
});

// An error's own properties as a caller meets them: code's attributes,
// and whether toString can be replaced and then deleted again. Node's own
// errors of each kind (Buffer's, as errors.test.mjs compares in Node 24)
// are the measure.
function handling(error) {
  const code = { ...Object.getOwnPropertyDescriptor(error, 'code'), value: 'CODE' };
  const mine = () => 'replaced';
  error.toString = mine;
  const replaced = String(error) === 'replaced';
  const deleted = delete error.toString && error.toString !== mine;
  return { code, replaced, deleted };
}

test('a refused call\'s code and toString are as Node\'s own errors\' to a caller', () => {
  const thrown = (call) => {
    try {
      call();
    } catch (error) {
      return error;
    }
    return assert.fail('nothing thrown');
  };
  for (const [ours, node] of [[() => moire.keystream('4', 0, 0.5), () => Buffer.alloc('4')],
    [() => moire.keystream(-1, 0, 0.5), () => Buffer.alloc(1).readUInt8(-1)]]) {
    assert.deepEqual(handling(thrown(ours)), handling(thrown(node)));
  }
});

test('with the global Error replaced or gone, a refused call runs no formatter and throws its error', () => {
  const { Error: EngineError } = globalThis;
  let calls = 0;
  class CallersError extends EngineError {
    static prepareStackTrace() {
      calls += 1;
      return 'formatted by the caller';
    }
  }
  for (const [what, replace] of [['replaced', () => { globalThis.Error = CallersError; }],
    ['deleted', () => delete globalThis.Error]]) {
    let error;
    replace();
    try {
      moire.keystream('4', 0, 0.5);
    } catch (thrown) {
      error = thrown;
    } finally {
      globalThis.Error = EngineError;
    }
    assert.equal(error?.code, 'ERR_INVALID_ARG_TYPE', what);
    assert.equal(calls, 0, `${what}: the caller's formatter called`);
  }
});
