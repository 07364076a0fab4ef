// A score file opened from disk, as text for the editor. The programs read a
// score as bytes, where 0xFF ends it: a file that holds that byte (a Latin-1
// ÿ, or the mark that starts UTF-16 text) plays only up to it there, so the
// page says where it is.
function placeOf(bytes, at) {
  let line = 1;
  let start = 0;
  for (let i = 0; i < at; ++i) {
    if (bytes[i] === 10) {
      ++line;
      start = i + 1;
    }
  }
  return { line, column: at - start + 1 };
}

// { text, warning } of a file's bytes; warning is null when the programs read all of it.
export function scoreOfFile(bytes) {
  const utf16 = bytes[0] === 0xff && bytes[1] === 0xfe ? "utf-16le" : bytes[0] === 0xfe && bytes[1] === 0xff ? "utf-16be" : null;
  if (utf16) {
    return {
      text: new TextDecoder(utf16).decode(bytes.subarray(2)),
      warning: `the file is UTF-16 text: cadenzor and cadenzor-render stop at the byte 0xFF of the mark it starts with (line 1, column ${utf16 === "utf-16le" ? 1 : 2}) and play nothing of it; save it as UTF-8`,
    };
  }
  let text;
  let latin1 = false;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    text = new TextDecoder("windows-1252").decode(bytes);
    latin1 = true;
  }
  const at = bytes.indexOf(0xff);
  if (at < 0) return { text, warning: latin1 ? "the file is not UTF-8 text: it is shown as Latin-1" : null };
  const { line, column } = placeOf(bytes, at);
  return {
    text,
    warning: `the byte 0xFF at line ${line}, column ${column} ends the score for cadenzor and cadenzor-render: nothing after it plays there${latin1 ? " (the file is not UTF-8 text: it is shown as Latin-1)" : ""}`,
  };
}
