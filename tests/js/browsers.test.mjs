// SPDX-License-Identifier: MIT
// The playground (examples/web/) in headless browsers, served from
// 127.0.0.1 with the package built here. A script put into the page's
// head reports to the test server what the page did: the picture it drew
// (its "moire:ready" event) or what it refused and why ("moire:error"),
// with the page's address and what it shows, the form's fields among it,
// and any error the page left uncaught, of which there must be none.
// Each address of the tables must be drawn or refused as the page's help
// text says. A drawn picture's bytes must be the native library's, a
// screenshot taken after the report must show them as the grey levels of
// the picture's rectangle, one byte per CSS pixel, at a device scale
// factor of 1 and of 2, and the address the page writes and its fields
// are the canonical ones (the phase word as 0x and 8 hex digits, the
// angle as the shortest text of its double, -0 kept). A refusal names the
// bad field, leaves nothing drawn, not even an earlier picture, and
// leaves the address as it was. While a large picture is made in the
// page's worker, the page answers and says it is drawing; a newer request
// supersedes it. A package that does not load is said on the page.
//
// MOIRE_BROWSERS picks the browsers (all of browsers.mjs's by default).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { playgroundRoots } from '../../examples/web/serve.mjs';
import { chosenLaunchers, processes } from './browsers.mjs';
import { nativeStreams } from './native.mjs';
import { decodePng } from './png.mjs';
import { DEFAULT, DRAWN, GOOD, REFUSED } from './addresses.mjs';
import { servePages } from './serve_pages.mjs';
import { bitsOf, fromBits, packageDir, resultAgrees } from './support.mjs';

// Queries of DRAWN opened again with 2 device pixels per CSS pixel: each
// byte is then a block of 2 × 2 device pixels of its grey.
const SCALE = 2;
const SCALED = ['', 'phase=0xdeadbeef&angle=3.141592653589793&width=37&height=11'];

// One form, submitted twice after the address's picture: a width past the
// bound, which must take that picture away, then good fields.
const FORM = {
  opened: `phase=0x00000001&${GOOD}`,
  refused: ['width=4097', 'width'],
  drawn: ['phase=0xabc&angle=-0&width=20&height=10', 0xabc, -0, 20, 10,
    'phase=0x00000abc&angle=-0&width=20&height=10'],
};

// A large picture, superseded while it is made by a larger one: the page
// answers meanwhile (a task queued when it began runs before it is done),
// says it is drawing, and draws only the newer picture. The newer one
// takes longer, so that an older picture left to be drawn would come
// first. Both are small enough that the newer one's bytes, reported whole,
// arrive within the wait on a machine busy with every other test.
const SUPERSEDED = {
  opened: ['phase=0x1234&angle=0.25&width=2048&height=1024',
    'phase=0x00001234&angle=0.25&width=2048&height=1024'],
  drawn: ['phase=0x5678&angle=-0.75&width=2048&height=2048', 0x5678, -0.75, 2048, 2048,
    'phase=0x00005678&angle=-0.75&width=2048&height=2048'],
};

