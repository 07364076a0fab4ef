// A long score for the playground's long-score tests and measurements: Canon
// in D's opening settings, then its twelve bars of music over and over to the
// number of lines asked for (10,000 lines play for hours).
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export function longScore(lines = 10000) {
  const canon = readFileSync(join(root, "examples", "canon-in-d.cdz"), "utf8").split("\n");
  const head = canon.slice(0, 9);
  const music = canon.slice(9).filter((line) => line.trim().endsWith("M") && !line.startsWith("W"));
  const out = [...head];
  while (out.length < lines) out.push(music[(out.length - head.length) % music.length]);
  return out.join("\n") + "\n";
}
