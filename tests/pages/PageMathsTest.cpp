// The pages' arithmetic: group content areas, the range drag, preset stepping and selector ids,
// parking, the preset-browser panel and the shared controls' handlers; and the dirty bits.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qel;
using namespace qel::pagemaths;

TEST (GroupContentArea, InsetsPerStyle)
{
    const juce::Rectangle<int> frame { 10, 20, 200, 100 };
    struct Case { int style; juce::Rectangle<float> expected; };
    const Case cases[] {
        { 0, { 18, 36, 184, 92 } },   // 8 px below the frame's lower edge
        { 1, { 18, 36, 184, 100 } },
        { 2, { 18, 40, 184, 92 } },
        { 3, { 18, 36, 184, 84 } },
        { 4, { 18, 36, 184, 76 } },
        { 5, { 18, 36, 184, 92 } },   // unknown styles are style 0
        { -1, { 18, 36, 184, 92 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getGroupContentArea (frame, c.style), c.expected) << "style " << c.style;
}

TEST (GroupContentArea, SmallFramesGiveEmptyNotNegativeAreas)
{
    // Narrower than 16 px: width 0; shorter than the top inset: height 0 (before the negative bottom inset).
    EXPECT_EQ (getGroupContentArea ({ 0, 0, 10, 100 }, 3).getWidth(), 0.0f);
    EXPECT_EQ (getGroupContentArea ({ 0, 0, 100, 10 }, 3).getHeight(), 0.0f);
    EXPECT_EQ (getGroupContentArea ({ 0, 0, 100, 10 }, 4).getHeight(), 0.0f);
    EXPECT_EQ (getGroupContentArea ({ 0, 0, 100, 10 }, 0).getHeight(), 8.0f);
    EXPECT_EQ (getOverGroupArea ({ 5, 50, 30, 40 }, -6.0f), (juce::Rectangle<float> { 5, 44, 30, 40 }));
    EXPECT_EQ (getVisualizationGroupArea ({ 0, 0, 20, 20 }), (juce::Rectangle<float> { 12, 25, 0, 0 }));
}

TEST (VisualizationGroup, ColumnsRowAndMeterTakeTheirShare)
{
    juce::Rectangle<float> area { 100, 50, 500, 300 };
    EXPECT_EQ (takeThresholdColumn (area), (juce::Rectangle<float> { 84, 50, 108, 300 }));
    EXPECT_EQ (area, (juce::Rectangle<float> { 208, 50, 392, 300 }));
    EXPECT_EQ (takeRatioColumn (area), (juce::Rectangle<float> { 492, 50, 108, 300 }));
    EXPECT_EQ (takeRangeRow (area), (juce::Rectangle<float> { 208, 44, 284, 26 }));
    EXPECT_EQ (area, (juce::Rectangle<float> { 208, 76, 284, 274 }));
    EXPECT_EQ (takePeakMeter (area), (juce::Rectangle<float> { 472, 74, 20, 277 }));
    EXPECT_EQ (area.getWidth(), 264.0f);

    // A narrow area: the threshold column takes it all, the ratio column gets nothing; the meter
    // takes the whole of an area narrower than 20 px.
    juce::Rectangle<float> narrow { 0, 0, 90, 10 };
    EXPECT_EQ (takeThresholdColumn (narrow).getWidth(), 90.0f);
    EXPECT_EQ (takeRatioColumn (narrow).getWidth(), 0.0f);
    juce::Rectangle<float> thin { 0, 0, 12, 10 };
    EXPECT_EQ (takePeakMeter (thin).getWidth(), 12.0f);
    EXPECT_EQ (thin.getWidth(), 0.0f);
    EXPECT_EQ (takeRangeRow (thin).getHeight(), 10.0f);
}

TEST (RangeDrag, ModesByPressPositionAndModifiers)
{
    struct Case { int lo, hi, x; bool modifier; int expected; };
    const Case cases[] {
        // Thumbs far apart: zones of 6 px around each, the bar between drags both.
        { 100, 200, 93, false, dragNone },
        { 100, 200, 94, false, dragLower },
        { 100, 200, 105, false, dragLower },
        { 100, 200, 106, false, dragBoth },
        { 100, 200, 194, false, dragBoth },
        { 100, 200, 195, false, dragUpper },
        { 100, 200, 206, false, dragUpper },
        { 100, 200, 207, false, dragNone },
        // Thumbs on one pixel: undecided within 6 px.
        { 150, 150, 144, false, dragUndecided },
        { 150, 150, 156, false, dragUndecided },
        { 150, 150, 157, false, dragNone },
        // Thumbs 12 px apart: Shift/Ctrl drags both anywhere in lo-6 .. hi+6; without, the thumb.
        { 100, 112, 94, true, dragBoth },
        { 100, 112, 118, true, dragBoth },
        { 100, 112, 119, true, dragNone },
        { 100, 112, 100, false, dragLower },
        { 100, 112, 112, false, dragUpper },
        // 13 px apart: the modifier no longer grabs both from a thumb.
        { 100, 113, 100, true, dragLower },
        { 150, 150, 150, true, dragBoth },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getRangeDragMode (c.lo, c.hi, c.x, c.modifier), c.expected)
            << c.lo << ".." << c.hi << " at " << c.x << (c.modifier ? " with modifier" : "");
}

TEST (RangeDrag, DraggedMinimumIsShiftedAndRoundedToTenths)
{
    // Range -70 .. 0: pressed at proportion 0.5 with the minimum at 0.25, moved to 0.6.
    const double m = getDraggedMinimum (0.6, 0.5, 0.25, -70.0, 0.0);
    EXPECT_DOUBLE_EQ (m, -45.5);
    // Odd proportions still land on multiples of 0.1.
    for (double p = 0.0; p <= 1.0; p += 0.0173)
    {
        const double v = getDraggedMinimum (p, 0.31, 0.17, -70.0, 70.0);
        EXPECT_NEAR (v * 10.0, std::round (v * 10.0), 1e-9) << p;
    }
    // No movement keeps the minimum where it was (to the tenth).
    EXPECT_DOUBLE_EQ (getDraggedMinimum (0.5, 0.5, 0.25, -70.0, 0.0), -52.5);

    EXPECT_EQ (resolveUndecidedDrag (-1), dragLower);
    EXPECT_EQ (resolveUndecidedDrag (0), dragUndecided);
    EXPECT_EQ (resolveUndecidedDrag (3), dragUpper);
}

TEST (RangeDrag, AcceptanceAndDoubleClickOrder)
{
    EXPECT_TRUE (isRangeAcceptable (-30.0f, -10.0f, false));
    EXPECT_FALSE (isRangeAcceptable (-20.0f, -20.0f, false)); // a source range may not be a point
    EXPECT_TRUE (isRangeAcceptable (-20.0f, -20.0f, true));   // a target range may
    EXPECT_FALSE (isRangeAcceptable (-10.0f, -20.0f, true));

    EXPECT_EQ (getRangeReset (dragLower, -40.0, -30.0), RangeReset::minimumOnly);
    EXPECT_EQ (getRangeReset (dragUpper, -40.0, -30.0), RangeReset::maximumOnly);
    EXPECT_EQ (getRangeReset (dragBoth, -40.0, -30.0), RangeReset::maximumThenMinimum);
    EXPECT_EQ (getRangeReset (dragUndecided, -20.0, -30.0), RangeReset::minimumThenMaximum);
    EXPECT_EQ (getRangeReset (dragNone, -20.0, -30.0), RangeReset::nothing);
}

TEST (PresetStepping, WrapsAroundAndLeavesCustomSettings)
{
    struct Case { int selected, count, delta, expected; };
    const Case cases[] {
        { 1, 5, -1, 5 },  // up from the first goes to the last
        { 5, 5, +1, 1 },  // down from the last goes to the first
        { 3, 5, -1, 2 },
        { 3, 5, +1, 4 },
        { 0, 5, -1, 5 },  // "Custom Settings": up gives the last
        { 0, 5, +1, 1 },  //                    down gives the first
        { -1, 5, +1, 1 },
        { 1, 1, +1, 1 },
        { 2, 0, +1, 0 },  // no items: nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ (stepPresetId (c.selected, c.count, c.delta), c.expected)
            << c.selected << " of " << c.count << " by " << c.delta;
}

TEST (SelectorItems, RecordsWithoutNameKeepTheirIdsFree)
{
    auto record = [] (juce::var name)
    {
        auto* o = new juce::DynamicObject();
        if (! name.isVoid())
            o->setProperty ("name", name);
        return juce::var (o);
    };
    juce::Array<juce::var> records { record ("Full Reset"), record ({}), record (""), record (42), record ("Speech") };

    const auto presets = makeSelectorItems (records, true);
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].text, "Full Reset");
    EXPECT_EQ (presets[0].id, 1);
    EXPECT_EQ (presets[1].text, "Speech");
    EXPECT_EQ (presets[1].id, 5);

    // Themes and ranges convert any name to text: the number becomes an item, with its own id.
    const auto themes = makeSelectorItems (records, false);
    ASSERT_EQ (themes.size(), 3u);
    EXPECT_EQ (themes[1].text, "42");
    EXPECT_EQ (themes[1].id, 4);

    EXPECT_EQ (getPresetsButtonText (0, {}), "Custom Settings");
    EXPECT_EQ (getPresetsButtonTooltip (0, {}), "Open preset browser");
    EXPECT_EQ (getPresetsButtonText (5, "Speech"), "Speech");
    EXPECT_EQ (getPresetsButtonTooltip (5, "Speech"), "Open preset browser: Speech");
}

TEST (Parking, MovesOnceAndNeverFurther)
{
    auto p = getParkedPosition ({ 30, 40 });
    EXPECT_EQ (p, (juce::Point<int> { -9970, -9960 }));
    EXPECT_TRUE (isParked (p));
    // A thousand relayouts later it is still where the first one put it.
    for (int i = 0; i < 1000; ++i)
        p = getParkedPosition (p);
    EXPECT_EQ (p, (juce::Point<int> { -9970, -9960 }));
    // Positions a page uses are not parked (off the left edge by a little is still "placed").
    EXPECT_FALSE (isParked ({ -16, 30 }));
    EXPECT_FALSE (isParked ({ -6000, 30 }));
}

TEST (PresetBrowserPanel, FitsThePageNextToTheButton)
{
    // Room below the button: 4 px under it.
    EXPECT_EQ (getPresetBrowserPanel (1024, 576, { 20, 40, 100, 22 }), (juce::Rectangle<int> { 20, 66, 620, 390 }));
    // Near the right edge: pulled left to end 8 px before it.
    EXPECT_EQ (getPresetBrowserPanel (1024, 576, { 900, 40, 100, 22 }).getX(), 1024 - 620 - 8);
    // A page 100 px high: panel 84 high; the button near the bottom opens it above, never above y = 8.
    const auto low = getPresetBrowserPanel (800, 100, { 20, 70, 100, 22 });
    EXPECT_EQ (low.getHeight(), 84);
    EXPECT_EQ (low.getY(), 8);
    // Pages under 16 px: an empty panel, never a negative size.
    const auto tiny = getPresetBrowserPanel (10, 12, { 0, 0, 5, 5 });
    EXPECT_EQ (tiny.getWidth(), 0);
    EXPECT_EQ (tiny.getHeight(), 0);
}

TEST (SharedControls, LoudnessTypeSelectorAndChannelLink)
{
    struct Case { int selectedId, current, afterSelect, afterLink; };
    const Case cases[] {
        { 1, 0, 0, 5 },    // Momentary <-> Momentary (Linked)
        { 1, 5, 5, 0 },
        { 2, 7, 6, 1 },    // short term keeps the linked flag of the current RMS (Linked)
        { 6, 0, 10, 11 },  // integrated
        { 6, 11, 11, 10 },
        { 4, 3, 3, 8 },    // true peak
        { 0, 9, 9, 4 },    // nothing selected: the current kind (peak) is kept
        { -1, 2, 2, 7 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getLoudnessTypeForSelection (c.selectedId, c.current), c.afterSelect) << c.selectedId << "/" << c.current;
        EXPECT_EQ (getLoudnessTypeWithLinkToggled (c.selectedId, c.current), c.afterLink) << c.selectedId << "/" << c.current;
    }
}

TEST (SharedControls, OutputTypeButtons)
{
    struct Case { int button, current, expected; };
    const Case cases[] {
        { 0, 0, 0 }, { 0, 1, 0 }, { 0, 2, 0 },
        { 1, 0, 1 }, { 1, 1, 0 }, { 1, 2, 1 },  // "Bypass" while bypassed returns to "Normal"
        { 2, 0, 2 }, { 2, 2, 0 }, { 2, 1, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getOutputTypeAfterClick (c.button, c.current), c.expected) << c.button << "/" << c.current;

    EXPECT_FALSE (structuralFloatDiffers (512.0f, 512.0005f));
    EXPECT_TRUE (structuralFloatDiffers (512.0f, 512.01f));
}

TEST (DirtyBits, SnapshotTakesEveryMarkedIdOnce)
{
    LoudnessDirtyBits<207> bits;
    for (int id : { 0, 63, 64, 101, 206, 207, -1 })
        bits.set (id);
    EXPECT_TRUE (bits.isSet (101));
    EXPECT_FALSE (bits.isSet (207));

    std::vector<int> seen;
    LoudnessDirtyBits<207>::forEach (bits.take(), [&] (int id) { seen.push_back (id); });
    EXPECT_EQ (seen, (std::vector<int> { 0, 63, 64, 101, 206 }));

    seen.clear();
    LoudnessDirtyBits<207>::forEach (bits.take(), [&] (int id) { seen.push_back (id); });
    EXPECT_TRUE (seen.empty());
}

TEST (DirtyBits, NoMarkIsLostBetweenWritersAndSnapshots)
{
    // Four writers mark disjoint ids while the reader keeps taking snapshots: every id is seen.
    LoudnessDirtyBits<207> bits;
    std::atomic<bool> go { false };
    std::atomic<int> finished { 0 };
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([&, t]
        {
            while (! go.load()) {}
            for (int round = 0; round < 2000; ++round)
                for (int id = t; id < 207; id += 4)
                    bits.set (id);
            ++finished;
        });

    std::array<int, 207> counts {};
    go = true;
    int snapshots = 0;
    while (finished.load() < 4)
    {
        LoudnessDirtyBits<207>::forEach (bits.take(), [&] (int id) { ++counts[(size_t) id]; });
        ++snapshots;
    }
    for (auto& w : writers)
        w.join();
    LoudnessDirtyBits<207>::forEach (bits.take(), [&] (int id) { ++counts[(size_t) id]; });
    for (int id = 0; id < 207; ++id)
        EXPECT_GE (counts[(size_t) id], 1) << id;
    EXPECT_GT (snapshots, 0);
}