// Reports what the page did as JSON to POST /report, each report after
// the one before, a drawing's once it is painted; a classic script, so
// that it runs before the page's modules and leaves its import map be.
// The address's fragment carries the visit's number, which each report
// repeats, the form's fields for each submission to make after a report
// (submit=QUERY, in order), and for each picture begun, one to make from
// a task queued as it begins (during=QUERY), after a report of what the
// page shows then. The page's scrollbars are hidden, as Chromium's
// --hide-scrollbars hides them: WebKit's fade in over the edges of a
// picture wider than the view.
const REPORTER = `<style>html { scrollbar-width: none; }</style><script>
{
  const plan = new URLSearchParams(location.hash.slice(1));
  const steps = plan.getAll('submit');
  const during = plan.getAll('during');
  const element = (id) => document.getElementById(id);
  const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, '0'));
  const errors = [];
  addEventListener('error', (event) => errors.push(String(event.message)));
  addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
  let sent = Promise.resolve();
  function report(what) {
    const canvas = element('picture');
    const r = canvas.getBoundingClientRect();
    const body = JSON.stringify({ ...what,
      visit: plan.get('visit'), address: location.pathname + location.search,
      state: document.documentElement.dataset.state, status: element('status').textContent,
      statusClass: element('status').className,
      fields: String(new URLSearchParams(new FormData(element('parameters')))),
      firstBytes: element('first-bytes').textContent, result: element('result').textContent,
      canvas: [canvas.width, canvas.height, r.width, r.height],
      rect: { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height },
      ratio: devicePixelRatio, errors });
    sent = sent.then(() => fetch('/report', { method: 'POST', body }));
    return sent;
  }
  function submit(query) {
    const form = element('parameters');
    for (const [name, value] of new URLSearchParams(query)) form.elements[name].value = value;
    form.requestSubmit();
  }
  async function reportThenSubmit(what) {
    await report(what);
    if (steps.length) submit(steps.shift());
  }
  // After the next two frames: the first shows the new picture, which a
  // screenshot taken before it is painted would miss.
  const painted = () => new Promise((done) => {
    requestAnimationFrame(() => requestAnimationFrame(done));
  });
  addEventListener('moire:ready', async ({ detail: d }) => {
    await painted();
    const bits = new DataView(new ArrayBuffer(8));
    bits.setFloat64(0, d.result);
    let bytes = '';
    for (const b of d.bytes) bytes += HEX[b];
    reportThenSubmit({ drawn: true, phaseWord: d.phaseWord,
      angle: Object.is(d.angle, -0) ? '-0' : String(d.angle), width: d.width, height: d.height,
      resultBits: bits.getBigUint64(0).toString(16), bytes });
  });
  addEventListener('moire:error', ({ detail }) => reportThenSubmit({ drawn: false,
    message: detail.message }));
  addEventListener('moire:drawing', () => {
    if (!during.length) return;
    const query = during.shift();
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      report({ drawing: true });
      submit(query);
    };
    port2.postMessage(null);
  });
}
</script>`;

const work = mkdtempSync(join(tmpdir(), 'moire-browsers-'));
// Package folders that do not load, [what, their moire.mjs, what the
// reason shown must hold]: the browser's own words when it is missing.
const BROKEN = [
  ['a moire.mjs that throws', 'throw new Error(\'planted\');\n', /planted/],
  ['no moire.mjs', null, /./],
];
const servers = [];
const bases = {};
const reports = [];
let wake;
let visits = 0;
const REPORT_WAIT_MS = 20_000;
const expected = new Map();
const key = (phaseWord, angle, width, height) => `${phaseWord} ${bitsOf(angle)} ${width} ${height}`;

before(async () => {
  const report = (body) => {
    reports.push(body);
    wake?.();
  };
  // The playground's folders, as its server serves them, with the
  // reporter at the start of each page's head.
  const start = async (name, dir) => {
    const { server, base } = await servePages({
      roots: playgroundRoots(dir),
      html: (text) => text.replace('<head>', `<head>${REPORTER}`), report,
    });
    servers.push(server);
    bases[name] = base;
  };
  await start('package', packageDir);
  for (const [i, [name, module]] of BROKEN.entries()) {
    const dir = join(work, `broken${i}`);
    mkdirSync(dir);
    if (module) writeFileSync(join(dir, 'moire.mjs'), module);
    await start(name, dir);
  }
  const pictures = [...DRAWN, FORM.drawn, SUPERSEDED.drawn].map(([, ...p]) => p);
  const native = nativeStreams(['-'], pictures.map(([p, a, w, h]) =>
    `${w * h} ${p} 0x${bitsOf(a).toString(16)}\n`).join(''));
  assert.equal(native.length, pictures.length);
  pictures.forEach(([p, a, w, h], i) => expected.set(key(p, a, w, h), native[i]));
});
after(() => {
  for (const server of servers) server.close();
  rmSync(work, { recursive: true, force: true });
});

// Opens base?query on its own visit, making the form submissions given
// (submit after a report, during as a picture begins); resolves to the
// page's reports, one for each submission and one more. Reports of an
// earlier visit that come late are dropped.
async function visit(browser, base, query, { submit = [], during = [] } = {}) {
  const number = String(++visits);
  const plan = new URLSearchParams([['visit', number], ...submit.map((s) => ['submit', s]),
    ...during.map((s) => ['during', s])]);
  // From the page's own address only the fragment would change, and the
  // page would not load again.
  await browser.open('about:blank');
  await browser.open(`${base}${query && `?${query}`}#${plan}`);
  const got = [];
  const deadline = Date.now() + REPORT_WAIT_MS;
  while (got.length <= submit.length + during.length) {
    const report = reports.shift();
    if (report) {
      if (report.visit === number) got.push(report);
    } else {
      assert.ok(Date.now() < deadline, `?${query}: report ${got.length + 1} of the page ` +
        `not there after ${REPORT_WAIT_MS / 1000} s`);
      await new Promise((done) => { wake = done; setTimeout(done, 500); });
    }
  }
  return got;
}

