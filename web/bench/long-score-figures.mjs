// The playground's long-score figures, measured in headless Chromium on the
// 10,000-line score: how long a keystroke's compile takes in the page beside
// `cadenzor-render --check`, how many frames the sound misses while one
// keystroke is compiled during playback, and what Download WAV gives.
// Each time is the median of several runs, with the least beside it.
//   node long-score-figures.mjs SITE_DIR CADENZOR_RENDER
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { serveSite } from "../serve.mjs";
import { longScore } from "../testkit/long-score.mjs";

const [site, renderer] = process.argv.slice(2);
const text = longScore(10000);
const scratch = mkdtempSync(join(tmpdir(), "long-score-"));
const file = join(scratch, "long.cdz");
writeFileSync(file, text);

function nativeSeconds(...options) {
  const start = process.hrtime.bigint();
  execFileSync(renderer, [file, ...options]);
  return Number(process.hrtime.bigint() - start) / 1e9;
}
const RUNS = 9;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figure = (values, unit = "s") => `${median(values).toFixed(3)} ${unit} (least ${Math.min(...values).toFixed(3)})`;
const native = Array.from({ length: RUNS }, () => nativeSeconds("--check"));
const nativeCompileOnly = Array.from({ length: RUNS }, () => nativeSeconds("--check", "-Wno-mix-wrap"));

const server = await serveSite(site);
const args = ["--headless", "--disable-gpu", "--no-first-run", "--autoplay-policy=no-user-gesture-required"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true })).newPage();
page.on("pageerror", (error) => console.log("page error:", error.message));
await page.goto(`http://127.0.0.1:${server.address().port}/?test`);
await page.waitForFunction(() => window.cadenzorTest?.page().score);

// The whole text set at once: from the edit to the map of the new length.
const firstStart = Date.now();
const firstVersion = await page.evaluate((t) => (cadenzorTest.setText(t), cadenzorTest.page().version), text);
await page.waitForFunction((v) => cadenzorTest.page().score?.version === v, firstVersion, { timeout: 120000, polling: 10 });
const firstCompile = (Date.now() - firstStart) / 1000;

// Keystrokes in the middle of the score, a space typed and taken back in
// turn: on the page's clock, the compile from its question to the worker to
// the diagnostics shown and to the map taken (the transport and the roll),
// and from the keystroke to the diagnostics, which adds the editor's pause
// before it checks (the linter's delay).
const middle = text.indexOf("\n", text.length >> 1) + 1;
const keystrokes = { diagnosed: [], mapped: [], typed: [] };
for (let i = 0; i < RUNS; ++i) {
  const typed = await page.evaluate((at) => cadenzorTest.type(at, ...(cadenzorTest.text()[at] === " " ? ["", 1] : [" "])), middle);
  const version = await page.evaluate(() => cadenzorTest.page().version);
  await page.waitForFunction((v) => cadenzorTest.page().score?.version === v, version, { timeout: 60000, polling: 10 });
  const { timing } = await page.evaluate(() => cadenzorTest.page());
  keystrokes.diagnosed.push((timing.diagnosed - timing.asked) / 1000);
  keystrokes.mapped.push((timing.mapped - timing.asked) / 1000);
  keystrokes.typed.push((timing.diagnosed - typed) / 1000);
}
// The text as it was, for what follows.
if (RUNS % 2 === 1) await page.evaluate((at) => cadenzorTest.type(at, "", 1), middle);
const cut = text.slice(0, text.lastIndexOf("\n", text.length - 2) + 1);

// Gaps: the frames the worklet should have taken over a stretch of audio time against those it took.
await page.click("#play");
await page.waitForFunction(() => cadenzorTest.page().position > 22050, null, { timeout: 20000 });
const clockNow = () => page.evaluate(() => ({ time: cadenzorTest.audioTime(), frame: cadenzorTest.page().position }));
const playGap = async (edit) => {
  const start = await clockNow();
  if (edit) await page.evaluate(edit);
  await page.waitForTimeout(6000);
  const end = await clockNow();
  return Math.max(0, Math.round((end.time - start.time) * 22050 - (end.frame - start.frame))) / 22050;
};
const gapQuiet = await playGap(null);
const gapTyping = await playGap(`cadenzorTest.setText(${JSON.stringify(cut)})`);
await page.click("#stop");
// The worklet's own count of the frames it had to leave silent, where the page keeps one.
const starved = await page.evaluate(async () => (await cadenzorTest.tap()).starved);

// Download WAV of the whole score.
let download;
const downloadStart = Date.now();
const seconds = () => ((Date.now() - downloadStart) / 1000).toFixed(0);
const saved = page.waitForEvent("download", { timeout: 300000 }).then(async (event) => {
  const path = join(scratch, "page.wav");
  await event.saveAs(path);
  return `${(Number(execFileSync("stat", ["-c", "%s", path])) / 1e6).toFixed(0)} MB in ${seconds()} s`;
});
const refused = page
  .waitForFunction(() => /failed|past the/.test(document.querySelector("#message").textContent), null, { timeout: 300000 })
  .then(async () => `no file after ${seconds()} s: ${await page.textContent("#message")}`);
await page.click("#download");
try {
  download = await Promise.race([saved, refused]);
} catch (error) {
  download = `no file after ${seconds()} s (${error.message.split("\n")[0]})`;
}
const total = await page.evaluate(() => cadenzorTest.page().score?.totalFrames ?? 0);

console.log(`score: 10,000 lines, ${(total / 22050 / 3600).toFixed(2)} h`);
console.log(`native cadenzor-render --check: ${figure(native)}; with -Wno-mix-wrap: ${figure(nativeCompileOnly)}`);
console.log(`page, a keystroke's compile to the diagnostics shown: ${figure(keystrokes.diagnosed)}, ${(median(keystrokes.diagnosed) / median(native)).toFixed(2)}x native`);
console.log(`page, the same to the map taken (transport, roll): ${figure(keystrokes.mapped)}`);
console.log(`page, from the keystroke to the diagnostics, with the editor's pause: ${figure(keystrokes.typed)}`);
console.log(`page, the whole text set at once, to its map: ${firstCompile.toFixed(3)} s`);
console.log(`sound missed over 6 s of playback: ${gapQuiet.toFixed(3)} s untouched, ${gapTyping.toFixed(3)} s with one edit (to the ${(1024 / 22050).toFixed(3)} s the position is reported in)`);
console.log(`frames the worklet left silent over both: ${starved ?? "not counted"}`);
console.log(`Download WAV: ${download}`);
await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
