// SPDX-License-Identifier: MIT
// The package's explicit entry, moire/init, for those who place moire.wasm
// themselves (a CDN, a content-hashed name, a shared cache): it carries
// no module bytes, and the functions work once init(source) has resolved
// or initSync(source) has returned. The first initialisation that succeeds
// is the one used: later ones, with any source, change nothing; after a
// failed one, init may be called again. An init called while another is
// under way waits for it, and tries its own source if that one failed.
//
// init's source is the module's URL (a string, or a URL of any realm), a
// Response, its bytes, the compiled WebAssembly.Module, or a promise of
// any of these. A Response and a promise are read through the engine's
// own functions, taken when the package loads, never through their
// properties; what fetch gives where it is not the engine's own (a test
// environment's) is read through its members. A source that cannot be
// loaded rejects with ERR_MOIRE_LOAD, one that cannot be compiled with
// ERR_MOIRE_COMPILE, naming the source, with the engine's error as cause.

/* global apply, bindModule, ByteArray, bytesOf, compileError, ErrorType, getterOf,
   getOwnPropertyDescriptor, getPrototypeOf, inherited, nodeError, slice, theGlobal,
   typeError, uncurryThis, Wasm, WasmModule, whyNotCompiled -- binding.js's */
/* exported init, initSync, keystream, keystreamInto -- the entry's exports */

let bound = null; // the functions, once a module is bound
let latest = null; // the promise of the latest init under way, if any

const ENTRY = { keystream, keystreamInto };
const PromiseType = Promise;
const promiseThen = uncurryThis(Promise.prototype.then);
const toLowerCase = uncurryThis(String.prototype.toLowerCase);
const wasmCompile = Wasm?.compile;
const CompileError = Wasm?.CompileError;
const compileStreaming = typeof Wasm?.compileStreaming === 'function'
  ? Wasm.compileStreaming : undefined;

// Whether value is a compiled WebAssembly.Module, of this realm or another:
// WebAssembly.Module.exports refuses anything else.
const moduleExports = WasmModule?.exports;
function isModule(value) {
  try {
    moduleExports(value);
  } catch {
    return false;
  }
  return true;
}

const BYTES_KINDS = 'ArrayBuffer, TypedArray, DataView, or WebAssembly.Module';
const KINDS = `of type string or an instance of URL, Response, Promise, ${BYTES_KINDS}`;

// The address of source, a string or a URL of this realm or another (the
// href getter refuses anything else), or undefined.
const urlHref = getterOf(typeof URL === 'function' ? URL.prototype : undefined, 'href');
function addressOf(source) {
  if (typeof source === 'string') return source;
  try {
    return urlHref(source);
  } catch {
    // not a URL
  }
  return undefined;
}

// That method, uncurried; undefined where there is none.
function methodOf(object, key) {
  const method = inherited(object, key)?.value;
  // Stryker disable next-line ConditionalExpression: a bound method that is not one throws when called, as undefined does
  return typeof method === 'function' ? uncurryThis(method) : undefined;
}

// A Response of the engine's own, of any realm, is read through the
// engine's functions (its getters refuse anything else), taken when the
// package loads; where the engine loads its fetch classes when they are
// first used (Node 20 and Deno, for 16 and 5 ms), when init first needs
// them, so that importing the package does not load them.
let engineFunctions;
function engineResponse() {
  if (engineFunctions === undefined) {
    const prototype = typeof Response === 'function' ? Response.prototype : undefined;
    engineFunctions = {
      ok: getterOf(prototype, 'ok'),
      status: getterOf(prototype, 'status'),
      url: getterOf(prototype, 'url'),
      headers: getterOf(prototype, 'headers'),
      arrayBuffer: methodOf(prototype, 'arrayBuffer'),
      headersGet: methodOf(typeof Headers === 'function' ? Headers.prototype : undefined, 'get'),
    };
  }
  return engineFunctions;
}
// Stryker disable next-line ConditionalExpression,StringLiteral: true only loads the fetch classes at import, a cost of time
if (getOwnPropertyDescriptor(theGlobal, 'Response')?.get === undefined) engineResponse();

