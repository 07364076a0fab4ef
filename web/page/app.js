// The playground page: the editor, the transport, the piano roll, and the
// wiring between them, the workers and the audio worklet. Three workers each
// own a core: one compiles on every edit, one checks the mix of each clean
// version (a render of the whole score), and one renders for the worklet and
// the downloads, so that no compile ever holds up the sound.
import { EditorState, StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { bracketMatching } from "@codemirror/language";
import { linter, lintGutter, setDiagnostics, forEachDiagnostic } from "@codemirror/lint";
import { searchKeymap } from "@codemirror/search";
import examples from "virtual:examples";
import guide from "virtual:guide";
import { scoreColours, setTokens, tokenAt, tokensOf } from "./score-colours.js";
import { languageHelp, goToDefinition, showOutline } from "./language-help.js";
import { drawRoll } from "./piano-roll.js";
import { compiledScore, placeIndexAt } from "./compiled-score.js";
import { shareFragment, scoreFromFragment, toBase64 } from "./share.js";
import { wavFile, wavHeader, WAV_DATA_LIMIT } from "./wav.js";
import { scoreOfFile } from "./score-file.js";

const FRAME_RATE = 22050;
const DRAFT_KEY = "cadenzor.draft";
const query = new URLSearchParams(location.search);
const testing = query.has("test");
// The test build may ask for another context rate, to play through the
// worklet's stepping, and for smaller WAV parts and limits.
const contextRate = (testing && Number(query.get("rate"))) || FRAME_RATE;
const wavLimit = (testing && Number(query.get("wavlimit"))) || WAV_DATA_LIMIT;
const wavChunkFrames = (testing && Number(query.get("wavchunk"))) || 1 << 22;
const $ = (id) => document.getElementById(id);

function say(text) {
  $("message").textContent = text;
}

// ---- the workers: each request is answered once, by id, after any number
// of parts of the answer ("part" messages), each handed to `onPart` as it comes
let requests = 0;
function startWorker(script, name) {
  const worker = new Worker(script);
  worker.pending = new Map();
  worker.ask = (message, transfer = [], onPart = () => {}) => {
    const id = ++requests;
    worker.postMessage({ ...message, id }, transfer);
    return new Promise((resolve, reject) => worker.pending.set(id, { resolve, reject, onPart }));
  };
  worker.onmessage = ({ data }) => {
    if (data.type === "failed") say(`The ${name} failed: ${data.message}`);
    const waiting = worker.pending.get(data.id);
    if (!waiting) return;
    if (data.type === "part") return waiting.onPart(data);
    worker.pending.delete(data.id);
    if (data.type === "failed") waiting.reject(new Error(data.message));
    else waiting.resolve(data);
  };
  // A worker that cannot start or throws outside a request says so, and every request it held fails.
  worker.onerror = (event) => {
    event.preventDefault();
    const message = event.message || "it stopped";
    say(`The ${name} failed: ${message}`);
    for (const { reject } of worker.pending.values()) reject(new Error(message));
    worker.pending.clear();
  };
  return worker;
}
const compiler = startWorker("core-worker.js", "compiler");
const renderer = startWorker("render-worker.js", "player");
let mixer = null; // restarted for each clean version that comes while it is still busy

// ---- what the page knows of the score
const page = {
  version: 0, // counts the editor's texts and start options
  result: null, // the last compile's answer for the text on screen
  score: null, // the same when it compiled clean, as compiled-score.js makes it; null while the text has an error
  mix: null, // { version, diagnostics } of the mix check
  played: null, // the version the player holds: { version, score }
  position: 0, // the score frame shown and played from
  state: "stopped", // stopped | playing | paused
  generation: 0,
  audio: null, // { context, node, gain }
  shared: null, // the text a link opened, while it is unchanged since
};

// One place for each bar number, where that bar starts: the slider's stops.
function bars(score = page.score) {
  return score?.stops ?? [];
}

function barRange(first, last, score = page.score) {
  const start = score?.stops[score.stopOfBar.get(first)];
  const next = score?.stops[score.stopOfBar.get(last + 1)];
  return start && last >= first ? { from: start.frame, to: next ? next.frame : score.totalFrames } : null;
}

// ---- text positions: the core counts lines and byte columns, the editor UTF-16 units
const encoder = new TextEncoder();
function offsetOf(doc, line, column) {
  if (line > doc.lines) return doc.length;
  const l = doc.line(line);
  const prefix = new TextDecoder().decode(encoder.encode(l.text).subarray(0, Math.max(0, column - 1)));
  return l.from + Math.min(prefix.length, l.length);
}

function placeOfOffset(doc, offset) {
  const line = doc.lineAt(offset);
  return { line: line.number, column: encoder.encode(line.text.slice(0, offset - line.from)).length + 1 };
}

// ---- compiling
function option() {
  return Number($("option").value);
}

// As cadenzor-render words them: "error N: ...", "warning: ... [-Wname]" or "note: ...".
// C1 controls are left out of what is shown, as the tools leave them out of excerpts.
function problemText(d) {
  const message = d.message.replace(/[\u0080-\u009f]/g, "");
  if (d.severity === "warning") return `warning: ${message} [-W${d.name}]`;
  if (d.severity === "note") return `note: ${message}`;
  return d.number === undefined ? `error: ${message}` : `error ${d.number}: ${message}`;
}

function allDiagnostics() {
  const found = [...(page.result?.diagnostics ?? [])];
  if (page.mix?.version === page.version) found.push(...page.mix.diagnostics);
  return found;
}

function editorDiagnostics(doc) {
  return allDiagnostics().map((d) => {
    const from = offsetOf(doc, d.line, d.column);
    return {
      from,
      to: Math.min(from + 1, doc.lineAt(from).to),
      severity: d.severity === "note" ? "info" : d.severity,
      message: problemText(d),
      source: `line ${d.line}, column ${d.column}`,
    };
  });
}

// Compiles the text on screen with the start option chosen and takes the
// answer only while both are still what they were.
function compile(text = view.state.doc.toString()) {
  // The linter and a control may both ask for the same version: it is compiled once.
  if (page.compiling?.version !== page.version) page.compiling = { version: page.version, done: compileVersion(text) };
  return page.compiling.done;
}

// Resolves with the diagnostics (the linter's answer) as soon as they come;
// the map of a clean compile follows and then becomes the page's score.
function compileVersion(text) {
  const version = page.version;
  const chosen = option();
  const asked = performance.now();
  return new Promise((resolve) => {
    const diagnosed = ({ result, ms }) => resolve(takeDiagnostics(version, text, result, ms, asked));
    compiler.ask({ type: "compile", text, option: chosen }, [], diagnosed).then(
      (tables) => takeMap(version, text, chosen, tables),
      () => resolve(null),
    );
  });
}

function takeDiagnostics(version, text, result, ms, asked) {
  if (version !== page.version) return null;
  page.result = { diagnostics: result.diagnostics, totalFrames: result.totalFrames, barCount: result.barCount };
  page.answered = version;
  page.compileMs = ms;
  // A clean version keeps the last score on the transport until its own map comes.
  if (result.totalFrames === undefined) page.score = null;
  select.value = examples.find((e) => e.text === text)?.file ?? "";
  view.dispatch({ effects: setTokens.of(tokensOf(result.tokens)) });
  showProblems();
  update();
  // When each step of the compile ended, on the page's clock, for the long-score figures.
  page.timing = { version, asked, diagnosed: performance.now() };
  return result;
}

function takeMap(version, text, chosen, tables) {
  if (version !== page.version || page.answered !== version) return;
  const result = page.result;
  if (result.totalFrames !== undefined) {
    page.score = compiledScore({ ...result, ...tables });
    page.score.version = version;
    page.position = Math.min(page.position, result.totalFrames);
    $("position").max = String(Math.max(0, bars().length - 1));
    load(text, chosen, version, page.compileMs, page.score);
    checkMix(text, chosen, version);
  }
  update();
  refreshOutline();
  page.timing.mapped = performance.now();
}

// The player takes each clean version; while it plays, the new one takes over where the sound stands.
function load(text, chosen, version, ms, score) {
  renderer.ask({ type: "load", text, option: chosen, version, compileMs: ms }).then(
    ({ clean }) => {
      if (clean) page.played = { version, score };
      update();
    },
    () => {},
  );
}

function checkMix(text, chosen, version) {
  if (mixer?.busy) mixer.terminate();
  if (!mixer || mixer.busy) mixer = startWorker("core-worker.js", "mix check");
  const worker = mixer;
  worker.busy = true;
  worker.ask({ type: "mix", text, option: chosen }).then(
    ({ result }) => {
      worker.busy = false;
      if (version !== page.version) return;
      page.mix = { version, diagnostics: result.diagnostics };
      showProblems();
      view.dispatch(setDiagnostics(view.state, editorDiagnostics(view.state.doc)));
    },
    () => (worker.busy = false),
  );
}

// A change that is not an edit (an example, the start option, a link) compiles at once.
async function compileNow() {
  page.version += 1;
  await compile();
  view.dispatch(setDiagnostics(view.state, editorDiagnostics(view.state.doc)));
}

function showProblems() {
  const diagnostics = allDiagnostics();
  const list = $("problems");
  list.replaceChildren();
  if (!diagnostics.some((d) => d.severity === "error")) {
    const item = document.createElement("li");
    item.className = "clean";
    item.textContent = diagnostics.length === 0 ? "No problems: the score compiles." : "The score compiles, with warnings:";
    list.append(item);
  }
  for (const d of diagnostics) {
    const item = document.createElement("li");
    const go = document.createElement("button");
    go.type = "button";
    go.className = `problem ${d.severity}`;
    go.textContent = `${d.line}:${d.column} ${problemText(d)}`;
    go.addEventListener("click", () => {
      view.dispatch({ selection: { anchor: offsetOf(view.state.doc, d.line, d.column) }, scrollIntoView: true });
      view.focus();
    });
    item.append(go);
    list.append(item);
  }
}

// ---- the editor
// Marks of the playback in the text: set whole by their effect, and gone
// with any edit, since they name places in the text that played.
function playbackMarks() {
  const set = StateEffect.define();
  const field = StateField.define({
    create: () => Decoration.none,
    update(marks, tr) {
      for (const effect of tr.effects) if (effect.is(set)) return effect.value;
      return tr.docChanged ? Decoration.none : marks;
    },
    provide: (f) => EditorView.decorations.from(f),
  });
  return [set, field];
}

// The stretch of text that is playing: from the place where the current bar
// starts to the place where the next one does.
const [setPlaying, playingField] = playbackMarks();
const playingMark = Decoration.mark({ class: "cdz-playing" });

function markPlaying() {
  const doc = view.state.doc;
  let marks = Decoration.none;
  let key = "";
  let from = 0;
  const score = page.played?.score;
  const places = score?.places ?? [];
  if (page.state !== "stopped" && page.played?.version === page.version) {
    const at = placeIndexAt(places, page.position);
    if (at >= 0) {
      from = offsetOf(doc, places[at].line, places[at].column) + (places[at].kind === "bar" ? 1 : 0);
      const to = at + 1 < places.length ? offsetOf(doc, places[at + 1].line, places[at + 1].column) + 1 : doc.length;
      if (to > from) {
        marks = Decoration.set([playingMark.range(from, to)]);
        key = `${from}:${to}`;
      }
    }
  }
  if (key !== page.playingKey || view.state.field(playingField).size !== marks.size) {
    page.playingKey = key;
    // The editor follows the playback, unless the cursor is being moved in it.
    const follow = key !== "" && !view.hasFocus;
    view.dispatch({ effects: follow ? [setPlaying.of(marks), EditorView.scrollIntoView(from, { y: "center" })] : setPlaying.of(marks) });
  }
}

// The notes that sound at the frame being heard, each marked over its token.
// The player is asked, as it holds the version that plays; at most once per
// SOUNDING_MS and one question at a time, and only while playing.
const SOUNDING_MS = 50;
const [setSounding, soundingField] = playbackMarks();
const soundingMark = Decoration.mark({ class: "cdz-sounding" });

function askSounding() {
  const now = performance.now();
  if (page.state !== "playing" || page.soundingAsked || now - (page.soundingAt ?? 0) < SOUNDING_MS) return;
  page.soundingAsked = true;
  page.soundingAt = now;
  const generation = page.generation;
  renderer.ask({ type: "sounding", frame: page.position }).then(
    ({ version, notes }) => {
      page.soundingAsked = false;
      // An answer that comes after Stop, or about another text than the one on screen, marks nothing.
      if (page.state !== "stopped" && page.generation === generation) markSounding(version === page.version ? notes : []);
    },
    () => (page.soundingAsked = false),
  );
}

function markSounding(notes) {
  const state = view.state;
  const spans = new Map();
  for (const { line, column } of notes) {
    const from = offsetOf(state.doc, line, column);
    const token = tokenAt(state, from);
    const to = token && token.from === from ? token.to : Math.min(from + 1, state.doc.lineAt(from).to);
    if (to > from) spans.set(from, to);
  }
  const key = [...spans].join(";");
  if (key === page.soundingKey && state.field(soundingField).size === spans.size) return;
  page.soundingKey = key;
  const marks = Decoration.set([...spans].map(([from, to]) => soundingMark.range(from, to)), true);
  view.dispatch({ effects: setSounding.of(marks) });
}

// Tooltips take the page's colours in both schemes; the editor's own theme
// would give them a light background whatever the scheme.
const pageTheme = EditorView.theme({
  ".cm-tooltip": { background: "var(--panel)", color: "var(--text)", border: "1px solid var(--border)", borderRadius: "6px" },
  ".cm-tooltip .cm-diagnostic": { color: "var(--text)" },
  ".cm-tooltip .cm-diagnosticSource": { color: "var(--muted)", opacity: "1" },
  ".cm-tooltip-hover + .cm-tooltip-hover, .cm-tooltip-section:not(:first-child)": { borderTop: "1px solid var(--border)" },
  ".cm-diagnostic-error": { borderLeftColor: "var(--error)" },
  ".cm-lintRange-error": { textDecorationColor: "var(--error)" },
  ".cm-diagnostic-warning": { borderLeftColor: "var(--warning)" },
});

// The language server's answer about the text on screen, once the compile
// worker holds it (it answers about the text it compiled last).
async function askHelp(type, fields = {}) {
  if (page.answered !== page.version) await compile();
  if (page.answered !== page.version) return null;
  try {
    return (await compiler.ask({ type, ...fields })).result;
  } catch {
    return null;
  }
}

async function refreshOutline() {
  if (!$("outline-pane").open) return;
  const doc = view.state.doc;
  const symbols = await askHelp("outline");
  if (symbols && view.state.doc === doc) {
    showOutline($("outline"), symbols, doc, (at) => {
      view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
      view.focus();
    });
  }
}

// Ctrl+Enter plays from the bar that holds the cursor: the last place in the
// text at or before it (its first pass, when a repeat or replay plays it again).
function playFromCursor() {
  if (!page.score) return true;
  const cursor = placeOfOffset(view.state.doc, view.state.selection.main.head);
  const before = (p) => p.line < cursor.line || (p.line === cursor.line && p.column <= cursor.column);
  let found = null;
  for (const place of page.score.places) {
    if (place.frame >= page.score.totalFrames || !before(place)) continue;
    if (!found || place.line > found.line || (place.line === found.line && place.column > found.column)) found = place;
  }
  seekTo(found ? found.frame : 0, true);
  return true;
}

const view = new EditorView({
  parent: $("editor"),
  state: EditorState.create({
    doc: "",
    extensions: [
      // The language breaks lines at line feeds alone: a lone carriage return is a space to it.
      EditorState.lineSeparator.of("\n"),
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightActiveLine(),
      drawSelection(),
      history(),
      bracketMatching(),
      scoreColours,
      pageTheme,
      playingField,
      soundingField,
      languageHelp(askHelp),
      lintGutter(),
      linter(
        async (v) => {
          await compile(v.state.doc.toString());
          return editorDiagnostics(v.state.doc);
        },
        { delay: 250 },
      ),
      keymap.of([{ key: "Mod-Enter", run: playFromCursor }, { key: "F12", run: (v) => (goToDefinition(v, askHelp), true) }, ...defaultKeymap, ...historyKeymap, ...searchKeymap]),
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ "aria-label": "Score text" }),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) {
          page.version += 1;
          saveDraft();
        }
        if (u.selectionSet || u.docChanged) showReference(u.state);
      }),
    ],
  }),
});

