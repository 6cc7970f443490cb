'use strict';
// The site's server serves as a host should: each file in the encoding the browser accepts
// (brotli, else gzip, else as it is), decoding to the file's own bytes; the right types; an
// ETag that a second visit gets a 304 for; nothing outside the served directory.
//
//   node --test tests/web/browser/server_test.js
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const test = require('node:test');
const zlib = require('zlib');
const { serve, chooseEncoding } = require('./server');

function get(url, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

const DECODE = {
  br: zlib.brotliDecompressSync,
  gzip: zlib.gunzipSync,
  undefined: (b) => b,
};

// A small site: a page, code that compresses well, a WebAssembly-like blob, a picture, and a
// file beside the site that must stay out of reach.
function makeSite() {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'vortane-server-'));
  const site = path.join(top, 'site');
  fs.mkdirSync(site);
  const files = {
    'index.html': Buffer.from('<!doctype html><title>t</title>' + '<p>hello</p>'.repeat(200)),
    'vortane.js': Buffer.from('var a = 1;\n'.repeat(2000)),
    'vortane.wasm': Buffer.concat([Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]), Buffer.alloc(5000, 7)]),
    'logo.png': Buffer.alloc(3000, 1),
  };
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(site, name), data);
  fs.writeFileSync(path.join(top, 'secret.txt'), 'not served');
  return { top, site, files };
}

test('the encoding follows Accept-Encoding', () => {
  const cases = [
    ['gzip, deflate, br', 'br'],
    ['gzip', 'gzip'],
    ['br;q=0, gzip', 'gzip'],
    ['gzip;q=0', null],
    ['identity', null],
    ['', null],
    ['*', 'br'],
    ['*, br;q=0', 'gzip'],
    ['GZIP ; q=0.5', 'gzip'],
  ];
  for (const [accept, wanted] of cases) assert.strictEqual(chooseEncoding(accept), wanted, accept);
});

test('files come compressed as accepted, typed, and decode to their bytes', async () => {
  const { top, site, files } = makeSite();
  const server = await serve(site);
  try {
    const cases = [
      // path, Accept-Encoding, encoding sent, type
      ['/', 'gzip, br', 'br', 'text/html; charset=utf-8'],
      ['/vortane.js', 'gzip, br', 'br', 'text/javascript; charset=utf-8'],
      ['/vortane.wasm', 'gzip, br', 'br', 'application/wasm'],
      ['/vortane.wasm', 'gzip', 'gzip', 'application/wasm'],
      ['/vortane.wasm', '', undefined, 'application/wasm'],
      ['/logo.png', 'gzip, br', undefined, 'image/png'],
    ];
    for (const [where, accept, encoding, type] of cases) {
      const what = `${where} (${accept || 'no encoding'})`;
      const res = await get(server.url + where.slice(1), { 'Accept-Encoding': accept });
      assert.strictEqual(res.status, 200, what);
      assert.strictEqual(res.headers['content-encoding'], encoding, what);
      assert.strictEqual(res.headers['content-type'], type, what);
      assert.strictEqual(Number(res.headers['content-length']), res.body.length, what);
      const file = where === '/' ? 'index.html' : where.slice(1);
      assert.ok(DECODE[encoding](res.body).equals(files[file]), `${what}: the bytes`);
      if (encoding) assert.ok(res.body.length < files[file].length / 4, `${what}: compressed`);
      if (where !== '/logo.png') assert.strictEqual(res.headers.vary, 'Accept-Encoding', what);
      assert.strictEqual(res.headers['cache-control'], 'no-cache', what);
    }
    // HEAD: the headers of the GET, no body.
    const head = await get(server.url + 'vortane.js', { 'Accept-Encoding': 'gzip' }, 'HEAD');
    const full = await get(server.url + 'vortane.js', { 'Accept-Encoding': 'gzip' });
    assert.strictEqual(head.body.length, 0);
    assert.strictEqual(head.headers['content-length'], full.headers['content-length']);
  } finally {
    await server.close();
    fs.rmSync(top, { recursive: true, force: true });
  }
});

test('a second visit revalidates, and a changed file is sent again', async () => {
  const { top, site } = makeSite();
  const server = await serve(site);
  try {
    const url = server.url + 'vortane.js';
    const first = await get(url, { 'Accept-Encoding': 'br' });
    assert.ok(first.headers.etag);
    const again = await get(url, { 'Accept-Encoding': 'br', 'If-None-Match': first.headers.etag });
    assert.strictEqual(again.status, 304);
    assert.strictEqual(again.body.length, 0);
    // The same file in another encoding is another representation.
    const gzip = await get(url, { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag });
    assert.strictEqual(gzip.status, 200);

    const changed = Buffer.from('var b = 2;\n'.repeat(3000));
    fs.writeFileSync(path.join(site, 'vortane.js'), changed);
    const later = new Date(Date.now() + 5000);
    fs.utimesSync(path.join(site, 'vortane.js'), later, later);
    const fresh = await get(url, { 'Accept-Encoding': 'br', 'If-None-Match': first.headers.etag });
    assert.strictEqual(fresh.status, 200);
    assert.ok(zlib.brotliDecompressSync(fresh.body).equals(changed));
  } finally {
    await server.close();
    fs.rmSync(top, { recursive: true, force: true });
  }
});

test('nothing outside the site, and only GET and HEAD', async () => {
  const { top, site } = makeSite();
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(site, 'link.txt'));
  const server = await serve(site);
  try {
    const cases = [
      ['/../secret.txt', 'GET', 404],
      ['/%2e%2e/secret.txt', 'GET', 404],
      ['/link.txt', 'GET', 404],
      ['/missing.js', 'GET', 404],
      ['/vortane.js', 'POST', 405],
    ];
    for (const [where, method, status] of cases) {
      const res = await get(server.url + where.slice(1), {}, method);
      assert.strictEqual(res.status, status, `${method} ${where}`);
      assert.ok(!res.body.includes('not served'), `${method} ${where}`);
    }
  } finally {
    await server.close();
    fs.rmSync(top, { recursive: true, force: true });
  }
});
