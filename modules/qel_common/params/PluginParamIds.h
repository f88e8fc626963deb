/*
 * Gives names to catalogue positions: the value of a constant is the row of its parameter in the
 * float, integer or boolean table, and is the id that the catalogue getters take. The three inner
 * namespaces count separately from 0, so a number has a meaning only together with its table:
 * floats::blockSize, ints::blockSizeUnits and bools::sidechain are all 0. The numbers have gaps
 * where a catalogue row has no constant. Inserting or moving a catalogue row shifts the ids behind
 * it, and these constants then have to follow.
 */
#pragma once

namespace qel
{

//==============================================================================
/** Catalogue ids of the parameters that the code reads and writes by name. Each name is the
    parameter's identifier; a test checks every one against the catalogue. */
namespace paramIds
{
    namespace floats
    {
        // Block size and look-ahead budget take four ids apiece: samples, milliseconds, then the
        // numerator and the denominator of a beat fraction. ints::blockSizeUnits and
        // ints::lookaheadBudgetUnits say which of them counts.
        constexpr int blockSize = 0;
        constexpr int blockSizeMs = 1;
        constexpr int blockSizeBeatsNum = 2;
        constexpr int blockSizeBeatsDen = 3;
        constexpr int lookaheadBudget = 4;
        constexpr int lookaheadBudgetMs = 5;
        constexpr int lookaheadBudgetBeatsNum = 6;
        constexpr int lookaheadBudgetBeatsDen = 7;
        constexpr int ditherStrength = 8;
        constexpr int limiterLookaheadMs = 9;
        constexpr int limiterThreshold = 10;
        constexpr int limiterCeiling = 11;
        constexpr int historyLength = 12;
        constexpr int historyLengthSecs = 13;
        // Minutes exist for the history time but not for the other times.
        // ints::historyLengthUnitsV2 offers them, the older ints::historyLengthUnits does not.
        constexpr int historyLengthMins = 14;
        constexpr int historyLengthBeatsNum = 15;
        constexpr int historyLengthBeatsDen = 16;
        constexpr int attack = 17;
        constexpr int attackMs = 18;
        constexpr int attackBeatsNum = 19;
        constexpr int attackBeatsDen = 20;
        // The Ratio and Percent ids are two separate parameters with their own values, not two
        // views of one. The catalogue describes the Ratio rows as legacy. The same pairing returns
        // for release, attack hold and release hold.
        constexpr int attackLookaheadRatio = 21;
        constexpr int attackLookaheadPercent = 22;
        constexpr int release = 23;
        constexpr int releaseMs = 24;
        constexpr int releaseBeatsNum = 25;
        constexpr int releaseBeatsDen = 26;
        constexpr int releaseLookaheadRatio = 27;
        constexpr int releaseLookaheadPercent = 28;
        constexpr int sourceMinLUFS = 29;
        constexpr int sourceMaxLUFS = 30;
        constexpr int targetMinLUFS = 31;
        constexpr int targetMaxLUFS = 32;
        // The same four bounds as 29 to 32, but in dBFS. Their ranges end at 6 instead of 0, so a
        // value may be valid here and too high for its LUFS partner.
        constexpr int sourceMinDBFS = 33;
        constexpr int sourceMaxDBFS = 34;
        constexpr int targetMinDBFS = 35;
        constexpr int targetMaxDBFS = 36;
        constexpr int knee = 37;
        constexpr int lookaheadMs = 38;
        constexpr int lookaheadMsV2 = 39;
        constexpr int attackRate = 40;
        constexpr int releaseRate = 41;
        constexpr int attackHold = 42;
        constexpr int attackHoldMs = 43;
        constexpr int attackHoldLookaheadRatio = 44;
        constexpr int attackHoldLookaheadPercent = 45;
        constexpr int releaseHold = 46;
        constexpr int releaseHoldMs = 47;
        constexpr int releaseHoldLookaheadRatio = 48;
        constexpr int releaseHoldLookaheadPercent = 49;
        constexpr int sourceR = 50;
        constexpr int sourceG = 51;
        constexpr int sourceB = 52;
        // The rows 53 to 60 in between are the normal and target colors and the red and green
        // parts of the output color. Adding 1 to sourceB therefore leads to the red part of the
        // normal color, not to another source value.
        constexpr int outputB = 61;
        constexpr int loudnessMin = 62;
        constexpr int loudnessMax = 63;
        constexpr int deltaMin = 64;
        constexpr int deltaMax = 65;
        // 66 to 68 are the sample range and the bucket count, which have no constant in this list.
        constexpr int deltaX = 69;
        constexpr int deltaY = 70;
        constexpr int deltaT = 71;
        constexpr int inputGain = 72;
        constexpr int inputGainV2 = 73;
        constexpr int outputGain = 74;
        constexpr int outputGainV2 = 75;
        constexpr int trueGain = 77;
        constexpr int trueGainV2 = 78;
        // The highest version is the current one. The catalogue keeps rows 77 and 78 as legacy
        // parameters, so the three ids are not interchangeable.
        constexpr int trueGainV3 = 79;
        constexpr int trueGainMin = 80;
        constexpr int trueGainMax = 81;
        constexpr int dryWet = 84;
        constexpr int thresholdLUFS = 85;
        constexpr int thresholdDBFS = 86;
        constexpr int ratioCompress = 87;
        constexpr int ratioExpand = 88;
        constexpr int bpm = 89;
        constexpr int bucketSize = 90;
        constexpr int shaderParam1 = 91;
        constexpr int shaderParam2 = 92;
        constexpr int shaderParam3 = 93;
        constexpr int panelParam1 = 94;
        constexpr int panelParam2 = 95;
        constexpr int panelParam3 = 96;
        constexpr int adaptiveThreshold = 97;
        constexpr int sourceMinPercentile = 98;
        constexpr int sourceMaxPercentile = 99;
        constexpr int gainReduction = 101;
        constexpr int maxRangePositive = 102;
        constexpr int maxRangeNegative = 103;
        constexpr int rmsWindowMs = 104;
        constexpr int momentaryWindowMs = 105;
        constexpr int shortTermWindowMs = 106;
        constexpr int distributionMin = 107;
        constexpr int distributionMax = 108;
        constexpr int distributionLoudness = 109;
        constexpr int distributionRange = 110;
        // The jump from 110 skips the limiter look-ahead, attack, threshold and ceiling rows, 111
        // to 134, which exist once per loudness type.
        constexpr int attackBudget = 135;
        constexpr int attackBudgetMs = 136;
        constexpr int attackBudgetBeatsNum = 137;
        constexpr int attackBudgetBeatsDen = 138;
        constexpr int gateAttackMs = 139;
        constexpr int gateReleaseMs = 140;
        constexpr int gateAttackHoldMs = 141;
        constexpr int gateReleaseHoldMs = 142;
        constexpr int kaiserBeta = 143;
        constexpr int targetLoudness = 148;
        constexpr int targetLoudnessV2 = 149;
        constexpr int detectorEQLowPassFreq = 155;
        constexpr int detectorEQMidBandFreq = 156;
        constexpr int detectorEQHighPassFreq = 157;
        constexpr int detectorEQMidBandGain = 158;
        constexpr int detectorEQMidBandQ = 159;
        constexpr int detectorEQTrim = 160;
        constexpr int detectorEQMix = 161;
        constexpr int compensationGainDeltaDb = 197;
        constexpr int compensationTargetLoudness = 198;
    }

