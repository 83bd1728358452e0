// SPDX-License-Identifier: MIT
// moire/init in this process, the build's own (MOIRE_PACKAGE), a fresh
// instance for each source: the module's URL as a string and as a URL,
// http: and file:, a Response, its bytes in every kind of typed array, a
// DataView, an ArrayBuffer and a SharedArrayBuffer, at an offset too, a
// compiled Module, a vm context's bytes and Module, a promise of each,
// through init and initSync, and CommonJS, gives the committed vectors; a
// call before init throws ERR_MOIRE_NOT_INITIALIZED; each source that
// cannot be loaded or compiled rejects with the class, code, message and
// cause js/README.md gives; after a success, init and initSync with any
// source change nothing, make no instance and read nothing, and init
// resolves at once; concurrent inits each keep their own source; a
// Response and a promise are read through no function patched after
// load, and what a stub of fetch gives through its members; the entry
// imports under a subclass of URL, and without URL or fetch.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { runInNewContext } from 'node:vm';

import { servePages, TYPES } from './serve_pages.mjs';
import { fromBits, packageDir, resultAgrees, streamField, vectors } from './support.mjs';

const wasm = readFileSync(join(packageDir, 'moire.wasm'));
const wasmFile = pathToFileURL(join(packageDir, 'moire.wasm'));
const HTML = '<!doctype html>\n<title>Not found</title>\n';
let server;
let base;
let closedPort; // a port of 127.0.0.1 nothing listens on

before(async () => {
  ({ server, base } = await servePages({
    texts: {
      '/moire.wasm': [TYPES['.wasm'], wasm],
      '/octet-stream.wasm': ['application/octet-stream', wasm],
      '/page.html': [TYPES['.html'], HTML],
      '/page-as-wasm.wasm': [TYPES['.wasm'], HTML],
    },
  }));
  const closed = createServer().listen(0, '127.0.0.1');
  await new Promise((done) => closed.once('listening', done));
  closedPort = closed.address().port;
  await new Promise((done) => closed.close(done));
});
after(() => server?.close());

// The committed vectors of up to 4,099 bytes, which a bound module gives.
const KNOWN = vectors('vectors.txt').filter((v) => v.length >= 0 && v.length <= 4099);
function works(keystream, what) {
  for (const v of KNOWN) {
    const call = `${what}: keystream(${v.length}, ${v.phaseWord}, ${v.angle})`;
    const { bytes, result } = keystream(v.length, v.phaseWord, v.angle);
    assert.equal(streamField(bytes), v.stream, call);
    assert.ok(resultAgrees(v.length, result, fromBits(v.resultBits)), `${call}: result ${result}`);
  }
}

// A fresh instance of moire/init: each query is a module of its own.
let instances = 0;
const freshInit = () => import(`${pathToFileURL(join(packageDir, 'init.mjs'))}?${++instances}`);

// The module's bytes with a custom section after them, which every engine
// skips, so that they fill a whole number of 8-byte elements: a view of
// any kind can hold the module and nothing else.
function padded(bytes) {
  const name = [0x03, 0x70, 0x61, 0x64]; // "pad"
  const fill = (8 - ((bytes.length + 2 + name.length) % 8)) % 8;
  const out = new Uint8Array(bytes.length + 2 + name.length + fill);
  out.set(bytes);
  out.set([0x00, name.length + fill, ...name], bytes.length);
  return out;
}
// The module's bytes as each kind of source holds them: each kind of
// typed array, a DataView, an ArrayBuffer and a SharedArrayBuffer, views
// at an offset into a larger buffer, and those of another realm (a vm
// context's).
const VIEW_KINDS = [Int8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array,
  Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array, globalThis.Float16Array]
  .filter((kind) => kind !== undefined);
