// SPDX-License-Identifier: MIT
// The builds the other bundler tests load (ctest's fixture js_bundles):
// npm pack's tarball installed offline into a fresh project in
// MOIRE_BUNDLES/app, the fixture app (bundler-app/) copied beside it, and
// then the README section's snippets, in order, as written: each named
// JavaScript file written, each shell line run there, with the pinned
// bundlers of the test tools' node_modules/.bin on PATH (nothing is
// installed into the project but the package). Every page, init page
// and Node bundle must have been made; a build the section says a
// bundler refuses must still be refused, as it says; and the sizes the
// README's table gives must be those measured here, as its columns say.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';

import {
  appDir, appSource, bundlesDir, docSection, INIT_PAGES, NODE_BUNDLES, PAGES, pageFor, snippets,
} from './bundlers.mjs';
import { packageDir, sourceDir, tool } from './support.mjs';

const npm = process.env.MOIRE_NPM || 'npm';
const bin = tool('.bin');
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

// The builds the section says a bundler refuses, each run in a copy of
// the project whose package.json has the fields named: the section must
// say so in the words given, and each command must stop with what it
// quotes. A bundler that builds one shows here.
const REFUSED = [
  { commands: () => ['parcel build index.html'],
    says: '`parcel build index.html` stops with "Web workers cannot have imports or exports ' +
      'without the `type: "module"` option"',
    output: ['Web workers cannot have imports or exports without the `type: "module"` option'] },
  { manifest: { type: 'commonjs' },
    commands: () => snippets().filter((s) => s.kind === 'sh')
      .flatMap((s) => s.text.split('\n')).filter((line) => line.startsWith('webpack ')),
    says: 'both commands stop at the first `import` with `ERR_WEBPACK_MODULE_PARSE` ("\'import\' ' +
      'and \'export\' may appear only with \'sourceType: module\'")',
    output: ['ERR_WEBPACK_MODULE_PARSE', "'import' and 'export' may appear only with 'sourceType: module'"] },
];
const words = (text) => text.replace(/\s+/g, ' ');

REFUSED.forEach(({ manifest = {}, commands, says, output }, i) => {
  test(`refused, as the section says: ${says.slice(0, 60)}...`, () => {
    assert.ok(words(docSection().text).includes(says), `the section does not say ${says}`);
    const dir = join(bundlesDir, `refused-${i}`);
    cpSync(appDir, dir, { recursive: true, filter: (path) => !/[/\\](dist|\.parcel-cache)$/.test(path) });
    const base = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    writeFileSync(join(dir, 'package.json'), JSON.stringify({ ...base, ...manifest }));
    assert.ok(commands().length > 0, 'no command to run');
    for (const command of commands()) {
      const run = spawnSync('sh', ['-c', command], { cwd: dir, env, encoding: 'utf8' });
      assert.notEqual(run.status, 0, `${command} built`);
      for (const text of output) {
        assert.ok(words(run.stdout + run.stderr).includes(text), `${command}:\n${run.stdout}${run.stderr}`);
      }
    }
  });
});

// The README's table under "Size and memory": { name: [bytes, compressed] }.
function documentedSizes() {
  const readme = readFileSync(new URL('js/README.md', sourceDir), 'utf8');
  const section = readme.split('\n## Size and memory\n')[1]?.split('\n## ')[0] ?? '';
  assert.match(section, /^\| bundle \| bytes \| gzip -9 -n \|$/m, 'js/README.md: the size table\'s columns');
  return Object.fromEntries([...section.matchAll(/^\| `([^`]+)` \| ([\d,]+) \| ([\d,]+) \|$/gm)]
    .map(([, name, bytes, gzip]) => [name, [bytes, gzip].map((n) => Number(n.replaceAll(',', '')))]));
}

// What gzip(1) makes of bytes at level 9, with no name or time stored.
const gzipped = (bytes) => execFileSync('gzip', ['-9', '-n'], { input: bytes }).length;

test('the sizes in js/README.md are the measured ones; moire/init leaves the module out', (t) => {
  const wasm = readFileSync(join(packageDir, 'moire.wasm'));
  const sizes = { 'moire.wasm': [wasm.length, gzipped(wasm)] };
  for (const entry of ['moire', 'moire/init']) {
    const name = `size-${entry.replace('/', '-')}.js`;
    writeFileSync(join(appDir, name), `export * from '${entry}';\n`);
    const bundle = execFileSync(join(bin, 'esbuild'), [name, '--bundle', '--minify', '--format=esm'],
      { cwd: appDir });
    sizes[entry] = [bundle.length, gzipped(bundle)];
  }
  t.diagnostic(JSON.stringify(sizes));
  assert.deepEqual(documentedSizes(), sizes, 'js/README.md\'s sizes, [bytes, gzip -9 -n]');
  const [init] = sizes['moire/init'];
  assert.ok(init < wasm.length, `moire/init: ${init} bytes, the module ${wasm.length}`);
  assert.ok(sizes.moire[0] - init > wasm.length,
    `moire ${sizes.moire[0]} bytes, moire/init ${init}, the module ${wasm.length}`);
});
