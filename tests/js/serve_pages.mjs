// SPDX-License-Identifier: MIT
// The server the engine and bundler tests, the playground's browser test
// and the start-up benchmark serve their pages from: the playground
// server's core (examples/web/serve.mjs), on 127.0.0.1, with what test
// pages need besides: fixed texts at their paths, headers that depend on
// the page's origin, HTML rewritten as it is served, and every POST
// /report handed to report as parsed JSON, with the address of the page
// that sent it (its Referer).
//
//   servePages({ roots: [['/moire/', dir], ...], texts: { '/': [type, text] },
//                headers: (origin) => ({ ... }), html: (text) => text, report })
//
// roots are [prefix, folder] pairs, as the core takes them, the first
// prefix a path begins with serving it; headers adds to every answer's. Resolves to { server, base } once it listens.
import { resolve } from 'node:path';

import { answer, listen, METHODS, requestPath, send, TYPES } from '../../examples/web/serve.mjs';

export { TYPES };

export async function servePages({ roots = [], texts = {}, headers = () => ({}), html, report }) {
  const folders = roots.map(([prefix, dir]) => [prefix, resolve(dir)]);
  const server = await listen(async (request, response) => {
    const own = { 'cache-control': 'no-store', ...headers(`http://${request.headers.host}`) };
    const path = requestPath(request.url);
    if (request.method === 'POST' && path === '/report' && report) {
      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      send(request, response, { status: 204, headers: own });
      report(JSON.parse(Buffer.concat(chunks).toString('utf8')), request.headers.referer);
      return;
    }
    const text = METHODS.includes(request.method) && texts[path];
    const got = text
      ? { status: 200, headers: { 'content-type': text[0] }, body: Buffer.from(text[1]) }
      : await answer(request.method, request.url, folders, { html });
    send(request, response, { ...got, headers: { ...got.headers, ...own } });
  });
  return { server, base: `http://127.0.0.1:${server.address().port}/` };
}
