#include "qel_common.h"

#include <fstream>
#include <iterator>
#include <string>

#include "host/PluginRunModes.cpp"
#include "host/PluginHostCalls.cpp"
#include "host/PluginAudioParameterState.cpp"
#include "host/PluginParameterHostProcessor.cpp"
#include "host/PluginParameterTraits.cpp"

#include <iostream>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include "host/PluginStandaloneFilterWindow.h"
#include "host/PluginStandaloneFilterWindow.cpp"
#include "host/PluginStandaloneFilterApp.cpp"
