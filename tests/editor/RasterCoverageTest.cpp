// Where a raster trace can colour its target: the boxes a draw is limited to.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    /** n buckets at top value top(b) and bottom value bottom, 0..1 across. */
    std::vector<float> flatRow (int n, const std::function<float (int)>& top, float bottom, float twoSided = 1.0f)
    {
        std::vector<float> v ((size_t) n * 4);
        for (int b = 0; b < n; ++b)
        {
            v[(size_t) b * 4] = (float) b;
            v[(size_t) b * 4 + 1] = top (b);
            v[(size_t) b * 4 + 2] = bottom;
            v[(size_t) b * 4 + 3] = twoSided;
        }
        return v;
    }

    RasterDrawRequest requestFor (juce::Rectangle<float> rect, int buckets, bool rotate = false)
    {
        RasterDrawRequest r;
        r.rect = r.innerRect = rect;
        r.bucketCount = (float) buckets;
        r.rotate = rotate;
        return r;
    }

    juce::Rectangle<int> unionOf (const std::vector<juce::Rectangle<int>>& boxes)
    {
        juce::Rectangle<int> u;
        for (const auto& b : boxes)
            u = u.isEmpty() ? b : u.getUnion (b);
        return u;
    }

    bool covers (const std::vector<juce::Rectangle<int>>& boxes, int x, int y)
    {
        return std::any_of (boxes.begin(), boxes.end(), [&] (const auto& b) { return b.contains (x, y); });
    }
}

TEST (RasterCoverage, BoxesHoldTheTraceAndItsReachAndLeaveTheRestOut)
{
    using Boxes = LoudnessRasterCoverage::Boxes;
    LoudnessRasterCoverage::setBoxes (Boxes::tight);
    LoudnessRasterCoverage coverage;
    coverage.reset (64, 1024);

    // A horizontal trace of 200 buckets over 800 x 200 pixels at 100..300: a line at 0.5 (pixel
    // row 200) with its bottom at 0.5 as well, in a 1024 x 576 target.
    const auto rect = juce::Rectangle<float> (100.0f, 100.0f, 800.0f, 200.0f);
    const auto row = flatRow (200, [] (int) { return 0.5f; }, 0.5f);
    coverage.storeRow (3, row.data(), 200);
    const auto request = requestFor (rect, 200);
    const auto reach = LoudnessRasterCoverage::findReach (request, 1024, 576, 1.0f);

    std::vector<juce::Rectangle<int>> boxes;
    ASSERT_TRUE (coverage.findBoxes (request, 3, 200.0f, 1024, 576, 1.0f, {}, boxes));
    ASSERT_FALSE (boxes.empty());
    for (int x = 100; x < 900; x += 7)
    {
        // The line and everything within its reach is drawn; rows well outside are not.
        for (int dy = -(int) reach.across + 1; dy < (int) reach.across; ++dy)
            ASSERT_TRUE (covers (boxes, x, 200 + dy)) << x << ", " << dy;
        EXPECT_FALSE (covers (boxes, x, 200 + (int) reach.across + 3)) << x;
        EXPECT_FALSE (covers (boxes, x, 200 - (int) reach.across - 3)) << x;
    }
    EXPECT_GE (boxes.size(), (size_t) (800 / LoudnessRasterCoverage::groupPixels));

    // Merged, the boxes still hold the tight ones, in fewer draws.
    LoudnessRasterCoverage::setBoxes (Boxes::merged);
    std::vector<juce::Rectangle<int>> merged;
    ASSERT_TRUE (coverage.findBoxes (request, 3, 200.0f, 1024, 576, 1.0f, {}, merged));
    EXPECT_LT (merged.size(), boxes.size());
    for (const auto& b : boxes)
        for (int x = b.getX(); x < b.getRight(); x += 3)
            for (int y = b.getY(); y < b.getBottom(); y += 3)
                ASSERT_TRUE (covers (merged, x, y)) << x << ", " << y;

    // The boxes stay inside the clip, and a clip apart from the trace leaves nothing to draw.
    ASSERT_TRUE (coverage.findBoxes (request, 3, 200.0f, 1024, 576, 1.0f, { 300, 150, 100, 100 }, merged));
    EXPECT_TRUE (juce::Rectangle<int> (300, 150, 100, 100).contains (unionOf (merged)));
    ASSERT_TRUE (coverage.findBoxes (request, 3, 200.0f, 1024, 576, 1.0f, { 300, 20, 100, 60 }, merged));
    EXPECT_TRUE (merged.empty());
}

