// A clean compile as the page uses it, made once per compile from the core's
// tables (core-input.js), so that what runs on every animation frame (the
// transport, the roll, the playing marks) looks things up rather than scans
// a long score.
import { PLACE_FIELDS, NOTE_FIELDS } from "./core-input.js";

const FIRST_RATE = 73; // pitch indices 1..72 are semitones, 73..88 the fixed rates

// places: [{ kind, line, column, part, partId, replay, bar, frame }] in playback order;
// stops: one place per bar that plays, where it starts (the slider's stops),
// and stopOfBar: a bar number's index in them;
// notes: the table of [channel, first frame, frames, pitch] rows in onset
// order, with `longest` (frames) and the pitch range the roll draws.
export function compiledScore(result) {
  const places = [];
  for (let i = 0; i < result.places.length; i += PLACE_FIELDS) {
    const row = result.places.subarray(i, i + PLACE_FIELDS);
    places.push({
      kind: row[0] === 1 ? "part" : "bar",
      line: row[1],
      column: row[2],
      part: row[3],
      partId: row[4],
      replay: row[5] === 1,
      bar: row[6],
      frame: row[7],
    });
  }
  // A bar line after the last note starts no bar that plays.
  const stops = [];
  const stopOfBar = new Map();
  for (const place of places) {
    if (place.frame >= result.totalFrames || stopOfBar.has(place.bar)) continue;
    stopOfBar.set(place.bar, stops.length);
    stops.push(place);
  }
  const table = result.notes;
  let longest = 0;
  let low = Infinity;
  let high = -Infinity;
  let rates = false;
  for (let i = 0; i < table.length; i += NOTE_FIELDS) {
    longest = Math.max(longest, table[i + 2]);
    const pitch = table[i + 3];
    if (pitch >= FIRST_RATE) rates = true;
    else {
      low = Math.min(low, pitch);
      high = Math.max(high, pitch);
    }
  }
  return {
    totalFrames: result.totalFrames,
    barCount: result.barCount,
    places,
    stops,
    stopOfBar,
    notes: { table, count: table.length / NOTE_FIELDS, longest, low, high, rates },
  };
}

// The index of the last place that starts at or before `frame`, or -1.
export function placeIndexAt(places, frame) {
  let low = 0;
  let high = places.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (places[mid].frame <= frame) low = mid + 1;
    else high = mid;
  }
  return low - 1;
}

// The first note that may still sound at `frame`: no note before it lasts that long.
export function firstNoteNear(notes, frame) {
  let low = 0;
  let high = notes.count;
  const from = frame - notes.longest;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (notes.table[mid * NOTE_FIELDS + 1] < from) low = mid + 1;
    else high = mid;
  }
  return low;
}
