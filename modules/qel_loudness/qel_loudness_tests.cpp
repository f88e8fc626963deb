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
