// The theme's colours: defaults, the dark transform, the light/dark thresholds and shading.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qel;

namespace
{
    // The alpha is left out of the string, so a comparison through this helper says nothing about
    // opacity; the tests check the alpha separately. Plain strings also make a failed comparison
    // readable.
    std::string hex (juce::Colour c)
    {
        return c.toDisplayString (false).toUpperCase().toStdString();
    }

    // Lists the colours in index order: source, normal, target, output. The expected palettes
    // below must keep that order.
    std::array<std::string, 4> effective (const PluginTheme& theme)
    {
        return { hex (theme.getColour (0)), hex (theme.getColour (1)), hex (theme.getColour (2)), hex (theme.getColour (3)) };
    }

    // Sets one colour's three channels. It relies on the green and blue ids directly following the
    // red one, which ParameterIdsAreTheColourParameters checks.
    void setColourParameters (PluginParams& params, int index, float r, float g, float b)
    {
        const auto id = PluginTheme::redParamIds[(size_t) index];
        params.setFloat (id, r, true);
        params.setFloat (id + 1, g, true);
        params.setFloat (id + 2, b, true);
    }

    using Effective = std::array<std::string, 4>;
    // What the default base colours become after the dark transform.
    const Effective defaultDark { "399EDA", "1A1B1B", "90A8B7", "A5B0B6" };
    // The default base colours themselves, as the light palette shows them untransformed: 3D6882
    // is (61, 104, 130).
    const Effective defaultLight { "3D6882", "F1F1F1", "728997", "4A4F54" };
}

TEST (ThemeColours, ParameterIdsAreTheColourParameters)
{
    const char* names[4][3] = { { "sourceR", "sourceG", "sourceB" }, { "normalR", "normalG", "normalB" },
                                { "targetR", "targetG", "targetB" }, { "outputR", "outputG", "outputB" } };

    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_STREQ (getFloatParamId (PluginTheme::redParamIds[(size_t) i] + c), names[i][c]);

    EXPECT_STREQ (getBoolParamId (7), "preferDark");
}

TEST (ThemeColours, DefaultColoursFromConstruction)
{
    // "preferDark" is on by default: a fresh theme already holds the dark palette, before any
    // engine has configured it.
    PluginTheme theme;
    EXPECT_EQ (effective (theme), defaultDark);
    // The base colour stays light while the effective one is 1A1B1B. The two are stored apart, so
    // the transform starts from the base each time and not from its own result.
    EXPECT_EQ (hex (theme.getBaseColour (PluginTheme::normal)), "F1F1F1");
    EXPECT_FALSE (theme.isLight());

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (theme.getColour (i).getAlpha(), 255);

    // Light and back to dark must give exactly the first palette again; a transform applied to
    // already transformed colours would drift.
    theme.updateColours (false);
    EXPECT_EQ (effective (theme), defaultLight);
    EXPECT_TRUE (theme.isLight());

    theme.updateColours (true);
    EXPECT_EQ (effective (theme), defaultDark);
}

TEST (ThemeColours, ColoursFromParameters)
{
    PluginParams params;
    params.resetParams (true, true, true);
    PluginTheme theme;

    // The theme gets the parameters only as an argument, so each change to them is followed by a
    // call of setColoursFromParameters.
    params.setPreferDark (false);
    theme.setColoursFromParameters (params);
    EXPECT_EQ (effective (theme), defaultLight);

    params.setPreferDark (true);
    theme.setColoursFromParameters (params);
    EXPECT_EQ (effective (theme), defaultDark);

    // Truncation, not rounding.
    params.setPreferDark (false);
    // With the dark palette off, the output colour shows the converted bytes directly: 255.9 gives
    // 255 (FF), 0.4 gives 0 and 127.99 gives 127 (7F). Rounding would turn the last into 80.
    setColourParameters (params, PluginTheme::output, 255.9f, 0.4f, 127.99f);
    theme.setColoursFromParameters (params);
    EXPECT_EQ (hex (theme.getColour (PluginTheme::output)), "FF007F");
    EXPECT_EQ (theme.getColour (PluginTheme::output).getAlpha(), 255);
}