// The guide's help of the token at the cursor (as the compiler read it), beside the editor.
function helpAt(state, pos) {
  const token = tokenAt(state, pos);
  if (!token) return null;
  const first = state.sliceDoc(token.from, token.from + 1).toUpperCase();
  const key = token.kind === "note" ? "note" : token.kind === "rest" ? "rest" : token.kind === "comment" ? "/"
    : token.kind === "define" ? "J" + (state.sliceDoc(token.from + 2, token.from + 3).toUpperCase() || "S") : first;
  return guide[key] ? { row: guide[key] } : null;
}

function showReference(state) {
  const help = helpAt(state, state.selection.main.head) ?? helpAt(state, Math.max(0, state.selection.main.head - 1));
  if (!help) return;
  const syntax = document.createElement("code");
  syntax.textContent = help.row.syntax;
  const text = document.createElement("p");
  text.append(syntax, " " + help.row.text);
  const example = document.createElement("p");
  example.className = "example";
  example.textContent = `Example: ${help.row.example}`;
  $("reference").replaceChildren(text, example);
}

function loadScore(text, chosen = option()) {
  stop();
  page.position = 0;
  page.score = null;
  page.result = null;
  $("option").value = String(chosen);
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  compileNow();
}

// ---- the draft: kept as it is typed, and what a reload without a link opens
let draftTimer = 0;
function saveDraft() {
  clearTimeout(draftTimer);
  draftTimer = setTimeout(() => {
    try {
      localStorage.setItem(DRAFT_KEY, JSON.stringify({ text: view.state.doc.toString(), option: option() }));
    } catch {
      say("The draft is too large for the browser to keep: share it or save it as a file.");
    }
  }, 300);
}

