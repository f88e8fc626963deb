// The framework's common test suites of the settings store, the parameter resets and the
// processor state.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>

#include "qel_common.h"

#include "PluginTests/PluginTestTempFolder.cpp"
#include "PluginTests/PluginTestGlobals.cpp"
#include "PluginTests/PluginTestGlobalsSync.cpp"
#include "PluginTests/PluginTestParameterReset.cpp"
#include "PluginTests/PluginTestProcessorState.cpp"
