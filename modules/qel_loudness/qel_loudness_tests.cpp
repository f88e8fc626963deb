// The product's own test suite.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qel_loudness.h"

#include "LoudnessTest/LoudnessTest.cpp"
#include "LoudnessTest/LoudnessTestHarness.cpp"
#include "LoudnessTest/LoudnessTestTimeline.cpp"
#include "LoudnessTest/LoudnessTestLatency.cpp"
#include "LoudnessTest/LoudnessTestDiscontinuity.cpp"
#include "LoudnessTest/LoudnessTestPassthrough.cpp"
#include "LoudnessTest/LoudnessTestEbur.cpp"
#include "LoudnessTest/LoudnessTestMeter.cpp"
#include "LoudnessTest/LoudnessBallisticsTests.cpp"
#include "LoudnessTest/LoudnessLookaheadTests.cpp"
#include "LoudnessTest/LoudnessBallisticsRunTests.cpp"
#include "LoudnessTest/LoudnessAtmosTests.cpp"
#include "LoudnessTest/LoudnessLimitingTests.cpp"
#include "LoudnessTest/LoudnessSidechainTests.cpp"
#include "LoudnessTest/LoudnessBlocksizeTests.cpp"
