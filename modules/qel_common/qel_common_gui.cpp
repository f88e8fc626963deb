#include "qel_common.h"

#include "gui/theme/PluginFonts.cpp"
#include "gui/theme/PluginTextureLoader.cpp"
#include "gui/theme/PluginTheme.cpp"
#include "gui/lookandfeel/PluginLookAndFeel.cpp"
#include "gui/lookandfeel/PluginLookAndFeelDrawing.cpp"
#include "gui/lookandfeel/PluginLookAndFeelTabs.cpp"
