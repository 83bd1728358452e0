// SPDX-License-Identifier: MIT
// The package's functions over the WebAssembly module, shared by every
// entry: the build places this text, as it stands, inside moire.mjs,
// moire.cjs, init.mjs and init.cjs, between each entry's own first and last
// lines (js/assemble.mjs).
//
// A call cannot be broken by what its caller passes or has patched, as
// Node's own functions cannot:
//   - a target's kind, buffer, offset and length are read from the
//     engine's internal slots, through getters taken from the intrinsic
//     prototypes when the package loads, never from the target's own
//     properties or methods, nor from instanceof; so typed arrays, DataViews
//     and buffers of another realm (an iframe, a vm context) are accepted,
//     and a Proxy or a lookalike is not;
//   - bytes are copied with the intrinsic %TypedArray%.prototype.set and
//     views made by the intrinsic Uint8Array, also taken at load;
//   - so from the first argument read to the last byte copied, no code of
//     the caller's runs (a call cannot re-enter another), and no view of
//     the module's memory reaches the caller.
// Only an error message looks at a refused value's constructor, as Node's
// do, and by then nothing has been generated; a refused call runs no stack
// formatter of the caller's either (writeStack).
//
// The module writes into a fixed stretch of its own memory: a stream
// longer than PIECE bytes is generated PIECE bytes at a time, so the
// module's memory stays small whatever the length.

/* exported bindModule, compileError, whyNotCompiled -- what the entries' bodies take from
   this text besides what it uses itself */

const uncurryThis = Function.prototype.bind.bind(Function.prototype.call);
const {
  apply, defineProperty, deleteProperty, getOwnPropertyDescriptor, getPrototypeOf,
} = Reflect;

// The descriptor of key on object or on the nearest of its prototypes
// that has the key: a subclass's prototype (a test environment's URL, say)
// has none of its own.
function inherited(object, key) {
  for (let at = object; at !== null && at !== undefined; at = getPrototypeOf(at)) {
    const property = getOwnPropertyDescriptor(at, key);
    if (property !== undefined) return property;
  }
  return undefined;
}
// That getter, uncurried; undefined where there is none.
function getterOf(object, key) {
  const get = inherited(object, key)?.get;
  return get && uncurryThis(get);
}

const ByteArray = Uint8Array;
const TypedArrayPrototype = Reflect.getPrototypeOf(Uint8Array.prototype);
const { isView } = ArrayBuffer;
const typedArrayKind = getterOf(TypedArrayPrototype, Symbol.toStringTag);
const typedArrayBuffer = getterOf(TypedArrayPrototype, 'buffer');
const typedArrayByteOffset = getterOf(TypedArrayPrototype, 'byteOffset');
const typedArrayByteLength = getterOf(TypedArrayPrototype, 'byteLength');
const typedArraySet = uncurryThis(TypedArrayPrototype.set);
const dataViewBuffer = getterOf(DataView.prototype, 'buffer');
const dataViewByteOffset = getterOf(DataView.prototype, 'byteOffset');
const dataViewByteLength = getterOf(DataView.prototype, 'byteLength');
const arrayBufferByteLength = getterOf(ArrayBuffer.prototype, 'byteLength');
const sharedArrayBufferByteLength = typeof SharedArrayBuffer === 'function'
  ? getterOf(SharedArrayBuffer.prototype, 'byteLength') : undefined;
// An engine may have no WebAssembly at all (Safari's Lockdown Mode): the
// package still loads, and its calls say so.
const Wasm = typeof WebAssembly === 'object' && WebAssembly !== null ? WebAssembly : undefined;
const memoryBuffer = getterOf(Wasm?.Memory.prototype, 'buffer');
const { Instance: WasmInstance, Module: WasmModule } = Wasm ?? {};
const { isInteger } = Number;
const { min } = Math;
const { is: sameValue } = Object;
const theGlobal = globalThis;
const { keys: keysOf, getOwnPropertySymbols: symbolsOf } = Object;
const isEnumerable = uncurryThis(Object.prototype.propertyIsEnumerable);
const ErrorType = Error;
const RangeErrorType = RangeError;
const TypeErrorType = TypeError;
const toText = String;
const { stringify } = JSON;
const slice = uncurryThis(String.prototype.slice);
const includes = uncurryThis(String.prototype.includes);

