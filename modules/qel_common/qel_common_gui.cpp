#include "qel_common.h"

#include "gui/theme/PluginFonts.cpp"
#include "gui/theme/PluginTheme.cpp"

#include "gui/widgets/GuiComponentManager.cpp"
#include "gui/widgets/FlexBoxPool.cpp"
#include "gui/widgets/ButtonStrip.cpp"
#include "gui/widgets/PluginGuiParameterComponents.cpp"
#include "gui/widgets/PluginPlainTextEditor.cpp"
#include "gui/widgets/LoudnessDragSnapSlider.cpp"
#include "gui/widgets/PluginUiScale.cpp"
#include "gui/widgets/PluginCatalogBrowser.cpp"