function draft() {
  try {
    const kept = JSON.parse(localStorage.getItem(DRAFT_KEY));
    return typeof kept?.text === "string" ? kept : null;
  } catch {
    return null;
  }
}

// Leaving a shared score that was changed since asks first: the link holds the old text.
window.addEventListener("beforeunload", (event) => {
  if (page.shared !== null && page.shared !== view.state.doc.toString()) {
    event.preventDefault();
    event.returnValue = "";
  }
});

// ---- audio
async function audio() {
  if (page.audio) return page.audio;
  let context;
  try {
    context = new AudioContext({ sampleRate: contextRate, latencyHint: "interactive" });
  } catch {
    context = new AudioContext(); // the worklet steps through the frames at the ratio of the rates
  }
  await context.audioWorklet.addModule("frames-worklet.js");
  const node = new AudioWorkletNode(context, "frames-player", {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { tap: testing },
  });
  const gain = new GainNode(context, { gain: volume() });
  node.connect(gain).connect(context.destination);
  const channel = new MessageChannel();
  renderer.postMessage({ type: "connect", port: channel.port1 }, [channel.port1]);
  node.port.postMessage({ type: "connect", port: channel.port2 }, [channel.port2]);
  node.port.onmessage = ({ data }) => {
    if (data.type === "position" && page.state === "playing") page.position = data.frame;
    else if (data.type === "ended" && page.state === "playing") {
      page.state = "stopped";
      page.position = data.frame;
      update();
    } else if (data.type === "tap") page.tapReply?.(data);
  };
  page.audio = { context, node, gain };
  return page.audio;
}

