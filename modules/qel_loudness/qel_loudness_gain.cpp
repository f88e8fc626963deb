#include "qel_loudness.h"

#include <algorithm>

#include "gain/LoudnessTimeline.cpp"
#include "gain/LoudnessSeriesTimeline.cpp"
#include "gain/LoudnessTransferCurve.cpp"
#include "gain/LoudnessLookahead.cpp"
#include "gain/LoudnessTruePeakDetector.cpp"
#include "gain/LoudnessLimiter.cpp"
#include "gain/LoudnessGainShaping.cpp"
