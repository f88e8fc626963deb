#include "qel_loudness.h"

#include "editor/LoudnessXEventWake.h"

#include "editor/LoudnessSliderText.cpp"
#include "editor/LoudnessShaderSet.cpp"
#include "editor/LoudnessRasterCoverage.cpp"
#include "editor/LoudnessEditorTextures.cpp"
#include "editor/LoudnessAudioProcessorEditor.cpp"
#include "editor/LoudnessAudioProcessorEditorFrame.cpp"
#include "editor/LoudnessAudioProcessorEditorCapture.cpp"
#include "editor/PeakGRMeter.cpp"
#include "editor/LoudnessVisualizationArea.cpp"
#include "editor/LoudnessGui.cpp"
