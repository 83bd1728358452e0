// SPDX-License-Identifier: MIT
// The ES module entry, for Node and for browsers without a bundler. The
// module is compiled once, when this file is first imported: from the
// file beside it in Node, with fetch elsewhere.
import { bind } from './bind.mjs';

const url = new URL('./moire.wasm', import.meta.url);

async function moduleBytes() {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`moire: cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

const { instance } = await WebAssembly.instantiate(await moduleBytes(), {});

export const { keystream, keystreamInto, version } = bind(instance);
