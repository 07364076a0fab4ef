// The compile worker: owns a Playground of its own and answers the editor
// (compile on every edit, and the language server's hover, definitions and
// outline of the text it compiled last) or, as a second instance, the mix
// check, which renders the whole score and so must never hold up a compile
// or the sound.
/* global importScripts, createCadenzor */
import { compileInput, scoreTables, writeInput } from "./core-input.js";

importScripts("cadenzor.js");

const ready = createCadenzor().then((core) => ({ core, playground: core._cdz_open() }));

function json(core, pointer) {
  return JSON.parse(core.UTF8ToString(pointer));
}

onmessage = async ({ data: message }) => {
  try {
    const module = await ready;
    const { core, playground } = module;
    switch (message.type) {
      // The diagnostics and tokens go first, then the map (places and notes),
      // which only the transport and the roll wait for.
      case "compile": {
        const start = performance.now();
        writeInput(module, message.text);
        const result = compileInput(module, message.option, true);
        postMessage({ type: "part", id: message.id, result, ms: performance.now() - start }, [result.tokens.buffer]);
        const tables = scoreTables(module);
        postMessage({ type: "mapped", id: message.id, ...tables, ms: performance.now() - start }, [tables.places.buffer, tables.notes.buffer]);
        break;
      }
      case "mix": {
        writeInput(module, message.text);
        const result = compileInput(module, message.option, false);
        const mix = result.totalFrames === undefined ? { diagnostics: [] } : json(core, core._cdz_mix_check(playground));
        postMessage({ type: "mixed", id: message.id, result: mix });
        break;
      }
      case "hover":
        postMessage({ type: "help", id: message.id, result: json(core, core._cdz_hover(playground, message.offset)) });
        break;
      case "completion":
        postMessage({ type: "help", id: message.id, result: json(core, core._cdz_completion(playground, message.offset)) });
        break;
      case "definition":
        postMessage({ type: "help", id: message.id, result: json(core, core._cdz_definition(playground, message.offset)) });
        break;
      case "roll":
        postMessage({ type: "help", id: message.id, result: core.ccall("cdz_roll_svg", "string", ["number", "string"], [playground, message.title]) });
        break;
      case "midi": {
        const length = core._cdz_midi(playground);
        if (length < 0) throw new Error("the score has no MIDI file while it has an error");
        const at = core._cdz_frames(playground);
        const bytes = core.HEAPU8.slice(at, at + length);
        postMessage({ type: "help", id: message.id, result: bytes }, [bytes.buffer]);
        break;
      }
      case "outline":
        postMessage({ type: "help", id: message.id, result: json(core, core._cdz_outline(playground)) });
        break;
    }
  } catch (error) {
    postMessage({ type: "failed", id: message.id, message: String(error?.message ?? error) });
  }
};
