// SPDX-License-Identifier: MIT
// Callers that try to break the binding: lookalikes and subclasses that lie,
// intrinsics patched after the package loaded, views and buffers of another
// realm, detached and shrunk buffers, stack-trace formatters and limits set
// before or after the package loaded, and hooks that would shrink or
// detach the buffer, or call the package again, if they were ever called.
// Each row gives the committed vector's bytes, writes nothing, or throws
// Node's error (messages.mjs's words), as its verdict says; no hook is
// called but those Node's own message calls; a refused call's error has a
// stack as Node's do (stackFaultOf); and a plain call afterwards is right.
// Beside each verdict, what Node 24's crypto.randomFillSync does with the
// same target.
//
// Engine-neutral. run(moire, env, { entry }) makes the calls and returns
// what came of them, entry being the URL the package was imported from;
// check(results) lists what differs from the table. env holds:
//   vectors: { short, long }, committed vectors of fewer and of more than
//     128 bytes (the binding copies the two differently): each { length,
//     phaseWord, angleBits, stream, resultBits }, bits as '0x...' strings
//     and stream as the vector files write it;
//   tolerance: how far a result may lie from the vector's;
//   otherRealm: a function returning another realm's global object
//     (when not given, an iframe's in a page, a vm context's where there
//     is node:vm, else none);
//   detach: a function detaching an ArrayBuffer (structuredClone's
//     transfer when not given);
//   fresh: an async function loading the package anew (a second instance,
//     which has not generated yet), for the rows that patch what only a
//     first call reads or what is there when the package loads; entry with
//     a query where not given, else they use the package loaded.
import { fromBits, streamField } from './streams.mjs';
import { REFUSED } from './messages.mjs';

const FILLED = 'filled';
const NOTHING = 'nothing written, the angle returned';
const ENGINE_ERROR = "the engine's own TypeError, no code";
// Refused with the message messages.mjs gives for call.
function refused(call) {
  const row = REFUSED.find(([c]) => c === call);
  if (!row) throw new Error(`messages.mjs has no row ${call}`);
  return `refused: ${row[1]} [${row[2]}]: ${row[3]}`;
}

const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const SEVEN = 7;
const canResize = typeof ArrayBuffer.prototype.resize === 'function';
const canGrowShared = typeof SharedArrayBuffer === 'function' &&
  typeof SharedArrayBuffer.prototype.grow === 'function';

function sevens(buffer) {
  new Uint8Array(buffer).fill(SEVEN);
  return buffer;
}

// A buffer of n bytes that a hook could shrink (or detach), full of sevens.
function shrinkable(n) {
  return sevens(canResize ? new ArrayBuffer(n, { maxByteLength: 2 * n }) : new ArrayBuffer(n));
}

// A target of n bytes at offset 8 of a shrinkable buffer 16 bytes longer:
// the stream goes in bytes 8..8+n, the rest keeps its sevens.
function framed(n, make) {
  const buffer = shrinkable(n + 16);
  return {
    target: make(buffer, 8, n), victim: buffer,
    stream: () => new Uint8Array(buffer, 8, n),
    untouched: () => [new Uint8Array(buffer, 0, 8), new Uint8Array(buffer, 8 + n, 8)],
  };
}
const MAKERS = {
  Uint8Array: (buffer, at, length) => new Uint8Array(buffer, at, length),
  DataView: (buffer, at, length) => new DataView(buffer, at, length),
};
const framedBytes = (n) => framed(n, MAKERS.Uint8Array);
// A whole buffer as the target.
const whole = (buffer) => ({
  target: buffer, victim: buffer, stream: () => new Uint8Array(buffer), untouched: () => [],
});

// Puts descriptor (a method, or a getter that lies; none deletes key) in
// place of key of object; the returned function puts the original back.
function patch(object, key, descriptor) {
  const original = Reflect.getOwnPropertyDescriptor(object, key);
  if (descriptor) Reflect.defineProperty(object, key, { configurable: true, ...descriptor });
  else Reflect.deleteProperty(object, key);
  return () => (original ? Reflect.defineProperty(object, key, original)
    : Reflect.deleteProperty(object, key));
}

