// SPDX-License-Identifier: MIT
// Long streams, which the package generates a piece at a time: the bytes
// across and at the pieces' edges are the native library's, the
// package's memory stays bounded whatever the length, and the module's
// memory is what js/README.md says, at load and after a first call of
// any length.
//
// MOIRE_LONGEST_STREAM=1 also runs the 2^31 - 1 byte stream through both
// functions against its committed digest (about a minute, 4 GiB).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { nativeStreams } from './native.mjs';
import {
  bitsOf, fromBits, hex, moire, packageDir, resultAgrees, sourceDir, vectors,
} from './support.mjs';

const PIECE = 1 << 15; // the binding's piece, which these lengths straddle

test('streams around the pieces\' edges are the native library\'s', () => {
  const lengths = [PIECE, PIECE + 1, 2 * PIECE + 77];
  const native = nativeStreams(['-'],
    lengths.map((n, i) => `${n} ${0x9e3779b9 + i} 0x${bitsOf(0.5 + i).toString(16)}\n`).join(''));
  lengths.forEach((n, i) => {
    const want = native[i];
    const { bytes, result } = moire.keystream(n, want.phaseWord, fromBits(want.angleBits));
    assert.ok(hex(bytes) === want.bytes, `keystream(${n}): the native library's bytes`);
    assert.ok(resultAgrees(n, result, fromBits(want.resultBits)), `keystream(${n}) result`);
    // keystreamInto a view at an odd offset, so its pieces land unaligned.
    const memory = new Uint8Array(n + 3);
    const into = moire.keystreamInto(new DataView(memory.buffer, 3), want.phaseWord,
      fromBits(want.angleBits));
    assert.ok(hex(memory.subarray(3)) === want.bytes, `keystreamInto(${n}): the same bytes`);
    assert.equal(bitsOf(into), bitsOf(result));
  });
});