const OFFSET = 24;
// A view of the padded module at OFFSET in a buffer of BufferKind, among
// bytes that are not a module's.
function atOffset(Kind, BufferKind = ArrayBuffer) {
  const module = padded(wasm);
  const whole = new Uint8Array(new BufferKind(OFFSET + module.length + 16)).fill(0x3c);
  whole.set(module, OFFSET);
  return new Kind(whole.buffer, OFFSET, module.length / (Kind.BYTES_PER_ELEMENT ?? 1));
}
const BYTES = [
  ...VIEW_KINDS.map((Kind) => [`a ${Kind.name}`, () => new Kind(padded(wasm).buffer)]),
  ['a DataView', () => new DataView(padded(wasm).buffer)],
  ['a SharedArrayBuffer', () => {
    const shared = new SharedArrayBuffer(wasm.length);
    new Uint8Array(shared).set(wasm);
    return shared;
  }],
  ...[Uint8Array, Uint16Array, Float64Array, DataView].map((Kind) =>
    [`a ${Kind.name} at an offset`, () => atOffset(Kind)]),
  ['a Uint8Array at an offset in a SharedArrayBuffer', () => atOffset(Uint8Array, SharedArrayBuffer)],
  ['a vm context\'s Uint8Array', () => runInNewContext('new Uint8Array(bytes)', { bytes: wasm })],
  ['a vm context\'s DataView', () => runInNewContext('new DataView(new Uint8Array(bytes).buffer)',
    { bytes: wasm })],
  ['a vm context\'s ArrayBuffer', () => runInNewContext('new Uint8Array(bytes).buffer', { bytes: wasm })],
  ['a vm context\'s Int32Array', () => runInNewContext('new Int32Array(bytes.slice().buffer)',
    { bytes: padded(wasm) })],
  ['a vm context\'s Module', () => runInNewContext('new WebAssembly.Module(bytes)', { bytes: wasm })],
];

const SOURCES = [
  ...BYTES.flatMap(([what, make]) => [[what, (m) => m.init(make())],
    [`${what}, synchronously`, (m) => m.initSync(make())]]),
  ['a Promise of a vm context\'s Uint8Array',
    (m) => m.init(runInNewContext('Promise.resolve(new Uint8Array(bytes))', { bytes: wasm }))],
  ['a URL string', (m) => m.init(`${base}moire.wasm`)],
  ['a URL', (m) => m.init(new URL('moire.wasm', base))],
  ['a URL served as application/octet-stream', (m) => m.init(`${base}octet-stream.wasm`)],
  ['a file: URL string', (m) => m.init(wasmFile.href)],
  ['a file: URL', (m) => m.init(wasmFile)],
  ['a Response, application/wasm', async (m) => m.init(await fetch(`${base}moire.wasm`))],
  ['a Response, application/octet-stream',
    async (m) => m.init(await fetch(`${base}octet-stream.wasm`))],
  ['bytes', (m) => m.init(wasm)],
  ['an ArrayBuffer', (m) => m.init(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length))],
  ['a Module', async (m) => m.init(await WebAssembly.compile(wasm))],
  ['a Promise of a URL string', (m) => m.init(Promise.resolve(`${base}moire.wasm`))],
  ['a Promise of a URL', (m) => m.init(Promise.resolve(wasmFile))],
  ['a Promise of a Response', (m) => m.init(fetch(`${base}moire.wasm`))],
  ['a Promise of bytes', (m) => m.init(Promise.resolve(wasm))],
  ['a Promise of a Module', (m) => m.init(WebAssembly.compile(wasm))],
  ['a thenable of bytes', (m) => m.init({ then(resolve) { resolve(wasm); } })],
  ['a function that is a thenable of bytes',
    (m) => m.init(Object.assign(() => {}, { then(resolve) { resolve(wasm); } }))],
  ['bytes, synchronously', (m) => m.initSync(wasm)],
  ['a Module, synchronously', (m) => m.initSync(new WebAssembly.Module(wasm))],
];

test('each source gives the committed bytes; before, calls throw', async () => {
  for (const [what, initialise] of SOURCES) {
    const m = await freshInit();
    assert.throws(() => m.keystream(1, 0, 0), { name: 'Error', code: 'ERR_MOIRE_NOT_INITIALIZED',
      message: 'moire: call init() and wait for it, or initSync(), before using the package' }, what);
    const pending = initialise(m);
    if (pending) {
      assert.throws(() => m.keystreamInto(new Uint8Array(1), 0, 0),
        { code: 'ERR_MOIRE_NOT_INITIALIZED' }, `${what}, while init is under way`);
      await pending;
    }
    works(m.keystream, what);
  }
});

// What init rejects with (initSync throws) for a source it cannot use, in
// js/README.md's words: [source, how it is given, class, code, message,
// the class of the engine's error, its cause (none: no cause)].
const NOT_A_MODULE = new Uint8Array([0x3c, 0x21, 0x64, 0x6f, 0x63]);
// A module that is not moire's: the empty one, and one that imports a
// function.
const EMPTY_MODULE = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);
const IMPORTING_MODULE = new Uint8Array([...EMPTY_MODULE, 1, 4, 1, 0x60, 0, 0,
  2, 7, 1, 1, 0x61, 1, 0x62, 0, 0]);
// The module cut short: its header is right, the rest is not all there.
const DAMAGED = new Uint8Array(wasm.subarray(0, 100));
const HTML_BYTES = new TextEncoder().encode(HTML);
const WRONG_KIND = 'The "source" argument must be of type string or an instance of URL, Response, ' +
  'Promise, ArrayBuffer, TypedArray, DataView, or WebAssembly.Module. Received ';
