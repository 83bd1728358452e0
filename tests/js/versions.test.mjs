// SPDX-License-Identifier: MIT
// The tested versions that js/README.md names, in its table under "Where
// it runs", against the test tools' lock (package-lock.json here), which
// is what npm ci installs: every row's version is the lock's for the
// row's path, every tool package.json here asks for has a row, and where
// the README's text gives a tool's version elsewhere ("Parcel 2.16.4"),
// it is that row's.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const read = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');
const readme = readFileSync(new URL('../../js/README.md', import.meta.url), 'utf8');
const lock = JSON.parse(read('package-lock.json'));
const manifest = JSON.parse(read('package.json'));

// The table's rows: { tool, version, path }.
function rows() {
  const section = readme.split('\n## Where it runs\n')[1]?.split('\n## ')[0] ?? '';
  return [...section.matchAll(/^\| ([^|]+?) \| ([\d.]+) \| `([^`]+)` \|$/gm)]
    .map(([, tool, version, path]) => ({ tool, version, path }));
}

test('each tested version in js/README.md is the lock\'s', () => {
  const table = rows();
  assert.ok(table.length > 0, 'js/README.md: no table of versions under "Where it runs"');
  for (const { tool, version, path } of table) {
    assert.equal(version, lock.packages[path]?.version, `${tool} (${path})`);
  }
});

test('every tool the tests install has its row', () => {
  const named = new Set(rows().map((r) => r.path));
  for (const name of Object.keys(manifest.devDependencies)) {
    assert.ok(named.has(`node_modules/${name}`), `js/README.md names no version of ${name}`);
  }
});

test('a version given in the text is the table\'s', () => {
  for (const { tool, version } of rows().filter((r) => /^[A-Za-z][\w@/-]*$/.test(r.tool))) {
    const escaped = tool.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
    for (const [, given] of readme.matchAll(new RegExp(`(?<![\\w-])${escaped} (\\d+\\.\\d+(?:\\.\\d+)?)`, 'g'))) {
      assert.ok(`${version}.`.startsWith(`${given}.`), `js/README.md: "${tool} ${given}", the lock's ${version}`);
    }
  }
});
