// SPDX-License-Identifier: MIT
// The Node bundle: its streams in the main thread and in a worker thread
// running this same file (process.argv[1], the bundle), printed as JSON.
import { keystream, version } from 'moire';
import { isMainThread, parentPort, Worker } from 'node:worker_threads';
import { streams } from './cases.js';

if (isMainThread) {
  const thread = new Worker(process.argv[1]);
  thread.once('message', (answer) => {
    console.log(JSON.stringify({ version, main: streams(keystream), thread: answer }));
  });
} else {
  parentPort.postMessage(streams(keystream));
}