const MAX_LENGTH = 2 ** 31 - 1;
const MAX_PHASE_WORD = 2 ** 32 - 1;
// Bytes generated per call into the module: a multiple of 64, the period
// of the generator's tables, which is where a piece may start. Short, so
// that a first long stream leaves the engine's baseline code soon: V8 runs
// a function's optimised code from the function's next call on, the next
// piece. Small enough to fit in the memory the module starts with.
const PIECE = 1 << 15;
// Below this many bytes a loop copies faster than making a view to copy
// from, which costs about as much as 100 bytes.
const SHORT = 128;

// --- Errors, as Node's own functions give them ---------------------------

// An error of class Type (named name) with Node's code: String(error)
// and, where the engine writes one, the stack's first line read
// "TypeError [ERR_INVALID_ARG_TYPE]: ...", while its name stays
// "TypeError". Its stack starts at the frame that called caller, the
// entry's function, as a Node error's starts at its caller's: none of the
// package's frames show. options is the Error constructor's (a cause).
function nodeError(Type, name, code, message, caller, options) {
  const error = new Type(message, options);
  // The name the stack's first line takes, gone before anyone sees the error.
  defineProperty(error, 'name', { value: `${name} [${code}]`, configurable: true });
  captureStack(error, caller);
  writeStack(error);
  deleteProperty(error, 'name');
  defineProperty(error, 'toString', {
    value() { return `${this.name} [${code}]: ${this.message}`; },
    writable: true, configurable: true,
  });
  defineProperty(error, 'code', { value: code, writable: true, configurable: true, enumerable: true });
  return error;
}

// Error.captureStackTrace, which V8, SpiderMonkey and JavaScriptCore have
// (JavaScriptCore's keeps the frames above the function it is given).
const { captureStackTrace } = ErrorType;

// Takes error's stack anew from the frame that called caller. The engine
// reads Error.stackTraceLimit by its descriptor, never through a getter,
// and so does this: a number is the caller's limit; with none at all the
// engine would take no stack, where Node's own errors keep their first
// line, so the limit is 0 while the stack is taken; anything else (not a
// number, a getter) gives no stack, as it does to Node's errors.
function captureStack(error, caller) {
  if (typeof captureStackTrace !== 'function') return;
  // Stryker disable next-line ConditionalExpression: with no caller, only which of the package's own frames show changes
  if (caller === undefined) return;
  const noLimit = getOwnPropertyDescriptor(ErrorType, 'stackTraceLimit') === undefined &&
    defineProperty(ErrorType, 'stackTraceLimit', { value: 0, configurable: true });
  apply(captureStackTrace, ErrorType, [error, caller]);
  if (noLimit) deleteProperty(ErrorType, 'stackTraceLimit');
}

// V8 (and Bun) writes a stack when it is first read, through the
// Error.prepareStackTrace it then finds, Node's own or a caller's, if any.
// It is read now, with that property made undefined, so that no code of
// the caller's runs and the first line is Node's form; then the property
// is put back as it was. Both by the property's descriptor alone, never by
// a getter or a setter, on the package's own Error, which Node finds as
// the global Error. Where that cannot be done (the global Error replaced,
// the property fixed in place), the stack is left for the engine to write
// when it is read, as the caller's formatter then writes it.
function writeStack(error) {
  const global = getOwnPropertyDescriptor(theGlobal, 'Error');
  if (global === undefined || global.value !== ErrorType) return;
  // Only the value changes; a property made here goes again after.
  const formatter = getOwnPropertyDescriptor(ErrorType, 'prepareStackTrace');
  // Node has a formatter of its own; the first form is for engines without (the browsers').
  // Stryker disable next-line ConditionalExpression,EqualityOperator,ObjectLiteral,BooleanLiteral: Node's is there
  const none = formatter === undefined ? { value: undefined, configurable: true } : { value: undefined };
  if (!defineProperty(ErrorType, 'prepareStackTrace', none)) return;
  try {
    const stack = getOwnPropertyDescriptor(error, 'stack');
    // Node 20's stack is a value, written as its descriptor is read; Node 22 on have the getter
    // Stryker disable next-line ConditionalExpression,LogicalOperator,EqualityOperator: no getter in Node 20
    // Stryker disable next-line ArrayDeclaration,CallExpression: no getter in Node 20
    if (stack !== undefined && stack.get !== undefined) apply(stack.get, error, []);
  } catch {
    // the engine's own formatting failed (no room on the stack): the
    // error is thrown as it is
  } finally {
    // Stryker disable next-line ConditionalExpression,StringLiteral,CallExpression: Node's formatter is there
    if (formatter === undefined) deleteProperty(ErrorType, 'prepareStackTrace');
    else defineProperty(ErrorType, 'prepareStackTrace', formatter);
  }
}

