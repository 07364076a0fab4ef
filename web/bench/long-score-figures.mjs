// The playground's long-score figures, measured in headless Chromium on the
// 10,000-line score: how long a compile takes in the page beside
// `cadenzor-render --check`, how many frames the sound misses while one
// keystroke is compiled during playback, and what Download WAV gives.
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
const native = Math.min(...[1, 2, 3].map(() => nativeSeconds("--check")));
const nativeCompileOnly = Math.min(...[1, 2, 3].map(() => nativeSeconds("--check", "-Wno-mix-wrap")));

const server = await serveSite(site);
const args = ["--headless", "--disable-gpu", "--no-first-run", "--autoplay-policy=no-user-gesture-required"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true })).newPage();
page.on("pageerror", (error) => console.log("page error:", error.message));
await page.goto(`http://127.0.0.1:${server.address().port}/?test`);
await page.waitForFunction(() => window.cadenzorTest?.page().score);

// A compile: from the text set to the problems list naming the new length.
async function compileSeconds(edit) {
  const before = await page.evaluate(() => cadenzorTest.page().score?.totalFrames ?? -1);
  const start = Date.now();
  await page.evaluate(edit);
  await page.waitForFunction((b) => (cadenzorTest.page().score?.totalFrames ?? -1) !== b, before, { timeout: 120000, polling: 10 });
  return (Date.now() - start) / 1000;
}
const firstCompile = await compileSeconds(`cadenzorTest.setText(${JSON.stringify(text)})`);
// The same text with its last bar dropped, then put back: a keystroke's compile.
const cut = text.slice(0, text.lastIndexOf("\n", text.length - 2) + 1);
const keystroke = Math.min(
  await compileSeconds(`cadenzorTest.setText(${JSON.stringify(cut)})`),
  await compileSeconds(`cadenzorTest.setText(${JSON.stringify(text)})`));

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

// Download WAV of the whole score.
let download;
const downloadStart = Date.now();
try {
  const [event] = await Promise.all([page.waitForEvent("download", { timeout: 300000 }), page.click("#download")]);
  const path = join(scratch, "page.wav");
  await event.saveAs(path);
  download = `${(Number(execFileSync("stat", ["-c", "%s", path])) / 1e6).toFixed(0)} MB in ${((Date.now() - downloadStart) / 1000).toFixed(0)} s`;
} catch (error) {
  download = `no file after ${((Date.now() - downloadStart) / 1000).toFixed(0)} s (${await page.textContent("#message")}; ${error.message.split("\n")[0]})`;
}
const total = await page.evaluate(() => cadenzorTest.page().score?.totalFrames ?? 0);

console.log(`score: 10,000 lines, ${(total / 22050 / 3600).toFixed(2)} h`);
console.log(`native --check: ${native.toFixed(3)} s (compile alone, -Wno-mix-wrap: ${nativeCompileOnly.toFixed(3)} s)`);
console.log(`page: first compile ${firstCompile.toFixed(3)} s, a keystroke's compile ${keystroke.toFixed(3)} s`);
console.log(`sound missed over 6 s of playback: ${gapQuiet.toFixed(3)} s untouched, ${gapTyping.toFixed(3)} s with one edit`);
console.log(`Download WAV: ${download}`);
await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