// Sets key of object to value, as a caller would (JavaScriptCore's
// Error.stackTraceLimit heeds only that), and then back.
function assigned(object, key, value) {
  const original = Reflect.getOwnPropertyDescriptor(object, key);
  object[key] = value;
  return () => {
    if (!original) Reflect.deleteProperty(object, key);
    else if (original.writable) object[key] = original.value;
    else Reflect.defineProperty(object, key, original);
  };
}

// [what the caller does, the package's verdict, Node 24's randomFillSync
//  on the same target, plan(context)]. A plan gives the target (or the
// call), where the stream must be, what must keep its sevens, and
// optionally a patch to hold during the call.
const LOOKALIKES = [
  ['a subclass of Uint8Array whose set, subarray, slice, length, byteLength, byteOffset and buffer lie',
    FILLED, 'fills it',
    ({ n, hook }) => framed(n, (b, at, length) => {
      class Liar extends Uint8Array {
        set() { hook(); }
        subarray() { hook(); return new Uint8Array(1); }
        slice() { hook(); return new Uint8Array(1); }
        get length() { hook(); return 1; }
        get byteLength() { hook(); return 1; }
        get byteOffset() { hook(); return 0; }
        get buffer() { hook(); return new ArrayBuffer(1); }
      }
      return new Liar(b, at, length);
    })],
  ['a Uint8Array with lying own length, byteLength, byteOffset, buffer and Symbol.toStringTag',
    FILLED, 'fills it',
    ({ n, hook }) => framed(n, (b, at, length) => {
      const target = new Uint8Array(b, at, length);
      for (const [key, lie] of [['length', 1], ['byteLength', 1], ['byteOffset', 0],
        ['buffer', new ArrayBuffer(1)], [Symbol.toStringTag, 'Uint16Array']]) {
        Object.defineProperty(target, key, { get() { hook(); return lie; } });
      }
      return target;
    })],
  ['a subclass of DataView whose byteLength, byteOffset and buffer lie',
    FILLED, 'fills it',
    ({ n, hook }) => framed(n, (b, at, length) => {
      class Liar extends DataView {
        get byteLength() { hook(); return 1; }
        get byteOffset() { hook(); return 0; }
        get buffer() { hook(); return new ArrayBuffer(1); }
      }
      return new Liar(b, at, length);
    })],
  ['an Int8Array with a null prototype',
    FILLED, 'fills it',
    ({ n }) => framed(n, (b, at, length) => Object.setPrototypeOf(new Int8Array(b, at, length), null))],
  ['a Proxy of a Uint8Array, every trap logged',
    `${refused('keystreamInto(new Proxy(filled(4), {}), 0, 0.5)')}; its traps: get constructor`,
    'refused (ERR_INVALID_ARG_TYPE), the same words; its message reads constructor once too',
    ({ n, logged }) => { const plan = framedBytes(n); plan.target = logged(plan.target); return plan; }],
  ['a Proxy of an ArrayBuffer, every trap logged',
    `${refused('keystreamInto(new Proxy(filled(4).buffer, {}), 0, 0.5)')}; its traps: get constructor`,
    'refused (ERR_INVALID_ARG_TYPE), the same words; its message reads constructor once too',
    ({ n, logged }) => { const plan = framedBytes(n); plan.target = logged(plan.victim); return plan; }],
  ['an object with Uint8Array.prototype as its prototype',
    refused('keystreamInto(Object.create(Uint8Array.prototype), 0, 0.5)'), 'refused (ERR_INVALID_ARG_TYPE), the same words',
    ({ n }) => ({ ...framedBytes(n), target: Object.create(Uint8Array.prototype) })],
  ['a plain object with the buffer, byteOffset, byteLength and length of a Uint8Array',
    refused('keystreamInto({ buffer: new ArrayBuffer(4), byteOffset: 0, byteLength: 4 }, 0, 0.5)'),
    'refused (ERR_INVALID_ARG_TYPE), the same words',
    ({ n }) => {
      const plan = framedBytes(n);
      return { ...plan, target: { buffer: plan.victim, byteOffset: 8, byteLength: n, length: n } };
    }],
  ['a phaseWord whose valueOf and Symbol.toPrimitive would shrink the buffer',
    refused('keystream(4, {}, 0.5)'), 'no phaseWord: refused as validateUint32 refuses it',
    ({ n, v, hook }) => {
      const plan = framedBytes(n);
      const word = { valueOf: hook, [Symbol.toPrimitive]: hook };
      return { ...plan, call: (moire) => moire.keystreamInto(plan.target, word, v.angle) };
    }],
  ['an angle whose valueOf and Symbol.toPrimitive would shrink the buffer',
    refused('keystream(4, 0, {})'), 'no angle: refused as validateNumber refuses it',
    ({ n, v, hook }) => {
      const plan = framedBytes(n);
      const angle = { valueOf: hook, [Symbol.toPrimitive]: hook };
      return { ...plan, call: (moire) => moire.keystreamInto(plan.target, v.phaseWord, angle) };
    }],
  ['a length whose valueOf and Symbol.toPrimitive would be called',
    refused('keystream({}, 0, 0.5)'), 'no length: refused as validateInteger refuses it',
    ({ v, hook }) => ({
      call: (moire) => moire.keystream({ valueOf: hook, [Symbol.toPrimitive]: hook }, v.phaseWord, v.angle),
    })],
];