const WRONG_KIND_SYNC = 'The "source" argument must be an instance of ArrayBuffer, TypedArray, ' +
  'DataView, or WebAssembly.Module. Received ';
const rejected = new TypeError('the caller\'s own');
const REFUSALS = [
  ['a URL that answers 404', (m) => m.init(`${base}missing.wasm`), 'Error', 'ERR_MOIRE_LOAD',
    () => `moire: cannot load ${base}missing.wasm: HTTP 404`, 'none'],
  ['a URL whose port is closed', (m) => m.init(`http://127.0.0.1:${closedPort}/moire.wasm`),
    'Error', 'ERR_MOIRE_LOAD',
    () => `moire: cannot load http://127.0.0.1:${closedPort}/moire.wasm: the fetch failed`, 'TypeError'],
  // Relative, as the URL standard reads an address: no scheme (a letter,
  // then letters, digits, +, - and .) and a colon before it.
  ...['moire.wasm', ':moire.wasm', '1a:moire.wasm', 'a/b:moire.wasm', 'a_b:moire.wasm', '~a:moire.wasm']
    .map((address) =>
    [`the relative URL ${address}`, (m) => m.init(address), 'Error', 'ERR_MOIRE_LOAD',
      () => `moire: cannot load ${address}: a relative URL needs a page to resolve it against; ` +
        `pass an absolute URL here, such as new URL('${address}', import.meta.url)`, 'TypeError']),
  // Absolute, of a scheme fetch does not know.
  ...['a1+-.z:moire.wasm', 'azAZ:moire.wasm', 'a0b9:moire.wasm'].map((address) =>
    [`the URL ${address}`, (m) => m.init(address), 'Error', 'ERR_MOIRE_LOAD',
      () => `moire: cannot load ${address}: the fetch failed`, 'TypeError']),
  ['a Response of bytes that are not a module', (m) => m.init(new Response(NOT_A_MODULE)),
    'Error', 'ERR_MOIRE_COMPILE',
    () => 'moire: cannot compile the Response given: it is not a WebAssembly module', 'CompileError'],
  ['a Response served as application/wasm whose body was read', async (m) => {
    const response = await fetch(`${base}moire.wasm`);
    await response.arrayBuffer();
    return m.init(response);
  }, 'Error', 'ERR_MOIRE_LOAD', () => `moire: cannot load ${base}moire.wasm: its body cannot be read`,
  'TypeError'],
  ['a module of another version', (m) => m.init(new Uint8Array([0, 0x61, 0x73, 0x6d, 2, 0, 0, 0])),
    'Error', 'ERR_MOIRE_COMPILE',
    () => 'moire: cannot compile the bytes given: it is not a WebAssembly module this engine compiles',
    'CompileError'],
  ['a relative URL string', (m) => m.init('./moire.wasm'), 'Error', 'ERR_MOIRE_LOAD',
    () => 'moire: cannot load ./moire.wasm: a relative URL needs a page to resolve it against; ' +
      "pass an absolute URL here, such as new URL('./moire.wasm', import.meta.url)", 'TypeError'],
  ['a file: URL of no file', (m) => m.init(new URL('missing.wasm', wasmFile)), 'Error', 'ERR_MOIRE_LOAD',
    () => `moire: cannot load ${new URL('missing.wasm', wasmFile)}: the file cannot be read`, 'Error'],
  ['an HTML page served in place of the module', (m) => m.init(`${base}page.html`),
    'Error', 'ERR_MOIRE_COMPILE',
    () => `moire: cannot compile ${base}page.html: it is not a WebAssembly module`, 'CompileError'],
  ['an HTML page served as application/wasm', (m) => m.init(`${base}page-as-wasm.wasm`),
    'Error', 'ERR_MOIRE_COMPILE',
    () => `moire: cannot compile ${base}page-as-wasm.wasm: it is not a WebAssembly module this engine compiles`,
    'CompileError'],
  ['a Response of an HTML page', async (m) => m.init(await fetch(`${base}page.html`)),
    'Error', 'ERR_MOIRE_COMPILE',
    () => `moire: cannot compile ${base}page.html: it is not a WebAssembly module`, 'CompileError'],
  ['a Response that answers 404', async (m) => m.init(await fetch(`${base}missing.wasm`)),
    'Error', 'ERR_MOIRE_LOAD', () => `moire: cannot load ${base}missing.wasm: HTTP 404`, 'none'],
  ['a Response whose body was read', async (m) => {
    const response = await fetch(`${base}octet-stream.wasm`);
    await response.arrayBuffer();
    return m.init(response);
  }, 'Error', 'ERR_MOIRE_LOAD', () => `moire: cannot load ${base}octet-stream.wasm: its body cannot be read`,
  'TypeError'],
  ['bytes that are not a module', (m) => m.init(NOT_A_MODULE), 'Error', 'ERR_MOIRE_COMPILE',
    () => 'moire: cannot compile the bytes given: it is not a WebAssembly module', 'CompileError'],
  ['bytes that are not a module, synchronously', (m) => m.initSync(NOT_A_MODULE),
    'Error', 'ERR_MOIRE_COMPILE',
    () => 'moire: cannot compile the bytes given: it is not a WebAssembly module', 'CompileError'],
  ['a promise that rejects', (m) => m.init(Promise.reject(rejected)), 'Error', 'ERR_MOIRE_LOAD',
    () => 'moire: cannot load the module: the promise given was rejected', rejected],
  ['a Promise of an HTML page\'s URL', (m) => m.init(Promise.resolve(`${base}page.html`)),
    'Error', 'ERR_MOIRE_COMPILE',
    () => `moire: cannot compile ${base}page.html: it is not a WebAssembly module`, 'CompileError'],
  ['a module that is not moire\'s', (m) => m.init(EMPTY_MODULE),
    'TypeError', 'ERR_INVALID_ARG_VALUE', () => 'moire: the WebAssembly module is not moire.wasm', 'none'],
  ['a module that is not moire\'s, synchronously', (m) => m.initSync(EMPTY_MODULE),
    'TypeError', 'ERR_INVALID_ARG_VALUE', () => 'moire: the WebAssembly module is not moire.wasm', 'none'],
  ['a Module that is not moire\'s', (m) => m.init(new WebAssembly.Module(EMPTY_MODULE)),
    'TypeError', 'ERR_INVALID_ARG_VALUE', () => 'moire: the WebAssembly module is not moire.wasm', 'none'],
  ['a Module that is not moire\'s, synchronously', (m) => m.initSync(new WebAssembly.Module(EMPTY_MODULE)),
    'TypeError', 'ERR_INVALID_ARG_VALUE', () => 'moire: the WebAssembly module is not moire.wasm', 'none'],
  ['a module that imports what moire\'s does not', (m) => m.init(IMPORTING_MODULE),
    'TypeError', 'ERR_INVALID_ARG_VALUE', () => 'moire: the WebAssembly module is not moire.wasm', 'TypeError'],
  ['a vm context\'s Module that is not moire\'s, synchronously',
    (m) => m.initSync(runInNewContext('new WebAssembly.Module(bytes)', { bytes: EMPTY_MODULE })),
    'TypeError', 'ERR_INVALID_ARG_VALUE', () => 'moire: the WebAssembly module is not moire.wasm', 'none'],
  ['a Uint16Array of an HTML page', (m) => m.init(new Uint16Array(padded(HTML_BYTES).buffer)),
    'Error', 'ERR_MOIRE_COMPILE', () => 'moire: cannot compile the bytes given: it is not a WebAssembly module',
    'CompileError'],
  // After a module's magic number, which a view read from its buffer's
  // start would show.
  ['a DataView of an HTML page at an offset, synchronously',
    (m) => m.initSync(new DataView(new Uint8Array([0, 0x61, 0x73, 0x6d, ...HTML_BYTES]).buffer, 4)),
    'Error', 'ERR_MOIRE_COMPILE', () => 'moire: cannot compile the bytes given: it is not a WebAssembly module',
    'CompileError'],
  ['a damaged module', (m) => m.init(DAMAGED), 'Error', 'ERR_MOIRE_COMPILE',
    () => 'moire: cannot compile the bytes given: it is not a WebAssembly module this engine compiles',
    'CompileError'],
  ['a damaged module in a DataView, synchronously', (m) => m.initSync(new DataView(DAMAGED.buffer)),
    'Error', 'ERR_MOIRE_COMPILE',
    () => 'moire: cannot compile the bytes given: it is not a WebAssembly module this engine compiles',
    'CompileError'],
  ['a number', (m) => m.init(4), 'TypeError', 'ERR_INVALID_ARG_TYPE',
    () => 'The "source" argument must be of type string or an instance of URL, Response, Promise, ' +
      'ArrayBuffer, TypedArray, DataView, or WebAssembly.Module. Received type number (4)', 'none'],
  ['a Promise of a number', (m) => m.init(Promise.resolve(4)), 'TypeError', 'ERR_INVALID_ARG_TYPE',
    () => 'The "source" argument must be of type string or an instance of URL, Response, Promise, ' +
      'ArrayBuffer, TypedArray, DataView, or WebAssembly.Module. Received type number (4)', 'none'],
  ['a URL string, synchronously', (m) => m.initSync(`${base}moire.wasm`), 'TypeError', 'ERR_INVALID_ARG_TYPE',
    () => 'The "source" argument must be an instance of ArrayBuffer, TypedArray, DataView, or ' +
      `WebAssembly.Module. Received type string ('${`${base}moire.wasm`.slice(0, 25)}...')`, 'none'],
  ['null', (m) => m.init(null), 'TypeError', 'ERR_INVALID_ARG_TYPE', () => `${WRONG_KIND}null`, 'none'],
  ['no source', (m) => m.init(), 'TypeError', 'ERR_INVALID_ARG_TYPE', () => `${WRONG_KIND}undefined`,
    'none'],
  ['a plain object', (m) => m.init({ bytes: wasm }), 'TypeError', 'ERR_INVALID_ARG_TYPE',
    () => `${WRONG_KIND}an instance of Object`, 'none'],
  ['a Uint8Array\'s lookalike', (m) => m.init(Object.create(Uint8Array.prototype)), 'TypeError',
    'ERR_INVALID_ARG_TYPE', () => `${WRONG_KIND}an instance of Uint8Array`, 'none'],
  ['a Response, synchronously', (m) => m.initSync(new Response(wasm)), 'TypeError',
    'ERR_INVALID_ARG_TYPE', () => `${WRONG_KIND_SYNC}an instance of Response`, 'none'],
  ['a Promise, synchronously', (m) => m.initSync(Promise.resolve(wasm)), 'TypeError',
    'ERR_INVALID_ARG_TYPE', () => `${WRONG_KIND_SYNC}an instance of Promise`, 'none'],
  ['a URL, synchronously', (m) => m.initSync(wasmFile), 'TypeError', 'ERR_INVALID_ARG_TYPE',
    () => `${WRONG_KIND_SYNC}an instance of URL`, 'none'],
  ['nothing, synchronously', (m) => m.initSync(), 'TypeError', 'ERR_INVALID_ARG_TYPE',
    () => `${WRONG_KIND_SYNC}undefined`, 'none'],
];

