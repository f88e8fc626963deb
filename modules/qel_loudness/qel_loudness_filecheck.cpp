// Offline pieces of the application shell: the audio-file check.

#include <cmath>

#include "qel_loudness.h"

#include "filecheck/LoudnessFileCheck.cpp"