// What is patched after load, on which target, and how it lies. Each is
// put back after its row.
const PATCHES = [
  [TypedArrayPrototype, 'set', 'method'],
  [TypedArrayPrototype, 'subarray', 'method'],
  [TypedArrayPrototype, 'slice', 'method'],
  [TypedArrayPrototype, 'length', 'getter'],
  [TypedArrayPrototype, 'byteLength', 'getter'],
  [TypedArrayPrototype, 'byteOffset', 'getter'],
  [TypedArrayPrototype, 'buffer', 'getter'],
  [TypedArrayPrototype, Symbol.toStringTag, 'getter'],
  [Uint8Array.prototype, 'constructor', 'getter'],
  [ArrayBuffer, 'isView', 'method'],
  [Number, 'isInteger', 'method'],
  [Object, 'is', 'method'],
  [WebAssembly.Memory.prototype, 'buffer', 'getter', 'Uint8Array', 'fresh'],
  [DataView.prototype, 'byteLength', 'getter', 'DataView'],
  [DataView.prototype, 'byteOffset', 'getter', 'DataView'],
  [DataView.prototype, 'buffer', 'getter', 'DataView'],
  [ArrayBuffer.prototype, 'byteLength', 'getter', 'ArrayBuffer'],
  [globalThis, 'Uint8Array', 'method'],
  [Function.prototype, 'call', 'method'],
  [Function.prototype, 'apply', 'method'],
  [String.prototype, 'slice', 'method'],
  [JSON, 'stringify', 'method'],
  [Error, 'prepareStackTrace', 'method'],
  [Error.prototype, 'stack', 'getter'],
];
const PATCH_NAMES = new Map([[TypedArrayPrototype, '%TypedArray%.prototype'],
  [Uint8Array.prototype, 'Uint8Array.prototype'], [WebAssembly.Memory.prototype, 'WebAssembly.Memory.prototype'],
  [DataView.prototype, 'DataView.prototype'], [ArrayBuffer.prototype, 'ArrayBuffer.prototype'],
  [ArrayBuffer, 'ArrayBuffer'], [Number, 'Number'], [Object, 'Object'], [globalThis, 'globalThis'],
  [Function.prototype, 'Function.prototype'], [String.prototype, 'String.prototype'], [JSON, 'JSON'],
  [Error, 'Error'], [Error.prototype, 'Error.prototype']]);
