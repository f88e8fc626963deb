#include "qel_common.h"

#include "filters/LoudnessWeightingFilter.cpp"
#include "filters/Ecma418Tables.cpp"
#include "filters/LoudnessRampProcessor.cpp"
#include "filters/LoudnessDetectorEQ.cpp"
#include "filters/LoudnessMonitorTransition.cpp"
