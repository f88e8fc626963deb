#include "qel_loudness.h"

#include "presets/LoudnessGlobalDocuments.cpp"
#include "presets/LoudnessPresetParams.cpp"
#include "presets/LoudnessGlobals.cpp"
#include "presets/LoudnessPresets.cpp"
