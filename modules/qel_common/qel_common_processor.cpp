#include "qel_common.h"

#include "processor/PluginAudioProcessor.cpp"
