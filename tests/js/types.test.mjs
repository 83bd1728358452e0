// SPDX-License-Identifier: MIT
// The declarations against the runtime: each call below is checked by
// tsc --strict, through the ES module entry and the CommonJS one, and made
// for real, and each must be accepted or refused as listed. The package is
// resolved by its name, as a user's project resolves it; tsc is the
// pinned development dependency in the package directory (npm ci there).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { moire, packageDir } from './support.mjs';

// [call, accepted by the declarations, accepted at run time]. A
// TypeScript user's extra argument is refused by tsc; JavaScript, like
// Node's own functions, ignores it.
const CALLS = [
  ['keystream(4, 0x9E3779B9, 0.5)', true, true],
  ['keystream(0, 0, NaN)', true, true],
  ['keystreamInto(new Uint8Array(4), 0, 0.5)', true, true],
  ['keystreamInto(new Int8Array(4), 0, 0.5)', true, true],
  ['keystreamInto(new Uint8ClampedArray(4), 0, 0.5)', true, true],
  ['keystreamInto(new DataView(new ArrayBuffer(8), 2, 4), 0, 0.5)', true, true],
  ['keystreamInto(new ArrayBuffer(4), 0, 0.5)', true, true],
  ['keystreamInto(new Uint8Array(8).subarray(2, 6), 0, 0.5)', true, true],
  ['keystream(\'4\', 0, 0.5)', false, false],
  ['keystream(4n, 0, 0.5)', false, false],
  ['keystream(4, true, 0.5)', false, false],
  ['keystream(4, 0, \'0.5\')', false, false],
  ['keystream(4, 0)', false, false],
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

const work = mkdtempSync(join(tmpdir(), 'moire-types-'));
after(() => rmSync(work, { recursive: true, force: true }));

function runtimeAccepts(call) {
  try {
    new Function('keystream', 'keystreamInto', call)(moire.keystream, moire.keystreamInto);
  } catch (e) {
    if (e instanceof TypeError) return false;
    throw e;
  }
  return true;
}

// The lines, counted from 1, of each file that tsc --strict refuses.
function refusedLines(files) {
  mkdirSync(join(work, 'node_modules'), { recursive: true });
  symlinkSync(packageDir, join(work, 'node_modules', 'moire'), 'dir');
  for (const [name, text] of Object.entries(files)) writeFileSync(join(work, name), text);
  writeFileSync(join(work, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {
      strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext',
      target: 'es2022', types: [], noUnusedLocals: false,
    },
    files: Object.keys(files),
  }));
  const tsc = join(packageDir, 'node_modules', 'typescript', 'bin', 'tsc');
  const run = spawnSync(process.execPath, [tsc, '-p', work], { cwd: work, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 2, `tsc: ${run.stdout}${run.stderr}`);
  const refused = {};
  for (const m of run.stdout.matchAll(/^(\S+)\((\d+),\d+\): error TS\d+/gm)) {
    (refused[m[1]] ??= new Set()).add(Number(m[2]));
  }
  return { refused, report: run.stdout };
}

test('the declarations accept and refuse what the runtime does, through both entries', () => {
  const lines = [...CALLS.map(([c, types]) => [`${c};`, types]),
    ...USES.map(([use, types]) => [`{ ${use}; }`, types])];
  const body = lines.map(([line]) => `${line}\n`).join('');
  const files = {
    'esm.mts': `import { keystream, keystreamInto, version } from 'moire';\n${body}`,
    'cjs.cts': `import moire = require('moire');\nconst { keystream, keystreamInto, version } = moire;\n${body}`,
  };
  const { refused, report } = refusedLines(files);
  for (const [file, text] of Object.entries(files)) {
    const offset = text.split('\n').length - 1 - lines.length;
    lines.forEach(([line, accepted], i) => {
      assert.equal(!refused[file]?.has(offset + i + 1), accepted,
        `tsc in ${file}: ${line}\n${report}`);
    });
  }
  for (const [call, , runtime] of CALLS) {
    assert.equal(runtimeAccepts(call), runtime, `at run time: ${call}`);
  }
});
