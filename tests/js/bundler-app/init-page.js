// SPDX-License-Identifier: MIT
// The explicit entry's page: ?source= names how the module reaches init
// or initSync (each page load is a fresh realm, and the first init binds
// it), and the page reports its streams, or the error, by POST /report.
// wasm-url.js, written for each bundler, says where moire.wasm is served;
// the server also serves it as /octet-stream.wasm with that type, and
// ?port= names a port of 127.0.0.1 that nothing listens on.
import { init, initSync, keystream, version } from 'moire/init';
import { streams } from './cases.js';
import { wasmUrl } from './wasm-url.js';

const bytes = () => fetch(wasmUrl).then((response) => response.arrayBuffer());
const here = (path) => new URL(path, location.href);
const query = new URLSearchParams(location.search);
const missing = () => init(here('./missing.wasm'));
// Another realm: an iframe of the page's own origin, whose classes are
// not the page's.
const otherRealm = () => {
  const frame = document.createElement('iframe');
  document.documentElement.append(frame);
  return frame.contentWindow;
};
// The module's URL relative to the page, which init resolves as fetch does.
const relative = () => here(wasmUrl).pathname.slice(1);
const SOURCES = {
  url: () => init(wasmUrl),
  relative: () => init(relative()),
  response: async () => init(await fetch(wasmUrl)),
  'response-octet-stream': async () => init(await fetch(here('/octet-stream.wasm'))),
  bytes: async () => init(await bytes()),
  module: async () => init(await WebAssembly.compile(await bytes())),
  'promise-url': () => init(Promise.resolve(relative())),
  'promise-response': () => init(fetch(wasmUrl)),
  'promise-bytes': () => init(bytes()),
  'promise-module': () => init(bytes().then((b) => WebAssembly.compile(b))),
  'sync-bytes': async () => initSync(new Uint8Array(await bytes())),
  'sync-module': async () => initSync(await WebAssembly.compile(await bytes())),
  'iframe-url': () => init(new (otherRealm().URL)(String(wasmUrl), location.href)),
  'iframe-module': async () => init(await otherRealm().WebAssembly.compile(await bytes())),
  'iframe-bytes': async () => {
    const other = otherRealm();
    initSync(new other.DataView(new other.Uint8Array(new Uint8Array(await bytes())).buffer));
  },
  missing,
  'html-page': () => init(here('./init.html')),
  'not-a-module': () => init(new Uint8Array([0x3c, 0x21, 0x64, 0x6f, 0x63])),
  'closed-port': () => init(`http://127.0.0.1:${query.get('port')}/moire.wasm`),
  // Each init's outcome, then the page's streams.
  'bad-then-good': () => Promise.allSettled([missing(), init(wasmUrl)]),
  'good-then-bad': () => Promise.allSettled([init(wasmUrl), missing()]),
};

const errorOf = (error) => ({
  name: error.name, code: error.code, message: error.message, cause: error.cause?.constructor.name,
});
const outcomesOf = (settled) => settled?.map((s) => (s.status === 'fulfilled' ? 'fulfilled' : errorOf(s.reason)));
const source = query.get('source');
let early;
try {
  keystream(1, 0, 0);
} catch (error) {
  early = errorOf(error);
}
const post = (report) => fetch('/report', { method: 'POST', body: JSON.stringify(report) });
SOURCES[source]().then(
  (settled) => post({ version, source, early, outcomes: outcomesOf(settled), page: streams(keystream) }),
  (error) => post({ version, source, early, error: errorOf(error) }));
