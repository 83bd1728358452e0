// SPDX-License-Identifier: MIT
// The package's main entry: the module's bytes are carried in the entry
// itself (MODULE_BASE64, written in by the build just above this text), so
// that every bundler, runtime and worker loads the package with no file to
// fetch and no setting to make. The module is compiled synchronously when
// the entry is first evaluated, which every engine allows for a module of
// this size, so the functions are ready once the import is: no top-level
// await, which classic-script builds cannot express and which makes a
// module worker miss the messages sent while it waits.
//
// Importing the entry never throws, so that the rest of a bundle runs on
// where the engine compiles no WebAssembly (a page whose
// Content-Security-Policy lacks 'wasm-unsafe-eval', an engine without
// WebAssembly): each call then throws ERR_MOIRE_COMPILE, saying why.

/* global MODULE_BASE64 -- written in by the build */
/* global bindModule, ByteArray, compileError, WasmModule, whyNotCompiled -- binding.js's */
/* exported keystream, keystreamInto -- the entry's exports */

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new ByteArray(binary.length);
  // Stryker disable next-line EqualityOperator: <= writes past the array's end, which a typed array drops
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Functions that throw, each call anew, why the module was not compiled.
function refusing(cause) {
  const reason = whyNotCompiled(undefined);
  const refusal = (caller) => compileError('the module it carries', reason, cause, caller);
  function keystream() { throw refusal(keystream); }
  function keystreamInto() { throw refusal(keystreamInto); }
  return { keystream, keystreamInto };
}

function bindCarried() {
  try {
    return bindModule(new WasmModule(decodeBase64(MODULE_BASE64)));
  } catch (cause) {
    return refusing(cause);
  }
}

const { keystream, keystreamInto } = bindCarried();
