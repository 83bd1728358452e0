// SPDX-License-Identifier: MIT
// How long the main entry takes to import, and its first call (16 bytes)
// and second, in fresh Node processes or fresh headless Chromium pages,
// for each package directory given, the packages taking turns; then
// moire/init's import in the same realm. Medians of RUNS.
//
//   node js/bench/startup.mjs node|chromium RUNS PACKAGE_DIR...
//
// Pin it to idle cores (taskset -c 12-14). Chromium is Debian's (or
// MOIRE_CHROMIUM), driven as the tests drive it; its clock counts in
// steps of 0.1 ms.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { chromium } from '../../tests/js/browsers.mjs';
import { servePages, TYPES } from '../../tests/js/serve_pages.mjs';

const [where, runs, ...packages] = process.argv.slice(2);
if (!['node', 'chromium'].includes(where) || !(Number(runs) > 0) || packages.length === 0) {
  console.error('usage: node startup.mjs node|chromium RUNS PACKAGE_DIR...');
  process.exit(2);
}

// The timed module's text, the package at base (a URL ending in /);
// it leaves the times, in ms, in report.
const timed = (base) => `
const t0 = performance.now();
const moire = await import(${JSON.stringify(`${base}moire.mjs`)});
const t1 = performance.now();
moire.keystream(16, 0xdeadbeef, 0.5);
const t2 = performance.now();
moire.keystream(16, 0xdeadbeef, 0.5);
const t3 = performance.now();
await import(${JSON.stringify(`${base}init.mjs`)});
const report = { import: t1 - t0, first: t2 - t1, second: t3 - t2, init: performance.now() - t3 };
`;

const times = packages.map(() => []);
if (where === 'node') {
  for (let run = 0; run < runs; ++run) {
    packages.forEach((dir, i) => {
      const base = pathToFileURL(`${resolve(dir)}/`).href;
      times[i].push(JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e',
        `${timed(base)}console.log(JSON.stringify(report));`], { encoding: 'utf8' })));
    });
  }
} else {
  let reported;
  const pages = Object.fromEntries(packages.map((dir, i) => [`/${i}.html`, [TYPES['.html'],
    `<!doctype html>\n<script type="module">${timed(`/${i}/`)}
await fetch('/report', { method: 'POST', body: JSON.stringify(report) });</script>\n`]]));
  const { server, base } = await servePages({
    roots: packages.map((dir, i) => [`/${i}/`, dir]), texts: pages,
    report: (report) => reported(report),
  });
  const work = mkdtempSync(join(tmpdir(), 'moire-startup-'));
  try {
    for (let run = 0; run < runs; ++run) {
      for (let i = 0; i < packages.length; ++i) {
        const browser = await chromium(join(work, `${run}-${i}`));
        const report = new Promise((done) => { reported = done; });
        await browser.open(`${base}${i}.html`);
        times[i].push(await report);
        await browser.close();
      }
    }
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[(values.length - 1) >> 1];
packages.forEach((dir, i) => {
  const ms = (key) => median(times[i].map((t) => t[key])).toFixed(2);
  console.log(`${where} ${dir}: import ${ms('import')} ms, first call ${ms('first')} ms, ` +
    `second ${ms('second')} ms, then moire/init's import ${ms('init')} ms (medians of ${runs})`);
});
