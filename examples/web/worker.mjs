// SPDX-License-Identifier: MIT
// The playground's drawing, off the page's thread: a module worker that
// imports the package and answers each request { width, height,
// phaseWord, angle } with the stream's { bytes, result, ms } and its
// picture's RGBA pixels (one grey pixel per byte), both transferred, or
// with { message } when the package does not load or the call throws.
//
// A worker has no import map, so the page resolves the package's name
// through its own and passes the address as ?moire=URL. The import is
// started here and awaited in the handler, not at the top level: a
// top-level await would hold the worker's evaluation back, and engines
// drop the messages that arrive meanwhile.
const loading = import(new URL(import.meta.url).searchParams.get('moire'));

onmessage = async ({ data: { width, height, phaseWord, angle } }) => {
  let moire;
  try {
    moire = await loading;
  } catch (e) {
    postMessage({ message: `the package moire did not load: ${e?.message ?? e}` });
    return;
  }
  let stream;
  const started = performance.now();
  try {
    stream = moire.keystream(width * height, phaseWord, angle);
  } catch (e) {
    postMessage({ message: `the package moire could not draw: ${e?.message ?? e}` });
    return;
  }
  const ms = performance.now() - started;
  const { bytes, result } = stream;
  const pixels = new Uint8ClampedArray(4 * bytes.length);
  for (let i = 0, at = 0; i < bytes.length; ++i, at += 4) {
    pixels[at] = pixels[at + 1] = pixels[at + 2] = bytes[i];
    pixels[at + 3] = 255;
  }
  postMessage({ bytes, result, ms, pixels }, [bytes.buffer, pixels.buffer]);
};
