#include "qel_common.h"

#include "gui/theme/PluginFonts.cpp"
#include "gui/theme/PluginTheme.cpp"
#include "gui/widgets/PluginProgressWindow.cpp"
