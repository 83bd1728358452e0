// SPDX-License-Identifier: MIT
// The static server the engine and bundler tests serve their pages from,
// on 127.0.0.1: files below each root at its prefix, fixed texts at their
// paths, and every POST /report handed to report as parsed JSON, with the
// address of the page that sent it (its Referer).
//
//   serveFiles({ roots: { '/moire/': dir, ... }, texts: { '/': [type, text] },
//                headers: (origin) => ({ ... }), html: (text) => text, report })
//
// headers adds to every answer's; html, if given, rewrites each HTML file
// served. Resolves to { server, base } once it listens.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.json': 'application/json', '.wasm': 'application/wasm',
};

export function serveFiles({ roots = {}, texts = {}, headers = () => ({}), html, report }) {
  const resolved = Object.entries(roots).map(([prefix, dir]) => [prefix, resolve(dir)]);
  const server = createServer(async (request, response) => {
    const common = { 'cache-control': 'no-store', ...headers(`http://${request.headers.host}`) };
    const send = (type, body) => response.writeHead(200, { ...common, 'content-type': type })
      .end(body);
    const missing = () => response.writeHead(404, common).end();
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch {
      return response.writeHead(400, common).end();
    }
    if (request.method === 'POST' && path === '/report') {
      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      response.writeHead(204, common).end();
      return report(JSON.parse(Buffer.concat(chunks).toString('utf8')), request.headers.referer);
    }
    if (texts[path]) return send(...texts[path]);
    const [prefix, root] = resolved.find(([p]) => path.startsWith(p)) ?? [];
    const file = root && normalize(join(root, path.slice(prefix.length)));
    if (!file || !file.startsWith(root + sep)) return missing();
    try {
      const body = await readFile(file);
      return send(TYPES[extname(file)] ?? 'application/octet-stream',
        html && extname(file) === '.html' ? html(body.toString('utf8')) : body);
    } catch {
      return missing();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => {
    done({ server, base: `http://127.0.0.1:${server.address().port}/` });
  }));
}
