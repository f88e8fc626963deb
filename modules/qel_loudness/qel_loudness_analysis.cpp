#include "qel_loudness.h"

#include "analysis/LoudnessAnalysis.cpp"
#include "analysis/LoudnessOptimization.cpp"
#include "engine/LoudnessFileAnalysis.cpp"