// 2147483648 as 2_147_483_648, as Node shows integers past 2^32.
function withSeparators(text) {
  let grouped = '';
  let i = text.length;
  const start = text[0] === '-' ? 1 : 0;
  for (; i >= start + 4; i -= 3) grouped = `_${slice(text, i - 3, i)}${grouped}`;
  return `${slice(text, 0, i)}${grouped}`;
}

// How Node's messages show a value they refuse.
function shown(value) {
  if (value === null || value === undefined) return `${value}`;
  switch (typeof value) {
    case 'bigint': return `type bigint (${value}n)`;
    case 'number': return `type number (${sameValue(value, -0) ? '-0' : value})`;
    case 'boolean': return `type boolean (${value})`;
    case 'symbol': return `type symbol (${toText(value)})`;
    case 'function': return `function ${value.name}`;
    case 'string': {
      const text = value.length > 28 ? `${slice(value, 0, 25)}...` : value;
      return includes(text, "'") ? `type string (${stringify(text)})` : `type string ('${text}')`;
    }
    default: {
      // The constructor is the caller's to make: any value, with any name,
      // behind getters; each is read once, as Node reads them.
      const name = value.constructor?.name;
      if (typeof name === 'string' && name !== '') return `an instance of ${name}`;
      return unnamed(value);
    }
  }
}

// An object without a constructor's name, as Node's inspect shows one at
// depth -1: braces when it has no keys of its own, else only its kind.
function unnamed(value) {
  let keyed = keysOf(value).length > 0;
  const symbols = symbolsOf(value);
  // Stryker disable next-line EqualityOperator: <= asks for a key undefined, never an enumerable symbol
  for (let i = 0; i < symbols.length && !keyed; ++i) keyed = isEnumerable(value, symbols[i]);
  if (getPrototypeOf(value) === null) {
    return keyed ? '[Object: null prototype]' : '[Object: null prototype] {}';
  }
  return keyed ? '[Object]' : '{}';
}

function typeError(name, expected, value, caller) {
  return nodeError(TypeErrorType, 'TypeError', 'ERR_INVALID_ARG_TYPE',
    `The "${name}" argument must be ${expected}. Received ${shown(value)}`, caller);
}

function rangeError(name, rule, value, caller) {
  const received = isInteger(value) && (value > 2 ** 32 || value < -(2 ** 32))
    ? withSeparators(`${value}`) : `${value}`;
  return nodeError(RangeErrorType, 'RangeError', 'ERR_OUT_OF_RANGE',
    `The value of "${name}" is out of range. It must be ${rule}. Received ${received}`, caller);
}

// An integer number in 0..top (-0 is 0); caller is the entry's function
// called, where a refusal's stack starts.
function checkInteger(name, value, top, caller) {
  if (typeof value !== 'number') throw typeError(name, 'of type number', value, caller);
  if (!isInteger(value)) throw rangeError(name, 'an integer', value, caller);
  if (value < 0 || value > top) throw rangeError(name, `>= 0 && <= ${top}`, value, caller);
}

function checkPhaseAndAngle(phaseWord, angle, caller) {
  checkInteger('phaseWord', phaseWord, MAX_PHASE_WORD, caller);
  if (typeof angle !== 'number') throw typeError('angle', 'of type number', angle, caller);
}

// --- What keystreamInto writes -------------------------------------------

const TARGET_KINDS = 'an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ' +
  'ArrayBuffer, or SharedArrayBuffer';

