'use strict';
// A static file server on the loopback address, for the page's tests and for looking at the
// page by hand. Only node's own modules.
//
//   node server.js DIR [PORT]        serves DIR on http://127.0.0.1:PORT/ (default: a free port)
//
// As a module: serve(dir, {isolated}) resolves to {url, close}. `isolated` adds the two
// headers that let a page use SharedArrayBuffer (threads).
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', // streaming compilation insists on it
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

function serve(dir, { isolated = false, port = 0 } = {}) {
  const root = fs.realpathSync(dir);
  const server = http.createServer((req, res) => {
    const send = (status, body, headers = {}) => {
      res.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
      res.end(body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'method not allowed');
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      return send(400, 'bad request');
    }
    if (name.endsWith('/')) name += 'index.html';
    let file;
    try {
      // Resolved through symlinks: nothing outside the served directory leaves it.
      file = fs.realpathSync(path.join(root, path.normalize(name)));
    } catch {
      return send(404, 'not found');
    }
    if (file !== root && !file.startsWith(root + path.sep)) return send(404, 'not found');
    fs.stat(file, (err, stat) => {
      if (err || !stat.isFile()) return send(404, 'not found');
      const headers = {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Content-Length': stat.size,
      };
      if (isolated) {
        headers['Cross-Origin-Opener-Policy'] = 'same-origin';
        headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
      }
      res.writeHead(200, { 'Cache-Control': 'no-store', ...headers });
      if (req.method === 'HEAD') return res.end();
      fs.createReadStream(file).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const { port: bound } = server.address();
      resolve({
        url: `http://127.0.0.1:${bound}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { serve };

if (require.main === module) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node server.js DIR [PORT]');
    process.exit(2);
  }
  serve(dir, { port: port ? Number(port) : 0 }).then(({ url }) => console.log(`Serving ${dir} on ${url}`));
}
