// Processor state: comparison slots, legacy migration, state serialisation.

#include "qel_loudness.h"

#include "state/ABSlotRecord.cpp"
#include "state/LoudnessLegacyStateMigration.cpp"
#include "state/LoudnessStateSerialization.cpp"
#include "state/LoudnessProcessorState.cpp"
