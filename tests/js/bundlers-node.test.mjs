// SPDX-License-Identifier: MIT
// The bundler tests' Node half, on what bundlers-build.test.mjs built in
// MOIRE_BUNDLES/app:
//   - each bundler's Node bundle, run by Node, gives the native library's
//     bytes in its main thread and in a worker_threads worker;
//   - without WebAssembly (node --jitless) both entries import, and a
//     call says why it cannot work;
//   - the README section's scripts run as written: its init example in
//     Node, its worker example in Deno (whose Worker is the browsers'),
//     and its worker.js is the one every build bundled.
// moire/init's sources and refusals are init.test.mjs's, on the build's
// package in that test's own process.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { appDir, appSource, bundlesDir, checkStreams, nativeCases, NODE_BUNDLES, snippets }
  from './bundlers.mjs';
import { tool } from './support.mjs';

let native;
before(() => {
  native = nativeCases();
});

for (const bundle of NODE_BUNDLES) {
  test(`${bundle.name}'s Node bundle, in its main thread and a worker thread`, () => {
    const out = JSON.parse(execFileSync(process.execPath, [join('dist', bundle.file)],
      { cwd: appDir, encoding: 'utf8' }));
    checkStreams(out.main, native, `${bundle.name} main thread`);
    checkStreams(out.thread, native, `${bundle.name} worker thread`);
  });
}

test('without WebAssembly both entries import, and a call says why it cannot work', () => {
  // Node with --jitless has no WebAssembly, as Safari has none in Lockdown Mode.
  const script = `
    const show = (error) => [String(error), 'cause' in error];
    const main = await import('moire');
    try { main.keystream(4, 0, 0.5); } catch (error) { console.log(JSON.stringify(show(error))); }
    const init = await import('moire/init');
    await init.init(new Uint8Array(8)).catch((error) => console.log(JSON.stringify(show(error))));
  `;
  const out = execFileSync(process.execPath, ['--jitless', '--input-type=module', '-e', script],
    { cwd: appDir, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  assert.deepEqual(out.trim().split('\n').map((line) => JSON.parse(line)), [
    ['Error [ERR_MOIRE_COMPILE]: moire: cannot compile the module it carries: this engine has no WebAssembly', false],
    ['Error [ERR_MOIRE_COMPILE]: moire: cannot compile the bytes given: this engine has no WebAssembly', false],
  ]);
});

test('the section\'s scripts run as written', () => {
  const files = new Map(snippets().filter((s) => s.file).map((s) => [s.file, s.text]));
  const fixtureWorker = readFileSync(new URL('worker.js', appSource), 'utf8');
  assert.equal(files.get('worker.js').replace(/^.*\n/, ''), fixtureWorker.replace(/^\/\/ SPDX.*\n/, ''),
    'the section\'s worker.js is bundler-app/worker.js');
  // Written into the project by the build test, in the section's order.
  assert.equal(execFileSync(process.execPath, ['init-example.mjs'], { cwd: appDir, encoding: 'utf8' }),
    `ERR_MOIRE_NOT_INITIALIZED\n${native[0].bytes}\n`);
  const deno = tool('.bin/deno');
  assert.equal(execFileSync(deno, ['run', '--allow-read', 'main.js'], {
    cwd: appDir, encoding: 'utf8',
    env: { ...process.env, DENO_DIR: join(bundlesDir, 'deno'), DENO_NO_UPDATE_CHECK: '1' },
  }), 'true\n');
});
