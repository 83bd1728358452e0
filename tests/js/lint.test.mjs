// SPDX-License-Identifier: MIT
// The entries the build laid out (moire.mjs, moire.cjs, init.mjs,
// init.cjs), linted by lint.mjs as the modules they are, with no inline
// configuration: every name one fragment takes from another is there, no
// name is left unused, and none holds a comment that would configure the
// lint (ESLint reports one that it may not read).
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { test } from 'node:test';

import { lint } from './lint.mjs';
import { packageDir, toolsDir } from './support.mjs';

test('the built entries lint clean, and hold no comment for the lint', async () => {
  const entries = readdirSync(packageDir).filter((name) => /\.[cm]js$/.test(name));
  assert.deepEqual(entries.sort(), ['init.cjs', 'init.mjs', 'moire.cjs', 'moire.mjs']);
  assert.deepEqual(await lint(entries, { tools: toolsDir, cwd: packageDir, inlineConfig: false }),
    []);
});
