#pragma once
// The player's run sequence, in its fixed order: banner, command line, load,
// echo, compile, release the text, tables, render and play.

// Returns 0 at the normal end (playback over or stopped by a key). Every other
// end is thrown by exitWith or compileError; see runReportingFailures.
int runPlayer(int argc, const char* const* argv);