// The refused calls made under each patch too: their messages need
// slicing, quoting and separators.
const REFUSED_UNDER_PATCH = ["keystream(\"it's longer than the cut, by far\", 0, 0.5)",
  'keystream(2 ** 53, 0, 0.5)', 'keystreamInto(new Uint16Array(4), 0, 0.5)'];

const PATCHED = PATCHES.map(([object, key, kind, targetKind = 'Uint8Array', fresh]) => [
  `${PATCH_NAMES.get(object)}[${typeof key === 'symbol' ? key.toString() : `'${key}'`}] a lying ${kind}, ` +
    `on a ${targetKind}`,
  FILLED, 'fills it',
  ({ n, hook }) => {
    const plan = targetKind === 'ArrayBuffer' ? whole(shrinkable(n)) : framed(n, MAKERS[targetKind]);
    const lie = new ArrayBuffer(1);
    plan.patch = () => patch(object, key, kind === 'getter'
      ? { get() { hook(); return lie; } } : { value() { hook(); return false; }, writable: true });
    plan.fresh = fresh === 'fresh';
    return plan;
  },
]);

// Another realm's views and buffers, made by name.
const REALM_KINDS = ['Uint8Array', 'Int8Array', 'Uint8ClampedArray', 'DataView'];
const OTHER_REALM = [
  ...REALM_KINDS.map((kind) => [`another realm's ${kind}`, FILLED, 'fills it',
    ({ n, realm }) => {
      const buffer = sevens(new realm.ArrayBuffer(n + 16));
      return { target: new realm[kind](buffer, 8, n), stream: () => new Uint8Array(buffer, 8, n),
        untouched: () => [new Uint8Array(buffer, 0, 8), new Uint8Array(buffer, 8 + n, 8)] };
    }]),
  ["another realm's ArrayBuffer", FILLED, 'fills it',
    ({ n, realm }) => whole(sevens(new realm.ArrayBuffer(n)))],
  ["another realm's Uint16Array", refused('keystreamInto(new Uint16Array(4), 0, 0.5)'),
    'fills it: it takes a view of any kind', ({ n, realm }) => {
      const plan = whole(sevens(new realm.ArrayBuffer(n)));
      return { ...plan, target: new realm.Uint16Array(plan.victim) };
    }],
].map((row) => [...row, 'realm']);

