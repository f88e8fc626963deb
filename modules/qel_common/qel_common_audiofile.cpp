// Audio files: loaded-file data and the resampling playback source (libsoxr).

#include "qel_common.h"

#include <soxr.h>

#include "audiofile/PluginAudioFileData.cpp"
#include "audiofile/PluginResamplingAudioSource.cpp"
