// SPDX-License-Identifier: MIT
// What the bundler tests share: the package README's section "With a
// bundler, in a worker, under a CSP" (js/README.md) and its snippets, the
// project in MOIRE_BUNDLES where bundlers-build.test.mjs ran them on the
// fixture app (bundler-app/), what each build made, a server for the
// builds, and the native library's streams for the app's cases.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { CASES } from './bundler-app/cases.js';
import { nativeStreams } from './native.mjs';
import { bitsOf, fromBits, packageDir, resultAgrees, sourceDir } from './support.mjs';
import { servePages, TYPES } from './serve_pages.mjs';

export const bundlesDir = process.env.MOIRE_BUNDLES;
if (!bundlesDir) throw new Error('set MOIRE_BUNDLES to the directory the bundles are built in');
export const appDir = join(bundlesDir, 'app');
export const appSource = new URL('bundler-app/', import.meta.url);

// --- The documentation ----------------------------------------------------

const HEADING = '## With a bundler, in a worker, under a CSP';

// The section's text, and where it was found.
export function docSection() {
  const name = 'js/README.md';
  const text = readFileSync(new URL(name, sourceDir), 'utf8');
  const at = text.indexOf(`\n${HEADING}\n`);
  if (at < 0) throw new Error(`no section "${HEADING}" in ${name}`);
  const rest = text.slice(at + 1 + HEADING.length);
  const end = rest.search(/\n## /);
  return { name, text: end < 0 ? rest : rest.slice(0, end) };
}

// The section's code blocks in order: { kind, text, file }, file being
// the name a block's first line gives (`// NAME`) for a JavaScript file.
export function snippets() {
  return [...docSection().text.matchAll(/```(\w+)\n(.*?)```/gs)].map(([, kind, text]) => {
    const named = kind === 'js' && text.match(/^\/\/ ([\w.-]+)\n/);
    return { kind, text, file: named ? named[1] : undefined };
  });
}

// The policy the section gives (its `Content-Security-Policy:` line).
export function documentedPolicy() {
  const line = snippets().filter((s) => s.kind === 'text').map((s) => s.text)
    .join('').match(/^Content-Security-Policy: (.*)$/m);
  if (!line) throw new Error('the section names no Content-Security-Policy');
  return line[1];
}

// --- What the builds made ---------------------------------------------------

// Each page: its name, its directory under dist/, its HTML page (written
// by the build test where the bundler writes none), the script it loads,
// as a module or a classic script, the realms that report (the page, its
// module worker and its classic worker, unless it names fewer), and the
// policy it is served under (the documented one, unless it names another).
export const PAGES = [
  { name: 'esbuild', dir: 'esbuild', html: 'index.html', script: 'page.js', type: 'module' },
  { name: 'esbuild IIFE', dir: 'esbuild', html: 'classic.html', script: 'page-classic.js',
    type: 'classic' },
  { name: 'esbuild ES2020', dir: 'esbuild-es2020', html: 'index.html', script: 'page.js',
    type: 'module' },
  { name: 'Vite', dir: 'vite', html: 'index.html' },
  { name: 'webpack', dir: 'webpack', html: 'index.html', script: 'main.js', type: 'classic' },
  { name: 'Rollup', dir: 'rollup', html: 'index.html', script: 'page.js', type: 'module' },
  { name: 'Parcel', dir: 'parcel', html: 'module.html', realms: ['page', 'module'],
    policy: 'documented, with the inline scripts\' hashes' },
];
export const REALMS = ['page', 'module', 'classic'];

// The explicit entry's page in each bundler's build.
export const INIT_PAGES = [
  { name: 'esbuild', dir: 'esbuild', html: 'init.html', script: 'init-page.js', type: 'module' },
  { name: 'Vite', dir: 'vite', html: 'init.html' },
  { name: 'webpack', dir: 'webpack-init', html: 'init.html', script: 'main.js', type: 'classic' },
  { name: 'Rollup', dir: 'rollup', html: 'init.html', script: 'init-page.js', type: 'module' },
];

// Each Node bundle, under dist/.
export const NODE_BUNDLES = [
  { name: 'esbuild', file: 'esbuild-node/node.js' },
  { name: 'Vite', file: 'vite-node/node.mjs' },
  { name: 'webpack', file: 'webpack-node/main.js' },
  { name: 'Rollup', file: 'rollup-node/node.mjs' },
];

// The HTML page for a script the bundler wrote no page for.
export function pageFor({ script, type }) {
  return `<!doctype html>\n<meta charset="utf-8">\n` +
    `<script${type === 'module' ? ' type="module"' : ''} src="./${script}"></script>\n`;
}

// --- Serving the builds ---------------------------------------------------

// Put into every page ahead of its own scripts: reports what the page
// itself could not: an uncaught error (a module that failed to link or
// run), a script that failed to load (whose error event window sees only
// as it is captured), and a rejection nothing handled (an exception while
// the page made its report, or a report that could not be sent).
const REPORTER = `{
  const report = (uncaught) => fetch('/report', { method: 'POST', body: JSON.stringify({ uncaught }) });
  addEventListener('error', ({ target, message }) =>
    report(target === window ? String(message) : \`cannot load \${target.src}\`), true);
  addEventListener('unhandledrejection', ({ reason }) => report(String(reason)));
}
`;

// The hashes of the inline scripts of dist/DIR's HTML pages, as a policy
// names them.
function inlineScriptHashes(dir) {
  return readdirSync(join(appDir, 'dist', dir)).filter((name) => name.endsWith('.html'))
    .flatMap((name) => [...readFileSync(join(appDir, 'dist', dir, name), 'utf8')
      .matchAll(/<script(?![^>]*\ssrc=)[^>]*>(.*?)<\/script>/gs)])
    .map(([, text]) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`);
}

// The policies pages are served under, each given the server's origin and
// the build's directory.
export const POLICIES = {
  documented: () => documentedPolicy(),
  'documented, with the inline scripts\' hashes': (origin, dir) => documentedPolicy()
    .replace(/script-src [^;]*/, (sources) => [sources, ...inlineScriptHashes(dir)].join(' ')),
  // The inline scripts' hashes too, which a page without any needs none of.
  'without wasm-unsafe-eval': (origin, dir) => ["script-src 'self'", ...inlineScriptHashes(dir)].join(' '),
  // Reports may be posted; the module may not be fetched.
  'connect-src without the module': (origin) =>
    `${documentedPolicy()}; connect-src ${origin}/report`,
};

// A server of dist/DIR under the policy named, on a port of its own (Vite
// addresses its files from the root), which also serves the module as
// /octet-stream.wasm with that type; report(body, page) gets each POST
// /report and the address of the page that sent it. Resolves to
// { server, base } once it listens.
export function serveBuild(dir, policyName, report) {
  return servePages({
    roots: [['/', join(appDir, 'dist', dir)]],
    texts: {
      '/reporter.js': [TYPES['.js'], REPORTER],
      '/octet-stream.wasm': ['application/octet-stream', readFileSync(join(packageDir, 'moire.wasm'))],
    },
    headers: (origin) => ({ 'content-security-policy': POLICIES[policyName](origin, dir) }),
    html: (text) => text.replace('<script', '<script src="/reporter.js"></script>\n<script'),
    report,
  });
}

// --- What every build must give -------------------------------------------

// The native library's streams for the app's cases, as the app reports
// them ({ bytes, resultBits }).
export function nativeCases() {
  return nativeStreams(['-'], CASES.map(([length, phaseWord, angle]) =>
    `${length} ${phaseWord} 0x${bitsOf(angle).toString(16)}\n`).join(''))
    .map(({ bytes, resultBits }) => ({ bytes, resultBits }));
}

// Checks streams a build reported against the native library's: the same
// bytes, the result within the module's tolerance.
export function checkStreams(got, want, what) {
  assert.equal(got?.length, want.length, `${what}: ${JSON.stringify(got)?.slice(0, 300)}`);
  want.forEach((w, i) => {
    const [length] = CASES[i];
    assert.equal(got[i].bytes, w.bytes, `${what}: case ${i}'s bytes`);
    assert.ok(resultAgrees(length, fromBits(got[i].resultBits), fromBits(w.resultBits)),
      `${what}: case ${i}'s result ${got[i].resultBits}, native ${w.resultBits}`);
  });
}
