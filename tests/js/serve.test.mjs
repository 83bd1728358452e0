// SPDX-License-Identifier: MIT
// The playground's server (examples/web/serve.mjs), run as a command on a
// package folder made here with a sibling folder whose name begins with
// the package folder's, and a file beside both. Each request of the table
// is sent as written, escapes and all, to the one server; those that try
// to leave the two roots get 404, those whose escapes do not decode 400,
// and the server answers the requests after them. A package folder that
// is not there is refused.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

const command = new URL('../../examples/web/serve.mjs', import.meta.url).pathname;
const work = mkdtempSync(join(tmpdir(), 'moire-serve-'));
const files = {
  'pkg/moire.mjs': 'export const inside = true;\n',
  'pkg/s.txt': 'the package folder\n',
  'pkg2/s.txt': 'a sibling folder\n',
  's.txt': 'beside the package folder\n',
};
for (const [name, text] of Object.entries(files)) {
  mkdirSync(join(work, name, '..'), { recursive: true });
  writeFileSync(join(work, name), text);
}

// [path as sent, status, what the answer must hold besides]
const REQUESTS = [
  ['/moire/s.txt', 200, { body: files['pkg/s.txt'] }],
  ['/moire/moire.mjs', 200, { type: 'text/javascript' }],
  ['/', 200, { type: 'text/html; charset=utf-8' }],
  ['/playground.mjs', 200, { type: 'text/javascript' }],
  ['/moire/..%2fpkg2/s.txt', 404],
  ['/moire/%2e%2e%2fpkg2/s.txt', 404],
  ['/moire/%2E%2E%2Fpkg2%2Fs.txt', 404],
  ['/moire/..%2fs.txt', 404],
  ['/moire/../pkg2/s.txt', 404],
  ['/moire/%2e%2e/pkg2/s.txt', 404],
  ['/moire%2f..%2fpkg2/s.txt', 404],
  ['/..%2f..%2fCMakeLists.txt', 404],
  ['/%2e%2e%2f%2e%2e%2fCMakeLists.txt', 404],
  ['/moire/missing.txt', 404],
  ['/%', 400],
  ['/moire/%zz', 400],
  ['/moire/%ff.txt', 400],
  ['/moire/s.txt', 200, { body: files['pkg/s.txt'] }],
];

let server;
let port;
before(async () => {
  server = spawn(process.execPath, [command, join(work, 'pkg'), '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((done, fail) => {
    server.stdout.once('data', (d) => done(String(d)));
    server.once('exit', (code) => fail(new Error(`serve.mjs exited (${code})`)));
  });
  port = Number(new URL(line.trim()).port);
});
after(() => {
  server?.kill();
  rmSync(work, { recursive: true, force: true });
});

function get(path) {
  return new Promise((done, fail) => {
    request({ host: '127.0.0.1', port, path }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => done({ status: response.statusCode,
        type: response.headers['content-type'], body: Buffer.concat(chunks).toString('utf8') }));
    }).on('error', fail).end();
  });
}

test('the table of requests, in order, to one server', async () => {
  for (const [path, status, want = {}] of REQUESTS) {
    const got = await get(path);
    assert.equal(got.status, status, `GET ${path}`);
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `GET ${path}: ${key}`);
  }
  assert.equal(server.exitCode, null, 'the server still runs');
});

test('a package folder that is not there, or is a file, is refused', () => {
  for (const dir of [join(work, 'absent'), join(work, 's.txt')]) {
    const run = spawnSync(process.execPath, [command, dir, '0'], { encoding: 'utf8', timeout: 30_000 });
    assert.equal(run.status, 2, `${dir}: exit status`);
    assert.equal(run.stdout, '', `${dir}: nothing on stdout`);
    assert.match(run.stderr, new RegExp(`^[^\\n]*${dir.replace(/[.]/g, '\\.')}[^\\n]*\\n$`),
      `${dir}: one line on stderr naming it`);
  }
});
