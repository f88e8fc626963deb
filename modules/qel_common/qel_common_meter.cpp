#include "qel_common.h"

#include "meter/PluginRunningSum.cpp"
#include "meter/PluginWindowPool.cpp"
#include "meter/Ebur128Interpolator.cpp"
#include "meter/Ebur128State.cpp"
#include "meter/LoudnessMeter.cpp"
