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

function nativeFrames(file, ...options) {
  return execFileSync(renderer, [file, ...options, "-o", "-"], { maxBuffer: 1 << 28 });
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

async function openPage(fragment = "", query = "") {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${address}?test${query}${fragment}`);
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

  test("at a context rate of 48,000 the worklet steps through the same frames", async () => {
    const page = await openPage("", "&rate=48000");
    await chooseExample(page, "greensleeves.cdz");
    const tap = await playSome(page, 11025);
    assert.equal(await page.evaluate(() => cadenzorTest.page().sampleRate), 48000);
    assertSameFrames(tap.bytes, nativeFrames(join(root, "examples", "greensleeves.cdz")), 0);
  });

  test("hovering a command shows the guide's line for it", async () => {
    const page = await openPage();
    const cases = [
      { text: "V2", help: "choose the voice until the next bar line" },
      { text: "JBSF0503020C", help: "harmonic instrument definition" },
      { text: "JAT6", help: "decay of the part" },
      { text: "Q.", help: "duration: whole to sixty-fourth" },
      { text: "3#'", help: "a note of the current duration" },
    ];
    for (const { text, help } of cases) {
      await typeScore(page, `${text} `);
      const box = await page.locator(".cm-line").first().boundingBox();
      await page.mouse.move(0, 0);
      await page.mouse.move(box.x + 3, box.y + box.height / 2);
      await page.waitForSelector(".cdz-help");
      const shown = await page.textContent(".cdz-help");
      assert.ok(shown.includes(help), `${text}: ${shown}`);
      await page.mouse.move(0, 0);
      await page.waitForSelector(".cdz-help", { state: "detached" });
    }
  });

  test("seeking to bar 5 plays the native frames of --from 5", async () => {
    const page = await openPage();
    const file = "ode-to-joy.cdz";
    await chooseExample(page, file);
    const { places } = await page.evaluate(() => cadenzorTest.page().score);
    const bar5 = places.find((p) => p.bar === 5);
    const stops = [...new Set(places.map((p) => p.bar))];
    await page.focus("#position");
    await page.keyboard.press("Home");
    for (let i = 0; i < stops.indexOf(5); ++i) await page.keyboard.press("ArrowRight");
    await page.waitForFunction((f) => cadenzorTest.page().position === f, bar5.frame);
    assert.equal(await page.textContent("#bar"), "5");
    const tap = await playSome(page, 8192);
    assert.equal(tap.from, bar5.frame);
    assertSameFrames(tap.bytes, nativeFrames(join(root, "examples", file), "--from", "5"), 0);
  });

  // Each broken score, then its fix. The last case puts a two-byte character
  // (in the word that a bar line ignores) before the error, where the core's
  // byte column and the editor's character column part.
  const errorCases = [
    { name: "a duration too long", broken: "Q 1\nW. 3\n", fixed: "Q 1\nW 3\n" },
    { name: "a voice past 5", broken: "V1 Q 1 V7 2 M", fixed: "V1 Q 1 V5 2 M" },
    { name: "a replay of no part", broken: "P01 Q 1 2 M\nR02", fixed: "P01 Q 1 2 M\nR01" },
    { name: "a command cut off by the end", broken: "Q 1 2 M\n=A", fixed: "Q 1 2 M\n=A0" },
    { name: "an error after an accented bar word", broken: "/ Frère\nQ 1 Mé V9 2", fixed: "/ Frère\nQ 1 Mé V2 2" },
  ];
  test("an error is underlined where --check reports it, with its message, until it is fixed", async () => {
    const page = await openPage();
    for (const { name, broken, fixed } of errorCases) {
      const native = nativeCheck(broken);
      await typeScore(page, broken);
      await page.waitForFunction(() => cadenzorTest.underlines().length > 0);
      const line = broken.split("\n")[native.line - 1] ?? "";
      // The editor counts characters where the core counts bytes.
      const column = Buffer.from(line, "utf8").subarray(0, native.column - 1).toString("utf8").length + 1;
      assert.deepEqual(await page.evaluate(() => cadenzorTest.underlines()), [{ line: native.line, column }], name);
      const [diagnostic] = await page.evaluate(() => cadenzorTest.diagnostics());
      assert.equal(diagnostic.message, `error ${native.number}: ${native.message}`, name);
      assert.match(await page.textContent("#problems"), new RegExp(`error ${native.number}: `));
      await typeScore(page, fixed);
      await page.waitForFunction(() => cadenzorTest.underlines().length === 0 && document.querySelector("#problems .clean"));
    }
    assert.deepEqual(page.errors, []);
  });

  test("warnings are marked where --check reports them, in its words", async () => {
    const page = await openPage();
    const text = "V1 Q 1 2 3 4 V2 Q 5 6 M)1\nP01 Q 1 M R01 3\n";
    const file = join(scratch, "warn.cdz");
    writeFileSync(file, text);
    const run = spawnSync(renderer, [file, "--check"], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const native = [...run.stderr.matchAll(/^[^\n]*?:(\d+):(\d+): (warning: [^\n]*)$/gm)].map((m) => ({
      line: Number(m[1]), column: Number(m[2]), message: m[3],
    }));
    assert.equal(native.length, 4);
    await typeScore(page, text);
    await page.waitForFunction((n) => cadenzorTest.diagnostics().length === n, native.length);
    const shown = (await page.evaluate(() => cadenzorTest.diagnostics())).map(({ line, column, message }) => ({ line, column, message }));
    assert.deepEqual(shown, native);
    assert.match(await page.textContent("#problems"), /compiles, with warnings/);
  });

  test("a mix too long to check while the writer waits says up to which bar it was checked", async () => {
    const page = await openPage();
    // Three noise voices at full level wrap in every bar, each replay from a state of its own.
    const text = "JERACE1B400F =A0 P01 V3 YE LF W 1 V4 YE LF W 3 V5 YE LF W 5 M V3 H 1 M\n" + "(R01)F\n".repeat(400);
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await page.waitForFunction(() => /checked for wraps up to bar \d+ only/.test(document.querySelector("#problems").textContent));
    const bar = Number((await page.textContent("#problems")).match(/up to bar (\d+) only/)[1]);
    assert.ok(bar >= 1 && bar < 400 * 15 * 2, `bar ${bar}`);
  });

  test("a shared link opens the same score in a fresh page", async () => {
    const page = await openPage();
    const text = "/ a tune to share: ü\n=80 V1 Q 1 2 3 4 M  H 5 5 M\n";
    await typeScore(page, text);
    await page.waitForFunction((t) => cadenzorTest.text() === t, text);
    await page.click("#share");
    await page.waitForFunction(() => location.hash.startsWith("#score="));
    const link = await page.evaluate(() => location.href);
    const fresh = await openPage(new URL(link).hash);
    assert.equal(await fresh.evaluate(() => cadenzorTest.text()), text);
  });

  test("Download WAV gives the native program's WAV file byte for byte", async () => {
    const page = await openPage();
    const file = "canon-in-d.cdz";
    await chooseExample(page, file);
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
    const path = join(scratch, "page.wav");
    await download.saveAs(path);
    const native = join(scratch, "native.wav");
    execFileSync(renderer, [join(root, "examples", file), "-o", native]);
    assert.equal(download.suggestedFilename(), "canon-in-d.wav");
    assert.ok(readFileSync(path).equals(readFileSync(native)), "the WAV files differ");
  });

  test("every control has a name and a place in the tab order; Space plays and pauses outside the editor", async () => {
    const page = await openPage();
    const controls = await page.$$eval("button, select, input", (elements) =>
      elements.map((e) => ({ id: e.id, name: (e.labels?.[0]?.textContent || e.getAttribute("aria-label") || e.textContent).trim() })));
    for (const control of controls) assert.ok(control.name.length > 0, `${control.id} has no name`);
    const reached = new Set();
    await page.focus("#examples");
    for (let i = 0; i < 20; ++i) {
      reached.add(await page.evaluate(() => (document.activeElement.closest(".cm-content") ? "editor" : document.activeElement.id)));
      await page.keyboard.press("Tab");
    }
    // Disabled buttons leave the tab order until they can act.
    const enabled = await page.$$eval("button:not(:disabled), select, input", (elements) => elements.map((e) => e.id));
    for (const id of enabled) assert.ok(reached.has(id), `${id} cannot be reached with Tab`);
    assert.ok(reached.has("editor"), "the editor cannot be reached with Tab");

    await page.click("#status");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => cadenzorTest.page().state === "playing");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => cadenzorTest.page().state === "paused");
    await page.click(".cm-content");
    await page.keyboard.press("Space");
    assert.equal(await page.evaluate(() => cadenzorTest.page().state), "paused");
  });

  test("a screenshot of the page playing an example", async () => {
    const page = await openPage();
    await chooseExample(page, "minuet-in-g.cdz");
    await page.click("#play");
    await page.waitForFunction(() => cadenzorTest.page().position > 3 * 22050);
    await page.click("#pause");
    await page.mouse.move(0, 0);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "playground.png") });
  });
});
