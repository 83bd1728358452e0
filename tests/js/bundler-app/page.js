// SPDX-License-Identifier: MIT
// The page: its own streams and both workers', each sent its cases right
// after it was made, reported together by POST /report; where a call
// throws (a policy that forbids compiling the module), what it threw, and
// the page goes on.
import { keystream, version } from 'moire';
import { answer, CASES, pageStreams, post } from './cases.js';

const moduleWorker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
moduleWorker.postMessage(CASES);
const classicWorker = new Worker(new URL('./classic-worker.js', import.meta.url));
classicWorker.postMessage(CASES);

const page = pageStreams(keystream);
Promise.all([answer(moduleWorker), answer(classicWorker)]).then(
  ([module, classic]) => post({ version, page, module, classic }),
  (error) => post({ version, page, error: error.message }));