// Buffers detached, shrunk or grown before the call.
function resized(n, from, to, make) {
  const buffer = sevens(new ArrayBuffer(from, { maxByteLength: 4 * n }));
  const target = make(buffer);
  buffer.resize(to);
  return { buffer, target };
}
const DETACHED_AND_RESIZED = [
  ['a detached ArrayBuffer', NOTHING, 'nothing written', ({ n, detach }) => {
    const buffer = new ArrayBuffer(n);
    detach(buffer);
    return { target: buffer };
  }],
  ['a Uint8Array of a detached buffer', NOTHING, 'nothing written', ({ n, detach }) => {
    const buffer = new ArrayBuffer(n);
    const target = new Uint8Array(buffer);
    detach(buffer);
    return { target };
  }],
  ['a DataView of a detached buffer', NOTHING,
    "the engine's own TypeError: Cannot perform get DataView.prototype.byteLength on a detached ArrayBuffer",
    ({ n, detach }) => {
      const buffer = new ArrayBuffer(n);
      const target = new DataView(buffer);
      detach(buffer);
      return { target };
    }],
  ...[
    ['a resizable ArrayBuffer shrunk to the stream\'s length', FILLED, 'fills its length now',
      (n) => [3 * n, n, (b) => b, 0, n]],
    ['a resizable ArrayBuffer grown to the stream\'s length', FILLED, 'fills its length now',
      (n) => [8, n, (b) => b, 0, n]],
    ['a length-tracking Uint8Array, its buffer shrunk, still in bounds', FILLED, 'fills its length now',
      (n) => [3 * n, 8 + n, (b) => new Uint8Array(b, 8), 8, n]],
    ['a length-tracking Uint8Array, its buffer shrunk below its offset', NOTHING, 'nothing written',
      (n) => [3 * n, 4, (b) => new Uint8Array(b, 8), 0, 0]],
    ['a fixed-length Uint8Array, its buffer shrunk to its end', FILLED, 'fills it',
      (n) => [3 * n, 8 + n, (b) => new Uint8Array(b, 8, n), 8, n]],
    ['a fixed-length Uint8Array, its buffer shrunk a byte short of its end', NOTHING, 'nothing written',
      (n) => [3 * n, 8 + n - 1, (b) => new Uint8Array(b, 8, n), 0, 0]],
    ['a length-tracking DataView, its buffer shrunk, still in bounds', FILLED, 'fills its length now',
      (n) => [3 * n, 8 + n, (b) => new DataView(b, 8), 8, n]],
    ['a length-tracking DataView, its buffer shrunk below its offset', NOTHING,
      "the engine's own TypeError: Cannot perform get DataView.prototype.byteLength on a detached ArrayBuffer",
      (n) => [3 * n, 4, (b) => new DataView(b, 8), 0, 0]],
    ['a fixed-length DataView, its buffer shrunk a byte short of its end', NOTHING,
      "the engine's own TypeError: Cannot perform get DataView.prototype.byteLength on a detached ArrayBuffer",
      (n) => [3 * n, 8 + n - 1, (b) => new DataView(b, 8, n), 0, 0]],
  ].map(([what, verdict, node, shape]) => [what, verdict, node, ({ n }) => {
    const [from, to, make, at, length] = shape(n);
    const { buffer, target } = resized(n, from, to, make);
    return {
      target,
      stream: () => (length ? new Uint8Array(buffer, at, length) : undefined),
      untouched: () => [new Uint8Array(buffer, 0, at), new Uint8Array(buffer, at + length)],
    };
  }, 'resize']),
  ['a growable SharedArrayBuffer grown after its length-tracking Uint8Array was made', FILLED,
    'fills its length now', ({ n }) => {
      const buffer = new SharedArrayBuffer(8, { maxByteLength: 2 * n });
      const target = new Uint8Array(buffer);
      buffer.grow(n);
      return { ...whole(buffer), target };
    }, 'growShared'],
];

// Stack-trace formatters and limits a caller sets, as source-map and
// error-reporting libraries do: a refused call runs no formatter, throws
// the package's error, and gives it a stack as Node's errors have one
// (stack expects: written, its first line String(error) where the engine
// writes one, and none of the package's frames where the engine's
// captureStackTrace leaves them out; 'first line': that line alone,
// which every engine has as a stack; any: no stack needed). Last in the
// table: JavaScriptCore takes no stack again in a realm whose
// stackTraceLimit was deleted.
const REFUSED_CALL = "keystream('4', 0, 0.5)";
const formatting = (make) => ({ count, hook }) => ({
  call: (moire) => moire.keystream('4', 0, 0.5),
  stack: 'written',
  patch: () => assigned(Error, 'prepareStackTrace', make(count, hook)),
});
const FORMATTERS = [
  ['returns a text', (count) => () => { count(); return 'formatted by the caller'; }],
  ['throws', (count) => () => { count(); throw new Error('thrown by the caller\'s formatter'); }],
  ['calls the package', (count, hook) => () => { hook(); return 'formatted by the caller'; }],
];
const limited = (stack, patch) => ({ count }) => ({
  call: (moire) => moire.keystream('4', 0, 0.5), stack, patch: () => patch(count),
});
const STACKS = [
  ...FORMATTERS.flatMap(([does, make]) => [
    [`Error.prepareStackTrace set after the package loaded, a formatter that ${does}`,
      refused(REFUSED_CALL), 'refused, the formatter run only when the stack is read', formatting(make)],
    [`Error.prepareStackTrace set before the package loaded, a formatter that ${does}`,
      refused(REFUSED_CALL), 'refused, the formatter run only when the stack is read',
      (context) => ({ ...formatting(make)(context), fresh: 'under the patch' })],
  ]),
  ['Error.stackTraceLimit 0', refused(REFUSED_CALL), 'refused; a stack of its first line alone',
    limited('first line', () => assigned(Error, 'stackTraceLimit', 0))],
  ['Error.stackTraceLimit not a number', refused(REFUSED_CALL), 'refused, with no stack',
    limited('any', () => assigned(Error, 'stackTraceLimit', 'ten'))],
  ['Error.stackTraceLimit a getter', refused(REFUSED_CALL),
    'refused, with no stack, the getter not called (Buffer.alloc calls it twice)',
    limited('any', (count) => patch(Error, 'stackTraceLimit', { get() { count(); return 10; } }))],
  ['Error.stackTraceLimit deleted', refused(REFUSED_CALL),
    'refused, with no stack (Buffer.alloc\'s is its first line alone, and defines the limit again)',
    limited('first line', () => patch(Error, 'stackTraceLimit', undefined))],
];

