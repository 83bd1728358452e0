// SPDX-License-Identifier: MIT
// The package's functions over an instance of the module (moire.wasm),
// shared by the ES module entry (moire.mjs) and the CommonJS one
// (moire.cjs, which loads a copy of this file made by the build).
//
// A call has the module make room for its bytes in the module's memory,
// runs moire_keystream_c there and copies the bytes out: the generator can
// write nowhere else. Arguments are checked first, with the
// errors and codes Node's own functions give.

export const version = '1.0.0';

const MAX_LENGTH = 2 ** 31 - 1;
const MAX_PHASE_WORD = 2 ** 32 - 1;

// How Node's errors show the value they refuse.
function received(value) {
  if (value === null || value === undefined) return `Received ${value}`;
  if (typeof value === 'function') return `Received function ${value.name || '<anonymous>'}`;
  if (typeof value === 'object') {
    const name = Object.getPrototypeOf(value)?.constructor?.name;
    return name ? `Received an instance of ${name}` : 'Received an object with no prototype';
  }
  let shown = String(value);
  if (typeof value === 'string') shown = `'${value.length > 28 ? `${value.slice(0, 25)}...` : value}'`;
  if (typeof value === 'bigint') shown += 'n';
  return `Received type ${typeof value} (${shown})`;
}

function argumentError(Type, code, message) {
  const error = new Type(message);
  error.code = code;
  return error;
}

function typeError(name, expected, value) {
  return argumentError(TypeError, 'ERR_INVALID_ARG_TYPE',
    `The "${name}" argument must be ${expected}. ${received(value)}`);
}

function rangeError(name, rule, value) {
  return argumentError(RangeError, 'ERR_OUT_OF_RANGE',
    `The value of "${name}" is out of range. It must be ${rule}. Received ${String(value)}`);
}

// An integer number in 0..top (-0 is 0).
function checkInteger(name, value, top) {
  if (typeof value !== 'number') throw typeError(name, 'of type number', value);
  if (!Number.isInteger(value)) throw rangeError(name, 'an integer', value);
  if (value < 0 || value > top) throw rangeError(name, `>= 0 && <= ${top}`, value);
}

function checkPhaseAndAngle(phaseWord, angle) {
  checkInteger('phaseWord', phaseWord, MAX_PHASE_WORD);
  if (typeof angle !== 'number') throw typeError('angle', 'of type number', angle);
}

// What keystreamInto writes target through: the typed array itself, or
// a Uint8Array over a DataView's or an ArrayBuffer's bytes; undefined
// when target is not one the package writes into. Int8Array and
// Uint8ClampedArray store a byte's value as the same bits.
function byteArrayOf(target) {
  if (target instanceof Uint8Array || target instanceof Int8Array ||
      target instanceof Uint8ClampedArray) {
    return target;
  }
  if (target instanceof DataView) {
    return new Uint8Array(target.buffer, target.byteOffset, target.byteLength);
  }
  if (target instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer === 'function' && target instanceof SharedArrayBuffer)) {
    return new Uint8Array(target);
  }
  return undefined;
}

// Below this many bytes a loop copies faster than making a view to copy
// from, which costs about as much as 100 bytes.
const SHORT = 128;

export function bind(instance) {
  const {
    memory, _initialize: initialize, moire_keystream_c: generate, moire_buffer: buffer,
  } = instance.exports;
  initialize();

  // The module's memory as bytes. Growing the memory detaches its buffer,
  // and every view of it then has no bytes: a new view is made then.
  let heap = new Uint8Array(memory.buffer);
  function memoryBytes() {
    if (heap.byteLength === 0) heap = new Uint8Array(memory.buffer);
    return heap;
  }

  // Runs the generator on n >= 1 bytes of the module's memory; returns
  // where they are and the result.
  function run(n, phaseWord, angle, name) {
    const at = buffer(n) >>> 0;
    if (at === 0) {
      throw argumentError(RangeError, 'ERR_OUT_OF_RANGE',
        `The value of "${name}" is out of range. ${n} bytes are more than the ` +
        'WebAssembly module\'s memory can hold here (at most 4 GiB, as far as the engine ' +
        'lets it grow).');
    }
    return { at, result: generate(at, n, phaseWord, angle) };
  }

  // A new stream of length bytes and the last byte's unreduced value
  // (angle itself when length is 0).
  function keystream(length, phaseWord, angle) {
    checkInteger('length', length, MAX_LENGTH);
    checkPhaseAndAngle(phaseWord, angle);
    if (length === 0) return { bytes: new Uint8Array(0), result: generate(0, 0, phaseWord, angle) };
    const { at, result } = run(length, phaseWord, angle, 'length');
    return { bytes: memoryBytes().slice(at, at + length), result };
  }

  // Fills all of target, in place, and returns the last byte's unreduced
  // value.
  function keystreamInto(target, phaseWord, angle) {
    const bytes = byteArrayOf(target);
    if (bytes === undefined) {
      throw typeError('target', 'an instance of Uint8Array, Int8Array, Uint8ClampedArray, ' +
        'DataView or ArrayBuffer', target);
    }
    checkPhaseAndAngle(phaseWord, angle);
    const n = bytes.length;
    if (n > MAX_LENGTH) {
      throw argumentError(RangeError, 'ERR_OUT_OF_RANGE',
        `The "target" argument is out of range. It must be at most ${MAX_LENGTH} bytes long. ` +
        `Received ${n} bytes`);
    }
    if (n === 0) return generate(0, 0, phaseWord, angle);
    const { at, result } = run(n, phaseWord, angle, 'target');
    const heap = memoryBytes();
    if (n < SHORT) {
      for (let i = 0; i < n; ++i) bytes[i] = heap[at + i];
    } else {
      bytes.set(heap.subarray(at, at + n));
    }
    return result;
  }

  return { keystream, keystreamInto, version };
}
