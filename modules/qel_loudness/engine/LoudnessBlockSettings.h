#pragma once

namespace qel
{

/** The loudness types in the order in which the block process visits them wherever it walks every
    measured type: momentary, short term, integrated, RMS, true peak, peak, then the same linked. */
inline constexpr std::array<int, 12> loudnessTypeVisitOrder { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

/** The parameter values one host call of the block process works with, read once at its start so
    that every engine block of the call sees one consistent set. */
struct LoudnessBlockSettings
{
    int loudnessType = 0;          // loudnessTypeV2: the type that drives the gain
    int limiterMode = 0;
    int outputType = 0;
    int lookaheadMode = 1;         // lookaheadModeV2
    int lookaheadBlocks = 0;       // signed window of the estimate, in engine blocks
    bool bypassed = false;         // the dynamics are bypassed for this call
    bool sidechain = false;
    bool vibe = false;             // the vibe check is active (on and not bypassed)
    bool jumpOnSegmentBreak = false;

    LoudnessTransferCurve loudnessCurve;   // the curve of the LUFS types
    LoudnessTransferCurve peakCurve;       // the curve of the peak types (DBFS ranges)
    LoudnessTargetGainSettings targetGain;
    LoudnessGainQuantiser quantiser;
    LoudnessBallisticsSettings ballistics;
    float lowLevelThreshold = -30.0f;      // source minimum of the driving type

    const LoudnessTransferCurve& curveFor (int type) const noexcept
    {
        return gain_types::isPeak (type) ? peakCurve : loudnessCurve;
    }
};

} // namespace qel
