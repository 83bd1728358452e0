// SPDX-License-Identifier: MIT
// An incremental build of the package: in a copy of the source tree,
// configured as this build is (MOIRE_CMAKE, MOIRE_CMAKE_GENERATOR,
// MOIRE_WASM_SIMD) and built once, each fragment the package is laid out
// from is edited in turn and the package target built again; then every
// entry of the laid-out package is what js/assemble.mjs lays out afresh
// from the edited tree, and the edit shows in each entry made from that
// fragment. A stale entry, one a fragment's edit did not rebuild, fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { sourceDir } from './support.mjs';

const cmake = process.env.MOIRE_CMAKE;
const generator = process.env.MOIRE_CMAKE_GENERATOR;
const simd = process.env.MOIRE_WASM_SIMD ?? 'ON';
const work = mkdtempSync(join(tmpdir(), 'moire-incremental-'));
after(() => rmSync(work, { recursive: true, force: true }));

const JS_ENTRIES = ['moire.mjs', 'moire.cjs', 'init.mjs', 'init.cjs'];
const marker = (name) => `edited: ${name}`;
const appendLine = (comment) => (text, name) => `${text}${comment(marker(name))}\n`;
// [fragment, how it is edited, the entries made from it]
const EDITS = [
  ['js/binding.js', appendLine((m) => `// ${m}`), JS_ENTRIES],
  ['js/embedded.js', appendLine((m) => `// ${m}`), ['moire.mjs', 'moire.cjs']],
  ['js/init.js', appendLine((m) => `// ${m}`), ['init.mjs', 'init.cjs']],
  ['js/moire.d.ts', appendLine((m) => `// ${m}`), ['moire.d.mts', 'moire.d.cts']],
  ['js/init.d.ts', appendLine((m) => `// ${m}`), ['init.d.mts', 'init.d.cts']],
  ['js/README.md', appendLine((m) => `\n${m}`), ['README.md']],
  ['js/package.json', (text, name) => {
    const manifest = JSON.parse(text);
    return `${JSON.stringify({ ...manifest, description: marker(name) }, null, 2)}\n`;
  }, ['package.json']],
  ['js/assemble.mjs', (text, name) => {
    const edited = text.replace('laid out by js/assemble.mjs', `${marker(name)}, laid out by js/assemble.mjs`);
    assert.notEqual(edited, text, 'js/assemble.mjs no longer writes "laid out by js/assemble.mjs"');
    return edited;
  }, JS_ENTRIES],
  ['LICENSE', appendLine((m) => `\n${m}`), ['LICENSE']],
];

// Every file under dir, by its path there, with its bytes.
function files(dir) {
  return Object.fromEntries(readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => {
      const path = join(entry.parentPath ?? entry.path, entry.name);
      return [relative(dir, path), readFileSync(path)];
    }));
}

test('after an edit of each fragment, every entry of the package is laid out afresh', () => {
  assert.ok(cmake && generator, 'set MOIRE_CMAKE and MOIRE_CMAKE_GENERATOR as the build does');
  const tree = join(work, 'source');
  const source = fileURLToPath(sourceDir);
  // The sources alone: no build directory, no repository.
  cpSync(source, tree, {
    recursive: true,
    filter: (path) => !/^(build-[^/]*|\.git)$/.test(relative(source, path)),
  });
  const build = join(work, 'build');
  const run = (command, args) => execFileSync(command, args, { encoding: 'utf8', stdio: 'pipe' });
  run(cmake, ['-S', tree, '-B', build, '-G', generator,
    '--toolchain', join(tree, 'cmake/toolchains/wasm32-wasi.cmake'),
    '-DCMAKE_BUILD_TYPE=Release', `-DMOIRE_WASM_SIMD=${simd}`]);
  const buildPackage = () => run(cmake, ['--build', build, '--target', 'moire_package']);
  buildPackage();
  const laidOut = join(build, 'js', 'package');
  const { version } = JSON.parse(readFileSync(join(laidOut, 'package.json'), 'utf8'));
  const module = join(work, 'moire.wasm');
  cpSync(join(laidOut, 'moire.wasm'), module);

  for (const [fragment, edit, entries] of EDITS) {
    const path = join(tree, fragment);
    writeFileSync(path, edit(readFileSync(path, 'utf8'), fragment));
    buildPackage();
    const fresh = join(work, 'fresh');
    run(process.execPath, [join(tree, 'js', 'assemble.mjs'), version, module, fresh]);
    const [got, want] = [files(laidOut), files(fresh)];
    assert.deepEqual(Object.keys(got).sort(), Object.keys(want).sort(), `after ${fragment}: the files`);
    for (const name of Object.keys(want)) {
      assert.ok(got[name].equals(want[name]), `after an edit of ${fragment}: ${name} is stale`);
    }
    for (const name of entries) {
      assert.ok(want[name].includes(marker(fragment)), `${name} is not made from ${fragment}`);
    }
  }
});
