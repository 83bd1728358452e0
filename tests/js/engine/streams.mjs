// SPDX-License-Identifier: MIT
// Doubles as bits and streams as the vector files write them, for every
// engine the package is tested in: no Node modules, no Buffer.

export function fromBits(bits) {
  const view = new DataView(new ArrayBuffer(8));
  view.setBigUint64(0, BigInt(bits));
  return view.getFloat64(0);
}

export function bitsOf(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  return view.getBigUint64(0);
}

// The bits of x as the vector files write them: 0x and 16 hex digits.
export function bitsHex(x) {
  return `0x${bitsOf(x).toString(16).padStart(16, '0')}`;
}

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

const HEX_DIGITS = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, '0'));

export function hex(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; ++i) text += HEX_DIGITS[bytes[i]];
  return text;
}

// The stream field of the vector files for these bytes.
export function streamField(bytes) {
  if (bytes.length > 64) return `fnv1a64:${fnv1a64(bytes).toString(16).padStart(16, '0')}`;
  return bytes.length === 0 ? '-' : hex(bytes);
}
