// SPDX-License-Identifier: MIT
// The bundled pages (built once by bundlers-build.test.mjs) in each
// browser MOIRE_BROWSERS names, every one served under the README
// section's Content-Security-Policy, header-borne so that the workers'
// scripts have it too:
//   - each bundler's page, its module worker and its classic worker, each
//     sent its cases right after it was made, give the native library's
//     bytes; so do esbuild's IIFE and ES2020 builds;
//   - each bundler's moire/init page, with the module's URL (relative
//     too), a Response, its bytes, a compiled Module, a promise of each,
//     through init and initSync, an iframe's URL, Module and DataView,
//     gives them too; before init, a call
//     throws ERR_MOIRE_NOT_INITIALIZED; a URL that answers 404, an HTML
//     page, bytes that are not a module and a closed port reject with
//     js/README.md's code, message and cause; concurrent inits each keep
//     their own source;
//   - without 'wasm-unsafe-eval' each page runs on, and its first call
//     throws the README's ERR_MOIRE_COMPILE, as init does; with a
//     connect-src that leaves the module out, init(url) rejects with
//     ERR_MOIRE_LOAD;
//   - Parcel's page, which starts its module worker alone (Parcel refuses
//     a classic worker with imports), under the policy with the hash of
//     its inline import map; without the hash its import map is refused.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chosenLaunchers } from './browsers.mjs';
import { checkStreams, INIT_PAGES, nativeCases, PAGES, REALMS, serveBuild } from './bundlers.mjs';
import { moire } from './support.mjs';

const REPORT_TIMEOUT_MS = 20_000;
const work = mkdtempSync(join(tmpdir(), 'moire-bundlers-'));
const servers = new Map();  // `${dir} ${policy}` -> its address
let waiting;  // the visit waiting for its page's report: { url, done, others }
let native;

let closedPort; // a port of 127.0.0.1 nothing listens on

before(async () => {
  native = nativeCases();
  const closed = createServer().listen(0, '127.0.0.1');
  await new Promise((done) => closed.once('listening', done));
  closedPort = closed.address().port;
  await new Promise((done) => closed.close(done));
});
after(() => {
  for (const { server } of servers.values()) server.close();
  rmSync(work, { recursive: true, force: true });
});

async function baseOf(dir, policy) {
  const key = `${dir} ${policy}`;
  if (!servers.has(key)) {
    servers.set(key, await serveBuild(dir, policy, (report, page) => {
      if (page === waiting?.url) waiting.done(report);
      else waiting?.others.push(page);
    }));
  }
  return servers.get(key).base;
}

// Opens a page and waits for what it reports: a report counts only if
// the page opened sent it, so that one an earlier page sent late is not
// taken for this one's.
async function visit(browser, { dir, html }, query = '', policy = 'documented') {
  const url = `${await baseOf(dir, policy)}${html}${query}`;
  let timer;
  const report = new Promise((done, fail) => {
    waiting = { url, done, others: [] };
    timer = setTimeout(() => fail(new Error(`${url}: no report in ${REPORT_TIMEOUT_MS / 1000} s` +
      `; reports from other pages meanwhile: ${JSON.stringify(waiting.others)}`)), REPORT_TIMEOUT_MS);
  });
  await browser.open(url);
  return report.finally(() => clearTimeout(timer));
}

// The init pages' sources that give the module.
const SOURCES = ['url', 'relative', 'response', 'response-octet-stream', 'bytes', 'module',
  'promise-url', 'promise-response', 'promise-bytes', 'promise-module', 'sync-bytes', 'sync-module',
  'iframe-url', 'iframe-module', 'iframe-bytes'];
const NOT_INITIALIZED = { name: 'Error', code: 'ERR_MOIRE_NOT_INITIALIZED',
  message: 'moire: call init() and wait for it, or initSync(), before using the package' };
// What js/README.md says each source that cannot be used rejects with,
// for the page at base: [source, name, code, message, the engine error's class].
const REFUSALS = [
  ['missing', (base) => ({ name: 'Error', code: 'ERR_MOIRE_LOAD',
    message: `moire: cannot load ${base}missing.wasm: HTTP 404` })],
  ['html-page', (base) => ({ name: 'Error', code: 'ERR_MOIRE_COMPILE',
    message: `moire: cannot compile ${base}init.html: it is not a WebAssembly module`, cause: 'CompileError' })],
  ['not-a-module', () => ({ name: 'Error', code: 'ERR_MOIRE_COMPILE',
    message: 'moire: cannot compile the bytes given: it is not a WebAssembly module', cause: 'CompileError' })],
  ['closed-port', () => ({ name: 'Error', code: 'ERR_MOIRE_LOAD',
    message: `moire: cannot load http://127.0.0.1:${closedPort}/moire.wasm: the fetch failed`,
    cause: 'TypeError' })],
];
const CSP_REFUSAL = "the engine runs no WebAssembly here: a Content-Security-Policy must allow 'wasm-unsafe-eval' in script-src";