TEST (ThemeColours, ParameterValueToByte)
{
    struct Case { float value; int byte; };

    // Finite values outside 0 to 255 wrap to their low byte: 300 - 256 = 44, and -1 becomes 255.
    // NaN and infinity give 0, while 1e20, far beyond the int range, gives 255. C++ leaves a
    // direct cast of those three to int undefined, so their results have to be pinned here.
    for (const auto c : { Case { 0.0f, 0 }, Case { 0.4f, 0 }, Case { 255.9f, 255 }, Case { 128.5f, 128 },
                          Case { 256.0f, 0 }, Case { 300.0f, 44 }, Case { -1.0f, 255 },
                          Case { std::numeric_limits<float>::quiet_NaN(), 0 },
                          Case { std::numeric_limits<float>::infinity(), 0 }, Case { 1.0e20f, 255 } })
    {
        SCOPED_TRACE (c.value);
        // The cast makes a failure print a number; gtest would show a byte as a character.
        EXPECT_EQ ((int) PluginTheme::colourByteFromParameter (c.value), c.byte);
    }
}

TEST (ThemeColours, DarkTransformNeedsALightNormalColour)
{
    PluginTheme theme;
    // These three are the default base colours, so the results can be compared with the default
    // palettes. The normal colour is set anew in each step below.
    theme.setBaseColour (PluginTheme::source, juce::Colour (61, 104, 130));
    theme.setBaseColour (PluginTheme::target, juce::Colour (114, 137, 151));
    theme.setBaseColour (PluginTheme::output, juce::Colour (74, 79, 84));

    // HSL lightness (128 + 128) / 2 / 255 = 0.502: the dark palette is built.
    theme.setBaseColour (PluginTheme::normal, juce::Colour (128, 128, 128));
    theme.updateColours (true);
    // A mid grey gives the same dark palette as F1F1F1 does. Here the normal colour decides
    // whether the transform runs, not what comes out of it.
    EXPECT_EQ (effective (theme), defaultDark);

    // Lightness 0.498: dark already, the base colours stand.
    theme.setBaseColour (PluginTheme::normal, juce::Colour (127, 127, 127));
    theme.updateColours (true);
    EXPECT_EQ (effective (theme), (Effective { "3D6882", "7F7F7F", "728997", "4A4F54" }));

    // Lightness counts the largest and the smallest channel: (255 + 0) / 2 is 0.5.
    theme.setBaseColour (PluginTheme::normal, juce::Colour (255, 0, 0));
    theme.updateColours (true);
    // Exactly 0.5 still counts as light, so the threshold is inclusive.
    EXPECT_EQ (effective (theme), defaultDark);

    // The hue comes from the source colour; the alpha of each base colour is kept.
    theme.setBaseColour (PluginTheme::normal, juce::Colour (241, 241, 241));
    theme.setBaseColour (PluginTheme::source, juce::Colour (200, 40, 40));
    theme.setBaseColour (PluginTheme::target, juce::Colour (114, 137, 151).withAlpha ((juce::uint8) 0x80));
    theme.updateColours (true);
    EXPECT_NEAR (theme.getColour (PluginTheme::source).getHue(), 0.0f, 0.01f);
    EXPECT_NEAR (theme.getColour (PluginTheme::normal).getLightness(), 0.105f, 0.01f);
    EXPECT_EQ (theme.getColour (PluginTheme::target).getAlpha(), 0x80);
    EXPECT_EQ (theme.getColour (PluginTheme::output).getAlpha(), 0xff);
}