// Checks what a refusal threw against its row; the cause is an error of
// the class named, the very value given, or none.
function checkRefusal(error, [what, , type, code, message, cause]) {
  assert.equal(error?.constructor?.name, type, `${what}: ${error?.stack}`);
  assert.equal(error.code, code, what);
  assert.equal(error.message, message(), what);
  assert.equal(String(error), `${type} [${code}]: ${message()}`, what);
  assert.equal(error.stack.split('\n')[0], String(error), `${what}: the stack's first line`);
  if (cause === 'none') assert.ok(!('cause' in error), `${what}: the cause ${error.cause}`);
  else if (typeof cause === 'string') assert.equal(error.cause?.constructor?.name, cause, what);
  else assert.equal(error.cause, cause, what);
}

test('what cannot be loaded or compiled is refused as js/README.md says', async () => {
  for (const row of REFUSALS) {
    const [what, initialise] = row;
    const m = await freshInit();
    let error;
    try {
      await initialise(m);
    } catch (thrown) {
      error = thrown;
    }
    checkRefusal(error, row);
    assert.throws(() => m.keystream(1, 0, 0), { code: 'ERR_MOIRE_NOT_INITIALIZED' }, what);
    // After a failed init, another may succeed.
    await m.init(wasm);
    works(m.keystream, `init after ${what}`);
  }
});

