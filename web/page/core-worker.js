// The compile worker: owns a Playground of its own and answers the editor
// (compile on every edit) or, as a second instance, the mix check, which
// renders the whole score and so must never hold up a compile or the sound.
/* global importScripts, createCadenzor */
import { compileInput, writeInput } from "./core-input.js";

importScripts("cadenzor.js");

const ready = createCadenzor().then((core) => ({ core, playground: core._cdz_open() }));

onmessage = async ({ data: message }) => {
  try {
    const module = await ready;
    const { core, playground } = module;
    const start = performance.now();
    writeInput(module, message.text);
    const result = compileInput(module, message.option, message.type === "compile");
    const ms = performance.now() - start;
    if (message.type === "compile") {
      postMessage({ type: "compiled", id: message.id, result, ms });
    } else if (message.type === "mix") {
      const mix = result.totalFrames === undefined ? { diagnostics: [] } : JSON.parse(core.UTF8ToString(core._cdz_mix_check(playground)));
      postMessage({ type: "mixed", id: message.id, result: mix });
    }
  } catch (error) {
    postMessage({ type: "failed", id: message.id, message: String(error?.message ?? error) });
  }
};