// The screenshot is in device pixels, scale of them to a CSS pixel each
// way: each byte of the picture must be a block of scale × scale device
// pixels of its grey.
function checkPicture(png, report, scale, what) {
  const shot = decodePng(png);
  const { x, y, width, height } = report.rect;
  assert.equal(report.ratio, scale, `${what}: device pixels per CSS pixel`);
  assert.ok(Number.isInteger(x) && Number.isInteger(y), `${what}: picture at ${x}, ${y}`);
  assert.deepEqual([width, height], [report.width, report.height],
    `${what}: one byte per CSS pixel`);
  const [left, top] = [x * scale, y * scale];
  assert.ok(left < shot.width && top < shot.height, `${what}: picture in view`);
  const bytes = Buffer.from(report.bytes, 'hex');
  for (let down = 0; down < Math.min(height * scale, shot.height - top); ++down) {
    for (let across = 0; across < Math.min(width * scale, shot.width - left); ++across) {
      const at = ((top + down) * shot.width + left + across) * shot.channels;
      const [col, row] = [Math.floor(across / scale), Math.floor(down / scale)];
      const grey = bytes[row * width + col];
      const pixel = [...shot.pixels.subarray(at, at + 3)];
      if (pixel.some((c) => c !== grey)) {
        assert.fail(`${what}: device pixel (${across}, ${down}) of the picture is rgb(${pixel}), ` +
          `byte ${row * width + col} is ${grey}`);
      }
    }
  }
}

async function checkDrawn(browser, report, [phaseWord, angle, width, height, written], what,
  scale = 1) {
  assert.ok(report.drawn,
    `${what}: ${report.drawing ? 'still drawing' : `refused: ${report.message}`}`);
  assert.deepEqual([report.phaseWord, report.width, report.height], [phaseWord, width, height], what);
  assert.ok(Object.is(Number(report.angle), angle), `${what}: angle ${report.angle}`);
  const want = expected.get(key(phaseWord, angle, width, height));
  assert.ok(report.bytes === want.bytes, `${what}: bytes`);
  assert.ok(resultAgrees(width * height, fromBits(`0x${report.resultBits}`), fromBits(want.resultBits)),
    `${what}: result bits ${report.resultBits}, the native library's ${want.resultBits}`);
  assert.equal(report.firstBytes, want.bytes.slice(0, 64).match(/../g).join(' '), `${what}: first bytes`);
  assert.equal(report.address, `/?${written}`, `${what}: the address written`);
  assert.equal(report.fields, written, `${what}: the form's fields`);
  assert.deepEqual([report.state, report.statusClass], ['ready', ''],
    `${what}: state, status class`);
  assert.deepEqual(report.errors, [], `${what}: the page's uncaught errors`);
  await onScreen(browser, report, scale, what);
}

// The picture as the browser shows it.
async function onScreen(browser, report, scale, what) {
  const png = await browser.screenshot();
  writeFileSync(join(work, 'last.png'), png);
  checkPicture(png, report, scale, what);
}

function checkRefused(report, pattern, address, what) {
  assert.ok(!report.drawn && !report.drawing, `${what}: ${report.drawn ? 'drawn' : 'drawing'}, ` +
    'not refused');
  assert.match(report.message, pattern, what);
  assert.equal(report.status, report.message, `${what}: the message shown`);
  assert.deepEqual([report.state, report.statusClass], ['error', 'error'],
    `${what}: state, status class`);
  assert.deepEqual([report.canvas, report.firstBytes, report.result], [[0, 0, 0, 0], '', ''],
    `${what}: nothing drawn`);
  if (address !== undefined) assert.equal(report.address, address, `${what}: the address kept`);
  assert.deepEqual(report.errors, [], `${what}: the page's uncaught errors`);
}

// A report made while a picture is being drawn: the page says so, and its
// fields show what is drawn.
function checkDrawing(report, [query, written], what) {
  assert.ok(report.drawing,
    `${what}: ${report.drawn ? 'drawn' : 'refused'} before the page answered`);
  const { width, height } = Object.fromEntries(new URLSearchParams(query));
  assert.equal(report.state, 'drawing', `${what}: state`);
  assert.match(report.status, new RegExp(`^drawing ${width} × ${height}\\b`), `${what}: status`);
  assert.equal(report.fields, written, `${what}: the form's fields`);
}

