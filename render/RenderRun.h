#pragma once
// The run of cadenzor-render: load, compile, then check only, dump the
// events, or render into the outputs. No audio device is involved.

#include "render/RenderOptions.h"

// Returns 0 when everything asked for was done. Every other end is thrown as
// an ExitRequest whose reason main prints after the program's name: 1 an
// output that is unsafe, an unreadable score or a stretch it lacks, 2 out of
// memory, 3 score error (its report in the editors' form), 4 output not written.
int runRender(const RenderOptions& options);
