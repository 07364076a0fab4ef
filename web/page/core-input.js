// Writing a score into the core's memory and reading a compile back, for
// every worker that compiles. A view of the memory is read only after the
// calls that may grow it (cdz_input, cdz_compile, the map), since growing
// replaces it.
export function writeInput({ core, playground }, text) {
  const bytes = new TextEncoder().encode(text);
  const at = core._cdz_input(playground, bytes.length);
  core.HEAPU8.set(bytes, at);
}

// Compiles what writeInput wrote: the result's JSON (diagnostics, and the
// length of a clean compile), with `withTokens` the tokens read too, as a
// table copied out of the module.
export function compileInput({ core, playground }, option, withTokens) {
  const result = JSON.parse(core.UTF8ToString(core._cdz_compile(playground, option, withTokens ? 1 : 0)));
  if (withTokens) result.tokens = rows(core, Int32Array, core._cdz_tokens(playground), core._cdz_token_count(playground) * TOKEN_FIELDS);
  return result;
}

// The map of the last clean compile, made in the module at this question:
// its places and notes, as tables copied out (empty after an error).
export function scoreTables({ core, playground }) {
  const placeCount = core._cdz_place_count(playground);
  const noteCount = core._cdz_note_count(playground);
  return {
    places: rows(core, Float64Array, core._cdz_places(playground), placeCount * PLACE_FIELDS),
    notes: rows(core, Float64Array, core._cdz_notes(playground), noteCount * NOTE_FIELDS),
  };
}

// Each table by the layout the core documents: places in rows of
// PLACE_FIELDS numbers, notes in rows of NOTE_FIELDS, and the tokens in
// TOKEN_FIELDS columns (their editor offsets, their ends, their kinds).
export const PLACE_FIELDS = 8;
export const NOTE_FIELDS = 4;
export const TOKEN_FIELDS = 3;

// `count` numbers from byte `first` of the module's memory, read through the
// view of the memory as it is now (the calls before may have grown it).
function rows(core, Type, first, count) {
  const heap = new Type(core.HEAPU8.buffer);
  return heap.slice(first / heap.BYTES_PER_ELEMENT, first / heap.BYTES_PER_ELEMENT + count);
}
