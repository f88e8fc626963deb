#include "qel_loudness.h"

#include "pages/LoudnessGuiComponentManager.cpp"
#include "pages/LoudnessPresetBrowser.cpp"
#include "pages/LoudnessPresetManager.cpp"
#include "pages/LoudnessPresetManagerHolder.cpp"
