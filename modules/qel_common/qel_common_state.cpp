// Processor state: editor size, defensive state blocks and state files.

#include "qel_common.h"

#include <cstring>

#include "state/PluginEditorState.cpp"
#include "state/PluginStateBlock.cpp"
#include "state/PluginStateFile.cpp"
