// A static server for the built playground, on the loopback address only:
//   node serve.mjs SITE_DIR [PORT]
// With port 0 the system picks one; the first line printed is the address.
// Text and WebAssembly go out compressed (brotli or gzip, as the browser
// accepts) with an ETag and Last-Modified, so that a reload asks and gets 304.
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, gzipSync } from "node:zlib";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
};

// Each file's body in each encoding, made once for each version of the file.
const cache = new Map();

async function body(file) {
  const info = await stat(file);
  const known = cache.get(file);
  if (known && known.mtime === info.mtimeMs && known.size === info.size) return known;
  const plain = await readFile(file);
  const entry = {
    mtime: info.mtimeMs,
    size: info.size,
    modified: info.mtime.toUTCString(),
    etag: `"${createHash("sha1").update(plain).digest("base64url")}"`,
    identity: plain,
    br: null,
    gzip: null,
  };
  cache.set(file, entry);
  return entry;
}

function encodingFor(request, type) {
  if (!(type in TYPES)) return "identity";
  const accepted = request.headers["accept-encoding"] ?? "";
  return /\bbr\b/.test(accepted) ? "br" : /\bgzip\b/.test(accepted) ? "gzip" : "identity";
}

export function serveSite(siteDir, port = 0) {
  const root = resolve(siteDir);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    const file = normalize(join(root, path.endsWith("/") ? path + "index.html" : path));
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    let entry;
    try {
      entry = await body(file);
    } catch {
      response.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
      return;
    }
    const type = extname(file);
    const encoding = encodingFor(request, type);
    const headers = {
      "content-type": TYPES[type] ?? "application/octet-stream",
      "cache-control": "no-cache",
      etag: entry.etag,
      "last-modified": entry.modified,
      vary: "accept-encoding",
    };
    const match = request.headers["if-none-match"];
    const since = request.headers["if-modified-since"];
    if (match ? match.split(/\s*,\s*/).includes(entry.etag) : since && Date.parse(since) >= Math.floor(entry.mtime / 1000) * 1000) {
      response.writeHead(304, headers).end();
      return;
    }
    if (encoding === "br") entry.br ??= brotliCompressSync(entry.identity);
    if (encoding === "gzip") entry.gzip ??= gzipSync(entry.identity);
    const sent = entry[encoding];
    if (encoding !== "identity") headers["content-encoding"] = encoding;
    response.writeHead(200, { ...headers, "content-length": sent.length });
    response.end(request.method === "HEAD" ? undefined : sent);
  });
  return new Promise((done) => server.listen(port, "127.0.0.1", () => done(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [siteDir, port = "8080"] = process.argv.slice(2);
  const server = await serveSite(siteDir ?? ".", Number(port));
  console.log(`http://127.0.0.1:${server.address().port}/`);
}
