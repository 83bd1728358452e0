// SPDX-License-Identifier: MIT
// The package as a user gets it: npm pack's tarball, installed offline
// (with an empty npm cache of its own) into an empty project, where both
// entries work and the README's JavaScript snippets run as written.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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

test('the README\'s JavaScript snippets run as written', () => {
  const readme = readFileSync(new URL('README.md', sourceDir), 'utf8');
  const section = readme.split('\n### From JavaScript\n')[1].split('\n### ')[0];
  const snippets = [...section.matchAll(/```js\n(.*?)```/gs)].map((m) => m[1]);
  assert.equal(snippets.length, 2);
  const printed = snippets.map((text, i) => runIn(app, `readme-${i}.${text.includes('require(') ? 'cjs' : 'mjs'}`, text));
  assert.deepEqual(printed, ['1000 true true\n', '1.0.0 f5e374ee8145ba513028a6aca81a1837\n']);
});
