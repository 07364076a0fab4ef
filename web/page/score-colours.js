// The editor's colours come from the tokens as the compiler read them (the
// compile's token trace), so that they never disagree with it: no second
// reader of the language lives in the page. Between an edit and the compile
// that answers it, the last tokens are moved along with the text; past an
// error there are none, since the compiler read nothing there.
import { ChangeSet, StateEffect, StateField } from "@codemirror/state";
import { Decoration, ViewPlugin } from "@codemirror/view";

// By TokenKind's numbering in the compiler's trace.
const KINDS = [
  "note", "rest", "noteMode", "duration",
  "voice", "key", "shift", "level", "instrument", "voiceMap", "define", "multiplier", "tempo", "options", "transpose",
  "bar", "part", "replay", "repeatStart", "repeatEnd", "comment", "stray",
];
const COLOUR = {
  note: "note", rest: "rest", noteMode: "mode", duration: "duration", bar: "bar",
  part: "part", replay: "part", repeatStart: "part", repeatEnd: "part", comment: "comment", stray: "invalid",
};
const marks = Object.fromEntries(KINDS.map((kind) => [kind, Decoration.mark({ class: `cdz-tok-${COLOUR[kind] ?? "command"}` })]));

// tokens: [{ from, to, kind }] in text order, for the text as it was compiled;
// moved: the edits made since, through which they are placed.
export const setTokens = StateEffect.define();
export const tokenField = StateField.define({
  create: (state) => ({ tokens: [], moved: ChangeSet.empty(state.doc.length) }),
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setTokens)) return { tokens: effect.value, moved: ChangeSet.empty(tr.state.doc.length) };
    return tr.docChanged ? { tokens: value.tokens, moved: value.moved.compose(tr.changes) } : value;
  },
});

// The compiler's [kind, line, byte column, bytes] as editor offsets.
export function tokensOf(doc, trace) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const tokens = [];
  let lineNumber = 0;
  let line = null;
  let ascii = true;
  for (const [kind, lineOf, column, bytes] of trace) {
    if (lineOf > doc.lines) break;
    if (lineOf !== lineNumber) {
      lineNumber = lineOf;
      line = doc.line(lineOf);
      ascii = !/[^\x00-\x7f]/.test(line.text);
    }
    const at = (byte) => (ascii ? byte : decoder.decode(encoder.encode(line.text).subarray(0, byte)).length);
    const from = line.from + Math.min(line.length, at(column - 1));
    const to = line.from + Math.min(line.length, at(column - 1 + bytes));
    if (to > from) tokens.push({ from, to, kind: KINDS[kind] });
  }
  return tokens;
}

// The first token that ends after `pos`, by binary search.
function firstAfter(tokens, pos) {
  let low = 0;
  let high = tokens.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tokens[mid].to <= pos) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The token under `pos` in the text on screen, placed through the edits since it was read.
export function tokenAt(state, pos) {
  const { tokens, moved } = state.field(tokenField);
  const old = moved.invertedDesc.mapPos(pos);
  const token = tokens[firstAfter(tokens, old)];
  if (!token || token.from > old) return null;
  return { from: moved.mapPos(token.from, 1), to: moved.mapPos(token.to, -1), kind: token.kind };
}

function decorate(view) {
  const { tokens, moved } = view.state.field(tokenField);
  const back = moved.invertedDesc;
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    for (let i = firstAfter(tokens, back.mapPos(from, -1)); i < tokens.length && tokens[i].from < back.mapPos(to, 1); ++i) {
      const token = tokens[i];
      const start = moved.mapPos(token.from, 1);
      const end = moved.mapPos(token.to, -1);
      if (end > start) ranges.push(marks[token.kind].range(start, end));
    }
  }
  return Decoration.set(ranges, true);
}

export const scoreColours = [
  tokenField,
  ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.decorations = decorate(view);
      }
      update(update) {
        if (update.docChanged || update.viewportChanged || update.startState.field(tokenField) !== update.state.field(tokenField)) {
          this.decorations = decorate(update.view);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  ),
];
