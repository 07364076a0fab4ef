// Builds the playground into one folder that any static server can serve:
//   node build.mjs WASM_DIR OUT_DIR
// WASM_DIR holds cadenzor.js and cadenzor.wasm from the Emscripten build.
import { build } from "esbuild";
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..");
const [wasmDir, outDir] = process.argv.slice(2).map((p) => resolve(p));
if (!wasmDir || !outDir) {
  console.error("usage: node build.mjs WASM_DIR OUT_DIR");
  process.exit(1);
}

// Every score in examples/, with the title its first comment line gives.
function examples() {
  return readdirSync(join(root, "examples"))
    .filter((name) => name.endsWith(".cdz"))
    .sort()
    .map((file) => {
      const text = readFileSync(join(root, "examples", file), "utf8");
      const first = text.split("\n")[0];
      const title = first.startsWith("/") ? first.slice(1).split(/[:(]/)[0].trim() : file;
      return { file, title, text };
    });
}

// The guide's command reference as one-line help, keyed as the tokenizer
// names what it found: the command character, "note", "rest", or J with its kind.
function guideHelp() {
  const text = readFileSync(join(root, "docs", "score-language.md"), "utf8");
  const section = text.split("## Command reference")[1].split("\n## ")[0];
  const help = {};
  const plain = (cell) => cell.replace(/`/g, "").trim();
  for (const line of section.split("\n")) {
    const cells = line.split("|").slice(1, -1);
    if (cells.length !== 4 || /^-+$/.test(cells[0].trim()) || cells[0].trim() === "Command") continue;
    const row = { syntax: plain(cells[1]), text: plain(cells[2]), example: plain(cells[3]) };
    const name = cells[0].trim();
    const jKind = name.match(/^`J`…`(.)`$/);
    const keys = jKind ? ["J" + jKind[1]] : name.startsWith("`") ? [...name.matchAll(/`([^`]+)`/g)].map((m) => m[1]) : [name];
    for (const key of keys) help[key] = row;
  }
  return help;
}

const virtualModules = {
  name: "virtual",
  setup(b) {
    b.onResolve({ filter: /^virtual:/ }, (args) => ({ path: args.path, namespace: "virtual" }));
    b.onLoad({ filter: /.*/, namespace: "virtual" }, (args) => ({
      contents: JSON.stringify(args.path === "virtual:examples" ? examples() : guideHelp()),
      loader: "json",
    }));
  },
};

mkdirSync(outDir, { recursive: true });
await build({
  entryPoints: {
    app: join(here, "page", "app.js"),
    "core-worker": join(here, "page", "core-worker.js"),
    "render-worker": join(here, "page", "render-worker.js"),
    "frames-worklet": join(here, "page", "frames-worklet.js"),
  },
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2022",
  outdir: outDir,
  plugins: [virtualModules],
  logLevel: "warning",
});
for (const file of ["index.html", "style.css"]) copyFileSync(join(here, "page", file), join(outDir, file));
for (const file of ["cadenzor.js", "cadenzor.wasm"]) copyFileSync(join(wasmDir, file), join(outDir, file));
