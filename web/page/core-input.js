// Writing a score into the core's memory, for every worker that compiles.
// The view of the memory is read only after cdz_input, which may grow the
// memory and so replace the view that was read before it.
export function writeInput({ core, playground }, text) {
  const bytes = new TextEncoder().encode(text);
  const at = core._cdz_input(playground, bytes.length);
  core.HEAPU8.set(bytes, at);
}

// Compiles what writeInput wrote: the result's JSON, with the summary that
// the page draws (places and notes) only when `withSummary`.
export function compileInput({ core, playground }, option, withSummary) {
  return JSON.parse(core.UTF8ToString(core._cdz_compile(playground, option, withSummary ? 1 : 0)));
}
