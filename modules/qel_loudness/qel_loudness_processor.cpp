#include "qel_loudness.h"

#include "processor/LoudnessGainChangeWriteFeature.cpp"
#include "processor/LoudnessAudioProcessor.cpp"
