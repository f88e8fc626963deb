// Capture cameras and capture views: pure logic.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    // The camera keeps its state between updates, so each pass moves the view one sixtieth of a
    // second further and only the last view is returned. 600 frames therefore stand for ten
    // seconds; with 0 frames the result is an empty rectangle.
    juce::Rectangle<float> settle (PluginCaptureCamera& camera, juce::Rectangle<float> viewport, float aspect, int frames)
    {
        juce::Rectangle<float> view;
        for (int i = 0; i < frames; ++i)
            view = camera.update (1.0f / 60.0f, viewport, aspect);
        return view;
    }

    // Compares component by component because a spring comes close to its target without having to
    // land on it exactly.
    void expectNear (juce::Rectangle<float> a, juce::Rectangle<float> b, float tolerance)
    {
        EXPECT_NEAR (a.getX(), b.getX(), tolerance);
        EXPECT_NEAR (a.getY(), b.getY(), tolerance);
        EXPECT_NEAR (a.getWidth(), b.getWidth(), tolerance);
        EXPECT_NEAR (a.getHeight(), b.getHeight(), tolerance);
    }
}

TEST (CaptureCamera, FitsRegionsWithinTheZoomLimits)
{
    const juce::Rectangle<float> editor (0.0f, 0.0f, 1024.0f, 576.0f);
    PluginCaptureCamera camera;

    // Without regions: the whole viewport.
    EXPECT_EQ (camera.fitRegions (editor), editor);

    // This call must stay ahead of enabled = true: it is the camera's disabled default that makes
    // it drop the region.
    camera.setRegion ("ignored", { 10.0f, 10.0f, 10.0f, 10.0f });
    EXPECT_TRUE (camera.regions.empty()) << "a disabled camera keeps no regions";

    camera.enabled = true;
    // One rectangle starts left of 0, the other has no width. Either is enough to be refused, even
    // though the camera is now enabled.
    for (const auto& bad : { juce::Rectangle<float> (-1.0f, 0.0f, 10.0f, 10.0f), juce::Rectangle<float> (0.0f, 0.0f, 0.0f, 10.0f) })
        camera.setRegion ("bad", bad);
    EXPECT_TRUE (camera.regions.empty());

    // A tiny region gives half the editor in each direction (256 is smaller than 512).
    camera.setRegion ("tiny", { 500.0f, 280.0f, 10.0f, 10.0f });
    // Growing the view keeps the region's centre: 500 + 10 / 2 = 505 and 280 + 10 / 2 = 285. The
    // result spans x 249 to 761 and y 141 to 429, which lies inside the editor.
    const auto tiny = camera.fitRegions (editor);
    EXPECT_FLOAT_EQ (tiny.getWidth(), 512.0f);
    EXPECT_FLOAT_EQ (tiny.getHeight(), 288.0f);
    EXPECT_EQ (tiny.getCentre(), juce::Point<float> (505.0f, 285.0f));

    // Two regions far apart: their bounding box plus 20 px on each side.
    camera.regions.clear();
    camera.setRegion ("left", { 10.0f, 20.0f, 50.0f, 40.0f });
    camera.setRegion ("right", { 900.0f, 500.0f, 100.0f, 60.0f });
    // The box runs from (10, 20) to (1000, 560), so it is 990 by 540; 20 px on each side makes
    // 1030 by 580 from (-10, 0). The result is not clipped to the editor: it starts left of 0 and
    // is wider than 1024.
    EXPECT_EQ (camera.fitRegions (editor), juce::Rectangle<float> (-10.0f, 0.0f, 1030.0f, 580.0f));

    // The same name refreshes its region.
    camera.setRegion ("left", { 100.0f, 100.0f, 10.0f, 10.0f });
    // A refresh replaces the bounds in place, so the count stays 2 and "left" keeps index 0. The
    // assertion also guards the index on the next line.
    ASSERT_EQ (camera.regions.size(), 2u);
    EXPECT_EQ (camera.regions[0].bounds, juce::Rectangle<float> (100.0f, 100.0f, 10.0f, 10.0f));
}

TEST (CaptureCamera, SpringsTowardsTheTargetAndRegionsExpire)
{
    const juce::Rectangle<float> editor (0.0f, 0.0f, 1024.0f, 576.0f);
    const float aspect = 1080.0f / 1080.0f;
    PluginCaptureCamera camera;

    // The first update jumps to the viewport; then the view converges to it at the frame's aspect.
    const auto first = camera.update (1.0f / 60.0f, editor, aspect);
    EXPECT_NEAR (first.getWidth(), 1024.0f, 1.0f);
    // The square aspect grows the height from 576 to 1024 around the centre at y 288, so the
    // settled view starts at y -224, outside the editor.
    expectNear (settle (camera, editor, aspect, 600), editor.withSizeKeepingCentre (1024.0f, 1024.0f), 0.5f);

    // A region announced every frame stays; one announced once is gone after two seconds.
    camera.enabled = true;
    camera.setRegion ("once", { 100.0f, 100.0f, 20.0f, 20.0f });
    // "once" ages with every update from here: 119 updates are about 1.98 seconds, just short of
    // its lifetime, so both regions are still there after the loop.
    for (int frame = 0; frame < 119; ++frame)
    {
        camera.setRegion ("steady", { 600.0f, 300.0f, 20.0f, 20.0f });
        camera.update (1.0f / 60.0f, editor, aspect);
    }
    EXPECT_EQ (camera.regions.size(), 2u);
    // These two updates bring "once" to 121 frames, about 2.02 seconds. Going one frame past 120
    // keeps the result independent of rounding in the summed steps. "steady" is renewed first and
    // is only two frames old at the check.
    camera.setRegion ("steady", { 600.0f, 300.0f, 20.0f, 20.0f });
    camera.update (1.0f / 60.0f, editor, aspect);
    camera.update (1.0f / 60.0f, editor, aspect);
    ASSERT_EQ (camera.regions.size(), 1u);
    EXPECT_EQ (camera.regions[0].name, "steady");

    // A degenerate target (no height) skips the aspect fit; a non-finite step keeps the view.
    PluginCaptureCamera flat;
    flat.maxZoom = 1.0f;
    const auto before = flat.update (1.0f / 60.0f, { 0.0f, 0.0f, 100.0f, 0.0f }, aspect);
    // The viewport is 0 high, yet the view comes back 1 px high, so the returned rectangle still
    // has an area.
    EXPECT_FLOAT_EQ (before.getHeight(), 1.0f);
    // NaN spreads through arithmetic and would stay in the camera's state for later frames. The
    // call also passes another viewport, so an unchanged view shows that nothing of this step was
    // taken over.
    const auto kept = flat.update (std::numeric_limits<float>::quiet_NaN(), editor, aspect);
    EXPECT_EQ (kept, before);
}

