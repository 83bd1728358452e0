// SPDX-License-Identifier: MIT
// The digest of the vector files' long streams, engine-neutral (no Node
// module), so that a test running in a browser, Deno or Bun can check a
// stream against the committed vectors.

// FNV-1a over 64 bits, in four 16-bit words: BigInt arithmetic per byte
// would take longer than the streams themselves. The prime is
// 2^40 + 0x1b3.
export function fnv1a64(bytes) {
  let h0 = 0x2325, h1 = 0x8422, h2 = 0x9ce4, h3 = 0xcbf2;
  for (let i = 0; i < bytes.length; ++i) {
    h0 ^= bytes[i];
    const t0 = h0 * 0x1b3;
    const t1 = h1 * 0x1b3 + (t0 >>> 16);
    const t2 = h2 * 0x1b3 + (h0 << 8) + Math.floor(t1 / 0x10000);
    const t3 = h3 * 0x1b3 + (h1 << 8) + Math.floor(t2 / 0x10000);
    h0 = t0 & 0xffff;
    h1 = t1 & 0xffff;
    h2 = t2 & 0xffff;
    h3 = t3 & 0xffff;
  }
  return (BigInt(h3) << 48n) | (BigInt(h2) << 32n) | (BigInt(h1) << 16n) | BigInt(h0);
}