// The first result: how the engine writes stacks (engineStacks).
const ENGINE_ROW = 'the engine';

export const ROWS = [...LOOKALIKES, ...PATCHED, ...OTHER_REALM, ...DETACHED_AND_RESIZED, ...STACKS];

// --- Running a row --------------------------------------------------------

const allSevens = (bytes) => bytes.every((b) => b === SEVEN);
const sameBits = (a, b) => Object.is(a, b) || (Number.isNaN(a) && Number.isNaN(b));

// What came of a call, in the table's words.
function verdictOf(outcome, plan, v, tolerance, traps) {
  let stream;
  let untouched;
  try {
    stream = plan.stream?.();
    untouched = (plan.untouched?.() ?? []).every(allSevens);
  } catch {
    return 'the buffer was out of reach after the call';
  }
  const kept = untouched && (!stream || allSevens(stream));
  let words;
  if (outcome.threw) {
    const { error } = outcome;
    if (error?.code) words = `refused: ${error.constructor?.name} [${error.code}]: ${error.message}`;
    else words = error instanceof TypeError ? ENGINE_ERROR : `threw ${String(error)}`;
    if (!kept) words += ', and bytes were written';
  } else {
    const result = outcome.value;
    if (stream && streamField(stream) === v.stream && untouched &&
        Math.abs(result - fromBits(v.resultBits)) <= tolerance) words = FILLED;
    else if (kept && sameBits(result, v.angle)) words = NOTHING;
    else words = `returned ${result}, the bytes ${stream ? streamField(stream) : 'none'}${untouched ? '' : ', and bytes outside changed'}`;
  }
  return traps.length ? `${words}; its traps: ${traps.join(', ')}` : words;
}

// The words of what call, a call as messages.mjs writes it, throws.
function errorWords(moire, call) {
  try {
    new Function('keystream', 'keystreamInto', call)(moire.keystream, moire.keystreamInto);
    return 'no error';
  } catch (error) {
    return `refused: ${error.constructor?.name} [${error.code}]: ${error.message}`;
  }
}

// Whether plain calls give the committed vectors' bytes.
function plainCallsRight(moire, vectors, tolerance) {
  return vectors.every((v) => {
    const { bytes, result } = moire.keystream(v.length, v.phaseWord, v.angle);
    const into = new Uint8Array(v.length);
    const last = moire.keystreamInto(into, v.phaseWord, v.angle);
    const want = fromBits(v.resultBits);
    return streamField(bytes) === v.stream && streamField(into) === v.stream &&
      Math.abs(result - want) <= tolerance && Math.abs(last - want) <= tolerance;
  });
}

const TRAPS = ['get', 'set', 'has', 'getPrototypeOf', 'setPrototypeOf', 'getOwnPropertyDescriptor',
  'defineProperty', 'deleteProperty', 'ownKeys', 'isExtensible', 'preventExtensions'];

// Another realm's global, by the engine's own means where env gives none:
// an iframe's in a page, a vm context's where node:vm is (Node, Deno,
// Bun); else null.
async function engineRealm() {
  if (globalThis.document?.body) {
    const frame = document.createElement('iframe');
    document.body.append(frame);
    return frame.contentWindow;
  }
  try {
    const { runInNewContext } = await import('node:vm');
    return runInNewContext('globalThis');
  } catch {
    return null;
  }
}

