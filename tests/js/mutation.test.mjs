// SPDX-License-Identifier: MIT
// The mutation step's rule for disable comments (mutation.mjs's
// directiveFaults), on a table of comments: one that names its mutator
// and gives a reason passes, as Stryker's own form reads it (a line or a
// block comment, a space before its name or none); one without a reason,
// or naming every mutator, or that Stryker would not read is a fault.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { directiveFaults } from './mutation.mjs';

// [source line, the faults found in it]
const COMMENTS = [
  ['// Stryker disable next-line StringLiteral: only the speed changes', []],
  ['  f(); // Stryker disable next-line ConditionalExpression,EqualityOperator: equal paths', []],
  ['/* Stryker disable BooleanLiteral: the browsers alone */', []],
  ['//Stryker disable StringLiteral: no space is needed', []],
  ['// Stryker restore StringLiteral', []],
  ['// Stryker restore all', []],
  ['// A comment that mentions Stryker, and is none of its', []],
  ['// Stryker disable next-line StringLiteral', ['line 1: gives no reason']],
  ['// Stryker disable next-line StringLiteral:   ', ['line 1: gives no reason']],
  ['// Stryker disable all: too wide', ['line 1: names every mutator; name the one it disables']],
  ['// Stryker disable StringLiteral,all: too wide',
    ['line 1: names every mutator; name the one it disables']],
  ['//  Stryker disable StringLiteral: two spaces',
    ['line 1: not a comment Stryker reads: Stryker disable StringLiteral: two spaces']],
  ['// stryker disable StringLiteral: lower case',
    ['line 1: not a comment Stryker reads: stryker disable StringLiteral: lower case']],
];

test('each disable comment names its mutator and gives a reason', () => {
  for (const [line, faults] of COMMENTS) assert.deepEqual(directiveFaults(line), faults, line);
  assert.deepEqual(directiveFaults('const a = 1;\n// Stryker disable next-line StringLiteral\nf();'),
    ['line 2: gives no reason'], 'the line counted in its text');
});
