/*
 * Turns a view text into a page, a page with a leveler or limiter tab, the preset browser, or a
 * refusal. Whole names are matched first, then the "leveling." and "limiter." prefixes with their
 * sub names. Tab numbers in the result are positions in the tab row, not the ids in the name
 * tables.
 */
namespace qel
{

LoudnessCaptureView LoudnessCaptureView::resolve (const juce::String& viewText, bool withSidechainTab)
{
    const auto view = viewText.trim().toLowerCase();
    LoudnessCaptureView result;

    // Changes the captured result as well as returning it, so the tab branches below can ignore
    // the return value and add their tab.
    auto page = [&result] (int index)
    {
        result.outcome = Outcome::page;
        result.page = index;
        return result;
    };

    // These names share page 0. Only the exact text matches, so "leveling" ends here while
    // "leveling.target" goes on to the prefix test.
    for (const auto* name : { "dynamics", "meters", "compression", "optimization", "leveling", "limiting", "sync", "spectrum",
                              "contour", "truegain", "equalizer", "lfosynth", "limiting.ballistics", "limiting.compensation" })
        if (view == name)
            return page (0);

    static constexpr std::pair<const char*, int> pages[] = { { "loudness", 1 }, { "limiter", 2 }, { "visualization", 3 },
                                                             { "theme", 4 }, { "settings", 5 }, { "update", 6 } };
    for (const auto& [name, index] : pages)
        if (view == name)
            return page (index);

    if (view == "presets")
    {
        result.outcome = Outcome::presets;
        return result;
    }

    if (view.startsWith ("leveling."))
    {
        const auto sub = view.fromFirstOccurrenceOf (".", false, false);
        static constexpr std::pair<const char*, int> levelerViews[] = { { "target", 0 }, { "ballistics", 1 }, { "lookahead", 2 },
                                                                        { "look-ahead", 2 }, { "sidechain", 3 }, { "lowlevel", 4 },
                                                                        { "low-level", 4 } };
        for (const auto& [name, tab] : levelerViews)
        {
            if (sub != name)
                continue;

            // The tabs that exist: the standalone program has no sidechain tab.
            std::vector<int> tabs { 0, 1, 2, 4 };
            if (withSidechainTab)
                tabs = { 0, 1, 2, 3, 4 };
            // The index depends on which tabs exist: "lowlevel" has id 4 and lands at index 3
            // without the sidechain tab, at index 4 with it. "sidechain" without its tab is
            // unavailable rather than unknown.
            const auto it = std::find (tabs.begin(), tabs.end(), tab);
            if (it == tabs.end())
            {
                result.outcome = Outcome::unavailable;
                return result;
            }
            page (0);
            result.levelerTab = (int) std::distance (tabs.begin(), it);
            return result;
        }
    }

    if (view.startsWith ("limiter."))
    {
        const auto sub = view.fromFirstOccurrenceOf (".", false, false);
        static constexpr std::pair<const char*, int> limiterViews[] = { { "momentary", 0 }, { "shortterm", 1 }, { "short-term", 1 },
                                                                        { "rms", 2 }, { "truepeak", 3 }, { "true-peak", 3 },
                                                                        { "peak", 4 }, { "integrated", 5 } };
        // Lists the ids in tab order, so the index is where the id stands: "integrated" (5) gives
        // 0 and "truepeak" (3) gives 5.
        static constexpr int limiterTabs[] = { 5, 1, 0, 2, 4, 3 };
        for (const auto& [name, type] : limiterViews)
        {
            if (sub != name)
                continue;
            page (2);
            result.limiterTab = (int) std::distance (std::begin (limiterTabs), std::find (std::begin (limiterTabs), std::end (limiterTabs), type));
            return result;
        }
    }

    // Also reached by a known prefix with an unknown sub name, such as "limiter.foo".
    result.outcome = Outcome::unknown;
    return result;
}

} // namespace qel
