// SPDX-License-Identifier: MIT
// The declarations against the runtime: each call below is checked by
// tsc --strict, through the ES module entry and the CommonJS one, under
// every module resolution TypeScript has (node10 reads only the top-level
// "types", the others the "exports" conditions), and made for real, and
// each must be accepted or refused as listed. The package is resolved by
// its name, as a user's project resolves it; tsc is the pinned test tool.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { moire, packageDir, tool } from './support.mjs';

// [call, accepted by the declarations, accepted at run time]. A
// TypeScript user's extra argument is refused by tsc; JavaScript, like
// Node's own functions, ignores it. A BigInt and a string are refused in
// every argument's place.
const CALLS = [
  ['keystream(4, 0x9E3779B9, 0.5)', true, true],
  ['keystream(0, 0, NaN)', true, true],
  ['keystreamInto(new Uint8Array(4), 0, 0.5)', true, true],
  ['keystreamInto(new Int8Array(4), 0, 0.5)', true, true],
  ['keystreamInto(new Uint8ClampedArray(4), 0, 0.5)', true, true],
  ['keystreamInto(new DataView(new ArrayBuffer(8), 2, 4), 0, 0.5)', true, true],
  ['keystreamInto(new ArrayBuffer(4), 0, 0.5)', true, true],
  ['keystreamInto(new SharedArrayBuffer(4), 0, 0.5)', true, true],
  ['keystreamInto(new Uint8Array(8).subarray(2, 6), 0, 0.5)', true, true],
  ['keystream(\'4\', 0, 0.5)', false, false],
  ['keystream(4n, 0, 0.5)', false, false],
  ['keystream(4, \'0\', 0.5)', false, false],
  ['keystream(4, 0n, 0.5)', false, false],
  ['keystream(4, true, 0.5)', false, false],
  ['keystream(4, 0, \'0.5\')', false, false],
  ['keystream(4, 0, 1n)', false, false],
  ['keystream(4, 0)', false, false],
  ['keystreamInto(\'abcd\', 0, 0.5)', false, false],
  ['keystreamInto(4n, 0, 0.5)', false, false],
  ['keystreamInto(new Uint8Array(4), \'0\', 0.5)', false, false],
  ['keystreamInto(new Uint8Array(4), 0n, 0.5)', false, false],
  ['keystreamInto(new Uint8Array(4), 0, \'0.5\')', false, false],
  ['keystreamInto(new Uint8Array(4), 0, 1n)', false, false],
  ['keystreamInto(new Uint16Array(4), 0, 0.5)', false, false],
  ['keystreamInto(new Float64Array(4), 0, 0.5)', false, false],
  ['keystreamInto([0, 0, 0, 0], 0, 0.5)', false, false],
  ['keystreamInto(new Uint8Array(4), 0)', false, false],
  ['keystream(4, 0, 0.5, 1)', false, true],
];
// Uses of the results, which tsc alone judges.
const USES = [
  ['const { bytes, result }: { bytes: Uint8Array; result: number } = keystream(4, 0, 0.5)', true],
  ['const last: number = keystreamInto(new Uint8Array(4), 0, 0.5)', true],
  ['const v: string = version', true],
  ['const s: string = keystream(4, 0, 0.5).result', false],
  ['const b: number[] = keystream(4, 0, 0.5).bytes', false],
];
// The explicit entry's own functions, where "exports" is read.
const INIT_USES = [
  ['const p: Promise<void> = init(new URL(\'https://example.com/moire.wasm\'))', true],
  ['const p: Promise<void> = init(\'/moire.wasm\')', true],
  ['const p: Promise<void> = init(new Uint8Array(8))', true],
  ['const p: Promise<void> = init(new Response(new Uint8Array(8)))', true],
  ['const p: Promise<void> = init(fetch(\'/moire.wasm\'))', true],
  ['const p: Promise<void> = init(Promise.resolve(new URL(\'file:///moire.wasm\')))', true],
  ['const s: import(\'moire/init\').ModuleSource = new Response(null)', true],
  ['initSync(new ArrayBuffer(8))', true],
  ['initSync(new WebAssembly.Module(new Uint8Array(8)))', true],
  ['initSync(\'/moire.wasm\')', false],
  ['init(8)', false],
  ['const n: number = keystream(4, 0, 0.5).result', true],
];