// The byte length of a buffer of either kind, or -1 for anything else.
function bufferLength(value) {
  try {
    return arrayBufferByteLength(value);
  } catch {
    // not an ArrayBuffer: a SharedArrayBuffer, or no buffer at all
  }
  try {
    // Stryker disable next-line ConditionalExpression: with no getter the call throws, so -1 all the same
    if (sharedArrayBufferByteLength) return sharedArrayBufferByteLength(value);
  } catch {
    // no buffer at all
  }
  return -1;
}

// A view of length bytes of buffer from offset; none for no bytes, since a
// detached buffer cannot be viewed at all.
function view(buffer, offset, length) {
  return length === 0 ? new ByteArray(0) : new ByteArray(buffer, offset, length);
}

// The bytes target covers, as a Uint8Array, or undefined when
// target is none of the kinds it may be: Uint8Array, Int8Array,
// Uint8ClampedArray, DataView, ArrayBuffer or SharedArrayBuffer, and with
// anyView every other typed array too. A view whose buffer was detached,
// or shrunk under it, covers no bytes.
function bytesOf(target, anyView = false) {
  if (isView(target)) {
    const kind = typedArrayKind(target);
    // A Uint8Array is written as it is: it is a real one, whose elements
    // are set without consulting any property.
    if (kind === 'Uint8Array') return target;
    if (kind === 'Int8Array' || kind === 'Uint8ClampedArray' ||
        (anyView && kind !== undefined)) {
      return view(typedArrayBuffer(target), typedArrayByteOffset(target),
        typedArrayByteLength(target));
    }
    if (kind !== undefined) return undefined;
    // A DataView, whose getters throw once its bytes are out of reach
    // (detached, or shrunk under it). Node's crypto.randomFillSync lets
    // that engine error through, with no code; such a view covers no
    // bytes here, as a typed array's does there.
    let length;
    try {
      length = dataViewByteLength(target);
    } catch {
      return new ByteArray(0);
    }
    return view(dataViewBuffer(target), dataViewByteOffset(target), length);
  }
  const length = bufferLength(target);
  return length < 0 ? undefined : view(target, 0, length);
}

// --- Compiling the module ------------------------------------------------

// The smallest module: its header alone.
const EMPTY_MODULE = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00];

// Whether the engine makes WebAssembly instances here at all: under a
// Content-Security-Policy without 'wasm-unsafe-eval', Chromium and Firefox
// compile no module, and WebKit compiles one but instantiates none.
function instantiates() {
  // Stryker disable BlockStatement,BooleanLiteral: only a page whose policy refuses WebAssembly fails here
  try {
    new WasmInstance(new WasmModule(new ByteArray(EMPTY_MODULE)), {});
  } catch {
    return false;
  }
  // Stryker restore BlockStatement,BooleanLiteral
  return true;
}

// Stryker disable StringLiteral: only the browsers' pages under such a policy show it
const REFUSED_BY_POLICY = 'the engine runs no WebAssembly here: ' +
  "a Content-Security-Policy must allow 'wasm-unsafe-eval' in script-src";
// Stryker restore StringLiteral

// Why the engine did not compile a module, in the words of the package's
// message: bytes, where they are at hand, are the module's.
function whyNotCompiled(bytes) {
  if (WasmModule === undefined) return 'this engine has no WebAssembly';
  if (bytes !== undefined) {
    for (let i = 0; i < 4; ++i) {
      if (bytes[i] !== EMPTY_MODULE[i]) return 'it is not a WebAssembly module';
    }
  }
  // Stryker disable next-line ConditionalExpression: only a page whose policy refuses WebAssembly
  if (!instantiates()) return REFUSED_BY_POLICY;
  return 'it is not a WebAssembly module this engine compiles';
}

// The error for a module that what names (a URL, the bytes) which the
// engine did not compile, for reason; cause is the engine's error, where
// the engine has WebAssembly.
function compileError(what, reason, cause, caller) {
  return nodeError(ErrorType, 'Error', 'ERR_MOIRE_COMPILE',
    `moire: cannot compile ${what}: ${reason}`, caller, Wasm === undefined ? undefined : { cause });
}

// --- The functions over one instance of the module -----------------------

