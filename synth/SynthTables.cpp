#include "synth/SynthTables.h"

void buildTables(const InstrumentDefs& instruments, SynthTables& tables)
{
    buildWaveTables(instruments, tables.waveTables);
    buildPitchTable(tables.pitchTable);
}
