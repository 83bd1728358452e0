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

// The bytes of target as a Uint8Array over the same memory, or undefined
// when target is not one the package writes into.
function bytesOf(target) {
  if (target instanceof Uint8Array || target instanceof Int8Array ||
      target instanceof Uint8ClampedArray || target instanceof DataView) {
    return new Uint8Array(target.buffer, target.byteOffset, target.byteLength);
  }
  if (target instanceof ArrayBuffer ||
      (typeof SharedArrayBuffer === 'function' && target instanceof SharedArrayBuffer)) {
    return new Uint8Array(target);
  }
  return undefined;
}

export function bind(instance) {
  const {
    memory, _initialize: initialize, moire_keystream_c: generate, moire_buffer: buffer,
  } = instance.exports;
  initialize();

  // Runs the generator on n bytes of the module's memory and hands them to
  // use; returns the result.
  function run(n, phaseWord, angle, use, name) {
    if (n === 0) return generate(0, 0, phaseWord, angle);
    const at = buffer(n) >>> 0;
    if (at === 0) {
      throw argumentError(RangeError, 'ERR_OUT_OF_RANGE',
        `The value of "${name}" is out of range. ${n} bytes are more than the ` +
        'WebAssembly module\'s memory can hold here (at most 4 GiB, as far as the engine ' +
        'lets it grow).');
    }
    const result = generate(at, n, phaseWord, angle);
    // The memory's buffer is read only now: growing the memory replaced it.
    use(new Uint8Array(memory.buffer, at, n));
    return result;
  }

  // A new stream of length bytes and the last byte's unreduced value
  // (angle itself when length is 0).
  function keystream(length, phaseWord, angle) {
    checkInteger('length', length, MAX_LENGTH);
    checkPhaseAndAngle(phaseWord, angle);
    let bytes = new Uint8Array(0);
    const result = run(length, phaseWord, angle, (view) => { bytes = view.slice(); }, 'length');
    return { bytes, result };
  }

  // Fills all of target, in place, and returns the last byte's unreduced
  // value.
  function keystreamInto(target, phaseWord, angle) {
    const bytes = bytesOf(target);
    if (bytes === undefined) {
      throw typeError('target', 'an instance of Uint8Array, Int8Array, Uint8ClampedArray, ' +
        'DataView or ArrayBuffer', target);
    }
    checkPhaseAndAngle(phaseWord, angle);
    if (bytes.length > MAX_LENGTH) {
      throw argumentError(RangeError, 'ERR_OUT_OF_RANGE',
        `The "target" argument is out of range. It must be at most ${MAX_LENGTH} bytes long. ` +
        `Received ${bytes.length} bytes`);
    }
    return run(bytes.length, phaseWord, angle, (view) => bytes.set(view), 'target');
  }

  return { keystream, keystreamInto, version };
}