test('concurrent inits each keep their own source', async () => {
  const missing = `${base}missing.wasm`;
  const badFirst = await freshInit();
  const [bad, good] = await Promise.allSettled([badFirst.init(missing), badFirst.init(wasm)]);
  checkRefusal(bad.reason, REFUSALS[0]);
  assert.equal(good.status, 'fulfilled', `the good source after the bad: ${good.reason}`);
  works(badFirst.keystream, 'bad, then good');
  // The first success is the one used: the later source is not read.
  const goodFirst = await freshInit();
  const outcomes = await Promise.allSettled([goodFirst.init(wasm), goodFirst.init(missing),
    goodFirst.init(4)]);
  assert.deepEqual(outcomes.map((o) => o.status), ['fulfilled', 'fulfilled', 'fulfilled']);
  works(goodFirst.keystream, 'good, then bad');
  // Two bad ones, then a good one: each bad one names its own source.
  const twoBad = await freshInit();
  const three = await Promise.allSettled([twoBad.init(missing), twoBad.init(NOT_A_MODULE),
    twoBad.init(`${base}moire.wasm`)]);
  checkRefusal(three[0].reason, REFUSALS[0]);
  checkRefusal(three[1].reason, REFUSALS.find(([what]) => what === 'bytes that are not a module'));
  assert.equal(three[2].status, 'fulfilled');
});