for (const launch of chosenLaunchers()) {
  describe(launch.name, () => {
    let browser;
    before(async () => { browser = await launch(join(work, launch.name)); });
    after(() => browser?.close());

    for (const page of PAGES) {
      const realms = page.realms ?? REALMS;
      test(`${page.name}: ${realms.join(', ')}: the native bytes`, async () => {
        const report = await visit(browser, page, '', page.policy);
        assert.equal(report.version, moire.version, JSON.stringify(report));
        assert.deepEqual(REALMS.filter((realm) => report[realm]), realms, 'the realms that report');
        for (const realm of realms) {
          checkStreams(report[realm], native, `${launch.name} ${page.name} ${realm}`);
        }
      });
    }

    for (const page of INIT_PAGES) {
      test(`${page.name}: moire/init with each source, before init, and what it refuses`, async () => {
        for (const source of SOURCES) {
          const report = await visit(browser, page, `?source=${source}`);
          const what = `${launch.name} ${page.name} ${source}`;
          assert.deepEqual(report.early, NOT_INITIALIZED, `${what}: ${JSON.stringify(report)}`);
          assert.equal(report.error, undefined, `${what}: ${JSON.stringify(report.error)}`);
          checkStreams(report.page, native, what);
        }
        const base = await baseOf(page.dir, 'documented');
        for (const [source, wanted] of REFUSALS) {
          const report = await visit(browser, page, `?source=${source}&port=${closedPort}`);
          assert.deepEqual(report.error, wanted(base), `${launch.name} ${page.name} ${source}`);
        }
        const badFirst = await visit(browser, page, '?source=bad-then-good');
        assert.deepEqual(badFirst.outcomes, [REFUSALS[0][1](base), 'fulfilled'], 'bad, then good');
        checkStreams(badFirst.page, native, `${launch.name} ${page.name}: bad, then good`);
        const goodFirst = await visit(browser, page, '?source=good-then-bad');
        assert.deepEqual(goodFirst.outcomes, ['fulfilled', 'fulfilled'], 'good, then bad');
        checkStreams(goodFirst.page, native, `${launch.name} ${page.name}: good, then bad`);
      });
    }

    for (const page of PAGES) {
      test(`${page.name}, without 'wasm-unsafe-eval': the page runs on, and its first call says why it cannot work`, async (t) => {
        const report = await visit(browser, page, '', 'without wasm-unsafe-eval');
        assert.equal(report.version, moire.version, JSON.stringify(report));
        assert.deepEqual(report.page, { error: { name: 'Error', code: 'ERR_MOIRE_COMPILE',
          message: `moire: cannot compile the module it carries: ${CSP_REFUSAL}`, cause: 'CompileError' } });
        // The workers, under the same policy, threw the same.
        assert.match(report.error, /wasm-unsafe-eval/);
        t.diagnostic(report.error);
      });
    }

    test('moire/init without \'wasm-unsafe-eval\': init(url) says why it cannot compile', async () => {
      const report = await visit(browser, INIT_PAGES[0], '?source=url', 'without wasm-unsafe-eval');
      assert.equal(report.error?.code, 'ERR_MOIRE_COMPILE', JSON.stringify(report));
      assert.ok(report.error.message.startsWith('moire: cannot compile ') &&
        report.error.message.endsWith(`: ${CSP_REFUSAL}`), report.error.message);
      assert.equal(report.error.cause, 'CompileError');
    });

    test('Parcel\'s page under the documented policy alone: its import map is refused', async (t) => {
      const report = await visit(browser, PAGES.find((p) => p.name === 'Parcel'));
      assert.equal(report.page, undefined, 'Parcel\'s page ran: js/README.md says it cannot');
      assert.match(report.uncaught ?? '', /specifier|resolve/, JSON.stringify(report));
      t.diagnostic(report.uncaught);
    });

    test('with a connect-src that leaves the module out, init(url) rejects', async (t) => {
      const report = await visit(browser, INIT_PAGES[0], '?source=url',
        'connect-src without the module');
      assert.equal(report.page, undefined);
      assert.equal(report.error?.code, 'ERR_MOIRE_LOAD', JSON.stringify(report));
      assert.match(report.error.message, /^moire: cannot load .*moire-\w+\.wasm: the fetch failed$/);
      assert.equal(report.error.cause, 'TypeError');
      t.diagnostic(report.error.message);
    });
  });
}
