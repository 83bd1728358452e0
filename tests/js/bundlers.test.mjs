// SPDX-License-Identifier: MIT
// The bundled pages (built once by bundlers-build.test.mjs) in each
// browser MOIRE_BROWSERS names, every one served under the README
// section's Content-Security-Policy, header-borne so that the workers'
// scripts have it too:
//   - each bundler's page, its module worker and its classic worker, each
//     sent its cases right after it was made, give the native library's
//     bytes; so do esbuild's IIFE and ES2020 builds;
//   - each bundler's moire/init page, with the module's URL, its bytes
//     and a compiled Module through init and initSync, gives them too;
//     before init, a call throws ERR_MOIRE_NOT_INITIALIZED; a URL that
//     answers 404 rejects with the package's message;
//   - Parcel's page, which starts its module worker alone (Parcel refuses
//     a classic worker with imports), under the policy with the hash of
//     its inline import map; without the hash its import map is refused;
//   - without 'wasm-unsafe-eval' the main entry fails to compile, and
//     with a connect-src that leaves the module out, init(url) rejects.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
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

before(() => { native = nativeCases(); });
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

// The init pages' sources that give the module, and those that must not.
const SOURCES = ['url', 'bytes', 'module', 'sync-bytes', 'sync-module'];
const NOT_INITIALIZED = { name: 'Error', code: 'ERR_MOIRE_NOT_INITIALIZED',
  message: 'moire: call init() and wait for it, or initSync(), before using the package' };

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
      test(`${page.name}: moire/init with each source, before init, and a missing URL`, async () => {
        for (const source of SOURCES) {
          const report = await visit(browser, page, `?source=${source}`);
          const what = `${launch.name} ${page.name} ${source}`;
          assert.deepEqual(report.early, NOT_INITIALIZED, `${what}: ${JSON.stringify(report)}`);
          assert.equal(report.error, undefined, `${what}: ${JSON.stringify(report.error)}`);
          checkStreams(report.page, native, what);
        }
        const missing = await visit(browser, page, '?source=missing');
        const base = await baseOf(page.dir, 'documented');
        assert.deepEqual(missing.error, { name: 'Error',
          message: `moire: cannot load ${base}missing.wasm: HTTP 404` });
      });
    }

    test('without \'wasm-unsafe-eval\' the main entry cannot compile its module', async (t) => {
      const report = await visit(browser, PAGES[0], '', 'without wasm-unsafe-eval');
      assert.match(report.uncaught ?? '', /CompileError/, JSON.stringify(report));
      t.diagnostic(report.uncaught);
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
      assert.equal(report.error?.name, 'TypeError', JSON.stringify(report));
      t.diagnostic(report.error.message);
    });
  });
}
