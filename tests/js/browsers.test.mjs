// SPDX-License-Identifier: MIT
// The playground (examples/web/) in headless Chromium and Firefox, served
// from 127.0.0.1 with the package built here. For each parameter set the
// page reports what it drew to the test server (a script put into the
// page's head listens for its "moire:ready" event); the bytes must be the
// native library's, and a screenshot taken after the report must show
// them as the grey levels of the picture's rectangle. The page opened
// without parameters writes its defaults into its address, and that
// address, opened again, draws the same bytes.
//
// MOIRE_BROWSERS picks the browsers (chromium,firefox by default).
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { serve } from '../../examples/web/serve.mjs';
import { chosenLaunchers } from './browsers.mjs';
import { nativeStreams } from './native.mjs';
import { decodePng } from './png.mjs';
import { bitsOf, packageDir } from './support.mjs';

// [query, phase word, angle, width, height]; the first is the page's
// default, reached by opening it without a query.
const SETS = [
  ['', 0x9e3779b9, 0.5, 256, 256],
  ['?phase=0&angle=-0&width=64&height=16', 0, -0, 64, 16],
  ['?phase=0xdeadbeef&angle=3.141592653589793&width=37&height=11', 0xdeadbeef, Math.PI, 37, 11],
  ['?phase=4294967295&angle=1e300&width=50&height=20', 0xffffffff, 1e300, 50, 20],
  ['?phase=0x12345678&angle=-2.5e-3&width=300&height=3', 0x12345678, -2.5e-3, 300, 3],
];

// Reports the page's drawing as JSON to POST /report; a classic script,
// so that it runs before the page's modules and leaves its import map be.
const REPORTER = `<script>
addEventListener('moire:ready', ({ detail: d }) => {
  const r = d.canvas.getBoundingClientRect();
  const bits = new DataView(new ArrayBuffer(8));
  bits.setFloat64(0, d.result);
  fetch('/report', { method: 'POST', body: JSON.stringify({
    href: location.href, phaseWord: d.phaseWord, angle: Object.is(d.angle, -0) ? '-0' : String(d.angle),
    width: d.width, height: d.height, resultBits: bits.getBigUint64(0).toString(16),
    bytes: Array.from(d.bytes, (b) => b.toString(16).padStart(2, '0')).join(''),
    rect: { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height },
    ratio: devicePixelRatio }) });
});
</script>`;

const work = mkdtempSync(join(tmpdir(), 'moire-browsers-'));
let server;
let base;
let reported;  // resolves the report being waited for
const expected = new Map();

before(async () => {
  server = await serve({
    packageDir, head: REPORTER,
    post: (path, body) => { if (path === '/report') reported?.(JSON.parse(body)); },
  });
  base = `http://127.0.0.1:${server.address().port}/`;
  const native = nativeStreams(['-'], SETS.map(([, p, a, w, h]) =>
    `${w * h} ${p} 0x${bitsOf(a).toString(16)}\n`).join(''));
  assert.equal(native.length, SETS.length);
  SETS.forEach((set, i) => expected.set(set, native[i]));
});
after(() => {
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function draw(browser, url) {
  const report = new Promise((done) => { reported = done; });
  await browser.open(url);
  return report;
}

function checkPicture(png, report, what) {
  const shot = decodePng(png);
  const { x, y, width, height } = report.rect;
  assert.equal(report.ratio, 1, `${what}: device pixels per CSS pixel`);
  assert.ok(Number.isInteger(x) && Number.isInteger(y), `${what}: picture at ${x}, ${y}`);
  assert.deepEqual([width, height], [report.width, report.height], `${what}: drawn at 1:1`);
  assert.ok(x + width <= shot.width && y + height <= shot.height, `${what}: picture in view`);
  const bytes = Buffer.from(report.bytes, 'hex');
  for (let row = 0; row < height; ++row) {
    for (let col = 0; col < width; ++col) {
      const at = ((y + row) * shot.width + x + col) * shot.channels;
      const grey = bytes[row * width + col];
      const pixel = [...shot.pixels.subarray(at, at + 3)];
      if (pixel.some((c) => c !== grey)) {
        assert.fail(`${what}: pixel (${col}, ${row}) of the picture is rgb(${pixel}), ` +
          `byte ${row * width + col} is ${grey}`);
      }
    }
  }
}

for (const launch of chosenLaunchers()) {
  describe(launch.name, () => {
    let browser;
    before(async () => { browser = await launch(join(work, launch.name)); });
    after(() => browser?.close());

    for (const set of SETS) {
      const [query, phaseWord, angle, width, height] = set;
      test(`${query || 'the defaults'}: the native library's bytes, on screen`, async () => {
        const report = await draw(browser, `${base}${query}`);
        const want = expected.get(set);
        const what = `${launch.name} ${query || 'defaults'}`;
        assert.deepEqual([report.phaseWord, Number(report.angle), report.width, report.height],
          [phaseWord, angle, width, height], what);
        assert.ok(Object.is(Number(report.angle), angle), `${what}: angle ${report.angle}`);
        assert.equal(report.bytes, want.bytes, `${what}: bytes`);
        const png = await browser.screenshot();
        writeFileSync(join(work, 'last.png'), png);
        checkPicture(png, report, what);
        if (query === '') {
          // The address the page wrote, opened again.
          assert.match(report.href, /\?phase=0x9e3779b9&angle=0\.5&width=256&height=256$/);
          const again = await draw(browser, report.href);
          assert.equal(again.bytes, report.bytes, `${what}: the copied address`);
        }
      });
    }
  });
}