function volume() {
  return (Number($("volume").value) / 100) ** 2;
}

// Voices left out: every voice but the soloed ones, or the muted ones.
function mutedVoices() {
  let solo = 0;
  let mute = 0;
  for (let v = 0; v < 5; ++v) {
    if ($(`solo-${v + 1}`).checked) solo |= 1 << v;
    if ($(`mute-${v + 1}`).checked) mute |= 1 << v;
  }
  return solo !== 0 ? ~solo & 31 : mute;
}

function loopRange() {
  if (!$("loop").checked) return null;
  return barRange(Number($("loop-from").value), Number($("loop-to").value));
}

async function play() {
  if (!page.score || page.state === "playing") return;
  const { context, node } = await audio();
  await context.resume();
  if (page.state === "paused") {
    node.port.postMessage({ type: "resume" });
  } else {
    const range = loopRange();
    if (page.position >= page.score.totalFrames) page.position = 0;
    if (range && (page.position < range.from || page.position >= range.to)) page.position = range.from;
    const message = {
      type: "play", generation: ++page.generation, start: page.position, from: range?.from ?? page.position,
      to: range?.to, loop: range !== null, muted: mutedVoices(),
    };
    node.port.postMessage(message);
    renderer.postMessage(message);
  }
  page.state = "playing";
  update();
}

