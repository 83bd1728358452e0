// SPDX-License-Identifier: MIT
// The page: its own streams and both workers', each sent its cases right
// after it was made, reported together by POST /report.
import { keystream, version } from 'moire';
import { answer, CASES, post, streams } from './cases.js';

const moduleWorker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
moduleWorker.postMessage(CASES);
const classicWorker = new Worker(new URL('./classic-worker.js', import.meta.url));
classicWorker.postMessage(CASES);

Promise.all([answer(moduleWorker), answer(classicWorker)]).then(
  ([module, classic]) => post({ version, page: streams(keystream), module, classic }),
  (error) => post({ error: error.message }));
