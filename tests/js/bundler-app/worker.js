// SPDX-License-Identifier: MIT
import { keystream } from 'moire';

self.onmessage = ({ data: cases }) => {
  postMessage(cases.map(([length, phaseWord, angle]) => keystream(length, phaseWord, angle)));
};