function pause() {
  if (page.state !== "playing") return;
  page.audio.node.port.postMessage({ type: "pause" });
  page.state = "paused";
  update();
}

function halt() {
  if (page.audio) {
    page.audio.node.port.postMessage({ type: "stop" });
    renderer.postMessage({ type: "stop" });
  }
}

function stop() {
  halt();
  if (page.state !== "stopped") page.position = 0;
  page.state = "stopped";
  update();
}

function seekTo(frame, playAfter = page.state === "playing") {
  halt();
  page.state = "stopped";
  page.position = frame;
  if (playAfter) play();
  update();
}

function seekBar(index) {
  const bar = bars()[index];
  if (bar) seekTo(bar.frame);
}

// ---- status, slider and roll
function clock(frames) {
  const seconds = frames / FRAME_RATE;
  const minutes = Math.floor(seconds / 60);
  const rest = (seconds % 60).toFixed(1).padStart(4, "0");
  return minutes >= 60 ? `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

function placeAt(frame, score) {
  const now = score ? score.places[placeIndexAt(score.places, frame)] ?? null : null;
  const index = now ? score.stopOfBar.get(now.bar) : undefined;
  return { bar: index === undefined ? null : score.stops[index], index: index ?? 0, part: now };
}

// Why Play and Download cannot act: the first error, where it is.
function blocked() {
  const error = page.result?.diagnostics.find((d) => d.severity === "error");
  if (error) return `The score has an error at line ${error.line}, column ${error.column}: fix it to play or download.`;
  return page.score ? "" : "Compiling…";
}

function update() {
  // While a version plays, the transport shows it; otherwise the text on screen.
  const playing = page.state !== "stopped" && page.played ? page.played.score : null;
  const score = playing ?? page.score;
  const total = score?.totalFrames ?? 0;
  $("time").textContent = `${clock(page.position)} / ${clock(total)}`;
  const { bar, index, part } = placeAt(page.position, score);
  $("bar").textContent = bar ? String(bar.bar) : "–";
  const id = part?.partId ? ` (${part.partId.toString(16).toUpperCase().padStart(2, "0")})` : "";
  $("part").textContent = part ? `${part.part}${id}` : "–";
  const slider = $("position");
  if (document.activeElement !== slider) slider.value = String(Math.max(0, index));
  slider.setAttribute("aria-valuetext", bar ? `bar ${bar.bar}` : "start");
  const reason = blocked();
  $("play").disabled = !page.score || page.state === "playing";
  $("pause").disabled = page.state !== "playing";
  $("stop").disabled = page.state === "stopped";
  $("download").disabled = !page.score || page.downloading === true;
  $("download-svg").disabled = $("download-midi").disabled = !page.score;
  $("play").title = $("download").title = reason;
  const stale = page.state !== "stopped" && page.played && page.played.version !== page.version && !page.score;
  $("reason").textContent = stale ? "Playing the last version that compiled: the text on screen has an error." : reason;
  document.body.dataset.state = page.state;
  page.rollFrameAt = drawRoll($("roll"), page.state === "stopped" ? page.score : score, page.position);
  markPlaying();
  if (page.state === "stopped" && page.soundingKey) markSounding([]);
}

// While playing, the transport and the roll are drawn again only when the
// worklet has reported a new position (some twenty times a second), not at
// every frame of the display.
function animate() {
  if (page.state === "playing") {
    if (page.position !== page.drawnPosition) {
      page.drawnPosition = page.position;
      update();
    }
    askSounding();
  }
  requestAnimationFrame(animate);
}

// ---- share and download
async function share() {
  const fragment = await shareFragment(view.state.doc.toString(), option());
  window.history.replaceState(null, "", fragment);
  page.shared = view.state.doc.toString();
  try {
    await navigator.clipboard.writeText(location.href);
    say("Link copied: it carries the whole score.");
  } catch {
    say("The address bar now carries the whole score: copy the link from there.");
  }
}

function downloadName(extension) {
  const example = examples.find((e) => e.text === view.state.doc.toString());
  return example ? example.file.replace(/\.cdz$/, extension) : `score${extension}`;
}

// The WAV comes from the player in parts. Where the browser can write a file
// as it comes, the parts go straight into it; elsewhere each part is kept as a
// Blob as it comes, so that the page never holds the file in one piece of
// memory, and a file the browser could not hold is reported, not handed on.
async function download() {
  if (!page.score) return;
  const bytes = 2 * page.score.totalFrames;
  if (bytes > wavLimit) {
    const limit = wavLimit >= 2 ** 30 ? `${(wavLimit / 2 ** 30).toFixed(0)} GB` : `${wavLimit} bytes`;
    say(`Download WAV: this score's WAV would hold ${(bytes / 2 ** 30).toFixed(2)} GB of frames, past the ${limit} that a WAV file can hold; cadenzor-render writes it whole.`);
    return;
  }
  const name = downloadName(".wav");
  let file = null;
  if (window.showSaveFilePicker && !testing) {
    try {
      const handle = await window.showSaveFilePicker({ suggestedName: name, types: [{ description: "WAV audio", accept: { "audio/wav": [".wav"] } }] });
      file = await handle.createWritable();
    } catch (error) {
      if (error.name === "AbortError") return;
    }
  }
  page.downloading = true;
  update();
  say("Rendering the WAV…");
  try {
    if (file) {
      let written = file.write(wavHeader(bytes));
      await renderer.ask({ type: "wav", muted: mutedVoices(), chunkFrames: wavChunkFrames }, [], ({ data }) => (written = written.then(() => file.write(data))));
      await written;
      await file.close();
    } else {
      const parts = [];
      await renderer.ask({ type: "wav", muted: mutedVoices(), chunkFrames: wavChunkFrames }, [], ({ data }) => parts.push(new Blob([data])));
      const wav = wavFile(parts, bytes);
      try {
        await wav.slice(wav.size - 1).arrayBuffer();
      } catch {
        throw new Error(`the browser could not hold the ${(wav.size / 2 ** 30).toFixed(2)} GB file (cadenzor-render writes it)`);
      }
      const link = document.createElement("a");
      link.href = URL.createObjectURL(wav);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }
    say(`Downloaded ${name}.`);
  } catch (error) {
    await file?.abort().catch(() => {});
    say(`Download WAV failed: ${error.message}.`);
  } finally {
    page.downloading = false;
    update();
  }
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The piano roll as cadenzor-render draws it, titled with the score's file name.
async function downloadRoll() {
  const svg = page.score && (await askHelp("roll", { title: downloadName(".cdz") }));
  if (svg) save(new Blob([svg], { type: "image/svg+xml" }), downloadName(".svg"));
}

