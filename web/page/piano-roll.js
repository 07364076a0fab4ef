// The piano roll: the notes of the five synthesis channels against time, the
// bar lines from the map of places, and the playing position.
import { firstNoteNear, placeIndexAt } from "./compiled-score.js";
import { NOTE_FIELDS } from "./core-input.js";

const FRAME_RATE = 22050;
const SECONDS_SHOWN = 10;
const FIRST_RATE = 73; // pitch indices 1..72 are semitones, 73..88 the fixed rates

function colours(canvas) {
  const style = getComputedStyle(canvas);
  return {
    background: style.getPropertyValue("--roll-bg"),
    grid: style.getPropertyValue("--roll-grid"),
    octave: style.getPropertyValue("--roll-octave"),
    bar: style.getPropertyValue("--roll-bar"),
    text: style.getPropertyValue("--roll-text"),
    head: style.getPropertyValue("--roll-head"),
    part: style.getPropertyValue("--roll-part"),
    rates: style.getPropertyValue("--roll-rates"),
    channels: [0, 1, 2, 3, 4].map((k) => style.getPropertyValue(`--channel-${k}`)),
  };
}

// Draws the ten seconds around `frame` (the position sits a quarter in while
// the score moves past it). `score` is a clean compile (compiled-score.js):
// only its notes and places in those seconds are visited. Returns the
// score frame under each x of the canvas, for a click that seeks.
export function drawRoll(canvas, score, frame) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const c = colours(canvas);
  g.fillStyle = c.background;
  g.fillRect(0, 0, width, height);
  if (!score) return null;

  // The semitones the score uses, a few either side, and a band for the fixed
  // rates when it plays any.
  const { notes } = score;
  const rates = notes.rates;
  const low = Math.max(1, Math.min(37, notes.low) - 3);
  const high = Math.min(FIRST_RATE - 1, Math.max(37, notes.high) + 3);
  const rateRows = rates ? 8 : 0;
  const top = 18;
  const gutter = 40;
  const row = (height - top - 4) / (high - low + 1 + rateRows);
  const y = (pitch) => (pitch >= FIRST_RATE ? top + Math.floor((88 - pitch) / 2) * row : top + (rateRows + high - pitch) * row);
  const framesShown = SECONDS_SHOWN * FRAME_RATE;
  const start = Math.max(0, frame - framesShown / 4);
  const x = (f) => gutter + ((f - start) / framesShown) * (width - gutter);

  g.font = "11px system-ui, sans-serif";
  g.textBaseline = "middle";
  if (rates) {
    g.fillStyle = c.rates;
    g.fillRect(gutter, top, width - gutter, rateRows * row);
    g.fillStyle = c.text;
    g.fillText("rates", 6, top + (rateRows * row) / 2);
  }
  for (let pitch = low; pitch <= high; ++pitch) {
    // Index 37 is middle C, so 1, 13, 25 ... are the Cs.
    if ((pitch - 1) % 12 !== 0) continue;
    g.fillStyle = c.octave;
    g.fillRect(gutter, y(pitch) + row, width - gutter, 1);
    g.fillStyle = c.text;
    g.fillText(`C${1 + (pitch - 1) / 12}`, 6, y(pitch) + row / 2);
  }

  g.textBaseline = "top";
  g.font = "10px system-ui, sans-serif";
  const end = start + framesShown;
  const places = score.places;
  const shown = [];
  for (let i = Math.max(0, placeIndexAt(places, start)); i < places.length && places[i].frame <= end; ++i) shown.push(places[i]);
  const partFrames = new Set(shown.filter((p) => p.kind === "part").map((p) => p.frame));
  let labelEnd = -Infinity; // where the last label drawn ends: a label that would overlap it is left out
  for (const place of shown) {
    const px = x(place.frame);
    const part = place.kind === "part";
    // Where a part begins, its own label names the bar too; the bar line after the last note starts nothing.
    if (px < gutter || px > width || place.frame >= score.totalFrames || (!part && partFrames.has(place.frame))) continue;
    g.fillStyle = part ? c.part : c.bar;
    g.fillRect(px, top - 4, part ? 2 : 1, height - top + 4);
    const label = part ? `part ${place.part} · ${place.bar}` : String(place.bar);
    if (px + 3 < labelEnd + 4) continue;
    g.fillStyle = part ? c.part : c.text;
    g.fillText(label, px + 3, 3);
    labelEnd = px + 3 + g.measureText(label).width;
  }

  const thick = Math.max(3, Math.min(row - 1, 10));
  const table = notes.table;
  for (let i = firstNoteNear(notes, start); i < notes.count && table[NOTE_FIELDS * i + 1] <= end; ++i) {
    const [channel, first, frames, pitch] = table.subarray(NOTE_FIELDS * i, NOTE_FIELDS * (i + 1));
    if (first + frames < start) continue;
    const left = Math.max(gutter, x(first));
    const playing = first <= frame && frame < first + frames;
    g.globalAlpha = playing ? 1 : first + frames <= frame ? 0.45 : 0.85;
    g.fillStyle = c.channels[channel];
    g.beginPath();
    g.roundRect(left, y(pitch) + (row - thick) / 2, Math.max(3, x(first + frames) - left - 2), thick, 2);
    g.fill();
  }
  g.globalAlpha = 1;

  g.fillStyle = c.head;
  g.fillRect(x(frame) - 1, 0, 2, height);
  return (px) => Math.round(start + ((px - gutter) / (width - gutter)) * framesShown);
}
