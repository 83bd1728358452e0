// SPDX-License-Identifier: MIT
// moire/init: the functions of the main entry (re-exported above this text
// by the build), and the two ways to give them the module.

/**
 * A compiled module. WebAssembly.Module declares no members, so any value
 * would match it; `& object` keeps numbers and strings out.
 */
export type CompiledModule = WebAssembly.Module & object;

/** The module's bytes. */
export type ModuleBytes = ArrayBuffer | SharedArrayBuffer | ArrayBufferView;

/**
 * Loads the module from its URL (fetched), its bytes or the module
 * compiled; the functions work once the promise resolves. Rejects with
 * the package's message, naming the URL and the status, when the URL
 * answers an HTTP error. After the first success, a later call changes
 * nothing and resolves at once.
 */
export function init(source: string | URL | ModuleBytes | CompiledModule): Promise<void>;

/** As init, synchronously, from the module's bytes or the module compiled. */
export function initSync(source: ModuleBytes | CompiledModule): void;
