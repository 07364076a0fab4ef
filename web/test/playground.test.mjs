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
import { longScore } from "../testkit/long-score.mjs";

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

function scoreFile(text, name = "score.cdz") {
  const file = join(scratch, name);
  writeFileSync(file, text);
  return file;
}

// Every diagnostic of `cadenzor-render --check`, as the page words them: line, column, "kind: message".
function nativeDiagnostics(text) {
  const run = spawnSync(renderer, [scoreFile(text, "check.cdz"), "--check"], { encoding: "utf8" });
  return [...run.stderr.matchAll(/^[^\n]*?:(\d+):(\d+): ((?:warning|note|error \d+): [^\n]*)$/gm)].map((m) => ({
    line: Number(m[1]), column: Number(m[2]), message: m[3],
  }));
}

// The native language server's answers to `requests` ([method, params]) about `text`, in order.
function nativeServer(text, requests) {
  const uri = "file:///score.cdz";
  const messages = [
    { jsonrpc: "2.0", id: 0, method: "initialize", params: { capabilities: {} } },
    { jsonrpc: "2.0", method: "initialized", params: {} },
    { jsonrpc: "2.0", method: "textDocument/didOpen", params: { textDocument: { uri, languageId: "cadenzor", version: 1, text } } },
    ...requests.map(([method, params], i) => ({ jsonrpc: "2.0", id: i + 1, method, params: { textDocument: { uri }, ...params } })),
    { jsonrpc: "2.0", id: 999, method: "shutdown" },
    { jsonrpc: "2.0", method: "exit" },
  ];
  const input = messages.map((m) => {
    const body = Buffer.from(JSON.stringify(m));
    return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
  });
  const output = execFileSync(join(dirname(renderer), "../lsp/cadenzor-lsp"), [], { input: Buffer.concat(input) }).toString();
  const replies = [...output.matchAll(/Content-Length: \d+\r\n\r\n(\{.*?\})(?=Content-Length|$)/gs)].map((m) => JSON.parse(m[1]));
  return requests.map((_, i) => replies.find((r) => r.id === i + 1)?.result);
}

