// SPDX-License-Identifier: MIT
// The playground's addresses (examples/web/address.mjs's rules), as its
// help text and examples/web/README.md state them: those drawn, with the
// parameters they give and the query the page writes back, and those
// refused, with the field the refusal names. The browsers open each on
// the page (browsers.test.mjs); address.test.mjs gives each to the rules.

export const DEFAULT = 'phase=0x9e3779b9&angle=0.5&width=256&height=256';
export const GOOD = 'angle=0.5&width=16&height=8';  // beside a phase word on trial

// [query opened, phase word, angle, width, height, the query written back]
export const DRAWN = [
  ['', 0x9e3779b9, 0.5, 256, 256, DEFAULT],
  ['phase=0xdeadbeef&angle=3.141592653589793&width=37&height=11', 0xdeadbeef, Math.PI, 37, 11,
    'phase=0xdeadbeef&angle=3.141592653589793&width=37&height=11'],
  ['phase=4294967295&angle=1e300&width=50&height=20', 0xffffffff, 1e300, 50, 20,
    'phase=0xffffffff&angle=1e%2B300&width=50&height=20'],
  ['phase=0x12345678&angle=-2.5e-3&width=300&height=3', 0x12345678, -2.5e-3, 300, 3,
    'phase=0x12345678&angle=-0.0025&width=300&height=3'],
  // The phase word's forms, padded or not, and the case of its 0x and
  // its digits.
  [`phase=0x0000abcd&${GOOD}`, 0xabcd, 0.5, 16, 8, `phase=0x0000abcd&${GOOD}`],
  [`phase=0xabcd&${GOOD}`, 0xabcd, 0.5, 16, 8, `phase=0x0000abcd&${GOOD}`],
  [`phase=0xABCDEF01&${GOOD}`, 0xabcdef01, 0.5, 16, 8, `phase=0xabcdef01&${GOOD}`],
  [`phase=0X1f&${GOOD}`, 0x1f, 0.5, 16, 8, `phase=0x0000001f&${GOOD}`],
  [`phase=0XABCDEF01&${GOOD}`, 0xabcdef01, 0.5, 16, 8, `phase=0xabcdef01&${GOOD}`],
  [`phase=00042&${GOOD}`, 42, 0.5, 16, 8, `phase=0x0000002a&${GOOD}`],
  // The angle's: zero of either sign, a sign, a bare fraction, rounding
  // past the largest double, the non-finite values.
  ['phase=0&angle=-0&width=64&height=16', 0, -0, 64, 16,
    'phase=0x00000000&angle=-0&width=64&height=16'],
  ['phase=0&angle=-0.0e5&width=64&height=16', 0, -0, 64, 16,
    'phase=0x00000000&angle=-0&width=64&height=16'],
  ['phase=0&angle=0&width=64&height=16', 0, 0, 64, 16,
    'phase=0x00000000&angle=0&width=64&height=16'],
  ['phase=0&angle=%2B0.0&width=64&height=16', 0, 0, 64, 16,
    'phase=0x00000000&angle=0&width=64&height=16'],
  ['phase=7&angle=%2B.5e1&width=16&height=8', 7, 5, 16, 8,
    'phase=0x00000007&angle=5&width=16&height=8'],
  ['phase=7&angle=-1.&width=16&height=8', 7, -1, 16, 8,
    'phase=0x00000007&angle=-1&width=16&height=8'],
  ['phase=7&angle=12.5&width=16&height=8', 7, 12.5, 16, 8,
    'phase=0x00000007&angle=12.5&width=16&height=8'],
  ['phase=7&angle=-.25&width=16&height=8', 7, -0.25, 16, 8,
    'phase=0x00000007&angle=-0.25&width=16&height=8'],
  ['phase=7&angle=1e400&width=16&height=8', 7, Infinity, 16, 8,
    'phase=0x00000007&angle=Infinity&width=16&height=8'],
  ['phase=7&angle=NaN&width=16&height=8', 7, NaN, 16, 8,
    'phase=0x00000007&angle=NaN&width=16&height=8'],
  ['phase=7&angle=Infinity&width=16&height=8', 7, Infinity, 16, 8,
    'phase=0x00000007&angle=Infinity&width=16&height=8'],
  ['phase=7&angle=-Infinity&width=16&height=8', 7, -Infinity, 16, 8,
    'phase=0x00000007&angle=-Infinity&width=16&height=8'],
  // Every field in a form of its own, written back in the address's.
  ['phase=0x00042&angle=1.50&width=0016&height=008', 0x42, 1.5, 16, 8,
    'phase=0x00000042&angle=1.5&width=16&height=8'],
  // The sides at their bounds; a picture past the viewport is checked
  // where it shows.
  ['phase=7&angle=0.5&width=4096&height=1', 7, 0.5, 4096, 1,
    'phase=0x00000007&angle=0.5&width=4096&height=1'],
  ['phase=7&angle=0.5&width=1&height=4096', 7, 0.5, 1, 4096,
    'phase=0x00000007&angle=0.5&width=1&height=4096'],
];

// [query opened, the field the refusal names]. In a query "+" is a space;
// %2B is the sign.
export const REFUSED = [
  ['phase=1e3', 'phase word'], ['phase=0b11', 'phase word'], ['phase=0o17', 'phase word'],
  ['phase=%2B1', 'phase word'], ['phase=-1', 'phase word'], ['phase=+1', 'phase word'],
  ['phase=%201', 'phase word'], ['phase=1%20', 'phase word'], ['phase=12abc', 'phase word'],
  ['phase=0x12g', 'phase word'], ['phase=0x', 'phase word'], ['phase=0X', 'phase word'],
  ['phase=x1f', 'phase word'], ['phase=1.0', 'phase word'], ['phase=', 'phase word'],
  ['phase=4294967296', 'phase word'], ['phase=0x100000000', 'phase word'],
  ['phase=0X100000000', 'phase word'],
  ['phase=1&angle=', 'angle'], ['phase=1&angle=%200.5', 'angle'], ['phase=1&angle=0.5x', 'angle'],
  ['phase=1&angle=1e', 'angle'], ['phase=1&angle=0x10', 'angle'], ['phase=1&angle=0X10', 'angle'],
  ['phase=1&angle=0b1', 'angle'], ['phase=1&angle=0x1p3', 'angle'],
  ['phase=1&angle=1_000', 'angle'], ['phase=1&angle=nan', 'angle'], ['phase=1&angle=-NaN', 'angle'],
  ['phase=1&angle=inf', 'angle'], ['phase=1&angle=1n', 'angle'], ['phase=1&angle=NaN0', 'angle'],
  ['phase=1&angle=0.5&width=0', 'width'], ['phase=1&angle=0.5&width=4097', 'width'],
  ['phase=1&angle=0.5&width=', 'width'], ['phase=1&angle=0.5&width=1e2', 'width'],
  ['phase=1&angle=0.5&width=16.0', 'width'], ['phase=1&angle=0.5&width=0x10', 'width'],
  ['phase=1&angle=0.5&height=0', 'height'], ['phase=1&angle=0.5&height=4097', 'height'],
  ['phase=1&angle=0.5&height=%2064', 'height'],
];
