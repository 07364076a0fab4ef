// The playground in a real headless Chromium, against the native cadenzor-render:
//   CADENZOR_SITE=built site  CADENZOR_RENDER=native binary  CADENZOR_ARTIFACTS=folder for the screenshot
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveSite } from "../serve.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const site = process.env.CADENZOR_SITE;
const renderer = process.env.CADENZOR_RENDER;
const artifacts = process.env.CADENZOR_ARTIFACTS ?? tmpdir();
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const skip = !existsSync(browserPath) ? `no browser at ${browserPath}` : false;
const exampleFiles = readdirSync(join(root, "examples")).filter((f) => f.endsWith(".cdz")).sort();
const scratch = mkdtempSync(join(tmpdir(), "playground-test-"));

let browser;
let server;
let address;

function nativeFrames(file) {
  return execFileSync(renderer, [file, "-o", "-"], { maxBuffer: 1 << 28 });
}

// What `cadenzor-render --check` reports for `text`: line, column, number and message.
function nativeCheck(text) {
  const file = join(scratch, "check.cdz");
  writeFileSync(file, text);
  const run = spawnSync(renderer, [file, "--check"], { encoding: "utf8" });
  assert.equal(run.status, 3, run.stderr);
  const [, line, column, number, message] = run.stderr.match(/^[^\n]*?:(\d+):(\d+): error (\d+): ([^\n]*)/);
  return { line: Number(line), column: Number(column), number: Number(number), message };
}

async function openPage(fragment = "") {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${address}?test${fragment}`);
  await page.waitForFunction(() => window.cadenzorTest?.page().score);
  page.errors = errors;
  return page;
}

async function chooseExample(page, file) {
  const text = readFileSync(join(root, "examples", file), "utf8");
  await page.selectOption("#examples", file);
  await page.waitForFunction((t) => cadenzorTest.text() === t && cadenzorTest.page().score, text);
  // The compile that the new text starts has answered once its total is shown.
  await page.waitForFunction(() => cadenzorTest.page().score && document.querySelector("#problems .clean"));
}

// Plays until the worklet has consumed at least `frames` frames, stops, and
// returns what it consumed.
async function playSome(page, frames) {
  await page.click("#play");
  await page.waitForFunction((f) => cadenzorTest.page().position >= f, (await page.evaluate(() => cadenzorTest.page().position)) + frames);
  await page.click("#stop");
  const tap = await page.evaluate(() => cadenzorTest.tap());
  return { ...tap, bytes: Buffer.from(tap.base64, "base64") };
}

function assertSameFrames(actual, expected, from) {
  assert.ok(actual.length > 0, "the worklet consumed no frame");
  const slice = expected.subarray(2 * from, 2 * from + actual.length);
  if (!actual.equals(slice)) {
    let at = 0;
    while (actual[at] === slice[at]) ++at;
    assert.fail(`frames differ from the native render at frame ${from + Math.floor(at / 2)} (byte ${at} of ${actual.length})`);
  }
}

async function typeScore(page, text) {
  await page.click(".cm-content");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(text);
}

describe("playground", { skip }, () => {
  before(async () => {
    assert.ok(site && renderer, "CADENZOR_SITE and CADENZOR_RENDER name the built site and the native renderer");
    server = await serveSite(site);
    address = `http://127.0.0.1:${server.address().port}/`;
    // Playwright starts the browser with a fresh profile folder of its own.
    const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    browser = await chromium.launch({ executablePath: browserPath, args });
  });
  after(async () => {
    await browser?.close();
    server?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("every example plays the native frames, and Stop silences the next render quantum", async () => {
    const page = await openPage();
    const offered = await page.$$eval("#examples option", (options) => options.map((o) => o.value).filter(Boolean));
    assert.deepEqual(offered, exampleFiles);
    for (const file of exampleFiles) {
      await chooseExample(page, file);
      const native = nativeFrames(join(root, "examples", file));
      assert.equal(await page.evaluate(() => cadenzorTest.page().score.totalFrames), native.length / 2, file);
      const tap = await playSome(page, 11025);
      assert.equal(tap.from, 0);
      assertSameFrames(tap.bytes, native, 0);
      assert.ok(tap.stop.firstSilent - tap.stop.received <= 128, `${file}: silent from frame ${tap.stop.firstSilent}, stopped at ${tap.stop.received}`);
    }
    assert.deepEqual(page.errors, []);
  });
});
