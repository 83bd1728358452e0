// SPDX-License-Identifier: MIT
// The playground's address rules, which the form's fields follow too:
// what each field accepts, and how the address writes what was accepted.
// A module of its own, which touches no page, so that a Node test imports
// it as the page (playground.mjs) does.
export const MAX_SIDE = 4096;

// What each field accepts, as the help text beside the form says: no
// spaces, no empty value. The phase word has no sign, and its 0x is of
// either case, as Number() reads it; the angle is a decimal number as
// JavaScript writes one, with a sign if wanted, read by Number() (so
// rounded to the nearest double), or Infinity or NaN: none of Number()'s
// 0x, 0o and 0b integers, none of the empty or blank text it reads as 0.
const PHASE = /^(?:[0-9]+|0[xX][0-9a-fA-F]+)$/;
const ANGLE = /^[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|Infinity)$|^NaN$/;
const SIDE = /^[0-9]+$/;
const PHASE_RULE = 'the phase word must be decimal digits or 0x and hex digits (either case), ' +
  'at most 4294967295 = 0xffffffff';
const ANGLE_RULE = 'the angle must be a decimal number (1.5, -2e-3, .5, 1e300), ' +
  'Infinity, -Infinity or NaN';
const sideRule = (name) => `the ${name} must be decimal digits, 1 to ${MAX_SIDE}`;

// The parameters from the text of each field (text(name), name one of
// the address's: phase, angle, width, height); an error names the first
// bad one.
export function parameters(text) {
  const read = (name, pattern, rule) => {
    const value = text(name);
    if (!pattern.test(value)) throw new Error(rule);
    return Number(value);
  };
  const phaseWord = read('phase', PHASE, PHASE_RULE);
  if (phaseWord > 0xffffffff) throw new Error(PHASE_RULE);
  const angle = read('angle', ANGLE, ANGLE_RULE);
  const [width, height] = ['width', 'height'].map((name) => {
    const side = read(name, SIDE, sideRule(name));
    if (side < 1 || side > MAX_SIDE) throw new Error(sideRule(name));
    return side;
  });
  return { phaseWord, angle, width, height };
}

// The parameters as the address writes them: the phase word as 0x and 8
// hex digits; the angle as the shortest text that reads back as the same
// double, -0 kept; the sides as numbers.
export function canonical({ phaseWord, angle, width, height }) {
  return new URLSearchParams({
    phase: `0x${phaseWord.toString(16).padStart(8, '0')}`,
    angle: Object.is(angle, -0) ? '-0' : String(angle),
    width: String(width),
    height: String(height),
  });
}