// A fresh moire/init whose instances are counted: the engine's
// WebAssembly.Instance, which the entry takes when it loads, is wrapped
// while it loads.
async function countedInit() {
  const engineInstance = WebAssembly.Instance;
  const counted = { made: 0 };
  WebAssembly.Instance = new Proxy(engineInstance, {
    construct(target, args) { counted.made += 1; return Reflect.construct(target, args); },
  });
  try {
    counted.m = await freshInit();
  } finally {
    WebAssembly.Instance = engineInstance;
  }
  return counted;
}

test('after a success, init and initSync change nothing, whatever the source', async () => {
  const PENDING = Symbol('pending');
  for (const [first, initialise] of [['initSync', (m) => m.initSync(wasm)], ['init', (m) => m.init(wasm)]]) {
    const counted = await countedInit();
    const { m } = counted;
    await initialise(m);
    const made = counted.made;
    // Sources that would fail, or make another instance, were they used:
    // none is read.
    let thenCalled = false;
    const response = new Response(wasm);
    const later = [wasm, new WebAssembly.Module(wasm), NOT_A_MODULE, EMPTY_MODULE, 4, undefined,
      `${base}missing.wasm`, response, { then() { thenCalled = true; } }];
    const engineFetch = globalThis.fetch;
    const fetched = [];
    globalThis.fetch = async (url) => { fetched.push(url); return engineFetch(url); };
    try {
      for (const source of later) {
        const what = `after ${first}: ${typeof source === 'object' ? source.constructor.name : String(source)}`;
        assert.equal(m.initSync(source), undefined, `${what}, initSync`);
        const pending = m.init(source);
        // Resolved already: it wins the race against a promise resolved after it.
        assert.equal(await Promise.race([pending, Promise.resolve(PENDING)]), undefined,
          `${what}, init resolves at once`);
      }
    } finally {
      globalThis.fetch = engineFetch;
    }
    assert.deepEqual(fetched, [], `after ${first}: nothing fetched`);
    assert.equal(thenCalled, false, `after ${first}: a thenable's then called`);
    assert.equal(response.bodyUsed, false, `after ${first}: a Response read`);
    assert.equal(counted.made, made, `after ${first}: another instance made`);
    works(m.keystream, `after ${first} and every later source`);
  }
});

// Functions a caller patches after the package loaded, each as a hook
// that counts its calls and then does what it did, and the sources init
// reads through them: a Response that is not application/wasm (one that
// is goes to the engine's compileStreaming, which reads it as it will),
// and promises; Promise.prototype.then, with a promise of bytes, since
// Node 20's and 22's Response.prototype.arrayBuffer calls it.
const own = (object, key) => Reflect.getOwnPropertyDescriptor(object, key);
const HOOKED = [
  [Response.prototype, 'ok'], [Response.prototype, 'status'], [Response.prototype, 'url'],
  [Response.prototype, 'headers'], [Response.prototype, 'arrayBuffer'], [Headers.prototype, 'get'],
  [WebAssembly, 'compile'], [WebAssembly, 'compileStreaming'],
];
// Each made as [source], so that no await unwraps a promise.
const READ_THROUGH = [
  ['a Response', async () => [await fetch(`${base}octet-stream.wasm`)], HOOKED],
  ['a Promise of a Response', async () => [Promise.resolve(await fetch(`${base}octet-stream.wasm`))],
    HOOKED],
  ['a Promise of bytes', async () => [Promise.resolve(wasm)], [...HOOKED, [Promise.prototype, 'then']]],
];

test('a Response and a promise are read through no function patched after load', async () => {
  for (const [what, made, hooked] of READ_THROUGH) {
    for (const [object, key] of hooked) {
      // Response is loaded already (the sources are fetched), so a fresh
      // instance takes its functions when it loads.
      const m = await freshInit();
      const [source] = await made();
      const original = own(object, key);
      let calls = 0;
      Reflect.defineProperty(object, key, original.get
        ? { ...original, get() { calls += 1; return original.get.call(this); } }
        : { ...original, value(...args) { calls += 1; return original.value.apply(this, args); } });
      try {
        await m.init(source);
      } finally {
        Reflect.defineProperty(object, key, original);
      }
      assert.equal(calls, 0, `${what}: ${key} called`);
      works(m.keystream, `${what}, ${key} patched`);
    }
  }
});