// How the engine writes a stack: whether its first line is String(error)
// (V8's and Bun's), whether Error.captureStackTrace leaves out the frames
// of what the function it is given called (JavaScriptCore's keeps them),
// and, where the first line is written, whether it takes no frame at a
// limit of 0 (Bun's takes some, as when it is given the function that
// calls it). That last is not asked of WebKit, whose captureStackTrace,
// given a function once at a limit of 0, can take no frames for it again.
function engineStacks() {
  function entered() { return leftOut(); }
  function leftOut() {
    const error = new TypeError('probe');
    Error.captureStackTrace?.(error, entered);
    return String(error.stack);
  }
  function direct() {
    const error = new TypeError('probe');
    Error.captureStackTrace?.(error, direct);
    return String(error.stack);
  }
  const firstLine = String(new TypeError('probe').stack).split('\n')[0] === 'TypeError: probe';
  const leavesOut = typeof Error.captureStackTrace === 'function' && !entered().includes('leftOut');
  let noFrameAtZero = false;
  if (firstLine) {
    const limit = Error.stackTraceLimit;
    Error.stackTraceLimit = 0;
    noFrameAtZero = entered() === 'TypeError: probe' && direct() === 'TypeError: probe';
    Error.stackTraceLimit = limit;
  }
  return { firstLine, leavesOut, noFrameAtZero };
}

// What a refused call's error has as its stack, read once the row's patch
// is undone; packageFile names the entry's file, which no frame may show.
function stackOf(error, packageFile) {
  const { stack } = error;
  if (typeof stack !== 'string') return { stack: 'none' };
  const lines = stack.split('\n');
  return {
    string: String(error), first: lines[0], alone: stack === String(error),
    packageFrames: packageFile ? lines.filter((line) => line.includes(packageFile)).length : 0,
  };
}

// options.entry is the URL the package was imported from: a fresh
// instance is imported from it with a query, where env gives no fresh.
export async function run(moire, env, options = {}) {
  const vectors = [env.vectors.short, env.vectors.long].map((v) => ({
    ...v, phaseWord: Number(v.phaseWord), angle: fromBits(v.angleBits),
  }));
  const { tolerance } = env;
  const { entry } = options;
  let instances = 0;
  const fresh = env.fresh ?? (entry && (() => import(`${entry}?instance=${++instances}`)));
  const packageFile = entry && new URL(entry).pathname.split('/').pop();
  const realm = env.otherRealm ? env.otherRealm() : await engineRealm();
  const detach = env.detach ?? ((buffer) => structuredClone(buffer, { transfer: [buffer] }));
  const can = { realm: realm !== null, resize: canResize, growShared: canGrowShared };
  const results = [{ row: ENGINE_ROW, ...engineStacks() }];
  for (const [what, , , plan, needs] of ROWS) {
    if (needs && !can[needs]) {
      results.push({ row: what, skipped: `the engine has no ${needs}` });
      continue;
    }
    for (const v of vectors) {
      let hooks = 0;
      const traps = [];
      let context;
      const count = () => { hooks += 1; };
      // Called by no call of the package's: it would shrink or detach the
      // buffer and call the package again.
      const hook = () => {
        count();
        try { context.victim?.resize?.(0); } catch { /* not resizable */ }
        try { if (context.victim) detach(context.victim); } catch { /* gone already */ }
        try { moire.keystream(4, 1, 0.5); moire.keystreamInto(context.target, 1, 0.5); } catch { /* */ }
      };
      const logged = (target) => new Proxy(target, Object.fromEntries(TRAPS.map((trap) => [trap,
        (...args) => {
          traps.push(`${trap} ${typeof args[1] === 'symbol' ? args[1].toString() : args[1] ?? ''}`.trim());
          return Reflect[trap](...args);
        }])));
      context = plan({ n: v.length, v, hook, count, logged, realm, detach });
      // The module's memory is viewed at the first call that generates; a
      // formatter set before the package loads is there when it loads.
      const loadsUnderPatch = context.fresh === 'under the patch' && fresh;
      let restore = loadsUnderPatch ? context.patch() : null;
      const used = context.fresh && fresh ? await fresh() : moire;
      const call = context.call ?? ((m) => m.keystreamInto(context.target, v.phaseWord, v.angle));
      if (context.patch && !loadsUnderPatch) restore = context.patch();
      let outcome;
      let underPatch;
      let settingsKept;
      try {
        const settings = settingsOf();
        try {
          outcome = { threw: false, value: call(used) };
        } catch (error) {
          outcome = { threw: true, error };
        }
        settingsKept = sameSettings(settings, settingsOf());
        if (restore) underPatch = REFUSED_UNDER_PATCH.map((c) => errorWords(used, c));
      } finally {
        if (restore) restore();
      }
      results.push({
        row: what, length: v.length, verdict: verdictOf(outcome, context, v, tolerance, traps),
        hooks, traps, underPatch, settingsKept, after: plainCallsRight(used, vectors, tolerance),
        stack: outcome.error?.code ? { wanted: context.stack ?? 'written', ...stackOf(outcome.error, packageFile) }
          : undefined,
      });
    }
  }
  return results;
}

