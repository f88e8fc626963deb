#pragma once

namespace qel
{

// The parameters the popup menus, the Visualization page and the Settings page address, by their
// identifiers. Each member is named exactly like the parameter and takes its id from the
// catalogue once, so no id number is written here.
#define QEL_MENU_FLOAT_PARAMS(X) \
    X (bpm) X (ditherStrength) X (bucketSize) X (deltaX) X (deltaY) X (deltaT) \
    X (shaderParam1) X (shaderParam2) X (shaderParam3) X (panelParam1) X (panelParam2) X (panelParam3) \
    X (historyLength) X (historyLengthSecs) X (historyLengthMins) X (historyLengthBeatsNum) X (historyLengthBeatsDen) \
    X (blockSize) X (blockSizeMs) X (blockSizeBeatsNum) X (blockSizeBeatsDen) \
    X (lookaheadBudget) X (lookaheadBudgetMs) X (lookaheadBudgetBeatsNum) X (lookaheadBudgetBeatsDen)

#define QEL_MENU_INT_PARAMS(X) \
    X (layoutSourceMode) X (layoutTargetMode) X (layoutOutputMode) X (rasterType) \
    X (dynamicsType) X (ballisticsType) X (IIRContourTypeV2) X (lowLevelTypeV3) X (limiterMode) X (loudnessTypeV2) \
    X (deltaFieldType) X (historyLengthUnitsV2) X (gainChangeWriteMode) X (blockSizeUnits) X (lookaheadBudgetUnits)

#define QEL_MENU_BOOL_PARAMS(X) \
    X (showThresholds) X (showTransfer) X (showDetectorEQ) X (showPeakMeter) X (showAxis) X (showAxisLines) \
    X (showHistoryPeak) X (showCompanion) X (showParamContext) \
    X (breath) X (barMode) X (histogramHold) X (deltaField) X (milkMode) X (hostBPM) X (delayCompensation) \
    X (snapshotEnableSrc) X (snapshotEnableTrg) X (snapshotEnableOut) X (snapshotFillSrc) X (snapshotFillTrg) \
    X (snapshotFillOut) X (snapshotShowSrc) X (snapshotShowTrg) X (snapshotShowOut)

struct LoudnessMenuParamIds
{
#define QEL_MENU_PARAM_MEMBER(n) int n = -1;
    struct Floats { QEL_MENU_FLOAT_PARAMS (QEL_MENU_PARAM_MEMBER) } floats;
    struct Ints { QEL_MENU_INT_PARAMS (QEL_MENU_PARAM_MEMBER) } ints;
    struct Bools { QEL_MENU_BOOL_PARAMS (QEL_MENU_PARAM_MEMBER) } bools;
#undef QEL_MENU_PARAM_MEMBER

    /** Every member's identifier and id (-1 when the catalogue lacks it), for checks. */
    std::vector<std::pair<const char*, int>> list() const;
};

/** The ids, looked up in the catalogue on first use. */
const LoudnessMenuParamIds& menuParams();

} // namespace qel
