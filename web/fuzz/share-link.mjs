// A property run of the share-link decoder on random and damaged links:
//   node share-link.mjs [SECONDS] [SEED]
// Every link the page makes opens to exactly its text and start option; any
// other fragment opens to a text within the limit or to a message, and never
// throws, hangs or inflates past the limit.
import { LINK_TEXT_LIMIT, scoreFromFragment, shareFragment } from "../page/share.js";

const seconds = Number(process.argv[2] ?? 10);
const seed = Number(process.argv[3] ?? Date.now() % 2 ** 31);
let state = seed;
// A small fixed generator (mulberry32), so that a seed replays a run.
function random() {
  state = (state + 0x6d2b79f5) | 0;
  let t = Math.imul(state ^ (state >>> 15), 1 | state);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
}
const below = (n) => Math.floor(random() * n);
const pick = (items) => items[below(items.length)];

const SCORE_PIECES = ["V1 ", "Q ", "1 ", "2' ", "M\n", "\r", "\r\n", "P01 ", "R01\n", "/ ü comment\n", "\u0085", "ÿ", "\t", "=A0 ", "😀", "\0"];
function randomText() {
  const parts = [];
  for (let i = below(60); i > 0; --i) {
    parts.push(random() < 0.8 ? pick(SCORE_PIECES) : String.fromCodePoint(below(0x3000)));
  }
  return parts.join("");
}

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=+/&%.";
function damage(link) {
  const chars = [...link];
  switch (below(5)) {
    case 0: return link.slice(0, below(link.length + 1));
    case 1: chars[7 + below(Math.max(1, chars.length - 7))] = pick([...ALPHABET]); return chars.join("");
    case 2: return link + pick(["=", "==", "&start=organ", "&start=loud", "&", "A", "%20"]);
    case 3: return "#score=" + Array.from({ length: below(200) }, () => pick([...ALPHABET])).join("");
    default: return link.slice(0, 7) + link.slice(8);
  }
}

function fail(message, detail) {
  console.error(`share-link run failed (seed ${seed}): ${message}\n${JSON.stringify(detail).slice(0, 2000)}`);
  process.exit(1);
}

function checkOpened(fragment, opened, limit) {
  if (opened === null) {
    if (fragment.startsWith("#score=")) fail("a score link opened to nothing", { fragment });
    return;
  }
  if (typeof opened.error === "string") {
    if (opened.error.length === 0 || "text" in opened) fail("a message with a text", { fragment, opened });
    return;
  }
  if (typeof opened.text !== "string" || ![0, 1, 2].includes(opened.option)) fail("neither a text nor a message", { fragment, opened });
  if (new TextEncoder().encode(opened.text).length > limit) fail("a text past the limit", { fragment, length: opened.text.length });
}

const end = Date.now() + seconds * 1000;
let runs = 0;
while (Date.now() < end) {
  const text = randomText();
  const option = below(3);
  const link = await shareFragment(text, option);
  const opened = await scoreFromFragment(link);
  if (opened?.text !== text || opened.option !== option) fail("a link did not open to its own text", { text, option, link, opened });
  for (let i = 0; i < 8; ++i) {
    const fragment = damage(link);
    // A small limit as well, so that damaged links reach it.
    const limit = random() < 0.5 ? LINK_TEXT_LIMIT : below(64);
    checkOpened(fragment, await scoreFromFragment(fragment, limit), limit);
  }
  ++runs;
}
// A bomb: a megabyte of one letter, which deflates to a few hundred bytes, against a 64 KB limit.
const bomb = await shareFragment("a".repeat(1 << 20));
const refused = await scoreFromFragment(bomb, 1 << 16);
if (!refused?.error) fail("a link that inflates past the limit opened", { length: bomb.length });
console.log(`share links: ${runs} links and ${runs * 8} damaged ones in ${seconds} s (seed ${seed}), all held`);