function isResponse(value) {
  try {
    engineResponse().ok(value);
  } catch {
    return false;
  }
  return true;
}

// What a fetch that is not the engine's gives, read as fetch's own API.
const OTHER_RESPONSE = {
  ok: (response) => response.ok,
  status: (response) => response.status,
  arrayBuffer: (response) => response.arrayBuffer(),
};

// Node's file system, reached at run time (no bundle imports it), for
// file: URLs, which Node's fetch does not load.
const nodeProcess = typeof process === 'object' ? process : undefined;
const getBuiltinModule = typeof nodeProcess?.getBuiltinModule === 'function'
  ? nodeProcess.getBuiltinModule : undefined;
const builtin = (name) => apply(getBuiltinModule, nodeProcess, [name]);

function loadError(what, reason, cause) {
  return nodeError(ErrorType, 'Error', 'ERR_MOIRE_LOAD', `moire: cannot load ${what}: ${reason}`,
    init, cause === undefined ? undefined : { cause });
}

// Whether address is relative: it does not begin with a scheme and a colon.
function isRelative(address) {
  for (let i = 0; i < address.length; ++i) {
    const c = toLowerCase(address[i]);
    if (c === ':') return i === 0;
    const letter = c >= 'a' && c <= 'z';
    if (!letter && (i === 0 || !((c >= '0' && c <= '9') || c === '+' || c === '-' || c === '.'))) {
      return true;
    }
  }
  return true;
}

// The module that bytes are, which what names, as load gives it.
async function compiled(bytes, what) {
  try {
    return { module: await wasmCompile(bytes), what };
  } catch (cause) {
    throw compileError(what, whyNotCompiled(bytes), cause, init);
  }
}

async function fromFile(address) {
  let bytes;
  try {
    bytes = await builtin('fs/promises').readFile(builtin('url').fileURLToPath(address));
  } catch (cause) {
    throw loadError(address, 'the file cannot be read', cause);
  }
  return await compiled(bytes, address);
}

// The module from response, which what names; read says how to read it.
async function fromResponse(response, what, read) {
  if (!read.ok(response)) throw loadError(what, `HTTP ${read.status(response)}`);
  // Streamed only where compileStreaming takes what the header says, which
  // must be decided before the body, which can be read only once.
  if (read === engineFunctions && compileStreaming !== undefined &&
      read.headersGet(read.headers(response), 'content-type') === 'application/wasm') {
    try {
      return { module: await compileStreaming(response), what };
    } catch (cause) {
      if (getPrototypeOf(cause) !== CompileError.prototype) {
        throw loadError(what, 'its body cannot be read', cause);
      }
      throw compileError(what, whyNotCompiled(undefined), cause, init);
    }
  }
  let body;
  try {
    body = await read.arrayBuffer(response);
  } catch (cause) {
    throw loadError(what, 'its body cannot be read', cause);
  }
  return await compiled(new ByteArray(body), what);
}

// The module at address: a file: URL read from disk where the engine has
// Node's modules, anything else fetched by the global fetch of the moment
// (a test's stub, say), which resolves a relative URL against the page.
async function fromAddress(address) {
  if (getBuiltinModule !== undefined && toLowerCase(slice(address, 0, 5)) === 'file:') {
    return await fromFile(address);
  }
  const fetchFunction = theGlobal.fetch;
  if (typeof fetchFunction !== 'function') throw loadError(address, 'this engine has no fetch');
  let response;
  try {
    response = await apply(fetchFunction, theGlobal, [address]);
  } catch (cause) {
    const noPage = typeof document === 'undefined' && typeof importScripts === 'undefined';
    throw loadError(address, isRelative(address) && noPage
      ? 'a relative URL needs a page to resolve it against; pass an absolute URL here, ' +
        `such as new URL('${address}', import.meta.url)`
      : 'the fetch failed', cause);
  }
  if (isResponse(response)) return await fromResponse(response, address, engineResponse());
  if (typeof response?.arrayBuffer !== 'function') {
    throw loadError(address, 'fetch gave no Response');
  }
  return await fromResponse(response, address, OTHER_RESPONSE);
}

