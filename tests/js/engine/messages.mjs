// SPDX-License-Identifier: MIT
// What each refused call throws: the class, code and message of Node's
// own errors for the same kind of value, transcribed from Node 24 (its
// validateInteger, validateUint32 and validateNumber, and its
// ERR_INVALID_ARG_TYPE and ERR_OUT_OF_RANGE with the package's argument
// names) and written here as they came, and String(error) in the form
// Node gives its errors with a code, stringOf(class, code, message).
//
// Engine-neutral: run(moire) makes each call in the engine at hand and
// returns what it threw; check(results) compares that with the table. A
// call may name filled(n), a Uint8Array of n sevens, which must still hold
// sevens when the call has thrown. Where the engine has Node's functions
// (process.versions.node: Node, and Deno and Bun, which mimic it), a row
// of each class also calls one of them, through its global (Buffer; the
// suite imports no Node module), on the same kind of value: its error
// must be of the row's class and code, its message must end as the row's
// does, from "Received" on, and String(error) must take stringOf's form.

// String(error), as Node writes it for an error with a code.
export const stringOf = (type, code, message) => `${type} [${code}]: ${message}`;

// [the call, class, code, message, and in a row of each class the call of
// Node's own function on the same kind of value]
export const REFUSED = [
  // length: not a number
  ["keystream('4', 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('4')", "Buffer.alloc('4')"],
  ["keystream('', 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('')"],
  ["keystream(true, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type boolean (true)"],
  ["keystream(false, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type boolean (false)"],
  ["keystream(4n, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type bigint (4n)"],
  ["keystream(2n ** 40n, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type bigint (1099511627776n)"],
  ["keystream(null, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received null"],
  ["keystream(undefined, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received undefined"],
  ["keystream(new Number(4), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Number"],
  ["keystream([4], 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Array"],
  // length: a number, not an integer or out of range
  ["keystream(1.5, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be an integer. Received 1.5"],
  ["keystream(5e-324, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be an integer. Received 5e-324"],
  ["keystream(NaN, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be an integer. Received NaN"],
  ["keystream(Infinity, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be an integer. Received Infinity"],
  ["keystream(-Infinity, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be an integer. Received -Infinity"],
  ["keystream(-1, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -1", "Buffer.alloc(-1)"],
  ["keystream(2 ** 31, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received 2147483648"],
  ["keystream(2 ** 32, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received 4294967296"],
  ["keystream(2 ** 32 + 1, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received 4_294_967_297"],
  ["keystream(-(2 ** 32) - 1, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -4_294_967_297"],
  ["keystream(-(2 ** 32), 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -4294967296"],
  ["keystream(-(10 ** 11), 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -100_000_000_000"],
  ["keystream(-999_999_999_999, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -999_999_999_999"],
  ["keystream(-(10 ** 17), 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -100_000_000_000_000_000"],
  ["keystream(2 ** 53, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received 9_007_199_254_740_992"],
  ["keystream(1e21, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received 1e_+21"],
  ["keystream(-1e21, 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -1e_+21"],
  // strings: up to 28 characters whole, longer ones cut to 25 and "..."; a quote turns the quotes
  ["keystream('a'.repeat(28), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('aaaaaaaaaaaaaaaaaaaaaaaaaaaa')"],
  ["keystream('a'.repeat(29), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('aaaaaaaaaaaaaaaaaaaaaaaaa...')"],
  ["keystream('the length of the stream in bytes', 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('the length of the stream ...')"],
  ["keystream(\"it's\", 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string (\"it's\")"],
  ["keystream(\"it's longer than the cut, by far\", 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string (\"it's longer than the cut,...\")"],
  ["keystream(\"the quote comes after the cut: it's gone\", 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('the quote comes after the...')"],
  ["keystream('\"double\" quotes', 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('\"double\" quotes')"],
  // symbols
  ["keystream(Symbol('four'), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type symbol (Symbol(four))"],
  ["keystream(Symbol(), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type symbol (Symbol())"],
  ["keystream(Symbol.iterator, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type symbol (Symbol(Symbol.iterator))"],
  // objects: named by their constructor, or shown as Node shows them
  ["keystream({}, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Object"],
  ["keystream({ length: 4 }, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Object"],
  ["keystream(new (class Meter {})(), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Meter"],
  ["keystream(new Date(0), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Date"],
  ["keystream(Object.create(null), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object: null prototype] {}"],
  ["keystream(Object.assign(Object.create(null), { a: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object: null prototype]"],
  ["keystream(new (0, class {})(), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received {}"],
  ["keystream(Object.assign(new (0, class {})(), { a: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object]"],
  ["keystream(Object.assign(Object.create(null), { [Symbol('a')]: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object: null prototype]"],
  ["keystream(Object.defineProperty(Object.create(null), Symbol('a'), { value: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object: null prototype] {}"],
  ["keystream(Object.defineProperty(Object.create(null), 'a', { value: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object: null prototype] {}"],
  ["keystream(Object.assign(new (0, class {})(), { [Symbol('a')]: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object]"],
  ["keystream(Object.defineProperty(new (0, class {})(), Symbol('a'), { value: 1 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received {}"],
  ["keystream({ constructor: 4 }, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object]"],
  ["keystream({ constructor: { name: '' } }, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received [Object]"],
  ["keystream(new Proxy(filled(4), {}), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Uint8Array"],
  ["keystream(Object.create(Uint8Array.prototype), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received an instance of Uint8Array"],
  // functions
  ["keystream(function named() {}, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received function named"],
  ["keystream(() => {}, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received function "],
  ["keystream(class Meter {}, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received function Meter"],
  ["keystream(Math.max, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received function max"],
  // phaseWord
  ["keystream(4, '0', 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"phaseWord\" argument must be of type number. Received type string ('0')"],
  ["keystream(4, false, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"phaseWord\" argument must be of type number. Received type boolean (false)"],
  ["keystream(4, 0n, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"phaseWord\" argument must be of type number. Received type bigint (0n)"],
  ["keystream(4, {}, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"phaseWord\" argument must be of type number. Received an instance of Object"],
  ["keystream(4, null, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"phaseWord\" argument must be of type number. Received null"],
  ["keystream(4, 0.5, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be an integer. Received 0.5"],
  ["keystream(4, NaN, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be an integer. Received NaN"],
  ["keystream(4, -Infinity, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be an integer. Received -Infinity"],
  ["keystream(4, -1, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received -1"],
  ["keystream(4, 2 ** 32, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received 4294967296"],
  ["keystream(4, 2 ** 32 + 1, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received 4_294_967_297"],
  ["keystream(4, -(2 ** 40), 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received -1_099_511_627_776"],
  ["keystream(4, -(10 ** 14), 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received -100_000_000_000_000"],
  ["keystream(4, 1e21, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received 1e_+21"],
  // angle
  ["keystream(4, 0, '0.5')", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received type string ('0.5')"],
  ["keystream(4, 0, 1n)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received type bigint (1n)"],
  ["keystream(4, 0, true)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received type boolean (true)"],
  ["keystream(4, 0, null)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received null"],
  ["keystream(4, 0, undefined)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received undefined"],
  ["keystream(4, 0, new Number(0.5))", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received an instance of Number"],
  ["keystream(4, 0, [0.5])", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received an instance of Array"],
  ["keystream(4, 0, {})", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received an instance of Object"],
  ["keystream(4, 0)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received undefined"],
  // target: none of the kinds
  ["keystreamInto(new Uint16Array(4), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Uint16Array"],
  ["keystreamInto(new Float64Array(4), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Float64Array"],
  ["keystreamInto(new BigInt64Array(1), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of BigInt64Array"],
  ["keystreamInto([0, 0, 0, 0], 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Array"],
  ["keystreamInto('abcd', 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received type string ('abcd')"],
  ["keystreamInto(4, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received type number (4)"],
  ["keystreamInto(-0, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received type number (-0)"],
  ["keystreamInto(null, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received null"],
  ["keystreamInto(undefined, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received undefined"],
  ["keystreamInto({}, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Object"],
  ["keystreamInto({ buffer: new ArrayBuffer(4), byteOffset: 0, byteLength: 4 }, 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Object"],
  ["keystreamInto(new Proxy(filled(4), {}), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Uint8Array"],
  ["keystreamInto(new Proxy(filled(4).buffer, {}), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of ArrayBuffer"],
  ["keystreamInto(Object.create(Uint8Array.prototype), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Uint8Array"],
  ["keystreamInto(Object.create(DataView.prototype), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of DataView"],
  ["keystreamInto(new WebAssembly.Memory({ initial: 0 }), 0, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Memory"],
  // phaseWord and angle of a target that is right
  ["keystreamInto(filled(4), 2 ** 32, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received 4294967296"],
  ["keystreamInto(filled(4), -1, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received -1"],
  ["keystreamInto(filled(4), 0.5, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be an integer. Received 0.5"],
  ["keystreamInto(filled(4), '0', 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"phaseWord\" argument must be of type number. Received type string ('0')"],
  ["keystreamInto(filled(4), 0, '0.5')", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received type string ('0.5')"],
  ["keystreamInto(filled(4), 0, undefined)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received undefined"],
  ["keystreamInto(new DataView(filled(4).buffer), 2 ** 40, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received 1_099_511_627_776"],
  ["keystreamInto(filled(4).buffer, 0, 1n)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"angle\" argument must be of type number. Received type bigint (1n)"],
  // a target too long for one call
  ["keystreamInto(new ArrayBuffer(2 ** 31), 0, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"target.byteLength\" is out of range. It must be <= 2147483647. Received 2147483648"],
  // two bad arguments: the first is named
  ["keystream('x', -1, 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"length\" argument must be of type number. Received type string ('x')"],
  ["keystream(1.5, 2 ** 32, 0.5)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be an integer. Received 1.5"],
  ["keystream(-1, '0', null)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"length\" is out of range. It must be >= 0 && <= 2147483647. Received -1"],
  ["keystream(4, -1, 'x')", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received -1"],
  ["keystream(4, 0.5, 1n)", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be an integer. Received 0.5"],
  // two bad arguments: the target first
  ["keystreamInto(new Uint16Array(1), 2 ** 32, '0')", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received an instance of Uint16Array"],
  ["keystreamInto(null, 'x', 0.5)", "TypeError", "ERR_INVALID_ARG_TYPE",
    "The \"target\" argument must be an instance of Uint8Array, Int8Array, Uint8ClampedArray, DataView, ArrayBuffer, or SharedArrayBuffer. Received null"],
  ["keystreamInto(filled(4), 2 ** 32, '0')", "RangeError", "ERR_OUT_OF_RANGE",
    "The value of \"phaseWord\" is out of range. It must be >= 0 && <= 4294967295. Received 4294967296"],
];

const SEVEN = 7;

// What a thrown error shows of itself.
const described = (error) => ({
  class: error?.constructor?.name,
  name: error?.name,
  ownName: Object.hasOwn(Object(error), 'name'),
  code: error?.code,
  message: error?.message,
  string: String(error),
});

const hasNodeFunctions = () => typeof globalThis.process?.versions?.node === 'string';

export async function run(moire) {
  const { keystream, keystreamInto } = moire;
  return REFUSED.map(([call, , , , nodeCall]) => {
    const targets = [];
    const filled = (n) => {
      const target = new Uint8Array(n).fill(SEVEN);
      targets.push(target);
      return target;
    };
    const outcome = { call };
    try {
      new Function('keystream', 'keystreamInto', 'filled', `return ${call};`)(
        keystream, keystreamInto, filled);
      outcome.threw = false;
    } catch (error) {
      Object.assign(outcome, { threw: true, ...described(error) });
    }
    outcome.written = targets.some((target) => target.some((byte) => byte !== SEVEN));
    if (nodeCall && !hasNodeFunctions()) {
      outcome.node = { call: nodeCall, skipped: 'the engine has no Node functions' };
    } else if (nodeCall) {
      try {
        new Function(`return ${nodeCall};`)();
        outcome.node = { call: nodeCall, threw: false };
      } catch (error) {
        outcome.node = { call: nodeCall, threw: true, ...described(error) };
      }
    }
    return outcome;
  });
}

const received = (message) => message?.slice(message.lastIndexOf('Received'));

// The rows whose call did not throw what the table says, each as a line
// saying what differs; none when every row agrees. hasNode says the
// engine has Node's functions: the rows' calls of them must have run.
export function check(results, { hasNode = false } = {}) {
  const failures = [];
  const differ = (call, got, want) => {
    for (const [key, value] of Object.entries(want)) {
      if (got[key] !== value) {
        failures.push(`${call}: ${key} is ${JSON.stringify(got[key])}, not ${JSON.stringify(value)}`);
      }
    }
  };
  REFUSED.forEach(([call, type, code, message, nodeCall], i) => {
    const got = results[i];
    if (!got || got.call !== call) {
      failures.push(`${call}: no result`);
      return;
    }
    differ(call, got, {
      threw: true, class: type, name: type, ownName: false, code, message,
      string: stringOf(type, code, message), written: false,
    });
    if (!nodeCall) return;
    const node = got.node ?? {};
    if (node.call !== nodeCall) {
      failures.push(`${call}: no result of ${nodeCall}`);
    } else if (node.skipped) {
      if (hasNode) failures.push(`${nodeCall}: ${node.skipped}`);
    } else {
      differ(nodeCall, node, {
        threw: true, class: type, name: type, code, string: stringOf(type, code, node.message),
      });
      if (received(node.message) !== received(message)) {
        failures.push(`${nodeCall}: its message ends ${JSON.stringify(received(node.message))}, ` +
          `not ${JSON.stringify(received(message))}`);
      }
    }
  });
  return failures;
}
