#pragma once

namespace qel
{

/** Where a capture view ("limiter", "leveling.lookahead", "presets", ...) leads: a main page, a
    tab of the leveler or the limiter, or the preset browser. */
struct LoudnessCaptureView
{
    enum class Outcome { page, presets, unknown, unavailable };

    Outcome outcome = Outcome::unknown;
    int page = 0;          ///< main tab (page outcome)
    int levelerTab = -1;   ///< index among the leveler tabs that exist, or -1
    int limiterTab = -1;   ///< index among the limiter tabs, or -1

    /** Resolves a view text (trimmed, case-insensitive). withSidechainTab: the leveler has its
        "SIDECHAIN" tab (the plug-ins; not the standalone program). */
    static LoudnessCaptureView resolve (const juce::String& viewText, bool withSidechainTab);
};

} // namespace qel
