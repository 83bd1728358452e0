// SPDX-License-Identifier: MIT
// The playground's server (examples/web/serve.mjs), on a package folder
// made here with a sibling folder whose name begins with the package
// folder's, and a file beside both. Its core runs here, in this process:
// each request of the table is sent as written, escapes and all, to one
// server that serve() starts; those that try to leave the two roots get
// 404, those whose escapes do not decode 400, methods other than GET and
// HEAD 405 with the methods allowed, and the server answers the requests
// after them. Each GET of the table is sent again as HEAD, which must give
// the same status and headers, without the body. The server listens on
// 127.0.0.1 only. Run as a command, it serves the folder and port its
// arguments name at the address it prints, and refuses a package folder
// that is not there and a command line without one.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { answer, serve } from '../../examples/web/serve.mjs';

const command = new URL('../../examples/web/serve.mjs', import.meta.url).pathname;
const work = mkdtempSync(join(tmpdir(), 'moire-serve-'));
const files = {
  'pkg/moire.mjs': 'export const inside = true;\n',
  'pkg/moire.wasm': '\0asm\x01\0\0\0',
  'pkg/s.txt': 'the package folder, ünïcödé\n',
  'pkg/x.cjs': 'module.exports = {};\n',
  'pkg/x.js': 'export {};\n',
  'pkg/x.json': '{}\n',
  'pkg/x.d.ts': 'export {};\n',
  'pkg2/s.txt': 'a sibling folder\n',
  's.txt': 'beside the package folder\n',
};
for (const [name, text] of Object.entries(files)) {
  mkdirSync(join(work, name, '..'), { recursive: true });
  writeFileSync(join(work, name), text);
}

// [request as sent, status, what the answer must hold besides: its body,
// content-type, allow]
const ALLOW = { allow: 'GET, HEAD' };
const REQUESTS = [
  ['GET /moire/s.txt', 200, { body: files['pkg/s.txt'], type: 'application/octet-stream' }],
  ['GET /moire/moire.mjs', 200, { body: files['pkg/moire.mjs'], type: 'text/javascript' }],
  ['GET /moire/moire.wasm', 200, { body: files['pkg/moire.wasm'], type: 'application/wasm' }],
  // JavaScript as RFC 9239 names it, JSON as RFC 8259, declarations as text.
  ['GET /moire/x.cjs', 200, { body: files['pkg/x.cjs'], type: 'text/javascript' }],
  ['GET /moire/x.js', 200, { body: files['pkg/x.js'], type: 'text/javascript' }],
  ['GET /moire/x.json', 200, { body: files['pkg/x.json'], type: 'application/json' }],
  ['GET /moire/x.d.ts', 200, { body: files['pkg/x.d.ts'], type: 'text/plain' }],
  ['GET /', 200, { type: 'text/html; charset=utf-8' }],
  ['GET /index.html', 200, { type: 'text/html; charset=utf-8' }],
  ['GET /playground.mjs', 200, { type: 'text/javascript' }],
  ['GET /worker.mjs', 200, { type: 'text/javascript' }],
  ['GET /moire/..%2fpkg2/s.txt', 404],
  ['GET /moire/%2e%2e%2fpkg2/s.txt', 404],
  ['GET /moire/%2E%2E%2Fpkg2%2Fs.txt', 404],
  ['GET /moire/..%2fs.txt', 404],
  ['GET /moire/../pkg2/s.txt', 404],
  ['GET /moire/%2e%2e/pkg2/s.txt', 404],
  ['GET /moire%2f..%2fpkg2/s.txt', 404],
  ['GET /..%2f..%2fCMakeLists.txt', 404],
  ['GET /%2e%2e%2f%2e%2e%2fCMakeLists.txt', 404],
  ['GET /moire/missing.txt', 404],
  ['GET /%', 400],
  ['GET /moire/%zz', 400],
  ['GET /moire/%ff.txt', 400],
  ['POST /moire/s.txt', 405, ALLOW],
  ['PUT /moire/s.txt', 405, ALLOW],
  ['DELETE /moire/s.txt', 405, ALLOW],
  ['PATCH /', 405, ALLOW],
  ['OPTIONS /', 405, ALLOW],
  ['POST /moire/missing.txt', 405, ALLOW],
  ['GET /moire/s.txt', 200, { body: files['pkg/s.txt'] }],
];

