// The score language for the editor: one tokenizer serves the colouring and
// the hover help, so both always agree on where a command and its arguments end.
import { StreamLanguage } from "@codemirror/language";
import { hoverTooltip } from "@codemirror/view";
import guide from "virtual:guide";

const HEX = /[0-9A-Fa-f]/;
const ACCIDENTAL = /[#&%]/;
const ARTICULATION = /['",;]/;

// Arguments by command letter: how many characters follow it, read leniently
// (a wrong argument is the compiler's to report, not the colouring's).
function commandEnd(line, at, letter) {
  let end = at + 1;
  const take = (re, count = 1) => {
    for (let i = 0; i < count && end < line.length && re.test(line[end]); ++i) ++end;
  };
  switch (letter) {
    case "V": case "L": case "Z": case "O": case "<": case ">": case ")":
      take(HEX); break;
    case "K": take(HEX); take(ACCIDENTAL); break;
    case "U": take(/[+-]/); take(HEX); break;
    case "Y": case "N": take(/[A-Za-z]/); break;
    case "=": case "R": take(HEX, 2); break;
    case "P": take(HEX, 2); break;
    case "J":
      take(/[A-Ea-e]/);
      if (end < line.length && /[Tt]/.test(line[end])) { ++end; take(HEX); } else { take(/[RrSs]/); take(HEX, 9); }
      break;
    case "M": take(/[^ \t]/, Infinity); break;
  }
  return end;
}

const COMMANDS = "VKULYZJN=OMPR()<>";
const DURATIONS = "WHQISTX";

// The token that starts at `at` of `line`: its end, its colour class and the
// key of its help row in the guide's command reference.
export function scanToken(line, at) {
  const c = line[at];
  const upper = c.toUpperCase();
  if (c === " " || c === "\t" || c === "\r") {
    let end = at + 1;
    while (end < line.length && /[ \t\r]/.test(line[end])) ++end;
    return { end, style: null, help: null };
  }
  if (c === "/") return { end: line.length, style: "comment", help: "/" };
  if (COMMANDS.includes(upper)) {
    const style = upper === "M" ? "meta" : upper === "P" || upper === "R" || upper === "(" || upper === ")" ? "controlKeyword" : "keyword";
    const kind = upper === "J" ? (line[at + 2] ?? "").toUpperCase() : "";
    return { end: commandEnd(line, at, upper), style, help: upper === "J" ? "J" + ("RST".includes(kind) && kind ? kind : "S") : upper };
  }
  if (DURATIONS.includes(upper)) {
    let end = at + 1;
    if (line[end] === ":") ++end;
    while (line[end] === ".") ++end;
    return { end, style: "typeName", help: "W" };
  }
  if (c === "*" || c === "@" || c === "_") return { end: at + 1, style: "modifier", help: c };
  if (c === "$") {
    let end = at + 1;
    if (ARTICULATION.test(line[end] ?? "")) ++end;
    return { end, style: "atom", help: "rest" };
  }
  if (c === "+" || c === "-" || HEX.test(c) || upper === "G") {
    let end = at + 1;
    if ((c === "+" || c === "-") && end < line.length && /[0-9A-Ga-g]/.test(line[end])) ++end;
    for (let i = 0; i < 2 && ACCIDENTAL.test(line[end] ?? ""); ++i) ++end;
    if (ARTICULATION.test(line[end] ?? "")) ++end;
    return { end, style: "number", help: "note" };
  }
  return { end: at + 1, style: "invalid", help: null };
}

export const scoreLanguage = StreamLanguage.define({
  name: "cadenzor-score",
  token(stream) {
    const token = scanToken(stream.string, stream.pos);
    stream.pos = Math.max(token.end, stream.pos + 1);
    return token.style;
  },
});

// The guide's one-line help for the command under `pos`, if any.
export function helpAt(doc, pos) {
  const line = doc.lineAt(pos);
  const offset = pos - line.from;
  for (let at = 0; at < line.length;) {
    const token = scanToken(line.text, at);
    if (offset >= at && offset < token.end) {
      const row = token.help && guide[token.help];
      return row ? { from: line.from + at, to: line.from + token.end, row } : null;
    }
    at = Math.max(token.end, at + 1);
  }
  return null;
}

export const scoreHover = hoverTooltip((view, pos) => {
  const help = helpAt(view.state.doc, pos);
  if (!help) return null;
  return {
    pos: help.from,
    end: help.to,
    above: true,
    create() {
      const dom = document.createElement("div");
      dom.className = "cdz-help";
      const syntax = document.createElement("code");
      syntax.textContent = help.row.syntax;
      const text = document.createElement("span");
      text.textContent = " " + help.row.text;
      dom.append(syntax, text);
      return { dom };
    },
  };
});
