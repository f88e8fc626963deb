#pragma once

namespace qel
{

//==============================================================================
/** Catalogue ids of the parameters that the audio path reads by name. Each name is the
    parameter's identifier; a test checks every one against the catalogue. */
namespace paramIds
{
    namespace floats
    {
        constexpr int limiterLookaheadMs = 9;
        constexpr int limiterThreshold = 10;
        constexpr int limiterCeiling = 11;
        constexpr int inputGainV2 = 73;
        constexpr int outputGainV2 = 75;
        constexpr int dryWet = 84;
    }

    namespace ints
    {
        constexpr int blockSizeUnits = 0;
        constexpr int loudnessTypeV2 = 10;
        constexpr int rasterType = 12;
        constexpr int outputType = 16;
        constexpr int limiterMode = 26;
    }

    namespace bools
    {
        constexpr int sidechain = 0;
        constexpr int bypass = 1;
        constexpr int histogramHold = 4;
        constexpr int showStats = 14;
        constexpr int liveMonitoring = 37;
        constexpr int thresholdLink = 63;
    }
} // namespace paramIds

} // namespace qel
