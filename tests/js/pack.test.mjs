// SPDX-License-Identifier: MIT
// The package as a user gets it: npm pack's tarball, installed offline
// (with an empty npm cache of its own) into an empty project, where both
// entries work and the README's JavaScript snippets run as written.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { packageDir, sourceDir, vectors } from './support.mjs';

const work = mkdtempSync(join(tmpdir(), 'moire-pack-'));
const app = join(work, 'app');
const npm = process.env.MOIRE_NPM || 'npm';
const offline = ['--offline', '--cache', join(work, 'cache'), '--no-audit', '--no-fund'];
let packed;

before(() => {
  [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', work, ...offline],
    { cwd: packageDir, encoding: 'utf8' }));
  mkdirSync(app);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true }));
  execFileSync(npm, ['install', ...offline, join(work, packed.filename)], { cwd: app, stdio: 'pipe' });
});
after(() => rmSync(work, { recursive: true, force: true }));

function runIn(dir, name, text) {
  writeFileSync(join(dir, name), text);
  return execFileSync(process.execPath, [name], { cwd: dir, encoding: 'utf8' });
}

test('the tarball holds the package\'s files and nothing else', () => {
  assert.deepEqual(packed.files.map((f) => f.path).sort(), [
    'LICENSE', 'README.md', 'init.cjs', 'init.d.cts', 'init.d.mts', 'init.mjs', 'moire.cjs',
    'moire.d.cts', 'moire.d.mts', 'moire.mjs', 'moire.wasm', 'package.json',
  ]);
  assert.equal(packed.name, 'moire');
});

test('the install brings no other package', () => {
  assert.deepEqual(readdirSync(join(app, 'node_modules')).filter((n) => !n.startsWith('.')),
    ['moire']);
});

test('both entries, by the package\'s name', () => {
  const v = vectors('vectors.txt').find((c) => c.length === 16 && c.phaseWord === 0xdeadbeef);
  const call = `keystream(${v.length}, ${v.phaseWord}, ${v.angle})`;
  const show = `Buffer.from(${call}.bytes).toString('hex')`;
  assert.equal(runIn(app, 'esm.mjs', `import { keystream } from 'moire';\nconsole.log(${show});\n`),
    `${v.stream}\n`);
  assert.equal(runIn(app, 'cjs.cjs', `const { keystream } = require('moire');\nconsole.log(${show});\n`),
    `${v.stream}\n`);
});

// The library's version, from its header: the package's must be the same.
const headerVersion = readFileSync(new URL('include/moire/keystream.h', sourceDir), 'utf8')
  .match(/#define MOIRE_VERSION_STRING "([^"]+)"/)[1];

test('the version is the header\'s, stamped by the build alone', () => {
  const installed = JSON.parse(readFileSync(join(app, 'node_modules', 'moire', 'package.json'), 'utf8'));
  assert.equal(installed.version, headerVersion);
  const lock = JSON.parse(readFileSync(join(packageDir, 'package-lock.json'), 'utf8'));
  assert.deepEqual([lock.version, lock.packages[''].version], [headerVersion, headerVersion]);
  const printed = runIn(app, 'versions.mjs', `import { version as esm } from 'moire';
import { createRequire } from 'node:module';
import { version as init } from 'moire/init';
console.log(esm, createRequire(import.meta.url)('moire').version, init);\n`);
  assert.equal(printed, `${headerVersion} ${headerVersion} ${headerVersion}\n`);
  // The source manifest and lock leave the version to the build, and no
  // other file of js/ names it (the lock's other packages have versions of
  // their own).
  for (const file of ['package.json', 'package-lock.json']) {
    const source = JSON.parse(readFileSync(new URL(`js/${file}`, sourceDir), 'utf8'));
    assert.equal(source.version ?? source.packages?.['']?.version, undefined, `js/${file}`);
  }
  const js = new URL('js/', sourceDir);
  for (const file of readdirSync(js, { recursive: true })) {
    if (file === 'package-lock.json' || file.startsWith('node_modules')) continue;
    const path = new URL(file, js);
    if (statSync(path).isFile()) {
      assert.ok(!readFileSync(path, 'utf8').includes(headerVersion), `js/${file} names ${headerVersion}`);
    }
  }
});

test('a resolver that ignores "exports" finds working entries in "main" and "module"', () => {
  const dir = join(app, 'node_modules', 'moire');
  const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  const show = (name) => `Buffer.from(${name}.keystream(16, 0, 0).bytes).toString('hex')`;
  const printed = runIn(app, 'fields.mjs', `import { createRequire } from 'node:module';
const main = createRequire(import.meta.url)(${JSON.stringify(join(dir, manifest.main))});
const module = await import(${JSON.stringify(join(dir, manifest.module))});
console.log(${show('main')}, ${show('module')});\n`);
  const zero = vectors('vectors.txt').find((c) => c.length === 16 && c.phaseWord === 0 && c.angle === 0);
  assert.equal(printed, `${zero.stream} ${zero.stream}\n`);
});

// The JavaScript snippets of README.md's "From JavaScript" and of the
// package's own README, but for its bundler section, whose snippets the
// bundler test runs, and what each prints.
function snippets() {
  const readme = readFileSync(new URL('README.md', sourceDir), 'utf8')
    .split('\n### From JavaScript\n')[1].split('\n### ')[0];
  const own = readFileSync(new URL('js/README.md', sourceDir), 'utf8')
    .split(/\n## With a bundler, in a worker, under a CSP\n.*?(?=\n## )/s).join('\n');
  return [...`${readme}\n${own}`.matchAll(/```js\n(.*?)```/gs)].map((m) => m[1]);
}

test('the READMEs\' JavaScript snippets run as written', () => {
  const zero = vectors('vectors.txt').find((c) => c.length === 16 && c.phaseWord === 0 && c.angle === 0);
  const printed = snippets().map((text, i) =>
    runIn(app, `readme-${i}.${text.includes('require(') ? 'cjs' : 'mjs'}`, text));
  assert.deepEqual(printed, ['1000 true\n', '1000 true true\n', `${headerVersion} ${zero.stream}\n`]);
});
