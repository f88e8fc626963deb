// The product's suites of the compressor gain compensation and the processor as a whole.

#include <cmath>
#include <cstring>
#include <future>
#include <iomanip>
#include <sstream>
#include <thread>

#include "qel_loudness.h"

#include "LoudnessTest/LoudnessTestCompensation.cpp"
#include "LoudnessTest/LoudnessTestProcessorState.cpp"