// What a promise of this realm or another comes to, through the engine's
// then; for any other object, what its then gives, if it has one (read
// once, and called as await calls it), else the object itself.
function settled(source) {
  return new PromiseType((resolve, reject) => {
    try {
      promiseThen(source, resolve, reject);
    } catch {
      resolve(source);
    }
  });
}

// The compiled module from source, and what names it (the URL, say), as
// { module, what }; a promise's value is a source too.
async function load(source, unwrap) {
  const address = addressOf(source);
  if (address !== undefined) return await fromAddress(address);
  // Stryker disable next-line StringLiteral: a Module is named only where a policy refuses WebAssembly (the browsers)
  if (isModule(source)) return { module: source, what: 'the Module given' };
  const bytes = bytesOf(source, true);
  if (bytes !== undefined) return await compiled(bytes, 'the bytes given');
  if (isResponse(source)) {
    const read = engineResponse();
    return await fromResponse(source, read.url(source) || 'the Response given', read);
  }
  // Anything else: what a promise or a thenable comes to; any other value
  // comes back from settled() as it was, to be refused as itself.
  if (unwrap) {
    let value;
    try {
      value = await settled(source);
    } catch (cause) {
      throw loadError('the module', 'the promise given was rejected', cause);
    }
    return await load(value, false);
  }
  throw typeError('source', KINDS, source, init);
}

// The functions over module, which what names; where the engine makes no
// instance at all, the error says why.
function bindLoaded(module, what, caller) {
  try {
    return bindModule(module, ENTRY);
  } catch (cause) {
    // Stryker disable next-line ConditionalExpression: only WebKit under a policy refusing WebAssembly throws another
    if (getOwnPropertyDescriptor(cause, 'code') !== undefined) throw cause; // the package's own
    throw compileError(what, whyNotCompiled(undefined), cause, caller);
  }
}

// After the init before (if any) is done, this one's source, unless that
// one bound the module.
async function initialise(before, source) {
  // Stryker disable next-line ConditionalExpression: awaiting no init before only takes a tick
  if (before !== null) {
    try {
      await before;
    } catch {
      // that init's source failed, and its caller is told so; this one
      // tries its own
    }
    if (bound !== null) return;
  }
  const { module, what } = await load(source, true);
  if (bound === null) bound = bindLoaded(module, what, init);
}

function init(source) {
  if (bound !== null) return new PromiseType((resolve) => resolve());
  const current = initialise(latest, source);
  latest = current;
  // Stryker disable ConditionalExpression,EqualityOperator,BlockStatement,CallExpression: a tick, no more
  const done = () => {
    if (latest === current) latest = null;
  };
  promiseThen(current, done, done);
  // Stryker restore ConditionalExpression,EqualityOperator,BlockStatement,CallExpression
  return current;
}

function initSync(source) {
  if (bound !== null) return;
  if (isModule(source)) {
    // Stryker disable next-line StringLiteral: the name shows only where a policy refuses WebAssembly
    bound = bindLoaded(source, 'the Module given', initSync);
    return;
  }
  const bytes = bytesOf(source, true);
  if (bytes === undefined) {
    throw typeError('source', `an instance of ${BYTES_KINDS}`, source, initSync);
  }
  let module;
  try {
    module = new WasmModule(bytes);
  } catch (cause) {
    throw compileError('the bytes given', whyNotCompiled(bytes), cause, initSync);
  }
  // Stryker disable next-line StringLiteral: the name shows only where a policy refuses WebAssembly
  bound = bindLoaded(module, 'the bytes given', initSync);
}

function ready(caller) {
  if (bound === null) {
    throw nodeError(ErrorType, 'Error', 'ERR_MOIRE_NOT_INITIALIZED',
      'moire: call init() and wait for it, or initSync(), before using the package', caller);
  }
  return bound;
}

function keystream(length, phaseWord, angle) {
  return ready(keystream).keystream(length, phaseWord, angle);
}

function keystreamInto(target, phaseWord, angle) {
  return ready(keystreamInto).keystreamInto(target, phaseWord, angle);
}