// The MIDI file from cadenzor-render's own writer.
async function downloadMidi() {
  if (page.answered !== page.version) await compile();
  try {
    const { result } = await compiler.ask({ type: "midi" });
    save(new Blob([result], { type: "audio/midi" }), downloadName(".mid"));
  } catch (error) {
    say(`MIDI failed: ${error.message}.`);
  }
}

// ---- links: the one the page opens with, and any pasted into the address bar later
async function openLink(hash) {
  const shared = await scoreFromFragment(hash);
  if (shared === null) return false;
  if (shared.error) {
    // A broken link leaves what was there (or the draft) in the editor, and no trace in the address bar.
    window.history.replaceState(null, "", location.pathname + location.search);
    say(`This link does not open: ${shared.error}.`);
    if (page.version === 0) {
      const kept = draft();
      loadScore(kept?.text ?? "", kept?.option ?? 0);
    }
    return true;
  }
  page.shared = shared.text;
  loadScore(shared.text, shared.option);
  say("Opened the score that the link carries.");
  return true;
}
window.addEventListener("hashchange", () => openLink(location.hash));

// ---- controls
const select = $("examples");
for (const example of examples) {
  const item = document.createElement("option");
  item.value = example.file;
  item.textContent = example.title;
  select.append(item);
}
const custom = document.createElement("option");
custom.value = "";
custom.textContent = "(your score)";
select.append(custom);
select.addEventListener("change", () => {
  const example = examples.find((e) => e.file === select.value);
  if (example) loadScore(example.text);
});
$("option").addEventListener("change", () => {
  saveDraft();
  compileNow();
});
$("outline-pane").addEventListener("toggle", refreshOutline);
$("play").addEventListener("click", play);
$("pause").addEventListener("click", pause);
$("stop").addEventListener("click", stop);
$("position").addEventListener("change", (event) => seekBar(Number(event.target.value)));
$("share").addEventListener("click", share);
$("download").addEventListener("click", download);
$("open").addEventListener("click", () => $("open-file").click());
$("open-file").addEventListener("change", async (event) => {
  const [file] = event.target.files;
  if (!file) return;
  const { text, warning } = scoreOfFile(new Uint8Array(await file.arrayBuffer()));
  event.target.value = "";
  loadScore(text);
  say(warning ? `Opened ${file.name}: ${warning}.` : `Opened ${file.name}.`);
});
$("download-svg").addEventListener("click", downloadRoll);
$("download-midi").addEventListener("click", downloadMidi);
$("volume").addEventListener("input", () => page.audio?.gain.gain.setTargetAtTime(volume(), page.audio.context.currentTime, 0.01));
for (const id of ["mute", "solo"]) {
  for (let v = 1; v <= 5; ++v) {
    $(`${id}-${v}`).addEventListener("change", () => {
      if (page.state !== "stopped") renderer.postMessage({ type: "mute", muted: mutedVoices() });
    });
  }
}
for (const id of ["loop", "loop-from", "loop-to"]) {
  $(id).addEventListener("change", () => {
    if (page.state === "playing") seekTo(page.position, true);
  });
}
// A click on the roll plays (or stands) at the bar under it.
$("roll").addEventListener("click", (event) => {
  if (!page.score || !page.rollFrameAt) return;
  const frame = page.rollFrameAt(event.offsetX);
  const bar = placeAt(Math.max(0, frame), page.score).bar;
  seekTo(bar ? bar.frame : 0);
});
document.addEventListener("keydown", (event) => {
  if (event.key !== " " || view.hasFocus || event.target.closest("button, select, input, a")) return;
  event.preventDefault();
  if (page.state === "playing") pause();
  else play();
});
window.addEventListener("resize", update);

