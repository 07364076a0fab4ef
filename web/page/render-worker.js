// The render worker: owns the core's Playground, compiles for the editor and
// renders frames ahead of the audio worklet, which it feeds over its own port.
/* global importScripts, createCadenzor */
importScripts("cadenzor.js");

const CHUNK_FRAMES = 4096;
const AHEAD_FRAMES = 16384; // about 0.75 s queued in the worklet at most

const ready = createCadenzor().then((core) => ({ core, playground: core._cdz_open() }));
let score = null; // the last clean compile's summary
let feed = null; // the worklet's port
let stream = null; // { generation, next, consumed, ended }

function compile({ core, playground }, text, option) {
  const bytes = new TextEncoder().encode(text);
  core.HEAPU8.set(bytes, core._cdz_input(playground, bytes.length));
  const result = JSON.parse(core.UTF8ToString(core._cdz_compile(playground, option)));
  if (result.totalFrames !== undefined) score = result;
  return result;
}

// Frames first .. first + count - 1 of the last clean compile, copied out of the module.
function render({ core, playground }, first, count) {
  const got = core._cdz_render(playground, first, count);
  const at = core._cdz_frames(playground);
  return core.HEAPU8.slice(at, at + 2 * got);
}

function pump(module) {
  while (stream && !stream.ended && stream.next - stream.consumed < AHEAD_FRAMES) {
    const frames = render(module, stream.next, CHUNK_FRAMES);
    if (frames.length === 0) {
      stream.ended = true;
      feed.postMessage({ type: "end", generation: stream.generation, frame: stream.next });
      break;
    }
    stream.next += frames.length / 2;
    feed.postMessage({ type: "frames", generation: stream.generation, data: frames }, [frames.buffer]);
  }
}

onmessage = async ({ data: message }) => {
  const module = await ready;
  switch (message.type) {
    case "connect":
      feed = message.port;
      feed.onmessage = ({ data }) => {
        if (stream && data.generation === stream.generation) {
          stream.consumed = data.frame;
          pump(module);
        }
      };
      break;
    case "compile": {
      const result = compile(module, message.text, message.option);
      postMessage({ type: "compiled", id: message.id, result });
      // A clean compile while playing goes on from where the stream stands, in the new score.
      if (stream && result.totalFrames !== undefined) {
        stream.ended = false;
        pump(module);
      }
      break;
    }
    case "play":
      stream = { generation: message.generation, next: message.from, consumed: message.from, ended: false };
      pump(module);
      break;
    case "stop":
      stream = null;
      break;
    case "wav": {
      const frames = score ? render(module, 0, score.totalFrames) : new Uint8Array(0);
      postMessage({ type: "wav", id: message.id, frames }, [frames.buffer]);
      break;
    }
  }
};
