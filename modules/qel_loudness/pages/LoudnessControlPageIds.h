#pragma once

namespace qel
{

// The parameters of the Compression, Loudness and Limiter pages, by their identifiers. Each member
// is named exactly like the parameter and takes its id from the catalogue once.
#define QEL_CONTROL_PAGE_FLOATS(X) \
    X (sourceMinLUFS) X (sourceMaxLUFS) X (targetMinLUFS) X (targetMaxLUFS) \
    X (sourceMinDBFS) X (sourceMaxDBFS) X (targetMinDBFS) X (targetMaxDBFS) \
    X (attack) X (attackHold) X (attackMs) X (attackHoldMs) X (attackBeatsNum) X (attackBeatsDen) \
    X (attackLookaheadPercent) X (attackHoldLookaheadPercent) \
    X (release) X (releaseHold) X (releaseMs) X (releaseHoldMs) X (releaseBeatsNum) X (releaseBeatsDen) \
    X (releaseLookaheadPercent) X (releaseHoldLookaheadPercent) \
    X (gateAttackMs) X (gateAttackHoldMs) X (gateReleaseMs) X (gateReleaseHoldMs) \
    X (attackRate) X (releaseRate) X (lookaheadMsV2) X (knee) X (dryWet) X (outputGainV2) \
    X (momentaryWindowMs) X (shortTermWindowMs) X (rmsWindowMs) \
    X (detectorEQTrim) X (detectorEQMix) X (detectorEQLowPassFreq) X (detectorEQMidBandFreq) \
    X (detectorEQMidBandGain) X (detectorEQMidBandQ) X (detectorEQHighPassFreq) X (adaptiveThreshold) \
    X (limiterThreshold) X (limiterCeiling) X (limiterLookaheadMs) \
    X (compensationTargetLoudness) X (compensationGainDeltaDb) \
    X (limiterThresholdIntegrated) X (limiterThresholdShortTerm) X (limiterThresholdMomentary) \
    X (limiterThresholdRMS) X (limiterThresholdPeak) X (limiterThresholdTruePeak) \
    X (limiterCeilingIntegrated) X (limiterCeilingShortTerm) X (limiterCeilingMomentary) \
    X (limiterCeilingRMS) X (limiterCeilingPeak) X (limiterCeilingTruePeak) \
    X (limiterAttackIntegrated) X (limiterAttackShortTerm) X (limiterAttackMomentary) \
    X (limiterAttackRMS) X (limiterAttackPeak) X (limiterAttackTruePeak)

#define QEL_CONTROL_PAGE_INTS(X) \
    X (loudnessTypeV2) X (dynamicsType) X (IIRContourTypeV2) X (limiterMode) X (attackUnits) X (releaseUnits) \
    X (gateAttackMode) X (gateReleaseMode) X (rateMode) X (lookaheadModeV2) X (lowLevelTypeV3) X (outputType) \
    X (detectorEQMonitorMode) X (detectorEQLowPassSlope) X (detectorEQMidBandShape) X (detectorEQHighPassSlope) \
    X (adaptiveType) X (compensationMode)

#define QEL_CONTROL_PAGE_BOOLS(X) \
    X (vibeCheck) X (sidechain) X (learnSource) X (learnTarget) X (showDetectorEQ) \
    X (detectorEQLowPassEnabled) X (detectorEQMidBandEnabled) X (detectorEQHighPassEnabled) \
    X (adaptiveStartup) X (adaptiveEdges) X (thresholdLink) X (compensationLearn) X (channelLink) \
    X (channelLinkIntegrated) X (channelLinkShortTerm) X (channelLinkMomentary) \
    X (channelLinkRMS) X (channelLinkPeak) X (channelLinkTruePeak) \
    X (thresholdLinkIntegrated) X (thresholdLinkShortTerm) X (thresholdLinkMomentary) \
    X (thresholdLinkRMS) X (thresholdLinkPeak) X (thresholdLinkTruePeak) \
    X (enableIntegrated) X (enableShortTerm) X (enableMomentary) X (enableRMS) X (enablePeak) X (enableTruePeak)

struct LoudnessControlPageIds
{
#define QEL_CONTROL_PAGE_MEMBER(n) int n = -1;
    struct Floats { QEL_CONTROL_PAGE_FLOATS (QEL_CONTROL_PAGE_MEMBER) } floats;
    struct Ints { QEL_CONTROL_PAGE_INTS (QEL_CONTROL_PAGE_MEMBER) } ints;
    struct Bools { QEL_CONTROL_PAGE_BOOLS (QEL_CONTROL_PAGE_MEMBER) } bools;
#undef QEL_CONTROL_PAGE_MEMBER

    /** Every member's identifier and id (-1 when the catalogue lacks it), for checks. */
    std::vector<std::pair<const char*, int>> list() const;

    /** The limiter controls of one loudness kind, in the order of the limiter tab set
        (Integrated, Short term, Momentary, RMS, Peak, True Peak). */
    struct LimiterKind
    {
        int channelLink, thresholdLink, threshold, ceiling, attack, enable;
        const char* unit;
    };
    std::array<LimiterKind, 6> limiterKinds() const noexcept;
};

/** The ids, looked up in the catalogue on first use. */
const LoudnessControlPageIds& controlPageParams();

namespace controlpages
{
    constexpr float controlRowHeight = 22.0f;
    constexpr float iconWidth = 60.0f;

    /** The unit a loudness type's values are shown in: " dBFS", " dBTP" or " LUFS". */
    inline juce::String unitOf (int loudnessType) { return juce::String::fromUTF8 (getLoudnessTypeUnit (loudnessType)); }

    /** The peak family: true peak, peak and their linked forms edit the dBFS ranges. */
    inline bool isPeakFamily (int loudnessType) noexcept { return loudnessType == 3 || loudnessType == 4 || loudnessType == 8 || loudnessType == 9; }

    /** Whether the detector weighting applies: momentary, short-term and integrated types (linked
        or not) while no analysed audio file is ready or being optimised. */
    inline bool showsWeighting (int loudnessType, int optimizationState) noexcept
    {
        return optimizationState < 3
            && (loudnessType == 0 || loudnessType == 1 || loudnessType == 5 || loudnessType == 6 || loudnessType == 10 || loudnessType == 11);
    }

    /** Sets the value suffix only when it differs, refreshing the shown text. */
    inline void setSuffix (juce::Slider& slider, const juce::String& suffix)
    {
        if (slider.getTextValueSuffix() != suffix)
        {
            slider.setTextValueSuffix (suffix);
            slider.updateText();
        }
    }

    /** Where a double click returns the limiter's look-ahead: 3 ms, kept inside the parameter's
        range start ... end. */
    inline double getLimiterLookaheadReset (double start, double end) noexcept { return std::max (start, std::min (end, 3.0)); }

    inline void addControlGap (juce::FlexBox& box, float width, float height = controlRowHeight)
    {
        box.items.add (juce::FlexItem().withWidth (width).withHeight (height));
    }
} // namespace controlpages

} // namespace qel
