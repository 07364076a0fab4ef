// The render worker: owns a Playground of its own, compiles only the versions
// that the compile worker found clean, and renders frames ahead of the audio
// worklet, which it feeds over its own port. Frames are numbered twice: by
// `seq`, their place in what the worklet plays since Play (which a loop or a
// new version never breaks), and by `frame`, their place in the score.
/* global importScripts, createCadenzor */
import { compileInput, writeInput } from "./core-input.js";

importScripts("cadenzor.js");

const RATE = 22050;
const CHUNK_FRAMES = 4096;
const AHEAD_FRAMES = RATE; // queued in the worklet while nothing else is asked
const MOST_AHEAD_FRAMES = 20 * RATE;
// A new version takes over this far past the last frame the worklet said it
// played, so that the frames it is playing meanwhile are the old version's.
const SPLICE_FRAMES = 4096;

const ready = createCadenzor().then((core) => ({ core, playground: core._cdz_open() }));
let loaded = null; // { version, totalFrames } of the version in the module
let compileMs = 0; // what the last compile here took
let feed = null; // the worklet's port
let writing = null; // the WAV being rendered: a new version waits for it, which plays the old one
let stream = null; // { generation, from, to, loop, muted, seq, frame, consumedSeq, consumedFrame, ended }

function fail(id, message) {
  postMessage({ type: "failed", id, message });
}

// Frames first .. first + count - 1 of the loaded version, copied out of the module.
function render({ core, playground }, first, count, muted) {
  const got = core._cdz_render(playground, first, count, muted);
  if (got < 0) throw new Error("out of memory while rendering");
  const at = core._cdz_frames(playground);
  return core.HEAPU8.slice(at, at + 2 * got);
}

// Keeps the worklet's queue `ahead` frames long.
function pump(module, ahead = AHEAD_FRAMES) {
  while (stream && loaded && !stream.ended && stream.seq - stream.consumedSeq < ahead) {
    const count = Math.min(CHUNK_FRAMES, stream.to - stream.frame);
    const frames = count > 0 ? render(module, stream.frame, count, stream.muted) : new Uint8Array(0);
    if (frames.length === 0) {
      if (stream.loop && stream.frame > stream.from) {
        stream.frame = stream.from;
        continue;
      }
      stream.ended = true;
      feed.postMessage({ type: "end", generation: stream.generation, seq: stream.seq });
      break;
    }
    const got = frames.length / 2;
    feed.postMessage({ type: "frames", generation: stream.generation, seq: stream.seq, frame: stream.frame, data: frames }, [frames.buffer]);
    stream.seq += got;
    stream.frame += got;
  }
}

// From a little past what the worklet has played, the frames of what is now
// loaded (or heard): the worklet drops what it queued from there on.
function splice(module) {
  if (!stream) return;
  const seq = Math.min(stream.consumedSeq + SPLICE_FRAMES, stream.seq);
  let frame = stream.consumedFrame + (seq - stream.consumedSeq);
  if (stream.loop && frame >= stream.to && stream.to > stream.from) frame = stream.from + ((frame - stream.to) % (stream.to - stream.from));
  stream.seq = seq;
  stream.frame = frame;
  stream.ended = false;
  pump(module);
}

async function load(module, message) {
  // Enough queued to play on while the new version compiles here.
  const expected = Math.max(compileMs, message.compileMs ?? 0);
  if (stream) pump(module, Math.min(MOST_AHEAD_FRAMES, AHEAD_FRAMES + Math.ceil((3 * expected * RATE) / 1000)));
  const start = performance.now();
  writeInput(module, message.text);
  const result = compileInput(module, message.option, false);
  compileMs = performance.now() - start;
  loaded = result.totalFrames === undefined ? null : { version: message.version, totalFrames: result.totalFrames };
  postMessage({ type: "loaded", id: message.id, version: message.version, clean: loaded !== null });
  if (loaded) splice(module);
}

// The whole score, in parts of `chunkFrames` frames, handing the worker back
// to the stream between parts.
async function wav(module, { id, muted, chunkFrames }) {
  writing = { waiting: null };
  try {
    const total = loaded?.totalFrames ?? 0;
    for (let first = 0; first < total; first += chunkFrames) {
      const data = render(module, first, Math.min(chunkFrames, total - first), muted);
      postMessage({ type: "part", id, data }, [data.buffer]);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    postMessage({ type: "wav-done", id, frames: total });
  } finally {
    const waiting = writing.waiting;
    writing = null;
    if (waiting) await load(module, waiting);
  }
}

onmessage = async ({ data: message }) => {
  let module;
  try {
    module = await ready;
  } catch (error) {
    fail(message.id, `the player's core did not start: ${error?.message ?? error}`);
    return;
  }
  try {
    switch (message.type) {
      case "connect":
        feed = message.port;
        feed.onmessage = ({ data }) => {
          if (stream && data.generation === stream.generation) {
            stream.consumedSeq = data.seq;
            stream.consumedFrame = data.frame;
            try {
              pump(module);
            } catch (error) {
              fail(undefined, String(error?.message ?? error));
            }
          }
        };
        break;
      case "load":
        if (writing) writing.waiting = message;
        else await load(module, message);
        break;
      case "play":
        stream = {
          generation: message.generation, from: message.from, to: message.to ?? Infinity, loop: message.loop === true,
          muted: message.muted ?? 0, seq: 0, frame: message.start ?? message.from, consumedSeq: 0,
          consumedFrame: message.start ?? message.from, ended: false,
        };
        pump(module);
        break;
      case "mute":
        if (stream) {
          stream.muted = message.muted;
          splice(module);
        }
        break;
      case "stop":
        stream = null;
        break;
      case "sounding": {
        // Asked of the version this worker plays, whose text the positions are in.
        const { core, playground } = module;
        const notes = loaded ? JSON.parse(core.UTF8ToString(core._cdz_sounding_at(playground, message.frame))).notes : [];
        postMessage({ type: "sounding", id: message.id, version: loaded?.version, notes });
        break;
      }
      case "wav":
        await wav(module, message);
        break;
    }
  } catch (error) {
    fail(message.id, String(error?.message ?? error));
  }
};