let server;
let port;
before(async () => {
  server = await serve({ packageDir: join(work, 'pkg') });
  ({ port } = server.address());
});
after(() => {
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// Sends method path to the server at host and port at (the table's
// server by default); resolves to its status, headers and body.
function send(method, path, { host = '127.0.0.1', at = port } = {}) {
  return new Promise((done, fail) => {
    request({ host, port: at, method, path }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers,
        body: Buffer.concat(chunks).toString('utf8') }));
    }).on('error', fail).end();
  });
}

test('the table of requests, in order, to one server; each GET again as HEAD', async () => {
  for (const [line, status, want = {}] of REQUESTS) {
    const [method, path] = line.split(' ');
    const got = await send(method, path);
    assert.equal(got.status, status, line);
    const { body, type, allow } = want;
    if (body !== undefined) assert.equal(got.body, body, `${line}: body`);
    if (type) assert.equal(got.headers['content-type'], type, `${line}: content-type`);
    if (allow) assert.equal(got.headers.allow, allow, `${line}: allow`);
    assert.equal(got.headers['content-length'], String(Buffer.byteLength(got.body)),
      `${line}: content-length`);
    if (method !== 'GET') continue;
    const head = await send('HEAD', path);
    const without = (headers) => ({ ...headers, date: undefined }); // the time aside
    assert.deepEqual([head.status, without(head.headers), head.body],
      [got.status, without(got.headers), ''], `HEAD ${path}`);
  }
  assert.ok(server.listening, 'the server still listens');
});

test('the core rewrites each HTML file it serves with html, and nothing else', async () => {
  const roots = [['/', join(work, 'pkg')]];
  writeFileSync(join(work, 'pkg', 'page.html'), '<head></head>');
  const html = (text) => `${text}<!-- rewritten -->`;
  const page = await answer('GET', '/page.html', roots, { html });
  assert.equal(String(page.body), '<head></head><!-- rewritten -->');
  assert.equal(String((await answer('GET', '/moire.mjs', roots, { html })).body), files['pkg/moire.mjs']);
  assert.equal(String((await answer('GET', '/page.html', roots)).body), '<head></head>');
});

test('it listens on 127.0.0.1 only', async () => {
  assert.equal((await send('GET', '/moire/s.txt')).status, 200, '127.0.0.1');
  // All of 127.0.0.0/8 is this machine's loopback: a server on every
  // address would answer at 127.0.0.2 too, and one on :: at ::1.
  for (const host of ['127.0.0.2', '::1']) {
    const refused = await new Promise((done) => {
      const socket = connect({ host, port }, () => {
        socket.destroy();
        done(false);
      }).on('error', (error) => done(error.code));
    });
    assert.ok(refused, `${host}: connected`);
  }
});

test('the command serves the folder and port it is given, at the address it prints', async () => {
  const free = createServer().listen(0, '127.0.0.1');
  await new Promise((done) => free.once('listening', done));
  const { port: given } = free.address();
  await new Promise((done) => free.close(done));
  const child = spawn(process.execPath, [command, join(work, 'pkg'), String(given)],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const line = await new Promise((done, fail) => {
      child.stdout.once('data', (d) => done(String(d)));
      child.once('exit', (code) => fail(new Error(`serve.mjs exited (${code})`)));
    });
    assert.equal(line, `http://127.0.0.1:${given}/\n`, 'the address printed');
    const got = await send('GET', '/moire/s.txt', { at: given });
    assert.deepEqual([got.status, got.body], [200, files['pkg/s.txt']]);
  } finally {
    child.kill();
  }
});

test('a package folder that is not there, or is a file, or none, is refused', () => {
  for (const args of [[join(work, 'absent'), '0'], [join(work, 's.txt'), '0'], []]) {
    const run = spawnSync(process.execPath, [command, ...args], { encoding: 'utf8', timeout: 30_000 });
    const what = args[0] ?? 'no arguments';
    assert.equal(run.status, 2, `${what}: exit status`);
    assert.equal(run.stdout, '', `${what}: nothing on stdout`);
    const names = args[0] ? args[0].replace(/[.]/g, '\\.') : 'usage: .*PACKAGE_DIR';
    assert.match(run.stderr, new RegExp(`^[^\\n]*${names}[^\\n]*\\n$`),
      `${what}: one line on stderr naming it`);
  }
});
