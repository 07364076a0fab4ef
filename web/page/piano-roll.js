// The piano roll: the notes of the five synthesis channels against time, the
// bar lines from the map of places, and the playing position.
const FRAME_RATE = 22050;
const SECONDS_SHOWN = 10;
const LOWEST = 1; // pitch indices 1..72 are semitones, 73..88 the fixed rates
const HIGHEST = 88;

function colours(canvas) {
  const style = getComputedStyle(canvas);
  return {
    background: style.getPropertyValue("--roll-bg"),
    grid: style.getPropertyValue("--roll-grid"),
    octave: style.getPropertyValue("--roll-octave"),
    bar: style.getPropertyValue("--roll-bar"),
    text: style.getPropertyValue("--roll-text"),
    head: style.getPropertyValue("--roll-head"),
    rates: style.getPropertyValue("--roll-rates"),
    channels: [1, 2, 3, 4, 5].map((k) => style.getPropertyValue(`--voice-${k}`)),
  };
}

// Draws the ten seconds around `frame` (the position sits a quarter in while
// the score moves past it). `score` is the last clean compile's summary.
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
  if (!score) return;

  const gutter = 34;
  const framesShown = SECONDS_SHOWN * FRAME_RATE;
  const start = Math.max(0, frame - framesShown / 4);
  const x = (f) => gutter + ((f - start) / framesShown) * (width - gutter);
  const row = (height - 16) / (HIGHEST - LOWEST + 1);
  const y = (pitch) => 16 + (HIGHEST - pitch) * row;

  g.fillStyle = c.rates;
  g.fillRect(gutter, y(HIGHEST), width - gutter, (HIGHEST - 72) * row);
  g.font = "10px system-ui, sans-serif";
  g.textBaseline = "middle";
  for (let pitch = 1; pitch <= 72; pitch += 12) {
    // Index 37 is middle C, so 1, 13, 25 ... are the Cs.
    g.fillStyle = c.octave;
    g.fillRect(gutter, y(pitch) + row - 1, width - gutter, 1);
    g.fillStyle = c.text;
    g.fillText(`C${1 + (pitch - 1) / 12}`, 4, y(pitch) + row / 2);
  }
  g.fillText("rates", 4, y(80));

  g.textBaseline = "top";
  for (const place of score.places) {
    const px = x(place.frame);
    if (px < gutter || px > width) continue;
    g.fillStyle = place.kind === "part" ? c.head : c.bar;
    g.fillRect(px, 14, place.kind === "part" ? 2 : 1, height - 14);
    g.fillStyle = c.text;
    if (place.kind === "bar") g.fillText(String(place.bar), px + 3, 2);
  }

  const end = start + framesShown;
  for (const [channel, first, frames, pitch] of score.notes) {
    if (first > end || first + frames < start) continue;
    g.fillStyle = c.channels[channel];
    const left = Math.max(gutter, x(first));
    g.fillRect(left, y(pitch), Math.max(2, x(first + frames) - left - 1), Math.max(2, row));
  }

  g.fillStyle = c.head;
  g.fillRect(x(frame) - 1, 0, 2, height);
}