if (testing) {
  // Hooks for the browser tests: what the worklet consumed, and what the editor marks.
  window.cadenzorTest = {
    tap: async () => {
      const reply = new Promise((resolve) => (page.tapReply = resolve));
      page.audio.node.port.postMessage({ type: "tap" });
      const { from, bytes, stop, starved, splices } = await reply;
      return { from, base64: toBase64(bytes), stop, starved, splices };
    },
    audioTime: () => page.audio?.context.currentTime ?? 0,
    page: () => ({ state: page.state, position: page.position, score: page.score && { version: page.score.version, totalFrames: page.score.totalFrames, barCount: page.score.barCount, places: page.score.places }, sampleRate: page.audio?.context.sampleRate, version: page.version, answered: page.answered, played: page.played?.version, compileMs: page.compileMs, timing: page.timing }),
    text: () => view.state.doc.toString(),
    setText: (text) => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } }),
    // A keystroke's edit: `insert` put in at offset `at`, replacing `replace` characters.
    // Returns when it was made, on the page's clock.
    type: (at, insert, replace = 0) => {
      view.dispatch({ changes: { from: at, to: at + replace, insert } });
      return performance.now();
    },
    setCursor: (line, column) => view.dispatch({ selection: { anchor: view.state.doc.line(line).from + column - 1 } }),
    selection: () => {
      const head = view.state.selection.main.from;
      const line = view.state.doc.lineAt(head);
      return { line: line.number, column: head - line.from + 1 };
    },
    box: (line, column) => {
      const at = view.coordsAtPos(view.state.doc.line(line).from + column - 1);
      return { x: at.left, y: at.top, height: at.bottom - at.top };
    },
    diagnostics: () => {
      const found = [];
      forEachDiagnostic(view.state, (d, from, to) => {
        const line = view.state.doc.lineAt(from);
        found.push({ line: line.number, column: from - line.from + 1, to: to - line.from + 1, message: d.message });
      });
      return found;
    },
    sounding: () =>
      [...document.querySelectorAll(".cdz-sounding")].map((el) => {
        const pos = view.posAtDOM(el);
        const line = view.state.doc.lineAt(pos);
        return { line: line.number, column: pos - line.from + 1, text: el.textContent };
      }),
    underlines: () =>
      [...document.querySelectorAll(".cm-lintRange-error, .cm-lintPoint-error")].map((el) => {
        const pos = view.posAtDOM(el);
        const line = view.state.doc.lineAt(pos);
        return { line: line.number, column: pos - line.from + 1 };
      }),
  };
}

openLink(location.hash).then((opened) => {
  if (!opened) {
    const kept = draft();
    const first = examples.find((e) => e.file === "ode-to-joy.cdz") ?? examples[0];
    loadScore(kept?.text ?? first.text, kept?.option ?? 0);
  }
  animate();
});
