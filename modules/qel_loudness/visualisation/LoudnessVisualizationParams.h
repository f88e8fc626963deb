#pragma once

namespace qel
{

/** Catalogue ids of the parameters the loudness view reads, by identifier. A test checks each
    name against the catalogue. */
namespace vizParams
{
    namespace floats
    {
        constexpr int sourceMinLUFS = 29, sourceMaxLUFS = 30, targetMinLUFS = 31, targetMaxLUFS = 32;
        constexpr int sourceMinDBFS = 33, sourceMaxDBFS = 34, targetMinDBFS = 35, targetMaxDBFS = 36;
        constexpr int knee = 37;
        constexpr int ratioCompress = 87, ratioExpand = 88;
        constexpr int loudnessMin = 62, loudnessMax = 63, deltaMin = 64, deltaMax = 65;
        constexpr int outputGainV2 = 75;
        constexpr int thresholdLUFS = 85, thresholdDBFS = 86;
        constexpr int bucketSize = 90;
        constexpr int shaderParam3 = 93;
        constexpr int sourceMinPercentile = 98, sourceMaxPercentile = 99;
        constexpr int distributionMin = 107, distributionMax = 108, distributionLoudness = 109, distributionRange = 110;
        constexpr int detectorEQLowPassFreq = 155, detectorEQMidBandFreq = 156, detectorEQHighPassFreq = 157,
                      detectorEQMidBandGain = 158, detectorEQMidBandQ = 159, detectorEQTrim = 160, detectorEQMix = 161;
    }

    namespace ints
    {
        constexpr int loudnessTypeV2 = 10;
        constexpr int rasterType = 12;
        constexpr int outputType = 16;
        constexpr int dynamicsType = 17;
        constexpr int lowLevelTypeV3 = 20;
        constexpr int layoutSourceMode = 21, layoutTargetMode = 22, layoutOutputMode = 23;
        constexpr int fftScaleTypeV2 = 33;
        constexpr int rasterOrientation = 36;
        constexpr int detectorEQLowPassSlope = 50, detectorEQMidBandShape = 51, detectorEQHighPassSlope = 52;
        constexpr int detectorEQMonitorMode = 53;
    }

    namespace bools
    {
        constexpr int sidechain = 0;
        constexpr int bypass = 1;
        constexpr int rangeAuto = 5, rangePerPanel = 6;
        constexpr int preferDark = 7;
        constexpr int showThresholds = 10;
        constexpr int showTransfer = 12;
        constexpr int showAxis = 15, showAxisLines = 16, showAltAxis = 17, showAltAxisLines = 18;
        constexpr int showParamContext = 20;
        constexpr int vibeCheck = 21;
        constexpr int snapshotEnableSrc = 22, snapshotEnableTrg = 23, snapshotEnableOut = 24;
        constexpr int snapshotFillSrc = 25, snapshotFillTrg = 26, snapshotFillOut = 27;
        constexpr int snapshotShowSrc = 28, snapshotShowTrg = 29, snapshotShowOut = 30;
        constexpr int milkMode = 34;
        constexpr int detectorEQLowPassEnabled = 68, detectorEQMidBandEnabled = 69, detectorEQHighPassEnabled = 70;
        constexpr int showDetectorEQ = 82;
        constexpr int showHistoryPeak = 83;
        constexpr int showCompanion = 85;
    }
} // namespace vizParams

} // namespace qel
