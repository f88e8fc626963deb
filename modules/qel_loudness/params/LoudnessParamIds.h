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
        constexpr int deltaX = 69;
        constexpr int deltaY = 70;
        constexpr int deltaT = 71;
        constexpr int ratioCompress = 87;
        constexpr int ratioExpand = 88;
        constexpr int shaderParam1 = 91;
        constexpr int shaderParam2 = 92;
        constexpr int shaderParam3 = 93;
        constexpr int panelParam1 = 94;
        constexpr int panelParam2 = 95;
        constexpr int panelParam3 = 96;
        constexpr int gainReduction = 101;

        // The theme colours: red, green and blue of source, normal, target and output.
        constexpr int sourceR = 50;
        constexpr int outputB = 61;
    }

    namespace ints
    {
        constexpr int blockSizeUnits = 0;
        constexpr int loudnessTypeV2 = 10;
        constexpr int rasterType = 12;
        constexpr int outputType = 16;
        constexpr int limiterMode = 26;
        constexpr int deltaFieldType = 13;
    }

    namespace bools
    {
        constexpr int sidechain = 0;
        constexpr int bypass = 1;
        constexpr int preferDark = 7;
        constexpr int histogramHold = 4;
        constexpr int showStats = 14;
        constexpr int liveMonitoring = 37;
        constexpr int thresholdLink = 63;
        constexpr int deltaField = 3;
        constexpr int miniMode = 8;
        constexpr int breath = 9;
        constexpr int vibeCheck = 21;
        constexpr int milkMode = 34;
        constexpr int barMode = 67;
    }
} // namespace paramIds

} // namespace qel
