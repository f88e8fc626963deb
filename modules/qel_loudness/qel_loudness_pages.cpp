#include "qel_loudness.h"

#include "pages/LoudnessGuiComponentManager.cpp"
