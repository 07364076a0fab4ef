// The score in a link: deflate-raw, then base64url, in the fragment
// "#score=DATA", with "&start=piano" or "&start=organ" when a start option is chosen.
const PREFIX = "#score=";
// The most text a link may carry once inflated (the guide's documented limit):
// a link is read before anything else on the page, and the editor and the
// compiler would hold every byte of it several times over.
export const LINK_TEXT_LIMIT = 8 * 1024 * 1024;
const START_NAMES = ["plain", "piano", "organ"];

export function toBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function toBase64Url(bytes) {
  return toBase64(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// Null for text that is not base64url: another alphabet, or a length that no
// whole number of bytes has (padding, where present, must make it whole).
function fromBase64Url(text) {
  const body = text.replace(/=+$/, "");
  if (!/^[A-Za-z0-9_-]*$/.test(body) || body.length % 4 === 1) return null;
  if (body.length !== text.length && text.length % 4 !== 0) return null;
  const binary = atob(body.replace(/-/g, "+").replace(/_/g, "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export async function shareFragment(text, option = 0) {
  const stream = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  const packed = new Uint8Array(await new Response(stream).arrayBuffer());
  return PREFIX + toBase64Url(packed) + (option > 0 ? `&start=${START_NAMES[option]}` : "");
}

// Inflates `bytes`, giving up as soon as the text would pass `limit` bytes.
async function inflate(bytes, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
  const parts = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > limit) {
      reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
  const out = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// What a fragment carries: null when it is no score link, { text, option }
// for a good one, { error } naming what is wrong with a broken one.
export async function scoreFromFragment(hash, limit = LINK_TEXT_LIMIT) {
  if (!hash.startsWith(PREFIX)) return null;
  const [data, ...fields] = hash.slice(PREFIX.length).split("&");
  let option = 0;
  for (const field of fields) {
    const [name, value] = field.split("=");
    if (name === "start" && START_NAMES.includes(value)) option = START_NAMES.indexOf(value);
    else return { error: `the link's "${field.slice(0, 40)}" is not a setting this page knows` };
  }
  const bytes = fromBase64Url(data);
  if (bytes === null) return { error: "the link's score is not base64url text: the link was changed or cut" };
  let inflated;
  try {
    inflated = await inflate(bytes, limit);
  } catch {
    return { error: "the link's score does not inflate: the link was cut short or changed" };
  }
  if (inflated === null) {
    return { error: `the link's score is larger than ${Math.round(limit / 1024 / 1024)} MB, the most a link may carry` };
  }
  try {
    return { text: new TextDecoder("utf-8", { fatal: true }).decode(inflated), option };
  } catch {
    return { error: "the link's score is not UTF-8 text" };
  }
}
