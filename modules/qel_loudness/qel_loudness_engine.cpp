#include "qel_loudness.h"

#include <sys/resource.h>

#include "engine/LoudnessBlockFifo.cpp"
#include "engine/Loudness.cpp"
#include "engine/LoudnessParameterHandling.cpp"
#include "engine/LoudnessTargets.cpp"
#include "engine/LoudnessDetectorPath.cpp"
#include "engine/LoudnessProcessBlock.cpp"
#include "engine/LoudnessMemoryHost.cpp"
