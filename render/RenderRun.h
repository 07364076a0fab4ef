#pragma once
// The run of cadenzor-render: command line, load, compile, then check only,
// dump the events, or render into the output. No audio device is involved.

// Returns 0 when everything asked for was done. Every other end is thrown
// through exitWith after a message on standard error: 1 command line or
// unreadable score, 2 out of memory, 3 score error, 4 output not written.
int runRender(int argc, const char* const* argv);
