#pragma once

namespace qel
{

/** The catalogue id of the parameter of one kind (count ids, named by lookup) whose identifier
    is the given one, or -1 when there is none. */
template <typename Lookup>
int findParamIdByName (const char* identifier, int count, Lookup&& lookup)
{
    for (int id = 0; id < count; ++id)
        if (std::strcmp (identifier, lookup (id)) == 0)
            return id;
    return -1;
}

// The parameters the pages address, by their identifiers. Each member is named exactly like the
// parameter and takes its id from the catalogue once, so no id number is written here.
#define QEL_PAGE_FLOAT_PARAMS(X) \
    X (blockSize) X (blockSizeMs) X (blockSizeBeatsNum) X (blockSizeBeatsDen) \
    X (lookaheadBudget) X (lookaheadBudgetMs) X (lookaheadBudgetBeatsNum) X (lookaheadBudgetBeatsDen) \
    X (sourceMinLUFS) X (sourceMaxLUFS) X (targetMinLUFS) X (targetMaxLUFS) \
    X (sourceMinDBFS) X (sourceMaxDBFS) X (targetMinDBFS) X (targetMaxDBFS) \
    X (loudnessMin) X (loudnessMax) X (deltaMin) X (deltaMax) X (sampleMin) X (sampleMax) \
    X (thresholdLUFS) X (thresholdDBFS) X (ratioCompress) X (ratioExpand) \
    X (maxRangeNegative) X (maxRangePositive) X (gainReduction) X (gainChangeWrite) \
    X (trueGain) X (trueGainV2) X (trueGainV3) X (lookaheadMsV2) \
    X (sourceR) X (sourceG) X (sourceB) X (normalR) X (normalG) X (normalB) \
    X (targetR) X (targetG) X (targetB) X (outputR) X (outputG) X (outputB) \
    X (compensationGainDeltaDb) X (attackRate) X (releaseRate)

#define QEL_PAGE_INT_PARAMS(X) \
    X (blockSizeUnits) X (lookaheadBudgetUnits) X (loudnessTypeV2) X (dynamicsType) X (rasterType) \
    X (outputType) X (rateMode) X (lookaheadModeV2) X (gateAttackMode) X (gateReleaseMode)

#define QEL_PAGE_BOOL_PARAMS(X) \
    X (delayCompensation) X (analyzeAll) X (showPeakMeter) X (rangeAuto) X (rangePerPanel) \
    X (histogramHold) X (miniMode) X (thresholdLink) X (preferDark) X (learnSource) X (learnTarget) \
    X (compensationLearn)

struct LoudnessPageParamIds
{
#define QEL_PAGE_PARAM_MEMBER(n) int n = -1;
    struct Floats { QEL_PAGE_FLOAT_PARAMS (QEL_PAGE_PARAM_MEMBER) } floats;
    struct Ints { QEL_PAGE_INT_PARAMS (QEL_PAGE_PARAM_MEMBER) } ints;
    struct Bools { QEL_PAGE_BOOL_PARAMS (QEL_PAGE_PARAM_MEMBER) } bools;
#undef QEL_PAGE_PARAM_MEMBER

    /** Every member's identifier and id (-1 when the catalogue lacks it), for checks. */
    std::vector<std::pair<const char*, int>> list() const;

    /** The structural parameters: their controls wait for Apply on the settings page. */
    std::array<int, 8> structuralFloats() const noexcept;
    std::array<int, 2> structuralInts() const noexcept { return { ints.blockSizeUnits, ints.lookaheadBudgetUnits }; }
    std::array<int, 1> structuralBools() const noexcept { return { bools.delayCompensation }; }
    bool isStructuralFloat (int id) const noexcept;
    bool isStructuralInt (int id) const noexcept { return id == ints.blockSizeUnits || id == ints.lookaheadBudgetUnits; }
    bool isStructuralBool (int id) const noexcept { return id == bools.delayCompensation; }
    bool isColourFloat (int id) const noexcept { return id >= floats.sourceR && id <= floats.outputB; }
};

/** The ids, looked up in the catalogue on first use. */
const LoudnessPageParamIds& pageParams();

} // namespace qel
