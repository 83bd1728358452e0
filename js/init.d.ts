// SPDX-License-Identifier: MIT
// moire/init: the functions of the main entry (re-exported above this text
// by the build), and the two ways to give them the module.

/** Where the module comes from: its URL (fetched), its bytes, or the module compiled. */
export type ModuleSource = string | URL | ArrayBuffer | SharedArrayBuffer | ArrayBufferView |
  WebAssembly.Module;

/**
 * Loads the module from `source`; the functions work once the promise
 * resolves. Rejects with the package's message, naming the URL and the
 * status, when the URL answers an HTTP error. After the first success, a
 * later call changes nothing and resolves at once.
 */
export function init(source: ModuleSource): Promise<void>;

/** As init, synchronously, from the module's bytes or the module compiled. */
export function initSync(
  source: ArrayBuffer | SharedArrayBuffer | ArrayBufferView | WebAssembly.Module): void;