// Waits for the compile of the text now in the editor to be answered: its
// diagnostics, and for a clean text its map too.
async function compiled(page) {
  await page.waitForFunction(() => {
    const state = cadenzorTest.page();
    return state.answered === state.version && (state.score === null || state.score.version === state.version);
  });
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

async function openPage(fragment = "", query = "", viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${address}?test${query}${fragment}`);
  await page.waitForFunction(() => window.cadenzorTest?.page().score || window.cadenzorTest?.page().answered > 0);
  page.errors = errors;
  return page;
}

async function chooseExample(page, file) {
  const text = readFileSync(join(root, "examples", file), "utf8");
  await page.selectOption("#examples", file);
  await page.waitForFunction((t) => cadenzorTest.text() === t, text);
  await compiled(page);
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
    for (let i = 0; i < 60; ++i) {
      reached.add(await page.evaluate(() => (document.activeElement.closest(".cm-content") ? "editor" : document.activeElement.id)));
      await page.keyboard.press("Tab");
    }
    // Disabled buttons leave the tab order until they can act.
    const enabled = await page.$$eval("button:not(:disabled), select, input:not([hidden])", (elements) => elements.map((e) => e.id));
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

  // ---- what is on screen is what plays
  const startOptions = [
    { value: "1", name: "piano", native: ["--piano"] },
    { value: "2", name: "organ", native: ["--organ"] },
  ];
  test("the Start option takes effect at once: Play and Download use it, and a link carries it", async () => {
    for (const { value, name, native } of startOptions) {
      const page = await openPage();
      const file = "yankee-doodle.cdz";
      await chooseExample(page, file);
      await page.selectOption("#option", value);
      await compiled(page);
      const expected = nativeFrames(join(root, "examples", file), ...native);
      assert.notDeepEqual(expected, nativeFrames(join(root, "examples", file)), `${name} changes the frames of ${file}`);
      assertSameFrames((await playSome(page, 11025)).bytes, expected, 0);
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      await download.saveAs(join(scratch, "option.wav"));
      assert.ok(readFileSync(join(scratch, "option.wav")).subarray(44).equals(expected), `${name}: the WAV's frames differ`);
      await page.click("#share");
      await page.waitForFunction(() => location.hash.startsWith("#score="));
      const fresh = await openPage(new URL(await page.evaluate(() => location.href)).hash);
      assert.equal(await fresh.inputValue("#option"), value);
      assert.equal(await fresh.evaluate(() => cadenzorTest.page().score.totalFrames), expected.length / 2);
      await page.context().close();
      await fresh.context().close();
    }
  });

  test("while the text has an error, Play and Download say why and show nothing of the last clean score", async () => {
    const page = await openPage();
    await chooseExample(page, "canon-in-d.cdz");
    const broken = "/ my new tune\nQ 1 2 V9 M";
    await typeScore(page, broken);
    await compiled(page);
    assert.equal(await page.isDisabled("#play"), true);
    assert.equal(await page.isDisabled("#download"), true);
    const native = nativeCheck(broken);
    assert.match(await page.textContent("#reason"), new RegExp(`error at line ${native.line}, column ${native.column}`));
    assert.equal(await page.textContent("#time"), "0:00.0 / 0:00.0");
    assert.equal(await page.evaluate(() => cadenzorTest.page().score), null);

    // Playing on through an error says what plays.
    await chooseExample(page, "canon-in-d.cdz");
    await page.click("#play");
    await page.waitForFunction(() => cadenzorTest.page().position > 4096);
    await page.evaluate((t) => cadenzorTest.setText(t), broken);
    await page.waitForFunction(() => /last version that compiled/.test(document.querySelector("#reason").textContent));
    await page.evaluate((t) => cadenzorTest.setText(t), broken.replace("V9", "V2"));
    await compiled(page);
    const fixed = nativeFrames(scoreFile(broken.replace("V9", "V2")));
    await page.click("#stop");
    assert.equal(await page.isDisabled("#play"), false);
    assert.equal(await page.textContent("#time"), `0:00.0 / 0:${(fixed.length / 2 / 22050).toFixed(1).padStart(4, "0")}`);
  });

  test("a lone carriage return is a space, as the language reads it, and a link keeps it", async () => {
    const page = await openPage();
    for (const text of ["/ c\rV9 Q 1 M", "Q 1 2\r\nV9 3", "Q 1\r2 V7 M\n"]) {
      await page.evaluate((t) => cadenzorTest.setText(t), text);
      await compiled(page);
      const shown = (await page.evaluate(() => cadenzorTest.diagnostics())).map(({ line, column, message }) => ({ line, column, message }));
      assert.deepEqual(shown, nativeDiagnostics(text), JSON.stringify(text));
    }
    await page.click("#share");
    await page.waitForFunction(() => location.hash.startsWith("#score="));
    const fresh = await openPage(new URL(await page.evaluate(() => location.href)).hash);
    assert.equal(await fresh.evaluate(() => cadenzorTest.text()), "Q 1\r2 V7 M\n");
  });

  test("the editor colours each token where the compiler read it, past CR LF and characters outside ASCII", async () => {
    const page = await openPage();
    const spans = () =>
      page.evaluate(() => [...document.querySelectorAll(".cm-line")].map((line) =>
        [...line.querySelectorAll("[class^=cdz-tok-]")].map((e) => `${e.className.slice("cdz-tok-".length)}:${e.textContent}`)));
    await page.evaluate((t) => cadenzorTest.setText(t), "/ é𝄞 in a comment\r\nV1 Q 1 2 / ü𝄞 after\r\nV1 H 4 M\n");
    await compiled(page);
    assert.deepEqual(await spans(), [
      ["comment:/ é𝄞 in a comment"],
      ["command:V1", "duration:Q", "note:1", "note:2", "comment:/ ü𝄞 after"],
      ["command:V1", "duration:H", "note:4", "bar:M"],
      [],
    ]);
    // Past an error the compiler read nothing, so nothing there is coloured.
    await page.evaluate((t) => cadenzorTest.setText(t), "/ 𝄞\r\nV1 Q 1 é 2 M\n");
    await compiled(page);
    assert.deepEqual(await spans(), [["comment:/ 𝄞"], ["command:V1", "duration:Q", "note:1"], []]);
  });

  test("the warnings found before an error and the error's hints are shown, with no control characters", async () => {
    const page = await openPage();
    const cases = [
      { name: "a warning, the error and its note", text: "V1 Q 1 2 V2 Q 1 M Q 5 #" },
      { name: "a C1 control in the excerpt", text: "Q 1 V\u0085 2" },
    ];
    for (const { name, text } of cases) {
      const native = nativeDiagnostics(text);
      await page.evaluate((t) => cadenzorTest.setText(t), text);
      await compiled(page);
      const shown = (await page.evaluate(() => cadenzorTest.diagnostics())).map(({ line, column, message }) => ({ line, column, message }));
      assert.equal(shown.length, native.length, `${name}: ${JSON.stringify(shown)}`);
      shown.forEach((d, i) => {
        assert.deepEqual([d.line, d.column], [native[i].line, native[i].column], name);
        assert.equal(d.message.replace(/[\u0080-\u009f]/g, ""), native[i].message.replace(/[\u0080-\u009f]/g, ""), name);
      });
      const problems = await page.textContent("#problems");
      assert.doesNotMatch(problems, /[\u0080-\u009f]/, name);
      assert.match(problems, /error \d+: /, name);
      if (native.some((d) => d.message.startsWith("note: "))) assert.match(problems, /note: /, name);
    }
  });

  test("a file opened with a byte 0xFF or as UTF-16 says where the programs stop reading it", async () => {
    const page = await openPage();
    const cases = [
      { name: "utf16.cdz", bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("V1 Q 1 M\n", "utf16le")]), text: "V1 Q 1 M\n", says: /UTF-16 text.*0xFF.*line 1, column 1/ },
      { name: "latin1.cdz", bytes: Buffer.from("V1 Q 1 M\n/ caf\xe9 \xff\nV1 Q 2 M\n", "latin1"), text: "V1 Q 1 M\n/ café ÿ\nV1 Q 2 M\n", says: /0xFF at line 2, column 8 ends the score/ },
      { name: "clean.cdz", bytes: Buffer.from("V1 Q 3 M\n"), text: "V1 Q 3 M\n", says: /^Opened clean\.cdz\.$/ },
    ];
    for (const { name, bytes, text, says } of cases) {
      await page.setInputFiles("#open-file", { name, mimeType: "text/plain", buffer: bytes });
      await page.waitForFunction((t) => cadenzorTest.text() === t, text);
      assert.match(await page.textContent("#message"), says, name);
    }
  });

  // ---- bad links and big inputs
  async function linkOf(text) {
    const page = await openPage();
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await page.click("#share");
    await page.waitForFunction(() => location.hash.startsWith("#score="));
    const hash = await page.evaluate(() => location.hash);
    await page.context().close();
    return hash;
  }

  test("a link that does not open says why, leaves the editor empty and the address bar clean", async () => {
    const long = await linkOf(Array.from({ length: 400 }, (_, i) => `V1 Q ${i % 10} ${(i * 7) % 10} M / bar ${i}`).join("\n"));
    const huge = await linkOf("/ " + "a".repeat(9 * 1024 * 1024));
    const random = Buffer.from(Array.from({ length: 96 }, (_, i) => (i * 151 + 17) % 256)).toString("base64url");
    const cases = [
      { name: "not base64url", hash: "#score=@@not*base64", says: /not base64url/ },
      { name: "bad padding", hash: "#score=qqqqq=", says: /not base64url/ },
      { name: "random bytes", hash: `#score=${random}`, says: /does not inflate/ },
      { name: "cut to 300 characters", hash: long.slice(0, 300), says: /cut/ },
      { name: "cut to 301 characters", hash: long.slice(0, 301), says: /does not inflate/ },
      { name: "past the limit", hash: huge, says: /larger than 8 MB/ },
    ];
    assert.ok(long.length > 300);
    for (const { name, hash, says } of cases) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(`${address}?test${hash}`);
      await page.waitForFunction(() => /does not open/.test(document.querySelector("#message")?.textContent), null, { timeout: 20000 });
      assert.match(await page.textContent("#message"), says, name);
      assert.equal(await page.evaluate(() => cadenzorTest.text()), "", name);
      assert.equal(await page.evaluate(() => location.hash), "", name);
      await context.close();
    }
  });

  test("a link pasted into the address bar of an open page opens its score", async () => {
    const text = "/ pasted\nV1 Q 5 4 3 2 M";
    const hash = await linkOf(text);
    const page = await openPage();
    await page.evaluate((h) => (location.hash = h), hash);
    await page.waitForFunction((t) => cadenzorTest.text() === t, text);
    await compiled(page);
    assert.equal(await page.evaluate(() => cadenzorTest.page().score.totalFrames), nativeFrames(scoreFile(text)).length / 2);
  });

  test("a text that grows the core's memory still compiles and reports its error", async () => {
    const page = await openPage();
    const text = `${"/ a long comment line to fill the memory of the compiler well past its start\n".repeat(160000)}V1 Q 1 V7 2 M`;
    const native = nativeCheck(text);
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await page.waitForFunction(() => cadenzorTest.diagnostics().length > 0, null, { timeout: 60000 });
    const [shown] = await page.evaluate(() => cadenzorTest.diagnostics());
    assert.deepEqual([shown.line, shown.column, shown.message], [native.line, native.column, `error ${native.number}: ${native.message}`]);
    assert.deepEqual(page.errors, []);
  });

  test("a worker that cannot start its core says so on the page", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.route("**/cadenzor.wasm", (route) => route.abort());
    await page.goto(`${address}?test`);
    await page.waitForFunction(() => /The (compiler|player|mix check) failed: /.test(document.querySelector("#message")?.textContent), null, { timeout: 20000 });
    assert.equal(await page.isDisabled("#play"), true);
    await context.close();
  });

  // ---- long scores never drop the sound
  test("on a 10,000-line score a keystroke while playing leaves no gap, and the new version takes over", async () => {
    const page = await openPage();
    const text = longScore(10000);
    const lines = text.split("\n");
    const edited = [...lines.slice(0, 11), "Q 1 2 3 4   V2 Q -3 -6 -3 -2 M", ...lines.slice(12)].join("\n");
    assert.notEqual(edited, text);
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await compiled(page);
    await page.waitForFunction(() => cadenzorTest.page().played === cadenzorTest.page().version, null, { timeout: 60000 });
    await page.click("#play");
    await page.waitForFunction(() => cadenzorTest.page().position > 22050);
    await page.evaluate((t) => cadenzorTest.setText(t), edited);
    await compiled(page);
    await page.waitForFunction(() => cadenzorTest.page().played === cadenzorTest.page().version, null, { timeout: 60000 });
    const after = await page.evaluate(() => cadenzorTest.page().position);
    await page.waitForFunction((f) => cadenzorTest.page().position > f + 2 * 22050, after, { timeout: 20000 });
    await page.click("#stop");
    const tap = await page.evaluate(() => cadenzorTest.tap());
    const bytes = Buffer.from(tap.base64, "base64");
    assert.equal(tap.starved, 0, "frames the worklet had to leave silent");
    assert.equal(tap.splices.length, 1, JSON.stringify(tap.splices));
    const [{ seq, frame }] = tap.splices;
    assert.equal(seq, frame, "the new version takes over at the same place in the score");
    assertSameFrames(bytes.subarray(0, 2 * seq), nativeFrames(scoreFile(text, "long.cdz"), "--to", "8"), 0);
    assertSameFrames(bytes.subarray(2 * seq), nativeFrames(scoreFile(edited, "edited.cdz"), "--to", "8"), frame);
  });

  test("Download WAV comes in parts, byte for byte, the roll and MIDI file as cadenzor-render writes them, and a WAV past the limit is refused, naming it", async () => {
    const file = "canon-in-d.cdz";
    const native = join(scratch, "native.wav");
    execFileSync(renderer, [join(root, "examples", file), "-o", native]);
    const page = await openPage("", "&wavchunk=4096");
    await chooseExample(page, file);
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
    await download.saveAs(join(scratch, "parts.wav"));
    assert.ok(readFileSync(join(scratch, "parts.wav")).equals(readFileSync(native)), "the WAV files differ");

    const [roll] = await Promise.all([page.waitForEvent("download"), page.click("#download-svg")]);
    await roll.saveAs(join(scratch, "roll.svg"));
    execFileSync(renderer, [join(root, "examples", file), "-o", join(scratch, "native.svg")]);
    assert.equal(roll.suggestedFilename(), "canon-in-d.svg");
    assert.equal(readFileSync(join(scratch, "roll.svg"), "utf8"), readFileSync(join(scratch, "native.svg"), "utf8"));
    const [midi] = await Promise.all([page.waitForEvent("download"), page.click("#download-midi")]);
    await midi.saveAs(join(scratch, "page.mid"));
    execFileSync(renderer, [join(root, "examples", file), "-o", join(scratch, "native.mid")]);
    assert.equal(midi.suggestedFilename(), "canon-in-d.mid");
    assert.ok(readFileSync(join(scratch, "page.mid")).equals(readFileSync(join(scratch, "native.mid"))), "the MIDI files differ");

    const limited = await openPage("", "&wavlimit=1000000");
    await chooseExample(limited, file);
    let downloaded = false;
    limited.on("download", () => (downloaded = true));
    await limited.click("#download");
    await limited.waitForFunction(() => /Download WAV/.test(document.querySelector("#message").textContent));
    assert.match(await limited.textContent("#message"), /past the 1000000 bytes that a WAV file can hold/);
    assert.equal(downloaded, false);
  });

  // ---- the features of a playground
  test("the draft is kept as it is typed and opens on reload; leaving a changed shared score asks first", async () => {
    const page = await openPage();
    const text = "/ my draft\nV1 Q 1 2 3 M";
    await typeScore(page, text);
    await page.selectOption("#option", "1");
    await page.waitForTimeout(600);
    await page.reload();
    await page.waitForFunction(() => window.cadenzorTest?.page().answered > 0);
    assert.equal(await page.evaluate(() => cadenzorTest.text()), text);
    assert.equal(await page.inputValue("#option"), "1");

    const shared = await openPage(await linkOf("V1 Q 1 2 M"));
    const dialogs = [];
    shared.on("dialog", (dialog) => {
      dialogs.push(dialog.type());
      dialog.dismiss();
    });
    await shared.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(dialogs, [], "an unchanged shared score leaves without a question");
    const changed = await openPage(await linkOf("V1 Q 1 2 M"));
    changed.on("dialog", (dialog) => {
      dialogs.push(dialog.type());
      dialog.accept();
    });
    await changed.click(".cm-content");
    await changed.keyboard.press("End");
    await changed.keyboard.type(" 3");
    await changed.close({ runBeforeUnload: true });
    await changed.waitForEvent("close");
    assert.deepEqual(dialogs, ["beforeunload"]);
  });

  test("Ctrl+Enter plays from the bar at the cursor, and a click on the roll plays from the bar under it", async () => {
    const page = await openPage();
    const file = "ode-to-joy.cdz";
    await chooseExample(page, file);
    const { places } = await page.evaluate(() => cadenzorTest.page().score);
    // Line 14 holds bar 4, in the P after part 01.
    await page.click(".cm-content");
    await page.evaluate(() => cadenzorTest.setCursor(14, 5));
    await page.keyboard.press("Control+Enter");
    await page.waitForFunction(() => cadenzorTest.page().state === "playing");
    await page.waitForFunction((f) => cadenzorTest.page().position > f + 8192, places.find((p) => p.bar === 4).frame);
    await page.click("#stop");
    let tap = await page.evaluate(() => cadenzorTest.tap());
    assert.equal(tap.from, places.find((p) => p.bar === 4).frame);
    assertSameFrames(Buffer.from(tap.base64, "base64"), nativeFrames(join(root, "examples", file), "--from", "4"), 0);
    // The editor follows the playback: the bar that plays is marked and in view.
    assert.ok(await page.evaluate(() => cadenzorTest.page().state === "stopped"));

    const box = await page.locator("#roll").boundingBox();
    await page.mouse.click(box.x + box.width - 20, box.y + box.height / 2);
    const position = await page.evaluate(() => cadenzorTest.page().position);
    const bar = places.filter((p) => p.frame <= position).at(-1);
    assert.ok(position > 0 && bar.frame === position, `the roll seeks to a bar start, not ${position}`);
    const played = await playSome(page, 4096);
    assert.equal(played.from, position);
    assertSameFrames(played.bytes, nativeFrames(join(root, "examples", file), "--from", String(bar.bar)), 0);
  });

  test("the editor marks the bar that plays and keeps it in view", async () => {
    const page = await openPage();
    const text = Array.from({ length: 80 }, (_, i) => `V1 I ${i % 10} ${(i + 3) % 10} ${(i + 5) % 10} ${(i + 1) % 10} M`).join("\n");
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await compiled(page);
    const { places } = await page.evaluate(() => cadenzorTest.page().score);
    await page.focus("#position");
    await page.keyboard.press("End");
    await page.waitForFunction(() => cadenzorTest.page().position > 0);
    await page.click("#play");
    await page.waitForSelector(".cdz-playing");
    const mark = await page.evaluate(() => {
      const marked = [...document.querySelectorAll(".cdz-playing")];
      const box = marked[0].getBoundingClientRect();
      const editor = document.querySelector(".cm-scroller").getBoundingClientRect();
      return { text: marked.map((el) => el.textContent).join(""), inView: box.top >= editor.top && box.bottom <= editor.bottom };
    });
    await page.click("#stop");
    assert.equal(mark.text, text.split("\n").at(-1), "the last bar is marked");
    assert.ok(mark.inView, "the bar that plays is scrolled into view");
    assert.ok(places.length > 40);
  });

  test("the editor marks the notes that sound, one after another as they play, and none after Stop", async () => {
    const page = await openPage();
    const text = "=80 Q 1 2 3 4 M 5 6 7 1 M";
    const notes = [...text.matchAll(/ ([1-7])(?= )/g)].map((m) => `${m.index + 2}:${m[1]}`);
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await compiled(page);
    await page.click("#play");
    await page.waitForFunction(() => cadenzorTest.page().state === "playing");
    // Each change of what is marked, until the last note is marked.
    const seen = await page.evaluate(
      (last) =>
        new Promise((resolve) => {
          const seen = [];
          const timer = setInterval(() => {
            const now = cadenzorTest.sounding().map((m) => `${m.column}:${m.text}`).join(" ");
            if (now !== "" && now !== seen.at(-1)) seen.push(now);
            if (now === last || cadenzorTest.page().state === "stopped") {
              clearInterval(timer);
              resolve(seen);
            }
          }, 5);
        }),
      notes.at(-1),
    );
    await page.click("#stop");
    await page.waitForFunction(() => cadenzorTest.page().state === "stopped");
    assert.deepEqual(seen, notes, "each note is marked alone, in the order it plays");
    // A question still on its way when Stop came marks nothing either.
    await page.waitForTimeout(200);
    assert.deepEqual(await page.evaluate(() => cadenzorTest.sounding()), []);
    assert.deepEqual(page.errors, []);
  });

  test("hover, completion, go to a replay's part and the outline answer as cadenzor-lsp does", async () => {
    const page = await openPage();
    const text = "=A0 JAT8\nP01 V1 Q 2' 3 M\nP02 V2 H -3 M\nR01\n";
    await page.evaluate((t) => cadenzorTest.setText(t), text);
    await compiled(page);
    const places = [{ line: 1, character: 5 }, { line: 1, character: 9 }, { line: 0, character: 1 }];
    const native = nativeServer(text, [
      ...places.map((position) => ["textDocument/hover", { position }]),
      ["textDocument/definition", { position: { line: 3, character: 1 } }],
      ["textDocument/documentSymbol", {}],
      ["textDocument/completion", { position: { line: 4, character: 0 } }],
      ["textDocument/completion", { position: { line: 3, character: 1 } }],
    ]);
    for (const [i, { line, character }] of places.entries()) {
      await page.mouse.move(0, 0);
      await page.waitForSelector(".cdz-help", { state: "detached" });
      const box = await page.evaluate(([l, c]) => cadenzorTest.box(l, c), [line + 1, character + 1]);
      await page.mouse.move(box.x + 2, box.y + box.height / 2);
      await page.waitForSelector(".cdz-help");
      const shown = (await page.$$eval(".cdz-help p", (ps) => ps.map((p) => p.textContent).join(" "))).replace(/\s+/g, " ");
      const expected = native[i].contents.value.replace(/\*\*|`/g, "").replace(/\s+/g, " ");
      assert.equal(shown, expected, `hover at ${line}:${character}`);
    }
    assert.match(native[1].contents.value, /Hz|[A-G]\d/, "the hover of a note names its sounding pitch");

    await page.mouse.move(0, 0);
    await page.evaluate(() => cadenzorTest.setCursor(4, 2));
    await page.click(".cm-content");
    await page.evaluate(() => cadenzorTest.setCursor(4, 2));
    await page.keyboard.press("F12");
    await page.waitForFunction(() => cadenzorTest.selection().line === 2);
    const selection = await page.evaluate(() => cadenzorTest.selection());
    assert.deepEqual([selection.line - 1, selection.column - 1], [native[3].range.start.line, native[3].range.start.character]);

    await page.click("#outline-pane summary");
    await page.waitForSelector("#outline .outline-part");
    const outline = await page.$$eval("#outline .outline-part", (items) => items.map((b) => b.textContent));
    assert.deepEqual(outline, native[4].map((s) => (s.detail ? `${s.name} · ${s.detail}` : s.name)));

    await page.focus(".cm-content");
    await page.evaluate(() => cadenzorTest.setCursor(5, 1));
    await page.keyboard.press("Control+Space");
    await page.waitForSelector(".cm-tooltip-autocomplete");
    // The editor orders what it offers itself.
    const labels = async () => (await page.$$eval(".cm-completionLabel", (items) => items.map((l) => l.textContent))).sort();
    const nativeLabels = (items) => (Array.isArray(items) ? items : items.items).map((item) => item.label).sort();
    assert.deepEqual(await labels(), nativeLabels(native[5]));
    assert.ok(nativeLabels(native[5]).length > 10, "every command is offered on an empty line");
    // After R, the part ids.
    await page.keyboard.press("Escape");
    await page.evaluate(() => cadenzorTest.setCursor(4, 2));
    await page.keyboard.press("Control+Space");
    await page.waitForFunction((n) => document.querySelectorAll(".cm-completionLabel").length === n, nativeLabels(native[6]).length);
    assert.deepEqual(await labels(), nativeLabels(native[6]));
  });

  test("solo, mute and a loop play what cadenzor-render renders for them", async () => {
    const page = await openPage();
    const file = "ode-to-joy.cdz";
    const path = join(root, "examples", file);
    await chooseExample(page, file);
    await page.check("#solo-1");
    assertSameFrames((await playSome(page, 11025)).bytes, nativeFrames(path, "--solo", "1"), 0);
    await page.uncheck("#solo-1");
    await page.check("#mute-2");
    assertSameFrames((await playSome(page, 11025)).bytes, nativeFrames(path, "--mute", "2"), 0);
    await page.uncheck("#mute-2");

    await page.check("#loop");
    await page.fill("#loop-from", "2");
    await page.fill("#loop-to", "3");
    const loop = nativeFrames(path, "--from", "2", "--to", "3");
    await page.click("#play");
    const start = await page.evaluate(() => cadenzorTest.audioTime());
    // Half as long again as the loop: it has come round once.
    await page.waitForFunction((t) => cadenzorTest.audioTime() > t, start + (1.5 * loop.length) / 2 / 22050, { timeout: 20000 });
    await page.click("#stop");
    const tap = await page.evaluate(() => cadenzorTest.tap());
    const bytes = Buffer.from(tap.base64, "base64");
    assert.ok(bytes.length > loop.length, "the loop came round");
    assertSameFrames(bytes, Buffer.concat([loop, loop, loop]), 0);
  });

  test("the roll's legend numbers channels 0-4 and the slider stops only at bars that play", async () => {
    const page = await openPage();
    await chooseExample(page, "ode-to-joy.cdz");
    assert.deepEqual(await page.$$eval(".legend li", (items) => items.map((li) => li.textContent.match(/channel (\d)/)[1])), ["0", "1", "2", "3", "4"]);
    const { places, totalFrames } = await page.evaluate(() => cadenzorTest.page().score);
    const playing = new Set(places.filter((p) => p.frame < totalFrames).map((p) => p.bar));
    assert.equal(Number(await page.getAttribute("#position", "max")) + 1, playing.size);
    await page.focus("#position");
    await page.keyboard.press("End");
    assert.equal(await page.textContent("#bar"), String(Math.max(...playing)));
  });

  test("the server sends the site compressed, with validators that answer a reload with 304", async () => {
    for (const [path, encoding] of [["app.js", "br"], ["cadenzor.wasm", "gzip"], ["index.html", "gzip"]]) {
      const first = await fetch(`${address}${path}`, { headers: { "accept-encoding": encoding } });
      assert.equal(first.status, 200, path);
      assert.equal(first.headers.get("content-encoding"), encoding, path);
      const decoded = Buffer.from(await first.arrayBuffer());
      assert.ok(decoded.equals(readFileSync(join(site, path))), `${path} arrives as it is on disk`);
      const etag = first.headers.get("etag");
      assert.ok(etag && first.headers.get("last-modified"), path);
      const again = await fetch(`${address}${path}`, { headers: { "if-none-match": etag } });
      assert.equal(again.status, 304, path);
      const since = await fetch(`${address}${path}`, { headers: { "if-modified-since": first.headers.get("last-modified") } });
      assert.equal(since.status, 304, path);
    }
  });

  // The editor takes at least half the height and the problems list is in view, at every size.
  const layouts = [
    { name: "1280x800", viewport: { width: 1280, height: 800 } },
    { name: "800x600", viewport: { width: 800, height: 600 } },
    { name: "390x844", viewport: { width: 390, height: 844 } },
  ];
  test("the layout keeps the editor at half the height and the problems in view; screenshots at three sizes", async () => {
    mkdirSync(artifacts, { recursive: true });
    for (const { name, viewport } of layouts) {
      const page = await openPage("", "", viewport);
      await chooseExample(page, "minuet-in-g.cdz");
      await page.click("#play");
      await page.waitForFunction(() => cadenzorTest.page().position > 3 * 22050);
      await page.click("#pause");
      await page.mouse.move(0, 0);
      const editor = await page.locator(".editor-pane").boundingBox();
      const problems = await page.locator("#problems").boundingBox();
      assert.ok(editor.height >= viewport.height / 2, `${name}: the editor is ${editor.height} px tall`);
      assert.ok(problems.y + 20 <= viewport.height && problems.x + problems.width <= viewport.width, `${name}: the problems start at ${problems.y}`);
      await page.screenshot({ path: join(artifacts, `playground-${name}.png`) });
      await page.context().close();
    }
  });
});
