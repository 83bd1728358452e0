// SPDX-License-Identifier: MIT
// The package's explicit entry, moire/init, for those who place moire.wasm
// themselves (a CDN, a content-hashed name, a shared cache): it carries
// no module bytes, and the functions work once init(source) has resolved
// or initSync(source) has returned. source is the module's URL (fetched),
// its bytes, or a compiled WebAssembly.Module. The first initialisation
// that succeeds is the one used: later ones, with any source, change
// nothing; after a failed one, init may be called again.

let bound = null; // the functions, once a module is bound
let loading = null; // the promise of the init under way or done

// Whether value is a compiled WebAssembly.Module, of this realm or another:
// WebAssembly.Module.exports refuses anything else.
const moduleExports = WasmModule.exports;
function isModule(value) {
  try {
    moduleExports(value);
    return true;
  } catch {
    return false;
  }
}

const KINDS = 'ArrayBuffer, TypedArray, DataView, or WebAssembly.Module';

function moduleSync(source) {
  if (isModule(source)) return source;
  const bytes = bytesOf(source, true);
  if (bytes === undefined) throw typeError('source', `an instance of ${KINDS}`, source);
  return new WasmModule(bytes);
}

// The address of source, a string or a URL of this realm or another (the
// href getter refuses anything else), or undefined.
const urlHref = typeof URL === 'function' ? getterOf(URL.prototype, 'href') : undefined;
function addressOf(source) {
  if (typeof source === 'string') return source;
  try {
    return urlHref(source);
  } catch {
    return undefined;
  }
}

async function moduleFrom(source) {
  const address = addressOf(source);
  if (address === undefined) {
    if (isModule(source)) return source;
    const bytes = bytesOf(source, true);
    if (bytes === undefined) {
      throw typeError('source', `of type string or an instance of URL, ${KINDS}`, source);
    }
    return WebAssembly.compile(bytes);
  }
  const response = await fetch(address);
  if (!response.ok) throw new ErrorType(`moire: cannot load ${address}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

function init(source) {
  if (bound !== null) return Promise.resolve();
  if (loading === null) {
    loading = moduleFrom(source).then((module) => {
      if (bound === null) bound = bindModule(module);
    });
    loading.catch(() => { loading = null; });
  }
  return loading;
}

function initSync(source) {
  if (bound === null) bound = bindModule(moduleSync(source));
}

function ready() {
  if (bound === null) {
    throw nodeError(ErrorType, 'Error', 'ERR_MOIRE_NOT_INITIALIZED',
      'moire: call init() and wait for it, or initSync(), before using the package');
  }
  return bound;
}

function keystream(length, phaseWord, angle) {
  return ready().keystream(length, phaseWord, angle);
}

function keystreamInto(target, phaseWord, angle) {
  return ready().keystreamInto(target, phaseWord, angle);
}
