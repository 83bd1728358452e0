// SPDX-License-Identifier: MIT
// Each refused call's error beside Node's own error for the same value, in
// Node 24, whose errors the package's follow (engine/messages.mjs): the
// value as the message shows it (its digit grouping, an object's form),
// the class, String(error)'s form, Object.keys, JSON.stringify, for...in
// and the code property's descriptor. Node's own are Buffer's and
// crypto's: readUInt8's offset (validateNumber, then ERR_OUT_OF_RANGE for
// a number, which allocates nothing), Buffer.alloc's size for a value of
// another type, randomFillSync's buffer for a target. The package's own
// errors (moire/init's, with a cause or without) have the keys and the
// code property of Node's own ERR_METHOD_NOT_IMPLEMENTED.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { packageDir, tool } from './support.mjs';

// Values refused in every place the package checks a number: as the
// source text of an expression.
const NUMBERS = [
  '-1', '1.5', '-1.5', '5e-324', 'NaN', 'Infinity', '-Infinity',
  '2 ** 32', '-(2 ** 32)', '2 ** 32 + 1', '-(2 ** 32) - 1',
  '1e10', '-1e10', '1e11', '-1e11', '999_999_999_999', '-999_999_999_999', '-1e12',
  '-(2 ** 40)', '-(10 ** 14)', '2 ** 53', '-(2 ** 53)', '-1e15', '-(10 ** 17)', '1e21', '-1e21', '-1.5e300',
];
const OTHERS = [
  "'4'", "''", "'a'.repeat(29)", '"it\'s"', 'true', '4n', '-4n', '2n ** 40n', 'null', 'undefined',
  "Symbol('four')", 'Symbol()', '{}', '[4]', 'new Number(4)', 'new Date(0)',
  'function named() {}', '() => {}', 'class Meter {}',
  'Object.create(null)', 'Object.assign(Object.create(null), { a: 1 })',
  'Object.defineProperty(Object.create(null), \'a\', { value: 1 })',
  "Object.assign(Object.create(null), { [Symbol('a')]: 1 })",
  "Object.defineProperty(Object.create(null), Symbol('a'), { value: 1 })",
  'new (0, class {})()', 'Object.assign(new (0, class {})(), { a: 1 })',
  "Object.assign(new (0, class {})(), { [Symbol('a')]: 1 })",
  "Object.defineProperty(new (0, class {})(), Symbol('a'), { value: 1 })",
  "({ constructor: 4, [Symbol('a')]: 1 })", "({ [Symbol('a')]: 1 })",
];
// [the package's call, Node's call, the values], V standing for each value.
const PLACES = [
  ['keystream(V, 0, 0.5)', 'Buffer.alloc(1).readUInt8(V)', NUMBERS],
  ['keystream(V, 0, 0.5)', 'Buffer.alloc(V)', OTHERS],
  ['keystream(4, V, 0.5)', 'Buffer.alloc(1).readUInt8(V)', NUMBERS],
  ['keystream(4, V, 0.5)', 'Buffer.alloc(V)', OTHERS],
  ['keystream(4, 0, V)', 'Buffer.alloc(V)', OTHERS],
  ['keystreamInto(V, 0, 0.5)', 'randomFillSync(V)', [...OTHERS, '4', '-0']],
];

// Run in Node 24: each row's two errors, as the lines below read them.
const SCRIPT = `
  import { randomFillSync } from 'node:crypto';
  import { Readable } from 'node:stream';
  const [main, init, rows] = JSON.parse(process.argv[1]);
  const { keystream, keystreamInto } = await import(main);
  const moireInit = await import(init);
  const thrown = (call) => { try { call(); } catch (error) { return error; } return undefined; };
  const shape = (error) => {
    if (!(error instanceof Error)) return { threw: String(error) };
    const inherited = [];
    for (const key in error) inherited.push(key);
    const at = error.message.lastIndexOf('Received ');
    return {
      class: error.constructor.name, name: error.name, tag: Object.prototype.toString.call(error),
      form: String(error).replace(error.message, 'MESSAGE'),
      received: at < 0 ? undefined : error.message.slice(at),
      keys: Object.keys(error), json: JSON.stringify(error), forIn: inherited,
      code: Object.getOwnPropertyDescriptor(error, 'code'),
    };
  };
  const run = (text, V) => new Function('keystream', 'keystreamInto', 'randomFillSync', 'V',
    'return ' + text)(keystream, keystreamInto, randomFillSync, V);
  const out = rows.map(([ours, node, value]) => {
    const V = new Function('return ' + value)();
    return [shape(thrown(() => run(ours, V))), shape(thrown(() => run(node, V)))];
  });
  // moire/init's own errors: not initialised; bytes not a module, with a
  // cause; a module not moire's.
  const node = shape(thrown(() => new Readable()._read()));
  const notAModule = new Uint8Array([0x3c, 0x21, 0x64, 0x6f, 0x63]);
  const emptyModule = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);
  for (const error of [thrown(() => moireInit.keystream(1, 0, 0)),
    thrown(() => moireInit.initSync(notAModule)), await moireInit.init(notAModule).catch((e) => e),
    thrown(() => moireInit.initSync(emptyModule))]) {
    out.push([shape(error), node]);
  }
  console.log(JSON.stringify(out));`;

test('each refused call\'s error is as Node 24\'s own for the same value', () => {
  const rows = PLACES.flatMap(([ours, node, values]) => values.map((v) => [ours, node, v]));
  const entry = (name) => pathToFileURL(join(packageDir, name)).href;
  const pairs = JSON.parse(execFileSync(tool('node24/bin/node'),
    ['--input-type=module', '-e', SCRIPT, JSON.stringify([entry('moire.mjs'), entry('init.mjs'), rows])],
    { encoding: 'utf8' }));
  const what = [...rows.map(([ours, , value]) => ours.replace('V', value)),
    'moire/init before init', 'initSync of bytes not a module', 'init of bytes not a module',
    'initSync of a module not moire\'s'];
  assert.equal(pairs.length, what.length);
  pairs.forEach(([ours, node], i) => {
    if (i < rows.length) {
      assert.deepEqual(ours, node, what[i]);
      return;
    }
    // Of another code and class: those named alike, the message aside.
    const alike = ({ class: type, form, keys, forIn, json, code, tag }) => ({
      form: form.replace(`${type} [${code?.value}]`, 'CLASS [CODE]'), keys, forIn, tag,
      json: json.replace(code?.value, 'CODE'), code: { ...code, value: 'CODE' },
    });
    assert.deepEqual(alike(ours), alike(node), what[i]);
  });
});
