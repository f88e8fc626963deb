// The product's own test suite.

#include <cmath>
#include <cstdio>

#include "qel_loudness.h"

#include "LoudnessTest/LoudnessTest.cpp"
#include "LoudnessTest/LoudnessBallisticsTests.cpp"
#include "LoudnessTest/LoudnessBlocksizeTests.cpp"
#include "LoudnessTest/LoudnessLookaheadTests.cpp"
#include "LoudnessTest/LoudnessBallisticsRunTests.cpp"
#include "LoudnessTest/LoudnessAtmosTests.cpp"
#include "LoudnessTest/LoudnessLimitingTests.cpp"