    namespace ints
    {
        // Counting starts again at 0 for the integer table. The integer getters cannot notice a
        // float id passed by mistake, as long as it lies within their table.
        constexpr int blockSizeUnits = 0;
        constexpr int lookaheadBudgetUnits = 1;
        constexpr int historyLengthUnits = 2;
        constexpr int historyLengthUnitsV2 = 3;
        constexpr int attackUnits = 4;
        constexpr int releaseUnits = 5;
        constexpr int rateMode = 6;
        constexpr int lookaheadMode = 7;
        constexpr int lookaheadModeV2 = 8;
        constexpr int loudnessType = 9;
        constexpr int loudnessTypeV2 = 10;
        constexpr int rasterType = 12;
        constexpr int deltaFieldType = 13;
        constexpr int meterType = 14;
        constexpr int meterTypeV2 = 15;
        constexpr int outputType = 16;
        constexpr int dynamicsType = 17;
        constexpr int lowLevelType = 18;
        constexpr int lowLevelTypeV2 = 19;
        constexpr int lowLevelTypeV3 = 20;
        constexpr int layoutSourceMode = 21;
        constexpr int layoutTargetMode = 22;
        constexpr int layoutOutputMode = 23;
        constexpr int adaptiveType = 24;
        constexpr int ballisticsType = 25;
        constexpr int limiterMode = 26;
        constexpr int attackBudgetUnits = 28;
        constexpr int gateAttackMode = 29;
        constexpr int gateReleaseMode = 30;
        constexpr int fftWindowSize = 31;
        constexpr int fftWindowType = 32;
        constexpr int fftScaleTypeV2 = 33;
        constexpr int rasterOrientation = 36;
        constexpr int IIRContourType = 38;
        constexpr int IIRContourTypeV2 = 39;
        constexpr int phaseMode = 41;
        constexpr int calibrationSignalType = 42;
        constexpr int calibrationSignalTypeV2 = 43;
        constexpr int trueGainMode = 44;
        constexpr int trueGainModeV2 = 45;
        constexpr int sidechainMode = 48;
        constexpr int sidechainModeV2 = 49;
        constexpr int detectorEQLowPassSlope = 50;
        constexpr int detectorEQMidBandShape = 51;
        constexpr int detectorEQHighPassSlope = 52;
        constexpr int detectorEQMonitorMode = 53;
        // The jump from 53 skips the equalizer slopes and band types, 54 to 63, and the response
        // mode at 64.
        constexpr int timingMode = 65;
        constexpr int timingModeV2 = 66;
        constexpr int timingModeV3 = 67;
        // This is the older of the two FFT scale parameters although its id is higher:
        // fftScaleTypeV2 is 33. An id tells the table position, not the age of a parameter.
        constexpr int fftScaleType = 69;
        constexpr int compensationMode = 70;
    }

