// SPDX-License-Identifier: MIT
// The builds the other bundler tests load (ctest's fixture js_bundles):
// npm pack's tarball installed offline into a fresh project in
// MOIRE_BUNDLES/app, the fixture app (bundler-app/) copied beside it, and
// then the README section's snippets, in order, as written: each named
// JavaScript file written, each shell line run there, with the pinned
// bundlers of the package directory's node_modules/.bin on PATH (nothing
// is installed into the project but the package). Every page, init page
// and Node bundle must have been made; and the explicit entry's minified
// bundle must be smaller than the main entry's by more than the module.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { appDir, appSource, bundlesDir, INIT_PAGES, NODE_BUNDLES, PAGES, pageFor, snippets }
  from './bundlers.mjs';
import { packageDir } from './support.mjs';

const npm = process.env.MOIRE_NPM || 'npm';
const bin = join(packageDir, 'node_modules', '.bin');
// The bundlers after the machine's own programs, so that node is this one.
const env = { ...process.env, PATH: `${process.env.PATH}${delimiter}${bin}` };
const offline = ['--offline', '--cache', join(bundlesDir, 'npm-cache'), '--no-audit', '--no-fund'];

test('the tarball, installed offline into a fresh project with the fixture app', () => {
  rmSync(bundlesDir, { recursive: true, force: true });
  mkdirSync(appDir, { recursive: true });
  const [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination',
    bundlesDir, ...offline], { cwd: packageDir, encoding: 'utf8' }));
  cpSync(appSource, appDir, { recursive: true });
  writeFileSync(join(appDir, 'package.json'), JSON.stringify({ name: 'app', private: true }));
  execFileSync(npm, ['install', ...offline, join(bundlesDir, packed.filename)],
    { cwd: appDir, stdio: 'pipe' });
  assert.ok(existsSync(join(appDir, 'node_modules', 'moire', 'moire.mjs')));
});

test('the section\'s snippets, in order, build every page and Node bundle', () => {
  const ran = [];
  for (const snippet of snippets()) {
    if (snippet.file) writeFileSync(join(appDir, snippet.file), snippet.text);
    if (snippet.kind !== 'sh') continue;
    for (const line of snippet.text.split('\n').filter(Boolean)) {
      try {
        execFileSync('sh', ['-c', line], { cwd: appDir, env, encoding: 'utf8', stdio: 'pipe' });
      } catch (error) {
        assert.fail(`${line}\n${error.stdout}\n${error.stderr}`);
      }
      ran.push(line);
    }
  }
  assert.ok(ran.length > 0, 'the section runs no command');
  // The pages the bundlers wrote no HTML for.
  for (const page of [...PAGES, ...INIT_PAGES].filter((p) => p.script)) {
    const dir = join(appDir, 'dist', page.dir);
    assert.ok(existsSync(join(dir, page.script)), `${page.name}: no ${page.dir}/${page.script}`);
    writeFileSync(join(dir, page.html), pageFor(page));
  }
  for (const page of [...PAGES, ...INIT_PAGES]) {
    assert.ok(existsSync(join(appDir, 'dist', page.dir, page.html)), `${page.name}: no ${page.html}`);
  }
  for (const bundle of NODE_BUNDLES) {
    assert.ok(existsSync(join(appDir, 'dist', bundle.file)), `${bundle.name}: no ${bundle.file}`);
  }
});

test('the explicit entry\'s bundle leaves the module out', (t) => {
  const moduleSize = statSync(join(packageDir, 'moire.wasm')).size;
  const sizes = {};
  for (const entry of ['moire', 'moire/init']) {
    const name = `size-${entry.replace('/', '-')}.js`;
    writeFileSync(join(appDir, name), `export * from '${entry}';\n`);
    const bundle = execFileSync(join(bin, 'esbuild'), [name, '--bundle', '--minify', '--format=esm'],
      { cwd: appDir });
    sizes[entry] = { raw: bundle.length, gzip: gzipSync(bundle, { level: 9 }).length };
  }
  sizes['moire.wasm'] = { raw: moduleSize,
    gzip: gzipSync(readFileSync(join(packageDir, 'moire.wasm')), { level: 9 }).length };
  writeFileSync(join(bundlesDir, 'sizes.json'), `${JSON.stringify(sizes, null, 2)}\n`);
  t.diagnostic(JSON.stringify(sizes));
  assert.ok(sizes['moire/init'].raw < moduleSize,
    `moire/init: ${sizes['moire/init'].raw} bytes, the module ${moduleSize}`);
  assert.ok(sizes.moire.raw - sizes['moire/init'].raw > moduleSize,
    `moire ${sizes.moire.raw} bytes, moire/init ${sizes['moire/init'].raw}, the module ${moduleSize}`);
});
