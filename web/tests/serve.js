// A static server for web/dist on the loopback address, sending what a careful web host
// sends: brotli or gzip where the browser takes it (brotli from the build's precompressed
// .br files), Vary: Accept-Encoding, and a strong ETag on every file, so that a browser
// asks again with If-None-Match and gets a bodiless 304 for what it has. Used by the
// tests and benchmarks, and by scripts/web-serve.sh. It counts every byte it writes to
// its sockets (server.qmSent()), headers included, and logs each answer (server.qmLog),
// for the benchmark's transfer figures.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const crypto = require('node:crypto');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.json': 'application/json',
};

// Each file's forms, made once per file and version.
const forms = new Map();
function formsOf(file, body, mtimeMs) {
  const hit = forms.get(file);
  if (hit && hit.mtimeMs === mtimeMs) return hit;
  const tag = crypto.createHash('sha256').update(body).digest('hex').slice(0, 24);
  // gzip is made at its first asking: at level 9 it takes a quarter of a second on the
  // wasm, which the browsers here (they take brotli) would otherwise wait for.
  let gzip = null;
  const entry = { mtimeMs, tag, identity: body, compressible: false, br: null,
                  get gzip() { return this.compressible ? (gzip = gzip || zlib.gzipSync(body, { level: 9 })) : null; } };
  if (path.extname(file) !== '.png') {
    entry.compressible = true;
    try {
      // Brotli at its best takes seconds on the wasm: the build makes it, beside the file.
      const br = fs.readFileSync(file + '.br');
      if (zlib.brotliDecompressSync(br).equals(body)) entry.br = br;
    } catch { /* no precompressed copy: gzip serves */ }
  }
  forms.set(file, entry);
  return entry;
}

// Whether the request's Accept-Encoding takes a coding (named, and not at q=0).
function accepts(req, coding) {
  return (req.headers['accept-encoding'] || '').split(',').some((part) => {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    return name === coding && !(q && Number(q.slice(2)) === 0);
  });
}

function serve(root, port = 0) {
  const top = path.resolve(root);
  let closedSent = 0;
  const open = new Set();
  const log = [];  // [path, status, coding, body bytes] of every answer, for the benchmark
  // Each file's forms made before the first request: a page's first load is not kept
  // waiting for the server's own set-up (reading and checking the brotli copies).
  try {
    for (const entry of fs.readdirSync(top, { withFileTypes: true })) {
      const file = path.join(top, entry.name);
      if (entry.isFile() && !file.endsWith('.br')) formsOf(file, fs.readFileSync(file), fs.statSync(file).mtimeMs);
    }
  } catch { /* no folder yet: each request finds out */ }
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
    // Only files inside the folder, whatever the request's dots say; the precompressed
    // copies are the server's, not pages of the site.
    if ((file !== top && !file.startsWith(top + path.sep)) || file.endsWith('.br')) {
      res.writeHead(file.endsWith('.br') ? 404 : 403).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      let mtimeMs = 0;
      try { mtimeMs = fs.statSync(file).mtimeMs; } catch { /* gone meanwhile: read failed too */ }
      if (err) {
        res.writeHead(404).end();
        return;
      }
      const f = formsOf(file, body, mtimeMs);
      let coding = 'identity';
      if (f.br && accepts(req, 'br')) coding = 'br';
      else if (f.compressible && accepts(req, 'gzip')) coding = 'gzip';
      // One tag per form: a gzip body is not the brotli one.
      const etag = `"${f.tag}${coding === 'identity' ? '' : '-' + coding}"`;
      // Every visit asks (the page and the worker must notice a new build); the answer to
      // a file the browser has is a 304 without a body.
      const headers = { 'Cache-Control': 'no-cache', ETag: etag };
      if (f.compressible) headers.Vary = 'Accept-Encoding';
      const wanted = (req.headers['if-none-match'] || '').split(',').map((t) => t.trim().replace(/^W\//, ''));
      if (wanted.includes(etag) || wanted.includes('*')) {
        log.push([name, 304, coding, 0]);
        res.writeHead(304, headers).end();
        return;
      }
      headers['Content-Type'] = TYPES[path.extname(file)] || 'application/octet-stream';
      if (coding !== 'identity') headers['Content-Encoding'] = coding;
      const out = coding === 'identity' ? f.identity : f[coding];
      headers['Content-Length'] = out.length;
      log.push([name, 200, coding, req.method === 'HEAD' ? 0 : out.length]);
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : out);
    });
  });
  server.on('connection', (socket) => {
    open.add(socket);
    socket.on('close', () => {
      open.delete(socket);
      closedSent += socket.bytesWritten;
    });
  });
  // Bytes written to every connection so far, headers and all.
  server.qmLog = log;
  server.qmSent = () => closedSent + [...open].reduce((sum, s) => sum + s.bytesWritten, 0);
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

// Writes FILE.br beside each compressible file of a folder (brotli at its best), for serve().
// A file whose brotli copy was made before, by content, is taken from the cache folder.
function precompress(dir, cacheDir) {
  fs.mkdirSync(cacheDir, { recursive: true });
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    if (!fs.statSync(file).isFile() || ['.png', '.br'].includes(path.extname(name))) continue;
    const body = fs.readFileSync(file);
    const cached = path.join(cacheDir, crypto.createHash('sha256').update(body).digest('hex') + '.br');
    if (!fs.existsSync(cached)) {
      const br = zlib.brotliCompressSync(body, { params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: body.length } });
      fs.writeFileSync(cached + '.tmp', br);
      fs.renameSync(cached + '.tmp', cached);
    }
    fs.copyFileSync(cached, file + '.br');
  }
}

module.exports = { serve, precompress };

if (require.main === module) {
  if (process.argv[2] === '--precompress') {
    precompress(process.argv[3], process.argv[4]);
  } else {
    const root = process.argv[2] || path.join(__dirname, '..', 'dist');
    const port = Number(process.argv[3] || 8080);
    serve(root, port).then((s) => console.log(`Quillmarch on http://127.0.0.1:${s.address().port}/ (Ctrl+C stops)`));
  }
}
