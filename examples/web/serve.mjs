// SPDX-License-Identifier: MIT
// A static server for the playground on 127.0.0.1 alone: this folder at
// /, and the built package (build-wasm32/js/package) at /moire/.
//
//   node examples/web/serve.mjs build-wasm32/js/package [PORT]
//
// Its core (answer, send, requestPath, listen, TYPES, METHODS) serves any
// folders at their prefixes; the test pages' server
// (tests/js/serve_pages.mjs) wraps it.
// It answers GET, and HEAD as GET without the body (the same status and
// headers, content-length too); any other method gets 405 with an Allow
// header. Nothing outside the folders is served, however the path is
// spelled (.., %2e%2e, %2f): the file must lie inside its root, a
// separator after the root's name, so a sibling folder whose name begins
// with the root's stays out. A path whose escapes do not decode is a bad
// request.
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

// The root itself is a folder, which is answered 404 as a missing file is.
const inside = (root, file) => file.startsWith(root + sep);

// The path a request's target (url) names, its escapes decoded, or
// undefined where they do not decode.
export function requestPath(url) {
  try {
    return decodeURIComponent(new URL(url, 'http://x').pathname);
  } catch {
    // an escape that does not decode
  }
  return undefined;
}

// What the server answers to method for url (a request's target), as
// { status, headers, body }: the file below the first of roots ([prefix,
// folder] pairs) whose prefix the path begins with, index.html for the
// prefix itself. html, if given, rewrites each HTML file's text.
export async function answer(method, url, roots, { html } = {}) {
  if (!METHODS.includes(method)) return { status: 405, headers: { allow: METHODS.join(', ') } };
  const path = requestPath(url);
  if (path === undefined) return { status: 400 };
  // Stryker disable next-line ArrayDeclaration: with no root matched, no folder, whatever the prefix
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
  // Stryker disable next-line StringLiteral: only a browser's cache, on a reload, heeds it
  return { status: 200, headers: { 'content-type': type, 'cache-control': 'no-store' }, body };
}

// Sends an answer with its content-length, and its body unless the
// request is a HEAD.
export function send(request, response, { status, headers = {}, body = Buffer.alloc(0) }) {
  response.writeHead(status, { ...headers, 'content-length': body.length });
  // Stryker disable next-line ConditionalExpression,StringLiteral: Node's server sends no body to a HEAD itself
  response.end(request.method === 'HEAD' ? undefined : body);
}

// A server on 127.0.0.1 alone that hands each request to
// handle(request, response); resolves to it once it listens on port (0:
// any free port).
export function listen(handle, port = 0) {
  const server = createServer(handle);
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
}

// The playground's folders, as answer() takes them.
export const playgroundRoots = (packageDir) => [['/moire/', resolve(packageDir)], ['/', here]];

// Serves the playground until closed; resolves to the server once it
// listens.
export function serve({ packageDir, port = 0 }) {
  const roots = playgroundRoots(packageDir);
  return listen(async (request, response) => {
    send(request, response, await answer(request.method, request.url, roots));
  }, port);
}

// The command, which serve.test.mjs runs as a process of its own.
// Stryker disable ConditionalExpression,BlockStatement,StringLiteral,MethodExpression: a child's
// Stryker disable BooleanLiteral,CallExpression,OptionalChaining,ObjectLiteral: a child's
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
