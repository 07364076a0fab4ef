// The language server's help in the editor: hover, go to a replay's part and
// the outline come from the core's own reading of the score (cadenzor-lsp's,
// in the compile worker); completion offers the commands of the guide's
// reference. The server counts lines and UTF-16 characters from 0 and ends
// lines at LF, CR LF or a lone CR.
import { hoverTooltip } from "@codemirror/view";
import { autocompletion } from "@codemirror/autocomplete";
import guide from "virtual:guide";

const lineStarts = new WeakMap();
function serverLines(doc) {
  let starts = lineStarts.get(doc);
  if (!starts) {
    const text = doc.toString();
    starts = [0];
    for (let i = 0; i < text.length; ++i) {
      const c = text.charCodeAt(i);
      if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) starts.push(i + 1);
    }
    lineStarts.set(doc, starts);
  }
  return starts;
}

export function offsetOfPosition(doc, { line, character }) {
  const starts = serverLines(doc);
  return Math.min(doc.length, (starts[Math.min(line, starts.length - 1)] ?? 0) + character);
}

const encoder = new TextEncoder();
// The byte offset of a place in the text, as the core was given it.
function byteOffset(doc, pos) {
  return encoder.encode(doc.sliceString(0, pos)).length;
}

// The hover's words without their markdown marks.
function plain(markdown) {
  return markdown.replace(/\*\*|`/g, "");
}

// `ask(type, fields)` answers from the compile worker once it holds the text on screen, or null.
export function languageHelp(ask) {
  const hover = hoverTooltip(async (view, pos) => {
    const doc = view.state.doc;
    const found = await ask("hover", { offset: byteOffset(doc, pos) });
    if (!found || view.state.doc !== doc) return null;
    return {
      pos: offsetOfPosition(doc, found.range.start),
      end: offsetOfPosition(doc, found.range.end),
      above: true,
      create() {
        const dom = document.createElement("div");
        dom.className = "cdz-help";
        const [first, ...rest] = plain(found.contents.value).split("\n\n");
        const head = document.createElement("p");
        head.textContent = first;
        dom.append(head);
        for (const paragraph of rest) {
          const more = document.createElement("p");
          more.className = "meaning";
          more.textContent = paragraph;
          dom.append(more);
        }
        return { dom };
      },
    };
  });

  // Commands offered where a word starts: the guide's rows for one-letter commands.
  // The instrument commands J...S, J...R and J...T are rows of their own.
  const commands = Object.entries(guide)
    .filter(([key]) => (key.length === 1 && /[A-Z=()<>]/.test(key)) || /^J[SRT]$/.test(key))
    .map(([key, row]) => ({ label: key[0], detail: row.syntax, info: `${row.text} (e.g. ${row.example})`, type: "keyword" }));
  const complete = autocompletion({
    override: [
      (context) => {
        const word = context.matchBefore(/[A-Za-z=()<>]?/);
        const before = context.state.sliceDoc(Math.max(0, context.pos - (word.text.length + 1)), context.pos - word.text.length);
        if (!context.explicit && (word.text.length === 0 || !/^\s?$/.test(before))) return null;
        const typed = word.text.toUpperCase();
        return { from: word.from, options: commands.filter((c) => c.label.startsWith(typed)), validFor: /^$/ };
      },
    ],
  });
  return [hover, complete];
}

// Moves the cursor to the part that the replay at the cursor plays.
export async function goToDefinition(view, ask) {
  const doc = view.state.doc;
  const found = await ask("definition", { offset: byteOffset(doc, view.state.selection.main.head) });
  if (!found || view.state.doc !== doc) return false;
  const from = offsetOfPosition(doc, found.range.start);
  view.dispatch({ selection: { anchor: from, head: offsetOfPosition(doc, found.range.end) }, scrollIntoView: true });
  view.focus();
  return true;
}

// The outline: each part, with as many of its bars as a list can show.
export function showOutline(list, symbols, doc, go) {
  list.replaceChildren();
  const entry = (symbol, className) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = className;
    button.textContent = symbol.detail ? `${symbol.name} · ${symbol.detail}` : symbol.name;
    button.addEventListener("click", () => go(offsetOfPosition(doc, symbol.selectionRange.start)));
    item.append(button);
    return item;
  };
  for (const part of symbols.slice(0, 500)) {
    const item = entry(part, "outline-part");
    const bars = document.createElement("ul");
    for (const bar of (part.children ?? []).slice(0, 64)) bars.append(entry(bar, "outline-bar"));
    if ((part.children ?? []).length > 64) {
      const more = document.createElement("li");
      more.textContent = `… ${part.children.length - 64} bars more`;
      bars.append(more);
    }
    item.append(bars);
    list.append(item);
  }
}
