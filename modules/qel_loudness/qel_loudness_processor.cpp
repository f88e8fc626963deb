#include "qel_loudness.h"

#include "processor/LoudnessGainChangeWriteFeature.cpp"
#include "processor/LoudnessAudioProcessorEditor.cpp"
#include "processor/LoudnessAudioProcessor.cpp"