TEST (ThemeColours, LightPaletteThreshold)
{
    // HSB brightness: the largest channel over 255, at least 0.5 for the light style.
    EXPECT_TRUE (PluginTheme::isLightColour (juce::Colour (128, 0, 0)));
    // One channel is enough: 128 / 255 = 0.502, however dark the blue looks. A grey of 127 gives
    // 0.498 and falls short.
    EXPECT_TRUE (PluginTheme::isLightColour (juce::Colour (0, 0, 128)));
    EXPECT_FALSE (PluginTheme::isLightColour (juce::Colour (127, 127, 127)));
    // This literal has no alpha byte, so the colour is fully transparent. Only its channels count:
    // 27 / 255 = 0.106.
    EXPECT_FALSE (PluginTheme::isLightColour (juce::Colour (0x1a1b1b)));
    EXPECT_TRUE (PluginTheme::isLightColour (juce::Colour (0xfff1f1f1)));
}

TEST (ThemeColours, ShadingTowardAndAwayFromBackground)
{
    const juce::Colour c (100, 150, 200);

    // Light: toward = brighter by 0.74 a, away = darker by 0.48 a. Dark: toward = darker by 0.7 a,
    // away = brighter by 0.55 a.
    EXPECT_EQ (PluginTheme::towardBackground (c, 1.0f, true), c.brighter (0.74f));
    EXPECT_EQ (PluginTheme::awayFromBackground (c, 1.0f, true), c.darker (0.48f));
    EXPECT_EQ (PluginTheme::towardBackground (c, 1.0f, false), c.darker (0.7f));
    EXPECT_EQ (PluginTheme::awayFromBackground (c, 1.0f, false), c.brighter (0.55f));

    // brighter(0.74): 255 - (255 - x) / 1.74, truncated; darker(0.7): x / 1.7, truncated.
    EXPECT_EQ (hex (PluginTheme::towardBackground (c, 1.0f, true)), "A5C2DF");
    // Per channel: 100 / 1.7 = 58.8 gives 58 (3A), 150 / 1.7 = 88.2 gives 88 (58) and 200 / 1.7 =
    // 117.6 gives 117 (75).
    EXPECT_EQ (hex (PluginTheme::towardBackground (c, 1.0f, false)), "3A5875");
    EXPECT_EQ (PluginTheme::towardBackground (c, 0.0f, true), c);
    EXPECT_EQ (PluginTheme::awayFromBackground (c.withAlpha (0.5f), 0.5f, false).getAlpha(), c.withAlpha (0.5f).getAlpha());
}

TEST (ThemeColours, ConcurrentWritersSettleOnTheLastColours)
{
    PluginTheme theme;
    std::atomic<bool> stop { false };
    // A std::thread destroyed while still joinable ends the program, so nothing between here and
    // the joins may leave the test early, as a failed ASSERT would.
    std::vector<std::thread> writers;

    for (int t = 0; t < 3; ++t)
        writers.emplace_back ([&theme, &stop, t]
        {
            for (int n = 0; ! stop.load(); ++n)
            {
                // The red channel wraps through 0 to 255. From 215 up the lightness reaches (215 +
                // 40) / 2 / 255 = 0.5, so the writers cross the dark transform's threshold in both
                // directions, while updateColours alternates between the palettes.
                theme.setBaseColour (PluginTheme::normal, juce::Colour ((juce::uint8) (n + t), 40, 40));
                theme.updateColours ((n & 1) != 0);
            }
        });

    // The values read are thrown away. The reader only has to overlap with the writers, on all
    // four colours.
    std::thread reader ([&theme, &stop]
    {
        while (! stop.load())
            for (int i = 0; i < 4; ++i)
                (void) theme.getColour (i).getBrightness();
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;

    // Every writer must have ended before the final colours are set, or a late write could replace
    // them.
    for (auto& w : writers)
        w.join();
    reader.join();

    theme.setBaseColour (PluginTheme::normal, juce::Colour (241, 241, 241));
    theme.updateColours (false);

    // The re-application queued by the writers runs on the message thread and keeps the last state.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (hex (theme.getColour (PluginTheme::normal)), "F1F1F1");
}
