#include "qel_common.h"

#include "processor/PluginAudioProcessor.cpp"
#include "processor/MessageThreadTicker.cpp"
