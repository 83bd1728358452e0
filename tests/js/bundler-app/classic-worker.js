// SPDX-License-Identifier: MIT
// The classic worker: built by each bundler as a classic script (no
// import statement survives), it answers as the module worker does.
import { keystream } from 'moire';

self.addEventListener('message', ({ data: cases }) => {
  self.postMessage(cases.map(([length, phaseWord, angle]) => keystream(length, phaseWord, angle)));
});
