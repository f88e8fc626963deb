// The UI scale, drag snapping and the plain text editor.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

// Runs the scale from text to factor, then through the box, then through the stored setting, which
// the calls on PluginUiScale share without an object. Each later step starts by storing its own
// text, so no step depends on what an earlier one left behind.
TEST (PluginUiScale, ParsesStoresAndSelects)
{
    struct Case { const char* text; float factor; };
    // Percentages outside 70 to 150 fall back to 1.0 and are not clamped: 69% does not become 0.7.
    // Spaces and a missing percent sign are accepted.
    const Case cases[] = { { "120%", 1.2f }, { "  90 %  ", 0.9f }, { "69%", 1.0f }, { "151%", 1.0f },
                           { "150", 1.5f }, { "70%", 0.7f }, { "abc", 1.0f }, { "", 1.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (c.text), c.factor) << c.text;

    juce::ComboBox box;
    PluginUiScale::fillComboBox (box, "UI Scaling");
    // Steps of ten from 70 to 150 make nine items. Ids start at 1, so the percentage is 60 + 10 *
    // id: id 9 is 150%.
    ASSERT_EQ (box.getNumItems(), 9);
    EXPECT_EQ (box.getItemText (0), "70% UI Scaling");
    EXPECT_EQ (box.getItemId (8), 9);
    EXPECT_EQ (box.getItemText (8), "150% UI Scaling");

    EXPECT_EQ (PluginUiScale::getComboBoxScaleText (box), "100%"); // nothing selected
    box.setSelectedId (9, juce::dontSendNotification);
    EXPECT_EQ (PluginUiScale::getComboBoxScaleText (box), "150%");

    PluginUiScale::setScaleText ("125%");
    EXPECT_EQ (PluginUiScale::getScaleText(), "125%");
    PluginUiScale::bindComboBox (box, {});
    EXPECT_EQ (box.getSelectedId(), 4); // 125 is no multiple of ten from 70

    PluginUiScale::setScaleText ("nonsense");
    EXPECT_EQ (PluginUiScale::getScaleText(), "100%");

    PluginUiScale::setScaleText ("80%");
    // Binding selects the stored scale without reporting a change; only the later selection
    // counts.
    int changes = 0;
    PluginUiScale::bindComboBox (box, [&] { ++changes; });
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (changes, 0);

    // The synchronous notification runs the callback before this call returns, so the checks can
    // follow directly.
    box.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (PluginUiScale::getScaleText(), "130%");
    EXPECT_EQ (changes, 1);

    PluginUiScale::setScaleText ("100%");
}

TEST (LoudnessDragSnapSlider, SnapsDecibelsAndLoudnessUnitsWhileDragging)
{
    struct ProbeSlider : LoudnessDragSnapSlider
    {
        double snap (double v, DragMode m) { return snapValue (v, m); }
    };

    ProbeSlider slider;
    slider.setRange (-60.0, 60.0);

    // The expected values are multiples of the float 0.1 widened to double, which is not the
    // double 0.1. The comparisons are exact, so 31.0 * 0.1 would not do.
    const auto tenth = (double) 0.1f;
    slider.setTextValueSuffix (" dB");
    EXPECT_EQ (slider.snap (3.14159, juce::Slider::absoluteDrag), 31.0 * tenth);
    EXPECT_EQ (slider.snap (3.14159, juce::Slider::notDragging), 3.14159);

    slider.setTextValueSuffix (" lu");
    EXPECT_EQ (slider.snap (2.26, juce::Slider::absoluteDrag), 23.0 * tenth);

    slider.setTextValueSuffix (" ms");
    EXPECT_EQ (slider.snap (3.14159, juce::Slider::absoluteDrag), 3.14159);

    // Halves go away from zero.
    EXPECT_EQ (LoudnessDragSnapSlider::snapToTenth (2.5 * tenth), 3.0 * tenth);
    EXPECT_EQ (LoudnessDragSnapSlider::snapToTenth (-2.5 * tenth), -3.0 * tenth);
}

TEST (PluginPlainTextEditor, RecoloursAllTextWithTheCurrentColour)
{
    PluginPlainTextEditor editor;
    editor.setSize (200, 30);
    editor.setText ("old text");

    struct Dark : juce::LookAndFeel_V4
    {
        Dark() { setColour (juce::TextEditor::textColourId, juce::Colours::orange); }
    } lookAndFeel;

    // Set after the text, so that text inserted under the old colour has to be recoloured.
    editor.setLookAndFeel (&lookAndFeel);

    // The existing text now draws in the new colour; the component's own colour stays unset so a
    // later look-and-feel still wins.
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }

    bool sawOrange = false;
    for (int y = 0; y < 30 && ! sawOrange; ++y)
        for (int x = 0; x < 200 && ! sawOrange; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Orange is (255, 165, 0). The green limits keep out red, yellow and white, and the
            // alpha limit skips faint glyph edges.
            sawOrange = p.getAlpha() > 200 && p.getRed() > 200 && p.getGreen() > 120 && p.getGreen() < 200 && p.getBlue() < 60;
        }

    EXPECT_TRUE (sawOrange);
    EXPECT_FALSE (editor.isColourSpecified (juce::TextEditor::textColourId));

    // The look-and-feel is declared after the editor and so destroyed first; the editor must let
    // go of it before that.
    editor.setLookAndFeel (nullptr);
}
