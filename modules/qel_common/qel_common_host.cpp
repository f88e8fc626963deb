#include "qel_common.h"

#include <fstream>
#include <iterator>
#include <string>

#include "host/PluginRunModes.cpp"
#include "host/PluginAudioParameterState.cpp"
#include "host/PluginParameterHostProcessor.cpp"
