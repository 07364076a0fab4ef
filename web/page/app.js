// The playground page: the editor, the transport, the piano roll, and the
// wiring between them, the render worker and the audio worklet.
import { EditorState, StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { syntaxHighlighting, HighlightStyle, bracketMatching } from "@codemirror/language";
import { linter, lintGutter, forceLinting, forEachDiagnostic } from "@codemirror/lint";
import { searchKeymap } from "@codemirror/search";
import { tags } from "@lezer/highlight";
import examples from "virtual:examples";
import { scoreLanguage, scoreHover, helpAt } from "./score-language.js";
import { drawRoll } from "./piano-roll.js";
import { shareFragment, scoreFromFragment, toBase64 } from "./share.js";
import { wavFile } from "./wav.js";

const FRAME_RATE = 22050;
const query = new URLSearchParams(location.search);
const testing = query.has("test");
// The test build may ask for another context rate, to play through the worklet's stepping.
const contextRate = (testing && Number(query.get("rate"))) || FRAME_RATE;
const $ = (id) => document.getElementById(id);

// ---- the render worker: compiles and renders, one request at a time per kind
const worker = new Worker("render-worker.js");
const pending = new Map();
let requests = 0;
function ask(message) {
  const id = ++requests;
  worker.postMessage({ ...message, id });
  return new Promise((resolve) => pending.set(id, resolve));
}
worker.onmessage = ({ data }) => {
  pending.get(data.id)?.(data);
  pending.delete(data.id);
};

// ---- what the page knows of the score
const page = {
  score: null, // the last clean compile: totalFrames, places, notes
  position: 0, // the score frame shown and played from
  state: "stopped", // stopped | playing | paused
  generation: 0,
  audio: null, // { context, node }
};

// One place for each bar number, where that bar starts: the slider's stops.
function bars() {
  const seen = new Set();
  return (page.score?.places ?? []).filter((place) => !seen.has(place.bar) && seen.add(place.bar));
}

// ---- diagnostics: the core's line and byte column, placed in the editor's text
function placeDiagnostic(doc, d) {
  const from = offsetOf(doc, d.line, d.column);
  return { from, to: Math.min(from + 1, doc.lineAt(from).to) };
}

async function compile(view) {
  const text = view.state.doc.toString();
  const { result } = await ask({ type: "compile", text, option: Number($("option").value) });
  if (result.totalFrames !== undefined) {
    page.score = result;
    page.scoreText = text;
    page.position = Math.min(page.position, result.totalFrames);
    $("position").max = String(Math.max(0, bars().length - 1));
  }
  showProblems(result.diagnostics);
  select.value = examples.find((e) => e.text === text)?.file ?? "";
  update();
  return result.diagnostics.map((d) => ({
    ...placeDiagnostic(view.state.doc, d),
    severity: d.severity,
    message: problemText(d),
    source: `line ${d.line}, column ${d.column}`,
  }));
}

// As cadenzor-render words them: "error N: ..." or "warning: ... [-Wname]".
function problemText(d) {
  return d.severity === "warning" ? `warning: ${d.message} [-W${d.name}]` : `error ${d.number}: ${d.message}`;
}

function showProblems(diagnostics) {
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
      const { from } = placeDiagnostic(view.state.doc, d);
      view.dispatch({ selection: { anchor: from }, scrollIntoView: true });
      view.focus();
    });
    item.append(go);
    list.append(item);
  }
}

// ---- the editor
// The stretch of text that is playing: from the place where the current bar
// starts to the place where the next one does.
const setPlaying = StateEffect.define();
const playingField = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) if (effect.is(setPlaying)) return effect.value;
    return tr.docChanged ? Decoration.none : marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});
const playingMark = Decoration.mark({ class: "cdz-playing" });

// The core's places are lines and byte columns; the editor counts UTF-16 units.
function offsetOf(doc, line, column) {
  if (line > doc.lines) return doc.length;
  const l = doc.line(line);
  const prefix = new TextDecoder().decode(new TextEncoder().encode(l.text).subarray(0, Math.max(0, column - 1)));
  return l.from + Math.min(prefix.length, l.length);
}

