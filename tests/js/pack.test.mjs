// SPDX-License-Identifier: MIT
// The package as a user gets it: npm pack's tarball, installed offline
// (with an empty npm cache of its own) into an empty project by the
// READMEs' own install lines, run as written, where both entries work and
// the READMEs' JavaScript snippets run as written.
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
const packedDir = join(work, 'packed');
const npm = process.env.MOIRE_NPM || 'npm';
// npm's settings for the READMEs' lines, which name none: offline, with
// the cache the tarball was packed with.
const npmSettings = { npm_config_offline: 'true', npm_config_cache: join(work, 'cache'),
  npm_config_audit: 'false', npm_config_fund: 'false' };
const offline = ['--offline', '--cache', npmSettings.npm_config_cache, '--no-audit', '--no-fund'];
let packed;

// The lines of a README's install blocks (sh, or console lines after
// "$ ") that come after its npm pack: those that take the tarball into a
// project. The build's folder they name is where the test packed it.
function installLines(readme, section) {
  const text = readFileSync(new URL(readme, sourceDir), 'utf8').split(`\n${section}\n`)[1]
    .split(/\n##+ /)[0];
  const lines = [...text.matchAll(/```(sh|console)\n(.*?)```/gs)].flatMap(([, kind, block]) =>
    block.split('\n').filter(Boolean).flatMap((line) => {
      if (kind === 'sh') return [line];
      return line.startsWith('$ ') ? [line.slice(2)] : [];
    }));
  const pack = lines.findIndex((line) => line.includes('npm pack'));
  assert.ok(pack >= 0 && pack < lines.length - 1, `${readme}: no lines after npm pack`);
  return lines.slice(pack + 1).map((line) =>
    line.replaceAll('/path/to/moire/build-wasm32/js/package', packedDir));
}

// A project made by a README's install lines: the tarball from vendor/.
function installedBy(readme, section) {
  const dir = join(work, readme.replace(/\W+/g, '-'));
  mkdirSync(dir);
  writeFileSync(join(dir, 'package.json'), JSON.stringify({ name: 'app', private: true }));
  for (const line of installLines(readme, section)) {
    execFileSync('sh', ['-c', line], { cwd: dir, stdio: 'pipe', env: { ...process.env, ...npmSettings } });
  }
  return dir;
}

let app;
let ownApp;
before(() => {
  mkdirSync(packedDir);
  [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', packedDir,
    ...offline], { cwd: packageDir, encoding: 'utf8' }));
  app = installedBy('README.md', '### From JavaScript');
  ownApp = installedBy('js/README.md', '## Install');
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

test('the package\'s folder holds what the tarball holds, and nothing else', () => {
  // But the tarball that js/README.md's npm pack there leaves.
  const own = readdirSync(packageDir).filter((name) => name !== packed.filename).sort();
  assert.deepEqual(own, packed.files.map((f) => f.path).sort());
});

test('the READMEs\' install lines take the tarball from vendor/, and it brings no other package', () => {
  for (const dir of [app, ownApp]) {
    const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    assert.match(manifest.dependencies?.moire ?? '', /^file:vendor\/moire-[\d.]+\.tgz$/, dir);
    const lock = JSON.parse(readFileSync(join(dir, 'package-lock.json'), 'utf8'));
    assert.match(lock.packages['node_modules/moire']?.integrity ?? '', /^sha512-/, dir);
    assert.deepEqual(readdirSync(join(dir, 'node_modules')).filter((n) => !n.startsWith('.')),
      ['moire']);
  }
  const installed = JSON.parse(readFileSync(join(app, 'node_modules', 'moire', 'package.json'), 'utf8'));
  for (const field of ['dependencies', 'devDependencies', 'optionalDependencies', 'peerDependencies']) {
    assert.equal(installed[field], undefined, `the package's ${field}`);
  }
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
  const printed = runIn(app, 'versions.mjs', `import { version as esm } from 'moire';
import { createRequire } from 'node:module';
import { version as init } from 'moire/init';
console.log(esm, createRequire(import.meta.url)('moire').version, init);\n`);
  assert.equal(printed, `${headerVersion} ${headerVersion} ${headerVersion}\n`);
  // The source manifest leaves the version to the build, and no other
  // file of js/ names it.
  const source = JSON.parse(readFileSync(new URL('js/package.json', sourceDir), 'utf8'));
  assert.equal(source.version, undefined, 'js/package.json');
  const js = new URL('js/', sourceDir);
  for (const file of readdirSync(js, { recursive: true })) {
    if (file.startsWith('node_modules')) continue;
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
