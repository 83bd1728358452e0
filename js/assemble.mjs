// SPDX-License-Identifier: MIT
// Lays out the npm package in OUT_DIR, as npm packs it:
//
//   node js/assemble.mjs VERSION MODULE OUT_DIR
//
// Each entry is one text, binding.js and the entry's body, framed by the
// lines of its module system: an ES module (.mjs) ends with an export
// statement, a CommonJS one (.cjs) starts in strict mode and ends by
// setting module.exports. Nothing is rewritten, but the comments that
// configure the tools reading the sources are left out (DIRECTIVES). The
// version, kept in the library's header, is written into the entries and
// package.json; the main entries also carry MODULE's bytes. OUT_DIR holds
// what npm packs and nothing else. Tests call assemble() in their own
// process.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const read = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');

// The lint's comments in the fragments (/* global ... */ for what one
// takes from another, /* exported ... */ for what it gives, any
// eslint-... comment) and the mutation tester's (// Stryker disable ...),
// each from the start of a line to its end (Stryker's instrumented text
// may go on after a block comment): the entries, which are modules, need
// none.
const DIRECTIVES = new RegExp(String.raw`^[ \t]*(?:/\*\s*(?:global|exported|eslint(?:-[a-z-]+)?)\s` +
  String.raw`[\s\S]*?\*/[ \t]*\n?|//\s*(?:Stryker|eslint-[a-z-]+)\s.*\n)`, 'gm');
const fragment = (name) => read(name).replace(DIRECTIVES, '');

const SYSTEMS = [
  { extension: 'mjs', first: '', last: (names) => `export { ${names.join(', ')} };\n` },
  { extension: 'cjs', first: "'use strict';\n\n",
    last: (names) => `module.exports = { ${names.join(', ')} };\n` },
];

export function assemble(version, modulePath, out) {
  const moduleBytes = readFileSync(modulePath);
  // Each entry's name, body, what it adds before the body, and its exports.
  const ENTRIES = [
    { name: 'moire', body: 'embedded.js', exports: ['keystream', 'keystreamInto', 'version'],
      before: `const MODULE_BASE64 = '${moduleBytes.toString('base64')}';\n\n` },
    { name: 'init', body: 'init.js',
      exports: ['init', 'initSync', 'keystream', 'keystreamInto', 'version'], before: '' },
  ];
  // Made afresh, so that nothing an earlier build or a command left there
  // stays beside the package.
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  const binding = fragment('binding.js');
  for (const entry of ENTRIES) {
    for (const system of SYSTEMS) {
      const file = `${entry.name}.${system.extension}`;
      writeFileSync(join(out, file), [
        `// moire ${version}: ${file}, laid out by js/assemble.mjs from js/binding.js and ` +
          `js/${entry.body}.\n`,
        system.first,
        `const version = '${version}';\n\n`,
        // Stryker disable next-line StringLiteral: blank lines, which only a test restating the layout sees
        binding, '\n', entry.before, fragment(entry.body), '\n',
        system.last(entry.exports),
      ].join(''));
    }
  }

  // The declarations: moire.d.ts as each module system's, and init's with
  // the main entry's re-exported from the same module system's file.
  for (const system of SYSTEMS) {
    const dts = `d.${system.extension[0]}ts`;
    // Stryker disable next-line StringLiteral: only types.test.mjs reads the declarations, with tsc
    writeFileSync(join(out, `moire.${dts}`), read('moire.d.ts'));
    writeFileSync(join(out, `init.${dts}`),
      // Stryker disable next-line StringLiteral: only types.test.mjs reads the declarations, with tsc
      `export * from './moire.${system.extension}';\n\n${read('init.d.ts')}`);
  }

  // package.json, with the version after the name.
  const { name, ...manifest } = JSON.parse(read('package.json'));
  writeFileSync(join(out, 'package.json'),
    `${JSON.stringify({ name, version, ...manifest }, null, 2)}\n`);

  copyFileSync(modulePath, join(out, 'moire.wasm'));
  copyFileSync(new URL('README.md', import.meta.url), join(out, 'README.md'));
  copyFileSync(new URL('../LICENSE', import.meta.url), join(out, 'LICENSE'));
}

// The command, which only the build runs, in a process of its own.
// Stryker disable ConditionalExpression,BlockStatement,BooleanLiteral: only the build runs the command
// Stryker disable MethodExpression,StringLiteral,CallExpression: only the build runs the command
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [version, modulePath, out] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node assemble.mjs VERSION MODULE OUT_DIR');
    process.exit(2);
  }
  assemble(version, modulePath, out);
}
