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

/** What init loads the module from, or a promise of it. */
export type ModuleSource = string | URL | Response | ModuleBytes | CompiledModule;

/**
 * Loads the module from its URL (fetched, or read from disk for a file:
 * URL in Node, Deno and Bun), a Response, its bytes, the module compiled,
 * or a promise of any of these; the functions work once the promise
 * resolves. Rejects with an Error whose code is ERR_MOIRE_LOAD (an HTTP
 * error status, a failed fetch, a file that cannot be read) or
 * ERR_MOIRE_COMPILE (not a WebAssembly module, or a Content-Security-Policy
 * without 'wasm-unsafe-eval'), with the engine's error as its cause. After
 * the first success, a later call changes nothing and resolves at once.
 */
export function init(source: ModuleSource | PromiseLike<ModuleSource>): Promise<void>;

/** As init, synchronously, from the module's bytes or the module compiled. */
export function initSync(source: ModuleBytes | CompiledModule): void;
