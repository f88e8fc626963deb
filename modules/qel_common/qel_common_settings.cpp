#include "qel_common.h"

#include "settings/PluginJson.cpp"
#include "settings/PluginSettingsLock.cpp"
#include "settings/PluginSettingsFile.cpp"
#include "settings/PluginGlobals.cpp"
