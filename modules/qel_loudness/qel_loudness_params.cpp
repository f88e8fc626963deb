#include "qel_loudness.h"

#include <chrono>

#include "params/LoudnessParams.cpp"
#include "params/LoudnessInterfaces.cpp"
#include "app/LoudnessStandaloneFilterApp.cpp"
