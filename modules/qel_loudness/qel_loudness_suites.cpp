// The product's suites of the compressor gain compensation and the processor as a whole.

#include <cmath>
#include <cstring>

#include "qel_loudness.h"

#include "LoudnessTest/LoudnessTestCompensation.cpp"
