// A static server for web/dist on the loopback address, compressing what it sends as a
// web host would. Used by the tests and benchmarks, and by scripts/web-serve.sh.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.json': 'application/json',
};

// Compressed once per file and version, as a host that stores its files compressed.
const packed = new Map();
function gzipped(file, body, mtimeMs) {
  const hit = packed.get(file);
  if (hit && hit.mtimeMs === mtimeMs) return hit.body;
  const out = zlib.gzipSync(body, { level: 9 });
  packed.set(file, { mtimeMs, body: out });
  return out;
}

function serve(root, port = 0) {
  const top = path.resolve(root);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.resolve(top, '.' + name);
    // Only files inside the folder, whatever the request's dots say.
    if (file !== top && !file.startsWith(top + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      let mtimeMs = 0;
      try { mtimeMs = fs.statSync(file).mtimeMs; } catch { /* gone meanwhile: read failed too */ }
      if (err) {
        res.writeHead(404).end();
        return;
      }
      const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-cache' };
      const png = path.extname(file) === '.png';
      if (!png && /\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        body = gzipped(file, body, mtimeMs);
        headers['Content-Encoding'] = 'gzip';
      }
      headers['Content-Length'] = body.length;
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

module.exports = { serve };

if (require.main === module) {
  const root = process.argv[2] || path.join(__dirname, '..', 'dist');
  const port = Number(process.argv[3] || 8080);
  serve(root, port).then((s) => console.log(`Quillmarch on http://127.0.0.1:${s.address().port}/ (Ctrl+C stops)`));
}