// Runs script in a Node of its own with gc() exposed; returns what it printed as JSON.
function inFreshNode(script) {
  const run = spawnSync(process.execPath, ['--expose-gc', '--input-type=module', '-e', script],
    { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

const entry = JSON.stringify(pathToFileURL(join(packageDir, 'moire.mjs')).href);

test('after a stream of 8 MiB the package holds no more than a few MiB', () => {
  // process.memoryUsage().external counts the module's memory and every
  // buffer; the caller's own bytes are subtracted.
  const [atLoad, afterKeystream, afterInto] = inFreshNode(`
    const { keystream, keystreamInto } = await import(${entry});
    // Buffers are freed after the collection that finds them dead.
    const settle = () => new Promise((done) => setTimeout(done, 20));
    const external = async () => { gc(); await settle(); gc(); return process.memoryUsage().external; };
    const atLoad = await external();
    let kept = keystream(8 << 20, 0x9e3779b9, 0.5).bytes;
    const afterKeystream = await external() - kept.byteLength;
    kept = null;
    const target = new Uint8Array(8 << 20);
    keystreamInto(target, 0x9e3779b9, 0.5);
    const afterInto = await external() - target.byteLength;
    console.log(JSON.stringify([atLoad, afterKeystream, afterInto]));`);
  const MiB = 2 ** 20;
  for (const [what, bytes] of [['keystream', afterKeystream], ['keystreamInto', afterInto]]) {
    const grown = (bytes - atLoad) / MiB;
    assert.ok(grown <= 2, `${what}: ${grown.toFixed(2)} MiB more than at load`);
  }
});

// js/README.md's figures for the module's memory, in bytes, at load and
// after the first call; each also given in KiB or MiB, which must round
// to it.
function documentedMemory() {
  const text = readFileSync(new URL('js/README.md', sourceDir), 'utf8').replace(/\s+/g, ' ');
  const m = text.match(/The module's memory is ([\d,]+) bytes \(([\d.]+) (KiB|MiB)\) when the package loads and ([\d,]+) bytes \(([\d.]+) (KiB|MiB)\) after the first call/);
  assert.ok(m, 'js/README.md gives no figures for the module\'s memory');
  return [[m[1], m[2], m[3]], [m[4], m[5], m[6]]].map(([bytes, amount, unit]) => {
    const n = Number(bytes.replaceAll(',', ''));
    const scale = unit === 'KiB' ? 2 ** 10 : 2 ** 20;
    assert.equal((n / scale).toFixed(amount.split('.')[1]?.length ?? 0), amount, `${bytes} bytes, ${amount} ${unit}`);
    return n;
  });
}

test('the module\'s memory is js/README.md\'s, at load and after a first call of any length', () => {
  // Each fresh Node records the instance the package makes, through
  // WebAssembly.Instance, which the package takes when it loads.
  const memoryAfter = (calls) => inFreshNode(`
    let instance;
    WebAssembly.Instance = new Proxy(WebAssembly.Instance, {
      construct(target, args) { instance = Reflect.construct(target, args); return instance; },
    });
    const { keystream, keystreamInto } = await import(${entry});
    const size = () => instance.exports.memory.buffer.byteLength;
    const sizes = [size()];
    for (const [how, length] of ${JSON.stringify(calls)}) {
      if (how === 'keystream') keystream(length, 0x9e3779b9, 0.5);
      else keystreamInto(new Uint8Array(length), 0x9e3779b9, 0.5);
      sizes.push(size());
    }
    console.log(JSON.stringify(sizes));`);
  const [atLoad, afterFirst] = documentedMemory();
  for (const calls of [[['keystream', 1], ['keystream', 8 * PIECE + 5]],
    [['keystreamInto', 3 * PIECE], ['keystreamInto', 16]]]) {
    assert.deepEqual(memoryAfter(calls), [atLoad, afterFirst, afterFirst], JSON.stringify(calls));
  }
});

test('the module\'s memory grows by the pages the binding\'s pieces need, no more', () => {
  // Each fresh Node hands the package an instance whose range entry
  // records the counts the binding asks of it; the room past the
  // module's data is what moire_buffer(0), which grows nothing, answers.
  const observe = (how) => inFreshNode(`
    let exports;
    const counts = [];
    WebAssembly.Instance = new Proxy(WebAssembly.Instance, {
      construct(target, args) {
        const real = Reflect.construct(target, args).exports;
        exports = { ...real, moire_keystream_range: (...call) => {
          counts.push(call[3]);
          return real.moire_keystream_range(...call);
        } };
        return { exports };
      },
    });
    const moire = await import(${entry});
    const size = () => exports.memory.buffer.byteLength;
    const atLoad = size();
    const base = exports.moire_buffer(0) >>> 0;
    const sizes = [];
    for (const length of [1, (8 << 20) + 5]) {
      if (${JSON.stringify(how)} === 'keystream') moire.keystream(length, 0x9e3779b9, 0.5);
      else moire.keystreamInto(new Uint8Array(length), 0x9e3779b9, 0.5);
      sizes.push(size());
    }
    console.log(JSON.stringify({ atLoad, base, sizes, piece: Math.max(...counts), counts: counts.length }));`);
  for (const how of ['keystream', 'keystreamInto']) {
    const { atLoad, base, sizes, piece, counts } = observe(how);
    assert.ok(counts > 2, `${how}: a stream of 8 MiB in ${counts - 1} pieces`);
    const PAGE = 65536;
    const needed = atLoad + Math.ceil(Math.max(0, piece - (atLoad - base)) / PAGE) * PAGE;
    assert.deepEqual(sizes, [needed, needed],
      `${how}: pieces of ${piece} bytes from ${base}, in ${atLoad} bytes at load`);
  }
});

test('the 2^31 - 1 byte stream through both functions', { skip: process.env.MOIRE_LONGEST_STREAM !== '1' && 'set MOIRE_LONGEST_STREAM=1 to run it' }, () => {
  const [want] = vectors('longest_stream.txt');
  const [viaKeystream, viaInto] = inFreshNode(`
    const { keystream, keystreamInto } = await import(${entry});
    const { fnv1a64 } = await import(${JSON.stringify(new URL('support.mjs', import.meta.url).href)});
    const bits = (x) => { const v = new DataView(new ArrayBuffer(8)); v.setFloat64(0, x); return '0x' + v.getBigUint64(0).toString(16).padStart(16, '0'); };
    const digest = (b) => 'fnv1a64:' + fnv1a64(b).toString(16).padStart(16, '0');
    const out = [];
    let { bytes, result } = keystream(${want.length}, ${want.phaseWord}, ${want.angle});
    out.push([digest(bytes), bits(result)]);
    bytes = null;
    const target = new Uint8Array(${want.length});
    const last = keystreamInto(target, ${want.phaseWord}, ${want.angle});
    out.push([digest(target), bits(last)]);
    console.log(JSON.stringify(out));`);
  for (const [digest, resultBits] of [viaKeystream, viaInto]) {
    assert.equal(digest, want.stream);
    assert.ok(resultAgrees(want.length, fromBits(resultBits), fromBits(want.resultBits)));
  }
});
