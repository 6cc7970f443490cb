'use strict';
// A static file server on the loopback address, for the page's tests and for looking at the
// page by hand. Only node's own modules.
//
//   node server.js DIR [PORT]        serves DIR on http://127.0.0.1:PORT/ (default: a free port)
//
// As a module: serve(dir, {isolated, slow}) resolves to {url, close}. `isolated` adds the two
// headers that let a page use SharedArrayBuffer (threads). `slow` ({path, until, bytes,
// everyMs}) holds that file's answer until the promise `until` settles, then sends its body
// `bytes` at a time, `everyMs` apart: a download a test can click into and watch arrive.
//
// It serves as a real host should (docs/web.md): text and WebAssembly compressed with brotli
// where the browser accepts it (gzip otherwise, or as they are), each file's type, and an
// ETag with `Cache-Control: no-cache`, so a browser keeps the files and asks only whether they
// changed (the site's names carry no version).
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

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

// What is worth compressing; pictures and sound come compressed already.
const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.wasm', '.css', '.json', '.svg', '.txt']);
// Brotli where this node has it (10.16 on).
const ENCODERS = {
  br: zlib.brotliCompressSync && ((data) => zlib.brotliCompressSync(data, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  })),
  gzip: (data) => zlib.gzipSync(data, { level: 9 }),
};

// The encoding to send, from the request's Accept-Encoding: brotli first, then gzip; one the
// browser gives q=0 is refused.
function chooseEncoding(accept) {
  const offered = new Map();
  for (const part of String(accept || '').split(',')) {
    const [name, ...params] = part.toLowerCase().split(';').map((p) => p.trim());
    const q = params.find((p) => p.startsWith('q='));
    if (name) offered.set(name, q ? Number(q.slice(2)) : 1);
  }
  const wanted = (name) => (offered.has(name) ? offered.get(name) > 0 : offered.get('*') > 0);
  return ['br', 'gzip'].find((name) => ENCODERS[name] && wanted(name)) || null;
}

function serve(dir, { isolated = false, port = 0, slow = null } = {}) {
  const root = fs.realpathSync(dir);
  // Each file's bytes in each encoding, made once per version of the file.
  const cache = new Map();
  const encoded = (file, stat, encoding) => {
    const key = `${file}\0${encoding}`;
    const version = `${stat.size}-${stat.mtimeMs}`;
    const hit = cache.get(key);
    if (hit && hit.version === version) return hit;
    const plain = fs.readFileSync(file);
    const data = encoding ? ENCODERS[encoding](plain) : plain;
    const hash = crypto.createHash('sha256').update(plain).digest('base64url').slice(0, 22);
    const entry = { version, data, etag: `"${hash}${encoding ? `-${encoding}` : ''}"` };
    cache.set(key, entry);
    return entry;
  };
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
      const ext = path.extname(file).toLowerCase();
      const compressible = COMPRESSIBLE.has(ext);
      const encoding = compressible ? chooseEncoding(req.headers['accept-encoding']) : null;
      let body;
      try {
        body = encoded(file, stat, encoding);
      } catch {
        return send(404, 'not found');
      }
      const headers = {
        'Content-Type': TYPES[ext] || 'application/octet-stream',
        'Content-Length': body.data.length,
        'Cache-Control': 'no-cache',
        ETag: body.etag,
      };
      if (compressible) headers.Vary = 'Accept-Encoding';
      if (encoding) headers['Content-Encoding'] = encoding;
      if (isolated) {
        headers['Cross-Origin-Opener-Policy'] = 'same-origin';
        headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
      }
      const known = String(req.headers['if-none-match'] || '').split(',').map((t) => t.trim());
      if (known.includes(body.etag) || known.includes('*')) {
        delete headers['Content-Length'];
        res.writeHead(304, headers);
        return res.end();
      }
      if (slow && name === slow.path && req.method === 'GET') {
        return slow.until.then(() => {
          res.writeHead(200, headers);
          const piece = (at) => {
            if (res.destroyed) return;
            if (at + slow.bytes >= body.data.length) return res.end(body.data.subarray(at));
            res.write(body.data.subarray(at, at + slow.bytes));
            setTimeout(piece, slow.everyMs, at + slow.bytes);
          };
          piece(0);
        });
      }
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body.data);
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

module.exports = { serve, chooseEncoding };

if (require.main === module) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node server.js DIR [PORT]');
    process.exit(2);
  }
  serve(dir, { port: port ? Number(port) : 0 }).then(({ url }) => console.log(`Serving ${dir} on ${url}`));
}
