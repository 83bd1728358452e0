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
// do, and by then nothing has been generated.
//
// The module writes into a fixed stretch of its own memory: a stream
// longer than PIECE bytes is generated PIECE bytes at a time, so the
// module's memory stays small whatever the length.

const uncurryThis = Function.prototype.bind.bind(Function.prototype.call);
const getterOf = (object, key) => uncurryThis(Reflect.getOwnPropertyDescriptor(object, key).get);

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
const memoryBuffer = getterOf(WebAssembly.Memory.prototype, 'buffer');
const { Instance: WasmInstance, Module: WasmModule } = WebAssembly;
const { isInteger } = Number;
const { is: sameValue } = Object;
const { apply, defineProperty, getOwnPropertyDescriptor, getPrototypeOf } = Reflect;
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
// and, in V8, the stack's first line read "TypeError [ERR_INVALID_ARG_TYPE]:
// ...", while its name stays "TypeError".
function nodeError(Type, name, code, message) {
  const error = new Type(message);
  defineProperty(error, 'name', { value: `${name} [${code}]`, writable: true, configurable: true });
  writeStack(error);
  delete error.name;
  defineProperty(error, 'toString', {
    value() { return `${this.name} [${code}]: ${this.message}`; },
    writable: true, configurable: true,
  });
  defineProperty(error, 'code', { value: code, writable: true, configurable: true, enumerable: true });
  return error;
}

// V8 writes the stack's first line when the stack is first read: read it
// now, through the error's own property (never a getter the caller put on
// Error.prototype). Not once the caller has replaced Error.prepareStackTrace
// (Node's own, or none, at load) or the global Error, whose
// prepareStackTrace Node looks up: the stack is then the caller's to write,
// when the caller reads it, as with Node's own errors.
function prepareStackTraceOf(constructor) {
  const property = getOwnPropertyDescriptor(constructor, 'prepareStackTrace');
  return property === undefined ? undefined : property.value ?? property.get;
}
const enginePrepareStackTrace = prepareStackTraceOf(ErrorType);

function writeStack(error) {
  const global = getOwnPropertyDescriptor(theGlobal, 'Error');
  if (global === undefined || global.value !== ErrorType ||
      prepareStackTraceOf(ErrorType) !== enginePrepareStackTrace) return;
  const stack = getOwnPropertyDescriptor(error, 'stack');
  if (stack !== undefined && stack.get !== undefined) apply(stack.get, error, []);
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
  for (let i = 0; i < symbols.length && !keyed; ++i) keyed = isEnumerable(value, symbols[i]);
  if (getPrototypeOf(value) === null) {
    return keyed ? '[Object: null prototype]' : '[Object: null prototype] {}';
  }
  return keyed ? '[Object]' : '{}';
}

function typeError(name, expected, value) {
  return nodeError(TypeErrorType, 'TypeError', 'ERR_INVALID_ARG_TYPE',
    `The "${name}" argument must be ${expected}. Received ${shown(value)}`);
}

function rangeError(name, rule, value) {
  const received = isInteger(value) && (value > 2 ** 32 || value < -(2 ** 32))
    ? withSeparators(`${value}`) : `${value}`;
  return nodeError(RangeErrorType, 'RangeError', 'ERR_OUT_OF_RANGE',
    `The value of "${name}" is out of range. It must be ${rule}. Received ${received}`);
}

// An integer number in 0..top (-0 is 0).
function checkInteger(name, value, top) {
  if (typeof value !== 'number') throw typeError(name, 'of type number', value);
  if (!isInteger(value)) throw rangeError(name, 'an integer', value);
  if (value < 0 || value > top) throw rangeError(name, `>= 0 && <= ${top}`, value);
}

function checkPhaseAndAngle(phaseWord, angle) {
  checkInteger('phaseWord', phaseWord, MAX_PHASE_WORD);
  if (typeof angle !== 'number') throw typeError('angle', 'of type number', angle);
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

// --- The functions over one instance of the module -----------------------

function bindModule(module) {
  const exports = new WasmInstance(module, {}).exports;
  const {
    memory, _initialize: initialize, moire_keystream_c: generateAll,
    moire_keystream_range: generate, moire_buffer: buffer,
  } = exports;
  if (typeof generate !== 'function' || typeof generateAll !== 'function' ||
      typeof buffer !== 'function' || typeof initialize !== 'function') {
    throw nodeError(TypeErrorType, 'TypeError', 'ERR_INVALID_ARG_VALUE',
      'moire: the WebAssembly module is not moire.wasm');
  }
  initialize();

  // Where the module writes a piece, and a view of its memory, made anew
  // after the memory grew (which detaches the old buffer).
  let at = 0;
  let heap = new ByteArray(0);
  function prepare() {
    if (at === 0) {
      at = buffer(PIECE) >>> 0;
      if (at === 0) {
        throw nodeError(RangeErrorType, 'RangeError', 'ERR_OUT_OF_RANGE',
          `moire: the WebAssembly module's memory cannot grow by ${PIECE} bytes here`);
      }
    }
    if (typedArrayByteLength(heap) === 0) heap = new ByteArray(memoryBuffer(memory));
  }

  // Fills out (a real Uint8Array of n >= 1 bytes: made here, a view made
  // here of the target's bytes, or the target itself) with the stream of
  // length n, piece by piece; returns the last byte's value.
  function fill(out, n, phaseWord, angle) {
    prepare();
    let result = 0;
    for (let start = 0; start < n; start += PIECE) {
      const count = n - start < PIECE ? n - start : PIECE;
      result = generate(at, n, start, count, phaseWord, angle);
      if (count < SHORT) {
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
    checkInteger('length', length, MAX_LENGTH);
    checkPhaseAndAngle(phaseWord, angle);
    const bytes = new ByteArray(length);
    if (length === 0) return { bytes, result: generateAll(0, 0, phaseWord, angle) };
    return { bytes, result: fill(bytes, length, phaseWord, angle) };
  }

  // Fills all of target, in place, and returns the last byte's unreduced
  // value (angle itself when target has no bytes).
  function keystreamInto(target, phaseWord, angle) {
    const bytes = bytesOf(target);
    if (bytes === undefined) throw typeError('target', TARGET_KINDS, target);
    checkPhaseAndAngle(phaseWord, angle);
    const n = typedArrayByteLength(bytes);
    if (n > MAX_LENGTH) throw rangeError('target.byteLength', `<= ${MAX_LENGTH}`, n);
    if (n === 0) return generateAll(0, 0, phaseWord, angle);
    return fill(bytes, n, phaseWord, angle);
  }

  return { keystream, keystreamInto };
}
