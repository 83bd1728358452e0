// SPDX-License-Identifier: MIT
// What the package's tests share: the package under test, laid out by the
// build in the directory MOIRE_PACKAGE names, the test tools that npm ci
// installed from package.json and package-lock.json here into
// MOIRE_TEST_TOOLS, and the committed vectors of reference/ with their
// rules (reference/vectors.h describes them).
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { bitsOf, fromBits } from './engine/streams.mjs';

// A relative MOIRE_PACKAGE is the working directory's: the mutation
// step's tests run in Stryker's sandbox, with the package laid out there.
if (!process.env.MOIRE_PACKAGE) throw new Error('set MOIRE_PACKAGE to the build\'s js/package directory');
export const packageDir = resolve(process.env.MOIRE_PACKAGE);
export const sourceDir = new URL('../../', import.meta.url);

// A file of an installed test tool (node22/bin/node), and the tools'
// commands (esbuild, vite, ...).
export const toolsDir = process.env.MOIRE_TEST_TOOLS;
export const tool = (path) => {
  if (!toolsDir) throw new Error('set MOIRE_TEST_TOOLS to the directory the test tools are in');
  return join(toolsDir, 'node_modules', path);
};

export const moire = await import(pathToFileURL(join(packageDir, 'moire.mjs')).href);

// The bit conversions and digests every engine's runner uses too.
export { bitsOf, fnv1a64, fromBits, hex, streamField } from './engine/streams.mjs';

// The cases of reference/NAME (vectors.txt or long_streams.txt).
export function vectors(name) {
  const text = readFileSync(new URL(`reference/${name}`, sourceDir), 'utf8');
  return text.split('\n').filter((line) => line && !line.startsWith('#')).map((line) => {
    const [length, phase, angle, stream, result] = line.split(/\s+/);
    return {
      length: Number(length), phaseWord: Number(phase), angleBits: BigInt(angle),
      angle: fromBits(angle), stream, resultBits: BigInt(result),
    };
  });
}

// How far apart two doubles are in units in the last place.
export function ulpDistance(a, b) {
  const ordered = (x) => {
    const u = bitsOf(x);
    return u >> 63n ? -(u & 0x7fffffffffffffffn) : u;
  };
  const d = ordered(a) - ordered(b);
  return d < 0n ? -d : d;
}

// How far the module's result may lie from the native library's: every
// finite result is below 2^16, and 2^-32 is 16 units in the last place
// there. The module's sin, cos and pow are wasi-libc's, not glibc's; their
// last-bit differences reach the result as an absolute error, which is
// many ulps of a small result where the envelope's sum nearly cancels
// (118 ulp at a result of 13.4 was seen).
export const RESULT_TOLERANCE = 2 ** -32;

// Whether the module's result for a call of this length may stand for
// want: the angle itself for length 0, a NaN's sign and payload aside
// (a NaN crossing into JavaScript need not keep them); otherwise within
// RESULT_TOLERANCE of want, or NaN on both sides.
export function resultAgrees(length, got, want) {
  if (Number.isNaN(want) || Number.isNaN(got)) return Number.isNaN(want) && Number.isNaN(got);
  if (length <= 0) return bitsOf(got) === bitsOf(want);
  return Math.abs(got - want) <= RESULT_TOLERANCE;
}
