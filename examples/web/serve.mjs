// SPDX-License-Identifier: MIT
// A static server for the playground on 127.0.0.1 alone: this folder at
// /, and the built package (build-wasm32/js/package) at /moire/.
//
//   node examples/web/serve.mjs build-wasm32/js/package [PORT]
//
// Its core, answer() and send(), serves any folders at their prefixes.
// It answers GET, and HEAD as GET without the body (the same status and
// headers, content-length too); any other method gets 405 with an Allow
// header. Nothing outside the folders is served, however the path is
// spelled (.., %2e%2e, %2f): the file must lie inside its root, a
// separator after the root's name, so a sibling folder whose name begins
// with the root's stays out. A path whose escapes do not decode is a bad
// request. The browser test starts the server too, with a handler for
// the page's report.
import { statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = resolve(fileURLToPath(new URL('.', import.meta.url)));
export const TYPES = {
  '.html': 'text/html; charset=utf-8', '.mjs': 'text/javascript', '.cjs': 'text/javascript',
  '.js': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json',
  '.ts': 'text/plain',
};
export const METHODS = ['GET', 'HEAD'];

const inside = (root, file) => file === root || file.startsWith(root + sep);

// What the server answers to method for url (a request's target), as
// { status, headers, body }: the file below the first of roots ([prefix,
// folder] pairs) whose prefix the path begins with, index.html for the
// prefix itself. html, if given, rewrites each HTML file's text.
export async function answer(method, url, roots, { html } = {}) {
  if (!METHODS.includes(method)) return { status: 405, headers: { allow: METHODS.join(', ') } };
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://x').pathname);
  } catch {
    return { status: 400 };
  }
  const [prefix, root] = roots.find(([p]) => path.startsWith(p)) ?? [];
  const file = root && normalize(join(root, path.slice(prefix.length) || 'index.html'));
  if (!file || !inside(root, file)) return { status: 404 };
  let body;
  try {
    body = await readFile(file);
  } catch {
    return { status: 404 };
  }
  if (html && extname(file) === '.html') body = Buffer.from(html(body.toString('utf8')));
  const type = TYPES[extname(file)] ?? 'application/octet-stream';
  return { status: 200, headers: { 'content-type': type, 'cache-control': 'no-store' }, body };
}

// Sends an answer with its content-length, and its body unless the
// request is a HEAD.
export function send(request, response, { status, headers = {}, body = Buffer.alloc(0) }) {
  response.writeHead(status, { ...headers, 'content-length': body.length });
  response.end(request.method === 'HEAD' ? undefined : body);
}

// Serves the playground until closed; resolves to the server once it
// listens. post, if given, handles POST requests as post(path, text);
// head, if given, is put at the start of every HTML page's <head>.
export function serve({ packageDir, port = 0, post, head = '' }) {
  const roots = [['/moire/', resolve(packageDir)], ['/', here]];
  const html = (text) => text.replace('<head>', `<head>${head}`);
  const server = createServer(async (request, response) => {
    if (request.method === 'POST' && post) {
      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      post(new URL(request.url, 'http://x').pathname, Buffer.concat(chunks).toString('utf8'));
      response.writeHead(204).end();
      return;
    }
    send(request, response, await answer(request.method, request.url, roots, { html }));
  });
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [packageDir, port = '8000'] = process.argv.slice(2);
  if (!packageDir) {
    console.error('usage: node serve.mjs PACKAGE_DIR [PORT]');
    process.exit(2);
  }
  if (!statSync(packageDir, { throwIfNoEntry: false })?.isDirectory()) {
    console.error(`serve.mjs: no package folder ${packageDir} (build it: see README.md)`);
    process.exit(2);
  }
  const server = await serve({ packageDir, port: Number(port) });
  console.log(`http://127.0.0.1:${server.address().port}/`);
}
