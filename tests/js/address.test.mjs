// SPDX-License-Identifier: MIT
// The playground's address rules (examples/web/address.mjs) in Node, on
// the table of addresses the browsers open (addresses.mjs): each drawn
// address gives its parameters and the query the page writes back, which
// gives the same again; each refused one is refused by the rule that
// names its field, and which names what the field accepts, as the page's
// help text does. A field an address leaves out is the form's, as
// index.html fills it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { canonical, parameters } from '../../examples/web/address.mjs';
import { DRAWN, REFUSED } from './addresses.mjs';

const page = readFileSync(new URL('../../examples/web/index.html', import.meta.url), 'utf8');
const FORM = Object.fromEntries([...page.matchAll(/<input name="(\w+)" value="([^"]*)"/g)]
  .map(([, name, value]) => [name, value]));
const fields = (query) => {
  const given = new URLSearchParams(query);
  return (name) => given.get(name) ?? FORM[name];
};

test('the form\'s fields, as index.html fills them', () => {
  assert.deepEqual(Object.keys(FORM), ['phase', 'angle', 'width', 'height']);
});

test('each drawn address gives its parameters, and the query written back the same', () => {
  for (const [query, phaseWord, angle, width, height, written] of DRAWN) {
    const p = parameters(fields(query));
    assert.deepEqual(p, { phaseWord, angle, width, height }, query);
    assert.equal(canonical(p).toString(), written, query);
    assert.deepEqual(parameters(fields(written)), p, written);
  }
});

// What each field's rule names, in the words of the page's help text.
const NAMED = {
  'phase word': ['4294967295', '0xffffffff'], angle: ['Infinity', '-Infinity', 'NaN'],
  width: ['1 to 4096'], height: ['1 to 4096'],
};

test('each refused address is refused by its field\'s rule, which names what it accepts', () => {
  const help = page.slice(page.indexOf('<ul id="help">'), page.indexOf('</ul>'));
  for (const [query, field] of REFUSED) {
    assert.throws(() => parameters(fields(query)), (error) => {
      assert.match(error.message, new RegExp(`^the ${field} must be `), query);
      for (const words of NAMED[field]) {
        assert.ok(error.message.includes(words) && help.includes(words), `${query}: ${words}`);
      }
      return true;
    }, query);
  }
});
