// SPDX-License-Identifier: MIT
// The package's types, for its ES module and its CommonJS entry (the build
// writes this file as moire.d.mts and moire.d.cts).

/** What keystreamInto fills: all of it, or all of the view. */
export type KeystreamTarget =
  | Uint8Array
  | Int8Array
  | Uint8ClampedArray
  | DataView
  | ArrayBuffer
  | SharedArrayBuffer;

export interface Keystream {
  /** The stream, `length` bytes. */
  bytes: Uint8Array;
  /** The last byte's unreduced value, or `angle` itself when length is 0. */
  result: number;
}

/**
 * A new stream of `length` bytes (an integer in 0..2^31 - 1) for
 * `phaseWord` (an integer in 0..2^32 - 1) and `angle`.
 */
export function keystream(length: number, phaseWord: number, angle: number): Keystream;

/** Fills all of `target` in place; returns the last byte's unreduced value. */
export function keystreamInto(target: KeystreamTarget, phaseWord: number, angle: number): number;

/** The package's version, which is the library's. */
export const version: string;
