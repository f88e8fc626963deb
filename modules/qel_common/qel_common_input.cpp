// Screening of outside input: the strict XML reader and the audio-file guard.

#include "qel_common.h"

#include <cstring>

#include "input/PluginXmlReader.cpp"
#include "input/PluginAudioFileGuard.cpp"