TEST (RasterCoverage, ValuesTheDotAndRotationWidenTheBoxes)
{
    LoudnessRasterCoverage::setBoxes (LoudnessRasterCoverage::Boxes::tight);
    LoudnessRasterCoverage coverage;
    coverage.reset (64, 1024);
    const auto rect = juce::Rectangle<float> (100.0f, 100.0f, 800.0f, 200.0f);

    // A step from 0.1 to 0.9 half-way: the boxes around the step span both values; a fill from
    // 0 (its bottom) reaches the rect's lower edge everywhere.
    const auto step = flatRow (100, [] (int b) { return b < 50 ? 0.1f : 0.9f; }, 0.0f);
    coverage.storeRow (0, step.data(), 100);
    std::vector<juce::Rectangle<int>> boxes;
    ASSERT_TRUE (coverage.findBoxes (requestFor (rect, 100), 0, 100.0f, 1024, 576, 1.0f, {}, boxes));
    EXPECT_TRUE (covers (boxes, 500, 110)) << "the bottom line";
    EXPECT_TRUE (covers (boxes, 500, 280)) << "the step";
    EXPECT_TRUE (covers (boxes, 500, 200)) << "the fill under the step";
    EXPECT_FALSE (covers (boxes, 200, 280)) << "above the low half";
    EXPECT_TRUE (covers (boxes, 800, 280));

    // The newest-value dot near the inner end (thin edges, so that its glow fits the rect): its
    // glow all round its centre on the last value (pixel row 280), above the fill down to the
    // lower edge, and no further.
    auto dotted = requestFor (rect, 100);
    dotted.traceDot = true;
    const float thin = 0.2f;
    ASSERT_TRUE (coverage.findBoxes (dotted, 0, 100.0f, 1024, 576, thin, {}, boxes));
    const auto reach = LoudnessRasterCoverage::findReach (dotted, 1024, 576, thin);
    const int glow = (int) reach.dotAlong - 4; // past the glow's radius, with a pixel to spare
    ASSERT_LT (280 + glow, 300);
    EXPECT_TRUE (covers (boxes, (int) reach.dotCentre, 101));
    for (const auto& [dx, dy] : { std::pair { 0, glow }, { -glow, 0 }, { 0, -glow }, { -glow * 2 / 3, glow * 2 / 3 } })
        EXPECT_TRUE (covers (boxes, (int) reach.dotCentre + dx, 280 + dy)) << dx << ", " << dy;
    EXPECT_FALSE (covers (boxes, (int) reach.dotCentre, 280 + (int) reach.dotAlong + 3));
    EXPECT_FALSE (covers (boxes, 200, 280));

    // A clear fill leaves its inside out, but never the dot's glow; a flat trace's dot reaches
    // its glow's radius above the line (pixel row 200) and below it, and no further above.
    const auto flat = flatRow (100, [] (int) { return 0.5f; }, 0.0f);
    coverage.storeRow (1, flat.data(), 100);
    ASSERT_TRUE (coverage.findBoxes (dotted, 1, 100.0f, 1024, 576, thin, {}, boxes, true));
    for (int dy = -glow; dy <= glow; ++dy)
        EXPECT_TRUE (covers (boxes, (int) reach.dotCentre, 200 + dy)) << dy;
    EXPECT_FALSE (covers (boxes, (int) reach.dotCentre, 200 + (int) reach.dotAlong + 3));
    EXPECT_FALSE (covers (boxes, 300, 150)) << "inside the clear fill, away from the dot";

    // Rotated: the main axis runs up, the values across x.
    const auto rotatedRect = juce::Rectangle<float> (100.0f, 50.0f, 200.0f, 400.0f);
    ASSERT_TRUE (coverage.findBoxes (requestFor (rotatedRect, 100, true), 0, 100.0f, 1024, 576, 1.0f, {}, boxes));
    EXPECT_TRUE (covers (boxes, 120, 100)) << "the low half's value";
    EXPECT_FALSE (covers (boxes, 280, 100));
    EXPECT_TRUE (covers (boxes, 280, 400)) << "the high half's value";
    EXPECT_TRUE (rotatedRect.toNearestInt().expanded (2).contains (unionOf (boxes)));
}

