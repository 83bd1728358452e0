// SPDX-License-Identifier: MIT
// Lays out the npm package in OUT_DIR, as npm packs it:
//
//   node js/assemble.mjs VERSION MODULE OUT_DIR
//
// Each entry is one text, binding.js and the entry's body, framed by the
// lines of its module system: an ES module (.mjs) ends with an export
// statement, a CommonJS one (.cjs) starts in strict mode and ends by
// setting module.exports. Nothing is rewritten. The version, kept in the
// library's header, is written into the entries and package.json; the
// main entries also carry MODULE's bytes. OUT_DIR holds what npm packs
// and nothing else.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [version, modulePath, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node assemble.mjs VERSION MODULE OUT_DIR');
  process.exit(2);
}
const here = new URL('.', import.meta.url);
const read = (name) => readFileSync(new URL(name, here), 'utf8');
const moduleBytes = readFileSync(modulePath);

// Each entry's name, body, what it adds before the body, and its exports.
const ENTRIES = [
  { name: 'moire', body: 'embedded.js', exports: ['keystream', 'keystreamInto', 'version'],
    before: `const MODULE_BASE64 = '${moduleBytes.toString('base64')}';\n\n` },
  { name: 'init', body: 'init.js',
    exports: ['init', 'initSync', 'keystream', 'keystreamInto', 'version'], before: '' },
];
const SYSTEMS = [
  { extension: 'mjs', first: '', last: (names) => `export { ${names.join(', ')} };\n` },
  { extension: 'cjs', first: "'use strict';\n\n",
    last: (names) => `module.exports = { ${names.join(', ')} };\n` },
];

// Made afresh, so that nothing an earlier build or a command left there
// stays beside the package.
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const binding = read('binding.js');
for (const entry of ENTRIES) {
  for (const system of SYSTEMS) {
    const file = `${entry.name}.${system.extension}`;
    writeFileSync(join(out, file), [
      `// moire ${version}: ${file}, laid out by js/assemble.mjs from js/binding.js and ` +
        `js/${entry.body}.\n`,
      system.first,
      `const version = '${version}';\n\n`,
      binding, '\n', entry.before, read(entry.body), '\n',
      system.last(entry.exports),
    ].join(''));
  }
}

// The declarations: moire.d.ts as each module system's, and init's with
// the main entry's re-exported from the same module system's file.
for (const system of SYSTEMS) {
  const dts = `d.${system.extension[0]}ts`;
  writeFileSync(join(out, `moire.${dts}`), read('moire.d.ts'));
  writeFileSync(join(out, `init.${dts}`),
    `export * from './moire.${system.extension}';\n\n${read('init.d.ts')}`);
}

// package.json, with the version after the name.
const { name, ...manifest } = JSON.parse(read('package.json'));
writeFileSync(join(out, 'package.json'), `${JSON.stringify({ name, version, ...manifest }, null, 2)}\n`);

copyFileSync(modulePath, join(out, 'moire.wasm'));
copyFileSync(new URL('README.md', here), join(out, 'README.md'));
copyFileSync(new URL('../LICENSE', here), join(out, 'LICENSE'));