test('it imports where the main entry does: under a subclass of URL, without URL or fetch', async () => {
  const { URL: EngineURL, fetch: engineFetch } = globalThis;
  globalThis.URL = class URL extends EngineURL {};
  let m;
  try {
    m = await freshInit();
    await m.init(new globalThis.URL('moire.wasm', base));
  } finally {
    globalThis.URL = EngineURL;
  }
  works(m.keystream, 'a URL of the subclass');
  delete globalThis.URL;
  delete globalThis.fetch;
  let main;
  try {
    [m, main] = await Promise.all([freshInit(),
      import(`${pathToFileURL(join(packageDir, 'moire.mjs'))}?without-url`)]);
  } finally {
    globalThis.URL = EngineURL;
    globalThis.fetch = engineFetch;
  }
  works(main.keystream, 'the main entry, without URL or fetch');
  delete globalThis.fetch;
  try {
    await assert.rejects(m.init(`${base}moire.wasm`), { name: 'Error', code: 'ERR_MOIRE_LOAD',
      message: `moire: cannot load ${base}moire.wasm: this engine has no fetch` });
  } finally {
    globalThis.fetch = engineFetch;
  }
  await m.init(wasm);
  works(m.keystream, 'bytes, without URL or fetch');
});

test('what a fetch of the moment that is not the engine\'s gives is read through its members', async () => {
  // As a test environment's fetch (happy-dom's) answers: its own Response.
  const engineFetch = globalThis.fetch;
  const answers = [
    [{ ok: true, status: 200, arrayBuffer: async () => wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length) }],
    [{ ok: false, status: 503, arrayBuffer: async () => new ArrayBuffer(0) },
      { name: 'Error', code: 'ERR_MOIRE_LOAD', message: 'moire: cannot load https://cdn.example/moire.wasm: HTTP 503' }],
    [{}, { name: 'Error', code: 'ERR_MOIRE_LOAD',
      message: 'moire: cannot load https://cdn.example/moire.wasm: fetch gave no Response' }],
    [undefined, { name: 'Error', code: 'ERR_MOIRE_LOAD',
      message: 'moire: cannot load https://cdn.example/moire.wasm: fetch gave no Response' }],
  ];
  for (const [answer, refusal] of answers) {
    const m = await freshInit();
    const asked = [];
    globalThis.fetch = async (url) => { asked.push(url); return answer; };
    try {
      const pending = m.init('https://cdn.example/moire.wasm');
      if (refusal) await assert.rejects(pending, refusal);
      else await pending;
    } finally {
      globalThis.fetch = engineFetch;
    }
    assert.deepEqual(asked, ['https://cdn.example/moire.wasm']);
    if (!refusal) works(m.keystream, 'the stub\'s answer');
  }
});

test('through CommonJS', async () => {
  const m = createRequire(import.meta.url)(join(packageDir, 'init.cjs'));
  assert.throws(() => m.keystream(1, 0, 0), { code: 'ERR_MOIRE_NOT_INITIALIZED' });
  m.initSync(wasm);
  works(m.keystream, 'CommonJS');
});

test('an initSync while an init is under way: the init then changes nothing', async () => {
  const counted = await countedInit();
  const pending = counted.m.init(Promise.resolve(wasm));
  counted.m.initSync(wasm);
  const made = counted.made;
  await pending;
  assert.equal(counted.made, made, 'another instance made');
  works(counted.m.keystream, 'initSync during init');
});

// A module of functions named names (each of no arguments, returning 0)
// and a memory: moire.wasm's exports, some left out, each answering as a
// module whose memory cannot grow would.
function moduleOf(names) {
  const section = (id, items) => {
    const body = [items.length, ...items.flat()];
    return [id, body.length, ...body];
  };
  const name = (text) => [text.length, ...new TextEncoder().encode(text)];
  return new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0,
    ...section(1, [[0x60, 0, 1, 0x7f]]), ...section(3, names.map(() => [0])),
    ...section(5, [[0, 1]]),
    ...section(7, [...names.map((n, i) => [...name(n), 0, i]), [...name('memory'), 2, 0]]),
    ...section(10, names.map(() => [4, 0, 0x41, 0, 0x0b]))]);
}
const EXPORTS = ['_initialize', 'moire_keystream_c', 'moire_keystream_range', 'moire_buffer'];