TEST (RasterCoverage, UnknownRowsBandsAndBadRequestsDrawTheWholeQuad)
{
    LoudnessRasterCoverage::setBoxes (LoudnessRasterCoverage::Boxes::merged);
    LoudnessRasterCoverage coverage;
    coverage.reset (64, 512);
    const auto rect = juce::Rectangle<float> (10.0f, 10.0f, 300.0f, 100.0f);
    const auto row = flatRow (40, [] (int) { return 0.5f; }, 0.0f);
    std::vector<juce::Rectangle<int>> boxes;

    EXPECT_FALSE (coverage.findBoxes (requestFor (rect, 40), 5, 40.0f, 512, 288, 1.0f, {}, boxes)) << "never uploaded";
    coverage.storeRow (5, row.data(), 30);
    EXPECT_FALSE (coverage.findBoxes (requestFor (rect, 40), 5, 40.0f, 512, 288, 1.0f, {}, boxes)) << "fewer buckets stored";
    coverage.storeRow (5, row.data(), 40);
    EXPECT_TRUE (coverage.findBoxes (requestFor (rect, 40), 5, 40.0f, 512, 288, 1.0f, {}, boxes));

    auto band = requestFor (rect, 40);
    band.bandOn = true;
    EXPECT_FALSE (coverage.findBoxes (band, 5, 40.0f, 512, 288, 1.0f, {}, boxes));
    EXPECT_FALSE (coverage.findBoxes (requestFor (rect, 40), 64, 40.0f, 512, 288, 1.0f, {}, boxes)) << "beyond the rows";
    EXPECT_FALSE (coverage.findBoxes (requestFor (rect, 40), 5, 40.0f, 512, 288, std::nanf (""), {}, boxes));
    auto scrolled = requestFor (rect, 40);
    scrolled.bucketOffset = std::numeric_limits<float>::infinity();
    EXPECT_FALSE (coverage.findBoxes (scrolled, 5, 40.0f, 512, 288, 1.0f, {}, boxes));

    // A value that is not finite: that group is drawn whole.
    auto broken = row;
    broken[20 * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
    coverage.storeRow (6, broken.data(), 40);
    ASSERT_TRUE (coverage.findBoxes (requestFor (rect, 40), 6, 40.0f, 512, 288, 1.0f, {}, boxes));
    EXPECT_TRUE (covers (boxes, 160, 105));

    // New targets forget the rows; turned off, nothing is boxed.
    coverage.reset (64, 512);
    EXPECT_FALSE (coverage.findBoxes (requestFor (rect, 40), 5, 40.0f, 512, 288, 1.0f, {}, boxes));
    coverage.storeRow (5, row.data(), 40);
    LoudnessRasterCoverage::setBoxes (LoudnessRasterCoverage::Boxes::none);
    EXPECT_FALSE (coverage.findBoxes (requestFor (rect, 40), 5, 40.0f, 512, 288, 1.0f, {}, boxes));
    LoudnessRasterCoverage::setBoxes (LoudnessRasterCoverage::Boxes::merged);
}

TEST (RasterCoverage, AClearFillsInsideIsLeftOutClearOfTheTraceAndTheDot)
{
    LoudnessRasterCoverage coverage;
    coverage.reset (64, 1024);

    // A wave between 0.6 and 0.9 over a one-sided fill from 0.1, 300 buckets over 800 x 200
    // pixels at 100..300, with the newest-value dot at its inner end.
    const auto rect = juce::Rectangle<float> (100.0f, 100.0f, 800.0f, 200.0f);
    const auto topAt = [] (int b) { return 0.75f + 0.15f * std::sin ((float) b * 0.21f); };
    const auto row = flatRow (300, topAt, 0.1f, 0.0f);
    coverage.storeRow (2, row.data(), 300);
    auto request = requestFor (rect, 300);
    request.traceDot = true;
    const auto reach = LoudnessRasterCoverage::findReach (request, 1024, 576, 1.0f);

    for (const auto mode : { LoudnessRasterCoverage::Boxes::tight, LoudnessRasterCoverage::Boxes::merged })
    {
        SCOPED_TRACE (mode == LoudnessRasterCoverage::Boxes::tight ? "tight" : "merged");
        LoudnessRasterCoverage::setBoxes (mode);
        std::vector<juce::Rectangle<int>> whole, boxes;
        ASSERT_TRUE (coverage.findBoxes (request, 2, 300.0f, 1024, 576, 1.0f, {}, whole));
        ASSERT_TRUE (coverage.findBoxes (request, 2, 300.0f, 1024, 576, 1.0f, {}, boxes, true));
        EXPECT_TRUE (covers (whole, 300, 170));
        EXPECT_FALSE (covers (boxes, 300, 170)) << "the inside of the fill";

        int leftOut = 0;
        for (int x = 90; x < 910; x += 3)
            for (int y = 90; y < 310; y += 3)
            {
                if (covers (boxes, x, y) || ! covers (whole, x, y))
                    continue;
                ++leftOut;
                // Left out: above the fill's bottom and below the line by the trace's reach, at
                // every bucket the programs look at there (the nearest, three either side), and
                // away from the dot.
                ASSERT_GE ((float) y, 100.0f + 0.1f * 200.0f + reach.across) << x;
                const float nearest = ((float) x + 0.5f - 100.0f) / 800.0f * 300.0f;
                for (int b = 0; b < 300; ++b)
                {
                    if (std::abs ((float) b - nearest) <= 4.0f)
                    {
                        ASSERT_LE ((float) y, 100.0f + topAt (b) * 200.0f - reach.across) << x << ", " << y;
                    }
                }
                ASSERT_GT (std::abs ((float) x - reach.dotCentre), reach.dotAlong) << x;
            }
        EXPECT_GT (leftOut, 1000);
    }
}
