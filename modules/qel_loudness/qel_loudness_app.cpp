// The audio file: loading and analysis, playback state, optimisation, render pass and export.

#include <cstdio>

#include "qel_loudness.h"

#include "app/LoudnessAudioFile.cpp"
#include "app/LoudnessAudioFilePlaybackState.cpp"
#include "app/LoudnessAudioFileExport.cpp"
#include "app/LoudnessAudioFileExportDialog.cpp"
#include "app/LoudnessUpdateChecker.cpp"
#include "app/LoudnessCaptureView.cpp"
#include "app/LoudnessCapture.cpp"
#include "app/LoudnessUpdateRows.cpp"
