// SPDX-License-Identifier: MIT
// A static server for the playground on 127.0.0.1: this folder at /, and
// the built package (build-wasm32/js/package) at /moire/.
//
//   node examples/web/serve.mjs build-wasm32/js/package [PORT]
//
// Nothing outside those two folders is served, however the path is
// spelled (.., %2e%2e, %2f): the file must lie inside its root, a
// separator after the root's name, so a sibling folder whose name begins
// with the root's stays out. A path whose escapes do not decode is a bad
// request. The browser test starts it too, with a handler for the page's
// report.
import { statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = resolve(fileURLToPath(new URL('.', import.meta.url)));
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.mjs': 'text/javascript', '.cjs': 'text/javascript',
  '.wasm': 'application/wasm', '.json': 'application/json', '.ts': 'text/plain',
};

const inside = (root, file) => file === root || file.startsWith(root + sep);

// Serves until closed; resolves to the server once it listens. post, if
// given, handles POST requests; head, if given, is put at the start of
// every HTML page's <head>.
export function serve({ packageDir, port = 0, post, head = '' }) {
  const roots = [['/moire/', resolve(packageDir)], ['/', here]];
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (request.method === 'POST' && post) {
      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      post(path, Buffer.concat(chunks).toString('utf8'));
      response.writeHead(204).end();
      return;
    }
    const [prefix, root] = roots.find(([p]) => path.startsWith(p));
    const file = normalize(join(root, path.slice(prefix.length) || 'index.html'));
    if (!inside(root, file) || request.method !== 'GET') {
      response.writeHead(404).end();
      return;
    }
    try {
      let body = await readFile(file);
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      if (extname(file) === '.html') body = body.toString('utf8').replace('<head>', `<head>${head}`);
      response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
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
