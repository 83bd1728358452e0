// SPDX-License-Identifier: MIT
// messages.mjs's table of refused calls, in this Node: each throws Node's
// error, word for word, and writes nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { check, run } from './engine/messages.mjs';
import { moire } from './support.mjs';

test('every refused call throws what Node throws, and writes nothing', async () => {
  const results = await run(moire);
  assert.deepEqual(check(results), []);
});

test('the stack begins as String(error) does, as the stacks of Node\'s errors do', () => {
  for (const call of [() => moire.keystream('4', 0, 0.5), () => moire.keystreamInto(null, 0, 0.5)]) {
    assert.throws(call, (error) => error.stack.split('\n')[0] === String(error));
  }
});