// The functions over module. entry names the functions the entry exports
// in their place, where they are not these (moire/init's), which the
// stacks of refused calls start above. Where the engine makes no instance
// at all (WebKit under a policy without 'wasm-unsafe-eval'), the engine's
// error is thrown as it is, for the caller to say why.
function bindModule(module, entry = undefined) {
  const notMoire = (options) => nodeError(TypeErrorType, 'TypeError', 'ERR_INVALID_ARG_VALUE',
    'moire: the WebAssembly module is not moire.wasm', undefined, options);
  let exports;
  try {
    exports = new WasmInstance(module, {}).exports;
  } catch (cause) {
    // Stryker disable next-line ConditionalExpression: only WebKit under a policy refusing WebAssembly
    if (!instantiates()) throw cause;
    throw notMoire({ cause }); // it imports what moire.wasm does not
  }
  const {
    memory, _initialize: initialize, moire_keystream_c: generateEmpty,
    moire_keystream_range: generate, moire_buffer: buffer,
  } = exports;
  if (typeof generate !== 'function' || typeof generateEmpty !== 'function' ||
      typeof buffer !== 'function' || typeof initialize !== 'function') {
    throw notMoire();
  }
  // Stryker disable next-line CallExpression: the module's constructors are empty (WASI asks for the call)
  initialize();

  // Where the module writes a piece, and a view of its memory, made anew
  // after the memory grew (which detaches the old buffer).
  let at = 0;
  let heap = new ByteArray(0);
  function prepare() {
    at ||= buffer(PIECE) >>> 0;
    if (at === 0) {
      throw nodeError(RangeErrorType, 'RangeError', 'ERR_OUT_OF_RANGE',
        `moire: the WebAssembly module's memory cannot grow by ${PIECE} bytes here`);
    }
    // Stryker disable next-line ConditionalExpression: a view made on every call is only slower
    if (typedArrayByteLength(heap) === 0) heap = new ByteArray(memoryBuffer(memory));
  }

  // Fills out (a real Uint8Array of n >= 1 bytes: made here, a view made
  // here of the target's bytes, or the target itself) with the stream of
  // length n, piece by piece; returns the last byte's value.
  function fill(out, n, phaseWord, angle) {
    prepare();
    let result = 0;
    for (let start = 0; start < n; start += PIECE) {
      const count = min(n - start, PIECE);
      result = generate(at, n, start, count, phaseWord, angle);
      // Stryker disable next-line ConditionalExpression,EqualityOperator: which copy runs sets only the speed
      if (count < SHORT) {
        // Stryker disable next-line EqualityOperator: <= writes past the view's end, which a typed array drops
        for (let i = 0; i < count; ++i) out[start + i] = heap[at + i];
      } else {
        typedArraySet(out, new ByteArray(typedArrayBuffer(heap), at, count), start);
      }
    }
    return result;
  }

  // A new stream of length bytes and the last byte's unreduced value
  // (angle itself when length is 0).
  function keystream(length, phaseWord, angle) {
    checkInteger('length', length, MAX_LENGTH, publicKeystream);
    checkPhaseAndAngle(phaseWord, angle, publicKeystream);
    const bytes = new ByteArray(length);
    if (length === 0) return { bytes, result: generateEmpty(0, 0, phaseWord, angle) };
    return { bytes, result: fill(bytes, length, phaseWord, angle) };
  }

  // Fills all of target, in place, and returns the last byte's unreduced
  // value (angle itself when target has no bytes).
  function keystreamInto(target, phaseWord, angle) {
    const bytes = bytesOf(target);
    if (bytes === undefined) throw typeError('target', TARGET_KINDS, target, publicKeystreamInto);
    checkPhaseAndAngle(phaseWord, angle, publicKeystreamInto);
    const n = typedArrayByteLength(bytes);
    // Stryker disable next-line EqualityOperator: only a 2^31 - 1 byte target, the longest-stream test's, tells
    if (n > MAX_LENGTH) {
      throw rangeError('target.byteLength', `<= ${MAX_LENGTH}`, n, publicKeystreamInto);
    }
    if (n === 0) return generateEmpty(0, 0, phaseWord, angle);
    return fill(bytes, n, phaseWord, angle);
  }

  const publicKeystream = entry?.keystream ?? keystream;
  const publicKeystreamInto = entry?.keystreamInto ?? keystreamInto;
  return { keystream, keystreamInto };
}
