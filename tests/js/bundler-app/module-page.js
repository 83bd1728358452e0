// SPDX-License-Identifier: MIT
// The page with its module worker alone, for a bundler that builds no
// classic worker with imports (Parcel): its own streams and the worker's,
// reported by POST /report; where a call throws, what it threw.
import { keystream, version } from 'moire';
import { answer, CASES, pageStreams, post } from './cases.js';

const moduleWorker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
moduleWorker.postMessage(CASES);

const page = pageStreams(keystream);
answer(moduleWorker).then(
  (module) => post({ version, page, module }),
  (error) => post({ version, page, error: error.message }));