function markPlaying() {
  const doc = view.state.doc;
  let marks = Decoration.none;
  let key = "";
  const places = page.score?.places ?? [];
  if (page.state !== "stopped" && page.scoreText === doc.toString()) {
    const at = places.findLastIndex((p) => p.frame <= page.position);
    if (at >= 0) {
      const from = offsetOf(doc, places[at].line, places[at].column) + (places[at].kind === "bar" ? 1 : 0);
      const to = at + 1 < places.length ? offsetOf(doc, places[at + 1].line, places[at + 1].column) + 1 : doc.length;
      if (to > from) {
        marks = Decoration.set([playingMark.range(from, to)]);
        key = `${from}:${to}`;
      }
    }
  }
  if (key !== page.playingKey || view.state.field(playingField).size !== marks.size) {
    page.playingKey = key;
    view.dispatch({ effects: setPlaying.of(marks) });
  }
}

const highlight = HighlightStyle.define([
  { tag: tags.comment, color: "var(--tok-comment)", fontStyle: "italic" },
  { tag: tags.keyword, color: "var(--tok-command)", fontWeight: "600" },
  { tag: tags.controlKeyword, color: "var(--tok-part)", fontWeight: "700" },
  { tag: tags.meta, color: "var(--tok-bar)", fontWeight: "700" },
  { tag: tags.typeName, color: "var(--tok-duration)" },
  { tag: tags.number, color: "var(--tok-note)" },
  { tag: tags.atom, color: "var(--tok-rest)" },
  { tag: tags.modifier, color: "var(--tok-mode)", fontWeight: "600" },
  { tag: tags.invalid, color: "var(--tok-invalid)", textDecoration: "underline wavy" },
]);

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

const view = new EditorView({
  parent: $("editor"),
  state: EditorState.create({
    doc: "",
    extensions: [
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightActiveLine(),
      drawSelection(),
      history(),
      bracketMatching(),
      scoreLanguage,
      pageTheme,
      playingField,
      syntaxHighlighting(highlight),
      scoreHover,
      lintGutter(),
      linter(compile, { delay: 250 }),
      keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap]),
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ "aria-label": "Score text" }),
      EditorView.updateListener.of((u) => {
        if (u.selectionSet || u.docChanged) showReference(u.state);
      }),
    ],
  }),
});

