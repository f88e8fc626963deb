// The editor's pure parts: slider value texts, the peak meter's painting, the capture fade.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

//==============================================================================
TEST (SliderText, FormatsAndParsesRatios)
{
    EXPECT_EQ (formatRatio (4.0), "4.00:1");
    EXPECT_EQ (formatInverseRatio (2.5), "1:2.50");
    EXPECT_EQ (formatRatio (1.005), juce::String ("1.00:1")); // printf rounding of the binary value

    const struct { const char* text; double ratio, inverse; } parses[] {
        { "3", 3.0, 3.0 },
        { "3.5:1", 3.5, 3.5 },
        { "1:4", 1.0, 4.0 },      // "%lf:1" reads 1 from "1:4"; "1:%lf" reads 4
        { "1.5", 1.5, 1.5 },      // fails "1:%lf" at the colon, then "%lf" reads 1.5
        { "12", 12.0, 12.0 },
        { "ratio", 0.0, 0.0 },
        { "", 0.0, 0.0 },
    };
    for (const auto& p : parses)
    {
        EXPECT_DOUBLE_EQ (parseRatio (p.text), p.ratio) << p.text;
        EXPECT_DOUBLE_EQ (parseInverseRatio (p.text), p.inverse) << p.text;
    }
}

TEST (SliderText, PlainNumbersTruncateWithinInt32)
{
    const struct { double value; const char* text; } cases[] {
        { 512.9, "512" }, { -3.7, "-3" }, { 0.9, "0" }, { -0.9, "0" },
        { 3.0e12, "2147483647" }, { -3.0e12, "-2147483648" },
        { std::numeric_limits<double>::infinity(), "2147483647" },
        { std::numeric_limits<double>::quiet_NaN(), "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatPlainNumber (c.value), juce::String (c.text)) << c.value;

    // Huge ratios print in full rather than overflowing a buffer.
    EXPECT_TRUE (formatRatio (1.0e300).endsWith (".00:1"));
}

//==============================================================================
namespace
{
    const juce::Colour c0 (57, 158, 218), c1 (26, 27, 27), c3 (165, 176, 182);

    juce::Image paintMeter (int w, int h, PeakGRMeter::Readings readings)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        PeakGRMeter::paintMeter (g, w, h, readings, PeakGRMeter::makePalette (c0, c1, c3));
        return image;
    }

    constexpr float inf = std::numeric_limits<float>::infinity();
}

TEST (PeakGRMeter, SegmentsOfA20By172Meter)
{
    const auto palette = PeakGRMeter::makePalette (c0, c1, c3);
    const auto image = paintMeter (20, 172, { -10.5f, -inf, -inf, 0.0f, 0.0f });

    // A = 160: 40 segments of 1 dB at a 4-pixel pitch, 2 pixels high, x 4 .. 15.
    int segments = 0;
    for (int y = 12; y <= 12 + 4 * 39; y += 4)
    {
        const auto c = image.getPixelAt (10, y);
        EXPECT_EQ (c, image.getPixelAt (10, y + 1)) << y;
        if (y + 2 < 172 - 2) // the bottom border
        {
            EXPECT_EQ (image.getPixelAt (10, y + 2), palette.background) << y;
        }
        EXPECT_EQ (image.getPixelAt (3, y), palette.background) << y;
        ++segments;
    }
    EXPECT_EQ (segments, 40);

    // -10.5 dB lights segments 11 and below (-11 dB ...); 0 .. -6 dB are the hot ones, unlit here.
    EXPECT_EQ (image.getPixelAt (10, 12 + 4 * 6), palette.unlit);
    EXPECT_EQ (image.getPixelAt (10, 12 + 4 * 10), palette.unlit);
    EXPECT_EQ (image.getPixelAt (10, 12 + 4 * 11), palette.lit);
    EXPECT_EQ (image.getPixelAt (10, 12 + 4 * 39), palette.lit);

    // At 0 dBFS segment 6 (-6 dB) is the last hot one, 7 the first in the source colour.
    const auto full = paintMeter (20, 172, { 0.0f, -inf, -inf, 0.0f, 0.0f });
    EXPECT_EQ (full.getPixelAt (10, 12 + 4 * 6), palette.hot);
    EXPECT_EQ (full.getPixelAt (10, 12 + 4 * 7), palette.lit);

    // Below 16 pixels there are no segments.
    const auto flat = paintMeter (20, 15, { 0.0f, -inf, -inf, 0.0f, 0.0f });
    EXPECT_EQ (flat.getPixelAt (10, 12), palette.background);
}

TEST (PeakGRMeter, HoldBarOnlyAboveZeroAndDeadBand)
{
    LoudnessInterfaceManager manager;
    PeakGRMeter meter (manager);
    meter.setSize (20, 172);

    meter.pushReadings ({ -3.0f, 0.0f, -inf, 0.0f, 0.0f });
    meter.refresh();
    EXPECT_TRUE (std::isinf (meter.getShownReadings()[PeakGRMeter::peakHold])) << "a hold of exactly 0 is not shown";

    meter.pushReadings ({ -3.0f, 0.1f, -inf, 0.0f, 0.0f });
    meter.refresh();
    EXPECT_FLOAT_EQ (meter.getShownReadings()[PeakGRMeter::peakHold], 0.1f);

    const auto palette = PeakGRMeter::makePalette (c0, c1, c3);
    EXPECT_EQ (paintMeter (20, 172, meter.getShownReadings()).getPixelAt (10, 4), palette.hold);
    EXPECT_EQ (paintMeter (20, 172, { -3.0f, -inf, -inf, 0.0f, 0.0f }).getPixelAt (10, 4), palette.background);

    // A move below 0.01 dB leaves all five shown values; 0.01 in one replaces all five.
    meter.pushReadings ({ -3.005f, 0.1f, -inf, 0.004f, 0.0f });
    meter.refresh();
    EXPECT_FLOAT_EQ (meter.getShownReadings()[PeakGRMeter::outputPeak], -3.0f);
    meter.pushReadings ({ -3.005f, 0.1f, -inf, 0.02f, 0.0f });
    meter.refresh();
    EXPECT_FLOAT_EQ (meter.getShownReadings()[PeakGRMeter::outputPeak], -3.005f);
    EXPECT_FLOAT_EQ (meter.getShownReadings()[PeakGRMeter::gainDelta], 0.02f);

    EXPECT_EQ (meter.getName(), "PeakGRMeter");
    EXPECT_TRUE (meter.getTooltip().startsWith ("Peak / gain reduction meter\nMain LEDs: output peak\n"));
}

TEST (PeakGRMeter, CeilingAndStrips)
{
    const auto palette = PeakGRMeter::makePalette (c0, c1, c3);
    const int W = 20, H = 172;

    // A ceiling of 0 draws its line at y = 12 and no shade; -10 shades 12 .. 52.
    const auto atZero = paintMeter (W, H, { -inf, -inf, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (atZero.getPixelAt (10, 12), palette.ceiling);
    EXPECT_NE (atZero.getPixelAt (10, 20), palette.ceiling);
    const auto atTen = paintMeter (W, H, { -inf, -inf, -10.0f, 0.0f, 0.0f });
    EXPECT_EQ (atTen.getPixelAt (10, 52), palette.ceiling);
    EXPECT_LT (atTen.getPixelAt (10, 28).getBrightness(), palette.unlit.getBrightness() - 0.02f) << "shaded above the ceiling";
    EXPECT_EQ (atTen.getPixelAt (10, 12 + 4 * 20), palette.unlit) << "not shaded below it";
    // -40 or below draws nothing.
    EXPECT_EQ (paintMeter (W, H, { -inf, -inf, -40.0f, 0.0f, 0.0f }).getPixelAt (10, 12), palette.unlit);

    const auto stripColumn = [&] (const juce::Image& image, juce::Colour colour)
    {
        std::vector<int> rows;
        for (int y = 0; y < H; ++y)
            if (image.getPixelAt (W - 1, y) == colour)
                rows.push_back (y);
        return rows;
    };

    // Limiter reduction 6 and gain delta -6: t = 0, only the orange part (24 rows from y = 2).
    const auto limiterOnly = paintMeter (W, H, { -inf, -inf, -inf, -6.0f, 6.0f });
    const auto orange = stripColumn (limiterOnly, palette.hot);
    ASSERT_EQ (orange.size(), 24u);
    EXPECT_EQ (orange.front(), 2);
    EXPECT_TRUE (stripColumn (limiterOnly, palette.delta).empty());

    // No limiter, gain delta +3: a yellow bar of 12 rows rising from 4 pixels above the bottom.
    const auto rise = stripColumn (paintMeter (W, H, { -inf, -inf, -inf, 3.0f, 0.0f }), palette.delta);
    ASSERT_EQ (rise.size(), 12u);
    EXPECT_EQ (rise.back(), H - 5);

    // Limiter 6, delta -10: orange 24 rows, then yellow for the other 4 dB (16 rows) below it.
    const auto both = paintMeter (W, H, { -inf, -inf, -inf, -10.0f, 6.0f });
    const auto below = stripColumn (both, palette.delta);
    ASSERT_EQ (below.size(), 16u);
    EXPECT_EQ (below.front(), 26);

    // Readings beyond 40 dB are drawn as 40 dB.
    EXPECT_EQ (stripColumn (paintMeter (W, H, { -inf, -inf, -inf, -90.0f, 90.0f }), palette.hot).size(), 160u);
}

//==============================================================================
TEST (EditorCapture, FadeAndBackgroundFrameNames)
{
    using E = LoudnessAudioProcessorEditor;
    EXPECT_FLOAT_EQ (E::captureFade (0, 600, false), 1.0f);
    EXPECT_FLOAT_EQ (E::captureFade (179, 600, true), 0.0f);
    EXPECT_FLOAT_EQ (E::captureFade (210, 600, true), 0.5f);
    EXPECT_FLOAT_EQ (E::captureFade (300, 600, true), 1.0f);
    EXPECT_FLOAT_EQ (E::captureFade (510, 600, true), 0.5f);
    EXPECT_FLOAT_EQ (E::captureFade (540, 600, true), 0.0f);

    EXPECT_EQ (E::backgroundFrameName (0, 3), "000001.png");
    EXPECT_EQ (E::backgroundFrameName (2, 3), "000003.png");
    EXPECT_EQ (E::backgroundFrameName (3, 3), "000001.png");
}

TEST (EditorColours, BackgroundOfTheFrame)
{
    EXPECT_EQ (LoudnessAudioProcessorEditor::getBackgroundColour (nullptr), juce::Colours::black);

    PluginTheme theme;
    theme.setBaseColour (PluginTheme::normal, juce::Colour (241, 241, 241));
    theme.updateColours (false);
    EXPECT_EQ (LoudnessAudioProcessorEditor::getBackgroundColour (&theme), juce::Colour (248, 248, 248));
    theme.updateColours (true);
    EXPECT_EQ (LoudnessAudioProcessorEditor::getBackgroundColour (&theme), juce::Colour (0x1a, 0x1b, 0x1b));
}

TEST (UiScale, ParsesTheScaleText)
{
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("120%"), 1.2f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (" 90 % "), 0.9f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("69%"), 1.0f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("150"), 1.5f);
    EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor ("large"), 1.0f);
    PluginUiScale::setScaleText ("125%");
    EXPECT_EQ (PluginUiScale::getScaleText(), "125%");
    PluginUiScale::setScaleText ("nonsense");
    EXPECT_EQ (PluginUiScale::getScaleText(), "100%");
}
