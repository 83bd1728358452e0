// SPDX-License-Identifier: MIT
// The page with its module worker alone, for a bundler that builds no
// classic worker with imports (Parcel): its own streams and the worker's,
// reported by POST /report.
import { keystream, version } from 'moire';
import { answer, CASES, post, streams } from './cases.js';

const moduleWorker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
moduleWorker.postMessage(CASES);

answer(moduleWorker).then(
  (module) => post({ version, page: streams(keystream), module }),
  (error) => post({ error: error.message }));