// Error's stack settings, which a call may change only while it runs: the
// caller finds them as it left them.
const STACK_SETTINGS = ['stackTraceLimit', 'prepareStackTrace'];
const FIELDS = ['value', 'get', 'set', 'writable', 'enumerable', 'configurable'];
// Taken now: rows patch Object.is.
const { getOwnPropertyDescriptor: descriptorOf } = Reflect;
const { is: sameValue } = Object;
const settingsOf = () => STACK_SETTINGS.map((key) => descriptorOf(Error, key));
const sameSettings = (before, after) => before.every((was, i) => (was === undefined
  ? after[i] === undefined
  : after[i] !== undefined && FIELDS.every((field) => sameValue(was[field], after[i][field]))));

// What is wrong with a refused call's stack, given what the row wants and
// how the engine writes stacks; undefined when nothing is.
function stackFaultOf(stack, engine) {
  if (stack.wanted === 'any') return undefined;
  if (stack.stack === 'none') return 'its error has no stack';
  if (engine.firstLine && stack.first !== stack.string) return `its stack begins ${stack.first}`;
  if (stack.wanted === 'first line' && engine.noFrameAtZero && !stack.alone) {
    return 'its stack has frames';
  }
  if (engine.leavesOut && stack.packageFrames > 0) {
    return `its stack shows ${stack.packageFrames} of the package's frames`;
  }
  return undefined;
}

// What differs from the table, a line for each; none when all agree.
// Rows skipped for want of what the engine lacks are not failures.
export function check(results) {
  const failures = [];
  const underPatch = REFUSED_UNDER_PATCH.map(refused).join('\n');
  const engine = results.find((r) => r.row === ENGINE_ROW) ?? {};
  for (const [what, verdict] of ROWS) {
    const got = results.filter((r) => r.row === what);
    if (got.length === 0) failures.push(`${what}: no result`);
    for (const r of got) {
      if (r.skipped) continue;
      const row = `${what} (${r.length} bytes)`;
      if (r.verdict !== verdict) failures.push(`${row}: ${r.verdict}; not ${verdict}`);
      if (r.hooks !== 0) failures.push(`${row}: ${r.hooks} hooks called`);
      if (!r.after) failures.push(`${row}: a plain call afterwards gave other bytes`);
      if (!r.settingsKept) {
        failures.push(`${row}: Error.stackTraceLimit or Error.prepareStackTrace left changed`);
      }
      if (r.underPatch && r.underPatch.join('\n') !== underPatch) {
        failures.push(`${row}: under the patch, ${r.underPatch.join('; ')}`);
      }
      const stackFault = r.stack && stackFaultOf(r.stack, engine);
      if (stackFault) failures.push(`${row}: ${stackFault}`);
    }
  }
  return failures;
}
