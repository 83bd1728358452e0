// SPDX-License-Identifier: MIT
// The bundler tests' Node half, on what bundlers-build.test.mjs built in
// MOIRE_BUNDLES/app:
//   - each bundler's Node bundle, run by Node, gives the native library's
//     bytes in its main thread and in a worker_threads worker;
//   - the installed moire/init, a fresh instance for each source (the
//     module's URL as a string and as a URL, its bytes, a compiled
//     Module, through init and initSync; CommonJS too), gives them; a
//     call before init throws ERR_MOIRE_NOT_INITIALIZED; a URL that
//     answers 404 rejects with the package's message;
//   - the README section's scripts run as written: its init example in
//     Node, its worker example in Deno (whose Worker is the browsers'),
//     and its worker.js is the one every build bundled.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { appDir, appSource, bundlesDir, checkStreams, nativeCases, NODE_BUNDLES, snippets }
  from './bundlers.mjs';
import { tool } from './support.mjs';
import { serveFiles, TYPES } from './test_server.mjs';

const installed = join(appDir, 'node_modules', 'moire');
const wasm = readFileSync(join(installed, 'moire.wasm'));
let native;
let server;
let base;

before(async () => {
  native = nativeCases();
  ({ server, base } = await serveFiles({ texts: { '/moire.wasm': [TYPES['.wasm'], wasm] } }));
});
after(() => server?.close());

for (const bundle of NODE_BUNDLES) {
  test(`${bundle.name}'s Node bundle, in its main thread and a worker thread`, () => {
    const out = JSON.parse(execFileSync(process.execPath, [join('dist', bundle.file)],
      { cwd: appDir, encoding: 'utf8' }));
    checkStreams(out.main, native, `${bundle.name} main thread`);
    checkStreams(out.thread, native, `${bundle.name} worker thread`);
  });
}

// A fresh instance of the installed moire/init: each query is a module of
// its own.
let instances = 0;
const freshInit = () => import(`${pathToFileURL(join(installed, 'init.mjs'))}?${++instances}`);
const streamsOf = async (keystream) =>
  (await import('./bundler-app/cases.js')).streams(keystream);

const SOURCES = [
  ['a URL string', (m) => m.init(`${base}moire.wasm`)],
  ['a URL', (m) => m.init(new URL('moire.wasm', base))],
  ['bytes', (m) => m.init(wasm)],
  ['an ArrayBuffer', (m) => m.init(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length))],
  ['a Module', async (m) => m.init(await WebAssembly.compile(wasm))],
  ['bytes, synchronously', (m) => m.initSync(wasm)],
  ['a Module, synchronously', (m) => m.initSync(new WebAssembly.Module(wasm))],
];

test('moire/init in Node: each source gives the native bytes; before, calls throw', async () => {
  for (const [what, initialise] of SOURCES) {
    const m = await freshInit();
    assert.throws(() => m.keystream(1, 0, 0), { name: 'Error', code: 'ERR_MOIRE_NOT_INITIALIZED',
      message: 'moire: call init() and wait for it, or initSync(), before using the package' }, what);
    const pending = initialise(m);
    if (pending) {
      assert.throws(() => m.keystreamInto(new Uint8Array(1), 0, 0),
        { code: 'ERR_MOIRE_NOT_INITIALIZED' }, `${what}, while init is under way`);
      await pending;
    }
    checkStreams(await streamsOf(m.keystream), native, what);
  }
});

test('moire/init in Node, through CommonJS', async () => {
  const m = createRequire(join(appDir, 'x.cjs'))('moire/init');
  assert.throws(() => m.keystream(1, 0, 0), { code: 'ERR_MOIRE_NOT_INITIALIZED' });
  m.initSync(wasm);
  checkStreams(await streamsOf(m.keystream), native, 'CommonJS');
});

test('moire/init in Node: a URL that answers 404 rejects with the package\'s message', async () => {
  const m = await freshInit();
  const url = `${base}missing.wasm`;
  await assert.rejects(m.init(url), { name: 'Error', message: `moire: cannot load ${url}: HTTP 404` });
  assert.throws(() => m.keystream(1, 0, 0), { code: 'ERR_MOIRE_NOT_INITIALIZED' });
  // After a failed init, another may succeed.
  await m.init(wasm);
  checkStreams(await streamsOf(m.keystream), native, 'init after a failed one');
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
