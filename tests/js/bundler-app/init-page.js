// SPDX-License-Identifier: MIT
// The explicit entry's page: ?source= names how the module reaches init
// or initSync (each page load is a fresh realm, and the first init binds
// it), and the page reports its streams, or the error, by POST /report.
// wasm-url.js, written for each bundler, says where moire.wasm is served.
import { init, initSync, keystream, version } from 'moire/init';
import { streams } from './cases.js';
import { wasmUrl } from './wasm-url.js';

const bytes = () => fetch(wasmUrl).then((response) => response.arrayBuffer());
const SOURCES = {
  url: () => init(wasmUrl),
  bytes: async () => init(await bytes()),
  module: async () => init(await WebAssembly.compile(await bytes())),
  'sync-bytes': async () => initSync(new Uint8Array(await bytes())),
  'sync-module': async () => initSync(await WebAssembly.compile(await bytes())),
  missing: () => init(new URL('./missing.wasm', location.href)),
};

const errorOf = (error) => ({ name: error.name, code: error.code, message: error.message });
const source = new URLSearchParams(location.search).get('source');
let early;
try {
  keystream(1, 0, 0);
} catch (error) {
  early = errorOf(error);
}
const post = (report) => fetch('/report', { method: 'POST', body: JSON.stringify(report) });
SOURCES[source]().then(
  () => post({ version, source, early, page: streams(keystream) }),
  (error) => post({ version, source, early, error: errorOf(error) }));