// The help of the command at the cursor, beside the editor.
function showReference(state) {
  const help = helpAt(state.doc, state.selection.main.head) ?? helpAt(state.doc, Math.max(0, state.selection.main.head - 1));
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

function loadScore(text) {
  stop();
  page.position = 0;
  page.score = null;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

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
  node.connect(context.destination);
  const channel = new MessageChannel();
  worker.postMessage({ type: "connect", port: channel.port1 }, [channel.port1]);
  node.port.postMessage({ type: "connect", port: channel.port2 }, [channel.port2]);
  node.port.onmessage = ({ data }) => {
    if (data.type === "position" && page.state === "playing") page.position = data.frame;
    else if (data.type === "ended" && page.state === "playing") {
      page.state = "stopped";
      page.position = data.frame;
      update();
    } else if (data.type === "tap") page.tapReply?.(data);
  };
  page.audio = { context, node };
  return page.audio;
}

async function play() {
  if (!page.score || page.state === "playing") return;
  const { context, node } = await audio();
  await context.resume();
  if (page.state === "paused") {
    node.port.postMessage({ type: "resume" });
  } else {
    if (page.position >= page.score.totalFrames) page.position = 0;
    const message = { type: "play", generation: ++page.generation, from: page.position };
    node.port.postMessage(message);
    worker.postMessage(message);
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

function stop() {
  if (page.audio) {
    page.audio.node.port.postMessage({ type: "stop" });
    worker.postMessage({ type: "stop" });
  }
  if (page.state !== "stopped") page.position = 0;
  page.state = "stopped";
  update();
}

function seekBar(index) {
  const bar = bars()[index];
  if (!bar) return;
  const wasPlaying = page.state === "playing";
  if (page.audio) {
    page.audio.node.port.postMessage({ type: "stop" });
    worker.postMessage({ type: "stop" });
  }
  page.state = "stopped";
  page.position = bar.frame;
  if (wasPlaying) play();
  update();
}

// ---- status, slider and roll
function clock(frames) {
  const seconds = frames / FRAME_RATE;
  return `${Math.floor(seconds / 60)}:${(seconds % 60).toFixed(1).padStart(4, "0")}`;
}

function placeAt(frame) {
  const places = page.score?.places ?? [];
  let now = null;
  for (const place of places) {
    if (place.frame > frame) break;
    now = place;
  }
  return { bar: now && bars().find((b) => b.bar === now.bar), part: now };
}

function update() {
  const total = page.score?.totalFrames ?? 0;
  $("time").textContent = `${clock(page.position)} / ${clock(total)}`;
  const { bar, part } = placeAt(page.position);
  $("bar").textContent = bar ? String(bar.bar) : "–";
  const id = part?.partId ? ` (${part.partId.toString(16).toUpperCase().padStart(2, "0")})` : "";
  $("part").textContent = part ? `${part.part}${id}` : "–";
  const slider = $("position");
  const index = bar ? bars().indexOf(bar) : 0;
  if (document.activeElement !== slider) slider.value = String(Math.max(0, index));
  slider.setAttribute("aria-valuetext", bar ? `bar ${bar.bar}` : "start");
  $("play").disabled = !page.score || page.state === "playing";
  $("pause").disabled = page.state !== "playing";
  $("stop").disabled = page.state === "stopped";
  $("download").disabled = !page.score;
  document.body.dataset.state = page.state;
  drawRoll($("roll"), page.score, page.position);
  markPlaying();
}

function animate() {
  if (page.state === "playing") update();
  requestAnimationFrame(animate);
}

// ---- share and download
function say(text) {
  $("message").textContent = text;
}

async function share() {
  const fragment = await shareFragment(view.state.doc.toString());
  window.history.replaceState(null, "", fragment);
  try {
    await navigator.clipboard.writeText(location.href);
    say("Link copied: it carries the whole score.");
  } catch {
    say("The address bar now carries the whole score: copy the link from there.");
  }
}

async function download() {
  const { frames } = await ask({ type: "wav" });
  const link = document.createElement("a");
  link.href = URL.createObjectURL(wavFile(frames));
  const example = examples.find((e) => e.text === view.state.doc.toString());
  link.download = example ? example.file.replace(/\.cdz$/, ".wav") : "score.wav";
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// ---- controls
const select = $("examples");
for (const example of examples) {
  const option = document.createElement("option");
  option.value = example.file;
  option.textContent = example.title;
  select.append(option);
}
const custom = document.createElement("option");
custom.value = "";
custom.textContent = "(your score)";
select.append(custom);
select.addEventListener("change", () => {
  const example = examples.find((e) => e.file === select.value);
  if (example) loadScore(example.text);
});
$("option").addEventListener("change", () => forceLinting(view));
$("play").addEventListener("click", play);
$("pause").addEventListener("click", pause);
$("stop").addEventListener("click", stop);
$("position").addEventListener("change", (event) => seekBar(Number(event.target.value)));
$("share").addEventListener("click", share);
$("download").addEventListener("click", download);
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
      const { from, bytes, stop } = await reply;
      return { from, base64: toBase64(bytes), stop };
    },
    page: () => ({ state: page.state, position: page.position, score: page.score, sampleRate: page.audio?.context.sampleRate }),
    text: () => view.state.doc.toString(),
    setText: (text) => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } }),
    diagnostics: () => {
      const found = [];
      forEachDiagnostic(view.state, (d, from, to) => {
        const line = view.state.doc.lineAt(from);
        found.push({ line: line.number, column: from - line.from + 1, to: to - line.from + 1, message: d.message });
      });
      return found;
    },
    underlines: () =>
      [...document.querySelectorAll(".cm-lintRange-error, .cm-lintPoint-error")].map((el) => {
        const pos = view.posAtDOM(el);
        const line = view.state.doc.lineAt(pos);
        return { line: line.number, column: pos - line.from + 1 };
      }),
  };
}

scoreFromFragment(location.hash).then((shared) => {
  const first = examples.find((e) => e.file === "ode-to-joy.cdz") ?? examples[0];
  loadScore(shared ?? first.text);
  animate();
});
