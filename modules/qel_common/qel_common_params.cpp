#include "qel_common.h"

#include "params/PluginParams.cpp"
#include "params/PluginParameterDefaults.cpp"
#include "params/PluginParameterCatalogue.cpp"
#include "params/PluginIntParamChoices.cpp"
