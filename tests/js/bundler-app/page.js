// SPDX-License-Identifier: MIT
// The page: its own streams and both workers', each sent its cases right
// after it was made, reported together by POST /report; where a call
// throws (a policy that forbids compiling the module), what it threw, and
// the page goes on.
import { keystream, version } from 'moire';
import { CASES, shown, streams } from './cases.js';

function answer(worker) {
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => resolve(data.map(shown));
    worker.onerror = (event) => {
      event.preventDefault(); // the page reports it, not as its own uncaught error
      reject(new Error(`worker: ${event.message}`));
    };
  });
}

const moduleWorker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
moduleWorker.postMessage(CASES);
const classicWorker = new Worker(new URL('./classic-worker.js', import.meta.url));
classicWorker.postMessage(CASES);

let page;
try {
  page = streams(keystream);
} catch (error) {
  page = { error: { name: error.name, code: error.code, message: error.message,
    cause: error.cause?.constructor.name } };
}
const post = (report) => fetch('/report', { method: 'POST', body: JSON.stringify(report) });
Promise.all([answer(moduleWorker), answer(classicWorker)]).then(
  ([module, classic]) => post({ version, page, module, classic }),
  (error) => post({ version, page, error: error.message }));