function runtimeAccepts(call) {
  try {
    new Function('keystream', 'keystreamInto', call)(moire.keystream, moire.keystreamInto);
  } catch (e) {
    if (e instanceof TypeError) return false;
    throw e;
  }
  return true;
}

const root = mkdtempSync(join(tmpdir(), 'moire-types-'));
after(() => rmSync(root, { recursive: true, force: true }));

// The lines, counted from 1, of each file that tsc --strict refuses, in a
// project of its own with these compiler options.
function refusedLines(name, options, files) {
  const work = join(root, name);
  mkdirSync(join(work, 'node_modules'), { recursive: true });
  symlinkSync(packageDir, join(work, 'node_modules', 'moire'), 'dir');
  for (const [file, text] of Object.entries(files)) writeFileSync(join(work, file), text);
  writeFileSync(join(work, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {
      strict: true, noEmit: true, target: 'es2022', lib: ['es2022', 'dom'], types: [],
      noUnusedLocals: false, ...options,
    },
    files: Object.keys(files),
  }));
  const tsc = tool('typescript/bin/tsc');
  const run = spawnSync(process.execPath, [tsc, '-p', work], { cwd: work, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 2, `tsc: ${run.stdout}${run.stderr}`);
  const refused = {};
  for (const m of run.stdout.matchAll(/^(\S+)\((\d+),\d+\): error TS\d+/gm)) {
    (refused[m[1]] ??= new Set()).add(Number(m[2]));
  }
  return { refused, report: run.stdout };
}

const asLines = (calls, uses) => [...calls.map(([c, types]) => [`${c};`, types]),
  ...uses.map(([use, types]) => [`{ ${use}; }`, types])];
const ESM = 'import { keystream, keystreamInto, version } from \'moire\';\n';
const CJS = 'import moire = require(\'moire\');\nconst { keystream, keystreamInto, version } = moire;\n';
const INIT = 'import { init, initSync, keystream } from \'moire/init\';\n';

// Each resolution mode with the files it reads: [first lines, the lines].
const MODES = {
  node10: [{ module: 'commonjs', moduleResolution: 'node10' },
    { 'esm.ts': [ESM, asLines(CALLS, USES)], 'cjs.ts': [CJS, asLines(CALLS, USES)] }],
  node16: [{ module: 'node16', moduleResolution: 'node16' },
    { 'esm.mts': [ESM, asLines(CALLS, USES)], 'cjs.cts': [CJS, asLines(CALLS, USES)],
      'init.mts': [INIT, asLines([], INIT_USES)] }],
  nodenext: [{ module: 'nodenext', moduleResolution: 'nodenext' },
    { 'esm.mts': [ESM, asLines(CALLS, USES)], 'cjs.cts': [CJS, asLines(CALLS, USES)],
      'init.cts': [INIT, asLines([], INIT_USES)] }],
  bundler: [{ module: 'esnext', moduleResolution: 'bundler' },
    { 'esm.ts': [ESM, asLines(CALLS, USES)], 'init.ts': [INIT, asLines([], INIT_USES)] }],
};

for (const [mode, [options, sources]] of Object.entries(MODES)) {
  test(`the declarations accept and refuse what the runtime does, moduleResolution ${mode}`, () => {
    const files = Object.fromEntries(Object.entries(sources).map(([file, [first, lines]]) =>
      [file, `${first}${lines.map(([line]) => `${line}\n`).join('')}`]));
    const { refused, report } = refusedLines(mode, options, files);
    for (const [file, [first, lines]] of Object.entries(sources)) {
      const offset = first.split('\n').length - 1;
      lines.forEach(([line, accepted], i) => {
        assert.equal(!refused[file]?.has(offset + i + 1), accepted,
          `tsc (${mode}) in ${file}: ${line}\n${report}`);
      });
    }
  });
}

test('the runtime accepts and refuses as the declarations say', () => {
  for (const [call, , runtime] of CALLS) {
    assert.equal(runtimeAccepts(call), runtime, `at run time: ${call}`);
  }
});
