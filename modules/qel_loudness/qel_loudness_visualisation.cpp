#include "qel_loudness.h"

#include "visualisation/LoudnessPanelLayout.cpp"
#include "visualisation/LoudnessDisplayRanges.cpp"
#include "visualisation/LoudnessRasterLayers.cpp"
#include "visualisation/LoudnessThresholdMaths.cpp"
#include "visualisation/LoudnessVisualizationText.cpp"
