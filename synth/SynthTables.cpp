#include "synth/SynthTables.h"

void buildTables(const InstrumentDefs&, SynthTables&)
{
    // NOT BUILT YET: wave, pitch and tick tables.
}
