'use strict';
// The editor's side of playing a score through cadenzor-live: the control
// lines it sends, the position events it reads back line by line, and where
// each sounding note stands in the editor. Nothing here needs the editor, so
// that it is tested on its own.

// One control line: {"command":"play","bar":9,"to":12,"loop":true} and the like.
function controlLine(command) {
  return `${JSON.stringify(command)}\n`;
}

function playCommand(from, to, loop) {
  const command = { command: 'play', bar: from };
  if (to !== undefined) {
    command.to = to;
    command.loop = Boolean(loop);
  }
  return command;
}

// Splits the player's output into events: a chunk may end inside a line,
// which the next chunk completes. Lines that are not JSON are passed over.
function positionReader(onEvent) {
  let partial = '';
  return (chunk) => {
    const lines = (partial + chunk).split('\n');
    partial = lines.pop();
    for (const line of lines) {
      if (!line.trim()) {
        continue;
      }
      try {
        onEvent(JSON.parse(line));
      } catch {
        // a line that is not an event
      }
    }
  };
}

// The ranges of the notes that a position event says are sounding, 0-based as
// the editor counts (the event's lines and columns are 1-based, in UTF-16 units).
function noteRanges(event, lineText) {
  if (!event || event.event !== 'position' || !Array.isArray(event.notes)) {
    return [];
  }
  return event.notes
    .filter((note) => Number.isInteger(note.line) && Number.isInteger(note.column) && note.line >= 1 && note.column >= 1)
    .map((note) => {
      const line = note.line - 1;
      const character = note.column - 1;
      const text = lineText ? lineText(line) : undefined;
      // A note is marked to the end of its first character: a surrogate pair is one character.
      const width = text !== undefined && /[\uD800-\uDBFF]/.test(text[character] ?? '') ? 2 : 1;
      return { voice: note.voice, start: { line, character }, end: { line, character: character + width } };
    });
}

// The bar in which `line` (0-based) stands, from the server's outline: the
// bar symbol whose range holds it, else the last bar that starts before it.
function barAtLine(symbols, line) {
  let bar = 1;
  for (const part of symbols || []) {
    for (const child of part.children || []) {
      const match = /^bar (\d+)/.exec(child.name);
      if (!match) {
        continue;
      }
      if (child.range.start.line <= line) {
        bar = Number(match[1]);
      }
      if (child.range.start.line <= line && line <= child.range.end.line) {
        return bar;
      }
    }
  }
  return bar;
}

// The arguments of cadenzor-live for a play from the editor.
function liveArguments(scorePath) {
  return [scorePath, '--positions', '-', '--control', '-'];
}

module.exports = { controlLine, playCommand, positionReader, noteRanges, barAtLine, liveArguments };
