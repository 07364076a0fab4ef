// The editor's colours come from the tokens as the compiler read them (the
// compile's token trace), so that they never disagree with it: no second
// reader of the language lives in the page. Between an edit and the compile
// that answers it, the last tokens are moved along with the text; past an
// error there are none, since the compiler read nothing there.
import { ChangeSet, StateEffect, StateField } from "@codemirror/state";
import { Decoration, ViewPlugin } from "@codemirror/view";
import { TOKEN_FIELDS } from "./core-input.js";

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

// The tokens of the text as it was compiled, in text order: `from`, `to`
// (editor offsets) and `kind` (by TokenKind's numbering) of token i at index i
// of each array; `moved`: the edits made since, through which they are placed.
const NO_TOKENS = tokensOf(new Int32Array(0));
export const setTokens = StateEffect.define();
export const tokenField = StateField.define({
  create: (state) => ({ tokens: NO_TOKENS, moved: ChangeSet.empty(state.doc.length) }),
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setTokens)) return { tokens: effect.value, moved: ChangeSet.empty(tr.state.doc.length) };
    return tr.docChanged ? { tokens: value.tokens, moved: value.moved.compose(tr.changes) } : value;
  },
});

// The compile's table of tokens (core-input.js), already in editor offsets.
export function tokensOf(table) {
  const count = table.length / TOKEN_FIELDS;
  return { count, from: table.subarray(0, count), to: table.subarray(count, 2 * count), kind: table.subarray(2 * count) };
}

// The first token that ends after `pos`, by binary search.
function firstAfter(tokens, pos) {
  let low = 0;
  let high = tokens.count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tokens.to[mid] <= pos) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The token under `pos` in the text on screen, placed through the edits since it was read.
export function tokenAt(state, pos) {
  const { tokens, moved } = state.field(tokenField);
  const old = moved.invertedDesc.mapPos(pos);
  const i = firstAfter(tokens, old);
  if (i >= tokens.count || tokens.from[i] > old) return null;
  return { from: moved.mapPos(tokens.from[i], 1), to: moved.mapPos(tokens.to[i], -1), kind: KINDS[tokens.kind[i]] };
}

// Only the tokens in view are marked, so that a long score costs no more to colour than a short one.
function decorate(view) {
  const { tokens, moved } = view.state.field(tokenField);
  const back = moved.invertedDesc;
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    for (let i = firstAfter(tokens, back.mapPos(from, -1)); i < tokens.count && tokens.from[i] < back.mapPos(to, 1); ++i) {
      const start = moved.mapPos(tokens.from[i], 1);
      const end = moved.mapPos(tokens.to[i], -1);
      if (end > start) ranges.push(marks[KINDS[tokens.kind[i]]].range(start, end));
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