test('a module without one of moire.wasm\'s exports is not moire\'s; one whose memory cannot grow says so', async () => {
  for (const missing of EXPORTS) {
    const m = await freshInit();
    assert.throws(() => m.initSync(moduleOf(EXPORTS.filter((n) => n !== missing))),
      { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE',
        message: 'moire: the WebAssembly module is not moire.wasm' }, `without ${missing}`);
  }
  const m = await freshInit();
  m.initSync(moduleOf(EXPORTS));
  // js/README.md: a stream is generated 32 KiB at a time.
  assert.throws(() => m.keystream(1, 0, 0.5), (error) => {
    assert.deepEqual([error.name, error.code, error.message], ['RangeError', 'ERR_OUT_OF_RANGE',
      'moire: the WebAssembly module\'s memory cannot grow by 32768 bytes here']);
    return error.stack.split('\n')[0] === String(error);
  });
});

// Engines that lack, or replace, what the entries take when they load:
// [what, the properties set while fresh instances of both entries load
// ([object, key, value], undefined deleting it), what they then do].
const refusing = (reason) => async (main, init) => {
  for (const call of [() => main.keystream(4, 0, 0.5), () => main.keystreamInto(new Uint8Array(4), 0, 0.5)]) {
    assert.throws(call, (error) => error.code === 'ERR_MOIRE_COMPILE' && !('cause' in error) &&
      error.message === `moire: cannot compile the module it carries: ${reason}`);
  }
  const bytes = { code: 'ERR_MOIRE_COMPILE', message: `moire: cannot compile the bytes given: ${reason}` };
  assert.throws(() => init.initSync(wasm), bytes);
  await assert.rejects(init.init(wasm), bytes);
};
const working = async (main, init) => {
  works(main.keystream, 'the main entry');
  const target = new ArrayBuffer(16);
  assert.equal(main.keystreamInto(target, 0, 0.5), main.keystream(16, 0, 0.5).result);
  assert.throws(() => main.keystreamInto({}, 0, 0.5), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => main.keystream('4', 0, 0.5), (error) => error.code === 'ERR_INVALID_ARG_TYPE' &&
    error.stack.split('\n')[0] === String(error));
  await init.init(`${base}moire.wasm`);
  works(init.keystream, 'moire/init from its URL');
};
const fetchingFiles = async (main, init) => {
  await assert.rejects(init.init(wasmFile), { code: 'ERR_MOIRE_LOAD',
    message: `moire: cannot load ${wasmFile.href}: the fetch failed` });
  await working(main, init);
};
const WITHOUT = [
  ['no SharedArrayBuffer, as a page that is not cross-origin isolated',
    [[globalThis, 'SharedArrayBuffer']], working],
  ['no WebAssembly, as Safari in Lockdown Mode', [[globalThis, 'WebAssembly']],
    refusing('this engine has no WebAssembly')],
  ['a WebAssembly of null', [[globalThis, 'WebAssembly', null]], refusing('this engine has no WebAssembly')],
  ['no WebAssembly.compileStreaming', [[WebAssembly, 'compileStreaming']], working],
  ['no Response or Headers', [[globalThis, 'Response'], [globalThis, 'Headers']], working],
  ['a Response and Headers that are not the engine\'s',
    [[globalThis, 'Response', class Response {}], [globalThis, 'Headers', class Headers {}]], working],
  ['no Error.captureStackTrace', [[Error, 'captureStackTrace']], working],
  ['no process, as a browser', [[globalThis, 'process']], fetchingFiles],
  ['a Node before 20.16, without process.getBuiltinModule', [[process, 'getBuiltinModule']],
    fetchingFiles],
  ['a process.getBuiltinModule that is not a function', [[process, 'getBuiltinModule', 4]],
    fetchingFiles],
];

test('where the engine lacks or replaces what the entries take when they load', async () => {
  for (const [what, properties, check] of WITHOUT) {
    const originals = properties.map(([object, key]) => Reflect.getOwnPropertyDescriptor(object, key));
    let entries;
    for (const [object, key, value] of properties) {
      if (value === undefined) Reflect.deleteProperty(object, key);
      else Reflect.defineProperty(object, key, { value, writable: true, configurable: true });
    }
    try {
      entries = await Promise.all([import(`${pathToFileURL(join(packageDir, 'moire.mjs'))}?${++instances}`),
        freshInit()]);
    } finally {
      properties.forEach(([object, key], i) => Reflect.defineProperty(object, key, originals[i]));
    }
    await check(...entries).catch((error) => assert.fail(`${what}: ${error.stack}`));
  }
});

test('on a page or in a worker, a relative URL is the fetch\'s to resolve', async () => {
  for (const key of ['document', 'importScripts']) {
    const m = await freshInit();
    globalThis[key] = {};
    try {
      await assert.rejects(m.init('./moire.wasm'), { code: 'ERR_MOIRE_LOAD',
        message: 'moire: cannot load ./moire.wasm: the fetch failed' }, key);
    } finally {
      delete globalThis[key];
    }
  }
});
