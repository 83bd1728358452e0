// SPDX-License-Identifier: MIT
// The worker suite: a module worker whose first statement imports the
// package answers a message posted right after the worker was made. The
// package is ready once its import is; a top-level await in it would hold
// the worker's evaluation back, and engines drop the messages that arrive
// meanwhile.
//
// input: { length, phaseWord, angleBits }; context.entry: the URL of the
// package's moire.mjs. Output: the answer's { stream, resultBits }, or
// { skipped } in an engine with no Web Worker (Node has worker_threads).
import { bitsHex, fromBits, streamField } from './streams.mjs';

const ANSWER_MS = 20_000;

export async function run(moire, { length, phaseWord, angleBits }, { entry }) {
  if (typeof Worker !== 'function') return { skipped: 'no Web Worker in this engine' };
  const source = `import { keystream } from ${JSON.stringify(entry)};
onmessage = ({ data: [length, phaseWord, angle] }) => {
  const { bytes, result } = keystream(length, phaseWord, angle);
  postMessage([Array.from(bytes), result]);
};
`;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const worker = new Worker(url, { type: 'module' });
  let timer;
  try {
    const answer = new Promise((done, fail) => {
      worker.onmessage = ({ data }) => done(data);
      worker.onerror = (event) => fail(new Error(`the worker failed: ${event.message}`));
      timer = setTimeout(() => fail(new Error(`no answer in ${ANSWER_MS / 1000} s`)), ANSWER_MS);
    });
    worker.postMessage([length, phaseWord, fromBits(angleBits)]);
    const [bytes, result] = await answer;
    return { stream: streamField(Uint8Array.from(bytes)), resultBits: bitsHex(result) };
  } finally {
    clearTimeout(timer);
    worker.terminate();
    URL.revokeObjectURL(url);
  }
}
