#include "qel_loudness.h"

#include <boost/math/distributions/skew_normal.hpp>
#include <boost/math/distributions/uniform.hpp>

#include "memory/LoudnessHistograms.cpp"
#include "memory/LoudnessRangeTable.cpp"
#include "memory/LoudnessOptimizationState.cpp"
#include "memory/LoudnessDistribution.cpp"
#include "memory/LoudnessSnapshots.cpp"
#include "memory/LoudnessSnapshotTransfer.cpp"
#include "memory/LoudnessHistory.cpp"
#include "memory/LoudnessRangeLearning.cpp"
