// The language server's help in the editor: hover, completion, go to a
// replay's part and the outline all come from the core's own reading of the
// score (cadenzor-lsp's, in the compile worker), completion from the
// compiler's command table through it. The server counts lines and UTF-16
// characters from 0 and ends lines at LF, CR LF or a lone CR.
import { hoverTooltip } from "@codemirror/view";
import { autocompletion, snippet } from "@codemirror/autocomplete";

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

  // The server's CompletionItem kinds, as the editor's completion icons name them.
  const TYPES = { 14: "keyword", 12: "constant", 21: "constant", 6: "variable", 9: "namespace" };
  const complete = autocompletion({
    override: [
      async (context) => {
        const word = context.matchBefore(/[A-Za-z0-9]*/);
        if (!context.explicit && word.text.length === 0) return null;
        const items = await ask("completion", { offset: byteOffset(context.state.doc, context.pos) });
        if (!Array.isArray(items) || context.aborted) return null;
        // What is typed of an item is the longest end of the word that starts its label
        // (after R the part id, not the R).
        let typed = 0;
        for (const item of items) {
          for (let n = Math.min(word.text.length, item.label.length); n > typed; --n) {
            if (item.label.toUpperCase().startsWith(word.text.slice(-n).toUpperCase())) typed = n;
          }
        }
        return {
          from: context.pos - typed,
          options: items.map((item) => ({
            label: item.label,
            detail: item.detail,
            info: typeof item.documentation === "string" ? item.documentation : item.documentation?.value,
            // The protocol's snippets number their fields as the editor's do.
            apply: item.insertTextFormat === 2 ? snippet(item.insertText) : item.insertText ?? item.label,
            type: TYPES[item.kind] ?? "keyword",
          })),
        };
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