TEST (CaptureView, ViewsLeadToPagesTabsOrTheBrowser)
{
    using O = LoudnessCaptureView::Outcome;
    struct Case { const char* text; bool plugin; O outcome; int page, leveler, limiter; };
    // In the tab columns -1 means that no tab is chosen. Case and outer blanks do not matter. The
    // plugin flag shifts the leveler tabs: with it the sidechain takes tab 3 and moves lowlevel to
    // 4; without it the sidechain is unavailable and lowlevel is tab 3.
    const std::initializer_list<Case> cases {
        { "dynamics", false, O::page, 0, -1, -1 },          { " Limiting.Compensation ", false, O::page, 0, -1, -1 },
        { "loudness", false, O::page, 1, -1, -1 },          { "LIMITER", false, O::page, 2, -1, -1 },
        { "visualization", false, O::page, 3, -1, -1 },     { "theme", false, O::page, 4, -1, -1 },
        { "settings", false, O::page, 5, -1, -1 },          { "update", false, O::page, 6, -1, -1 },
        { "presets", false, O::presets, 0, -1, -1 },        { "about", false, O::unknown, 0, -1, -1 },
        { "nonsense", false, O::unknown, 0, -1, -1 },       { "leveling.target", false, O::page, 0, 0, -1 },
        { "leveling.look-ahead", false, O::page, 0, 2, -1 }, { "leveling.lowlevel", false, O::page, 0, 3, -1 },
        { "leveling.lowlevel", true, O::page, 0, 4, -1 },   { "leveling.sidechain", false, O::unavailable, 0, -1, -1 },
        { "leveling.sidechain", true, O::page, 0, 3, -1 },  { "leveling.nothing", false, O::unknown, 0, -1, -1 },
        { "limiter.integrated", false, O::page, 2, -1, 0 }, { "limiter.short-term", false, O::page, 2, -1, 1 },
        { "limiter.momentary", false, O::page, 2, -1, 2 },  { "limiter.rms", false, O::page, 2, -1, 3 },
        { "limiter.peak", false, O::page, 2, -1, 4 },       { "limiter.truepeak", false, O::page, 2, -1, 5 },
    };

    for (const auto& c : cases)
    {
        const auto v = LoudnessCaptureView::resolve (c.text, c.plugin);
        EXPECT_EQ (v.outcome, c.outcome) << c.text;
        // For the other outcomes the 0 in the page column is only a filler, so page and tabs are
        // not compared.
        if (c.outcome != O::page)
            continue;
        EXPECT_EQ (v.page, c.page) << c.text;
        EXPECT_EQ (v.levelerTab, c.leveler) << c.text;
        EXPECT_EQ (v.limiterTab, c.limiter) << c.text;
    }
}

TEST (CaptureOptions, TypesSuffixesAndNames)
{
    EXPECT_STREQ (getCaptureTypeSuffix (0), "");
    EXPECT_STREQ (getCaptureTypeSuffix (1), "-720p");
    EXPECT_STREQ (getCaptureTypeSuffix (4), "-rda-vertical");
    EXPECT_STREQ (getCaptureTypeSuffix (5), "-unknown");

    for (const auto* good : { "", "intro", "take_2.final-A" })
        EXPECT_TRUE (isSafeCaptureName (good)) << good;
    // Refused are names made of dots, path separators, blanks, quotes, shell characters and
    // letters outside ASCII. The last one is given as UTF-8 bytes, hence fromUTF8.
    for (const auto* bad : { "..", ".", "../x", "a/b", "a b", "a'b", "$(x)", "caf\xc3\xa9" })
        EXPECT_FALSE (isSafeCaptureName (juce::String::fromUTF8 (bad))) << bad;

    // The double quotes are part of the argument and are stripped from the path. The number is
    // read up to the first character that does not belong to it, so "12x" gives 12.
    const auto o = PluginCaptureOptions::fromArguments ({ "--capture", "--inputPath=\"in put.wav\"", "--backgroundFrameCount=12x",
                                                          "--novideo", "--screenshot" });
    EXPECT_EQ (o.inputPath, "in put.wav");
    EXPECT_EQ (o.backgroundFrameCount, 12);
    // --novideo clears video alone; videoWrite is a separate switch and keeps its value.
    EXPECT_FALSE (o.video);
    EXPECT_TRUE (o.videoWrite);
    EXPECT_TRUE (o.screenshot);
}
