// SPDX-License-Identifier: MIT
// The streams every build computes, in the page, its workers and Node:
// [length, phase word, angle], and how each answer is reported (the bytes
// in hex, the result's bits), the same in every realm; a page posts its
// report to /report.
export const CASES = [
  [16, 0xdeadbeef, 0.5],
  [1000, 0, -0],
  [4099, 0x9e3779b9, Math.PI],
  [0, 7, 2.5],
];

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

function bitsOf(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  return `0x${view.getBigUint64(0).toString(16).padStart(16, '0')}`;
}

// A stream as keystream gives it ({ bytes, result }), as reported.
export const shown = ({ bytes, result }) => ({ bytes: hex(bytes), resultBits: bitsOf(result) });

export const streams = (keystream, cases = CASES) =>
  cases.map(([length, phaseWord, angle]) => shown(keystream(length, phaseWord, angle)));

// The page's own streams, or what its first call threw (a policy that
// forbids compiling the module), so that the page goes on.
export function pageStreams(keystream) {
  try {
    return streams(keystream);
  } catch (error) {
    return { error: { name: error.name, code: error.code, message: error.message,
      cause: error.cause?.constructor.name } };
  }
}

// A worker's answer to the cases, as reported.
export const answer = (worker) => new Promise((resolve, reject) => {
  worker.onmessage = ({ data }) => resolve(data.map(shown));
  worker.onerror = (event) => {
    event.preventDefault(); // the page reports it, not as its own uncaught error
    reject(new Error(`worker: ${event.message}`));
  };
});

export const post = (report) => fetch('/report', { method: 'POST', body: JSON.stringify(report) });