    namespace bools
    {
        constexpr int sidechain = 0;
        constexpr int bypass = 1;
        constexpr int delayCompensation = 2;
        constexpr int deltaField = 3;
        constexpr int histogramHold = 4;
        constexpr int rangeAuto = 5;
        constexpr int rangePerPanel = 6;
        constexpr int preferDark = 7;
        constexpr int miniMode = 8;
        constexpr int breath = 9;
        constexpr int showThresholds = 10;
        constexpr int showTransfer = 12;
        constexpr int showStats = 14;
        constexpr int showAxis = 15;
        constexpr int showAxisLines = 16;
        constexpr int showAltAxis = 17;
        constexpr int showAltAxisLines = 18;
        constexpr int showParamContext = 20;
        constexpr int vibeCheck = 21;
        constexpr int snapshotEnableSrc = 22;
        constexpr int snapshotEnableTrg = 23;
        constexpr int snapshotEnableOut = 24;
        constexpr int snapshotFillSrc = 25;
        constexpr int snapshotFillTrg = 26;
        constexpr int snapshotFillOut = 27;
        constexpr int snapshotShowSrc = 28;
        constexpr int snapshotShowTrg = 29;
        constexpr int snapshotShowOut = 30;
        // The two rows before this one, 31 and 32, are the switches that learn the source and the
        // target range.
        constexpr int hostBPM = 33;
        constexpr int milkMode = 34;
        constexpr int liveMonitoring = 37;
        constexpr int timingLowLatency = 40;
        constexpr int channelLink = 41;
        // The jump from 41 skips 42 to 59, the channel link, threshold link and enable switches
        // that exist once per loudness type.
        constexpr int enableGainCorrection = 60;
        constexpr int applyGain = 62;
        constexpr int thresholdLink = 63;
        constexpr int barMode = 67;
        constexpr int detectorEQLowPassEnabled = 68;
        constexpr int detectorEQMidBandEnabled = 69;
        constexpr int detectorEQHighPassEnabled = 70;
        // The jump from 70 skips the equalizer switches 71 to 81.
        constexpr int showDetectorEQ = 82;
        constexpr int showHistoryPeak = 83;
        constexpr int showCompanion = 85;
    }
} // namespace paramIds

} // namespace qel