const rule = (field) => new RegExp(`^the ${field} must be `);

// Closes the browser, which must leave none of its processes running:
// those descended from this process while it was open (its helpers, once
// their parent has gone, are init's).
async function closeLeavingNone(browser, what) {
  const all = processes();
  const its = new Set([process.pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const { pid, ppid } of all) {
      if (its.has(ppid) && !its.has(pid)) {
        its.add(pid);
        grown = true;
      }
    }
  }
  its.delete(process.pid);
  assert.ok(its.size > 0, `${what}: no process of the browser found`);
  await browser.close();
  assert.deepEqual(processes((p) => its.has(p.pid)).filter((p) => p.running)
    .map((p) => `${p.name} (${p.pid})`), [], `${what}: running after close()`);
}

for (const launch of chosenLaunchers()) {
  describe(launch.name, () => {
    let browser;
    before(async () => { browser = await launch(join(work, launch.name)); });
    after(() => browser?.close());

    for (const [query, ...picture] of DRAWN) {
      test(`${query || 'the defaults'}: drawn, the native library's bytes on screen`, async () => {
        const what = `${launch.name} ${query || 'defaults'}`;
        const [report] = await visit(browser, bases.package, query);
        await checkDrawn(browser, report, picture, what);
        const [again] = await visit(browser, bases.package, picture[4]);
        assert.ok(again.bytes === report.bytes, `${what}: the written address, opened again`);
      });
    }

    test('the table of refused addresses', async () => {
      for (const [query, field] of REFUSED) {
        const [report] = await visit(browser, bases.package, query);
        checkRefused(report, rule(field), `/?${query}`, `${launch.name} ${query}`);
      }
    });

    test('the form: a refusal takes the picture away, a submission is drawn', async () => {
      const what = `${launch.name} form`;
      const [first, refused, drawn] = await visit(browser, bases.package, FORM.opened,
        { submit: [FORM.refused[0], FORM.drawn[0]] });
      assert.ok(first.drawn, `${what}: the address first`);
      checkRefused(refused, rule(FORM.refused[1]), `/?${FORM.opened}`, `${what} ${FORM.refused[0]}`);
      await checkDrawn(browser, drawn, FORM.drawn.slice(1), `${what} ${FORM.drawn[0]}`);
    });

    test('a large picture: the page answers while it is made; a newer one supersedes it',
      async () => {
        const what = `${launch.name} superseded`;
        const [drawing, drawn] = await visit(browser, bases.package, SUPERSEDED.opened[0],
          { during: [SUPERSEDED.drawn[0]] });
        checkDrawing(drawing, SUPERSEDED.opened, what);
        await checkDrawn(browser, drawn, SUPERSEDED.drawn.slice(1), what);
      });

    for (const [name, , reason] of BROKEN) {
      test(`a package folder with ${name}: the page says why`, async () => {
        const [report] = await visit(browser, bases[name], DEFAULT);
        checkRefused(report, new RegExp(`^the package moire did not load: .*${reason.source}`),
          `/?${DEFAULT}`, `${launch.name} ${name}`);
      });
    }

    test('closed, it leaves none of its processes running', async () => {
      const open = browser;
      browser = undefined;  // closed here, whatever the check finds
      await closeLeavingNone(open, launch.name);
    });
  });

  describe(`${launch.name}, ${SCALE} device pixels per CSS pixel`, () => {
    let browser;
    before(async () => {
      browser = await launch(join(work, `${launch.name}-scaled`), { scale: SCALE });
    });
    after(() => browser?.close());

    for (const query of SCALED) {
      const picture = DRAWN.find(([q]) => q === query).slice(1);
      test(`${query || 'the defaults'}: each byte ${SCALE} × ${SCALE} device pixels`, async () => {
        const what = `${launch.name} at ${SCALE}: ${query || 'defaults'}`;
        const [report] = await visit(browser, bases.package, query);
        await checkDrawn(browser, report, picture, what, SCALE);
      });
    }

    test('closed, it leaves none of its processes running', async () => {
      const open = browser;
      browser = undefined;  // closed here, whatever the check finds
      await closeLeavingNone(open, `${launch.name} at ${SCALE}`);
    });
  });
}
