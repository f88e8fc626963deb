// The embedded typefaces and the icon-glyph table.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "XErrorHandling.h"

using namespace qel;

namespace
{
    // The glyph numbers the font maps the text to, as JUCE lays the text out.
    juce::Array<int> glyphNumbers (const juce::Font& font, const juce::String& text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, glyphs, offsets);
        return glyphs;
    }

    juce::Rectangle<float> outlineBounds (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement arrangement;
        arrangement.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        arrangement.createPath (path);
        return path.getBounds();
    }
}

TEST (IconGlyphs, EveryNameGivesItsCodePoint)
{
    const auto& table = getIconGlyphTable();
    std::set<juce::String> names;

    for (const auto& entry : table)
    {
        SCOPED_TRACE (entry.name);
        names.insert (entry.name);
        const auto glyph = getIconGlyph (entry.name);
        ASSERT_EQ (glyph.length(), 1);
        EXPECT_EQ (glyph[0], entry.codePoint);
    }

    EXPECT_EQ (names.size(), 35u);
    EXPECT_EQ (getIconGlyph ("<edit>"), juce::String::charToString (0xe3c9));
    EXPECT_EQ (getIconGlyph ("<search>"), juce::String::charToString (0xe8b6));
    EXPECT_EQ (getIconGlyph ("<reset>"), getIconGlyph ("<restart>"));
    EXPECT_EQ (getIconGlyph ("<next>"), getIconGlyph ("<optimize>"));
}

TEST (IconGlyphs, OtherTextPassesThroughUnchanged)
{
    for (const char* text : { "", "<Edit>", "<EDIT>", "edit", "<edit", "edit>", " <edit>", "<edit> ",
                              "<edit><edit>", "Reset", "<unknown>", "Apply" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (getIconGlyph (text), juce::String (text));
    }
}

TEST (EmbeddedFonts, IconFontHasAnOutlineForEveryCodePointOfTheTable)
{
    const auto font = createIconFont (22.0f);
    ASSERT_EQ (font.getTypefacePtr()->getName(), "Material Icons");

    for (const auto& entry : getIconGlyphTable())
    {
        SCOPED_TRACE (entry.name);
        const auto text = juce::String::charToString (entry.codePoint);
        const auto glyphs = glyphNumbers (font, text);
        ASSERT_EQ (glyphs.size(), 1);
        EXPECT_GT (glyphs[0], 0) << "code point falls on the missing-glyph shape";

        const auto bounds = outlineBounds (font, text);
        EXPECT_GT (bounds.getWidth(), 4.0f);
        EXPECT_GT (bounds.getHeight(), 4.0f);
    }
}

TEST (EmbeddedFonts, TypefacesComeFromTheEmbeddedData)
{
    EXPECT_EQ (createUiFont (13.0f).getTypefacePtr()->getName(), "IBM Plex Mono");
    EXPECT_EQ (createAltUiFont (13.0f).getTypefacePtr()->getName(), "IBM Plex Mono");
    EXPECT_EQ (createTitleFont (13.0f).getTypefacePtr()->getName(), "Audiowide");

    // The UI typeface is monospaced, and draws real outlines.
    const auto ui = createUiFont (13.0f);
    EXPECT_FLOAT_EQ (ui.getStringWidthFloat ("iiii"), ui.getStringWidthFloat ("WWWW"));
    EXPECT_GT (ui.getStringWidthFloat ("Loudness"), 0.0f);
    EXPECT_FALSE (outlineBounds (ui, "Loudness").isEmpty());
    EXPECT_FALSE (outlineBounds (createTitleFont (13.0f), "Tervane").isEmpty());

    // Every call builds its own typeface, except the title font's.
    EXPECT_NE (createUiFont (13.0f).getTypefacePtr(), createUiFont (13.0f).getTypefacePtr());
    EXPECT_EQ (createTitleFont (13.0f).getTypefacePtr(), createTitleFont (40.0f).getTypefacePtr());
}

TEST (EmbeddedFonts, HeightRules)
{
    struct Case { float size, ui, icon; };

    for (const auto c : { Case { 13.0f, 11.0f, 15.0f }, Case { 14.0f, 12.0f, 16.0f }, Case { 9.5f, 7.5f, 11.5f },
                          Case { 30.0f, 28.0f, 32.0f } })
    {
        SCOPED_TRACE (c.size);
        EXPECT_FLOAT_EQ (createUiFont (c.size).getHeight(), c.ui);
        EXPECT_FLOAT_EQ (createAltUiFont (c.size).getHeight(), c.ui);
        EXPECT_FLOAT_EQ (createIconFont (c.size).getHeight(), c.icon);
    }

    struct TitleCase { float size, height; };

    for (const auto c : { TitleCase { 13.0f, 13.0f }, TitleCase { 0.0f, 0.1f }, TitleCase { -5.0f, 0.1f },
                          TitleCase { 0.1f, 0.1f }, TitleCase { 20000.0f, 10000.0f }, TitleCase { 10000.0f, 10000.0f },
                          TitleCase { 19.5f, 19.5f } })
    {
        SCOPED_TRACE (c.size);
        EXPECT_FLOAT_EQ (createTitleFont (c.size).getHeight(), c.height);
    }
}

TEST (EmbeddedFonts, TitleFontIsReleasedAndBuiltAgain)
{
    const auto before = createTitleFont (13.0f);
    releaseTitleFont();
    releaseTitleFont(); // a second release is harmless

    // A copy taken before the release keeps its typeface; the next request builds a new one.
    EXPECT_FALSE (outlineBounds (before, "Tervane").isEmpty());
    const auto after = createTitleFont (13.0f);
    EXPECT_NE (after.getTypefacePtr(), before.getTypefacePtr());
    EXPECT_EQ (after.getTypefacePtr()->getName(), "Audiowide");
}

//==============================================================================
// Styled text stays in the embedded typefaces: JUCE's withStyle and boldened drop an embedded
// typeface and look the family up among the system's fonts.
TEST (EmbeddedFonts, UnderlinedFontsTextFieldsAndAlertsKeepTheEmbeddedTypeface)
{
    const auto ui = createUiFont (13.0f);
    const auto embeddedName = ui.getTypefacePtr()->getName();

    const auto underlined = withUnderline (ui);
    EXPECT_TRUE (underlined.isUnderlined());
    EXPECT_EQ (underlined.getTypefacePtr(), ui.getTypefacePtr());
    EXPECT_FLOAT_EQ (underlined.getHeight(), ui.getHeight());

    PluginPlainTextEditor field;
    EXPECT_EQ (field.getFont().getTypefacePtr()->getName(), embeddedName) << "a text field types in the UI font";

    PluginTheme theme;
    auto* lookAndFeel = theme.getLookAndFeel (1);
    ASSERT_NE (lookAndFeel, nullptr);
    for (const auto& font : { lookAndFeel->getAlertWindowTitleFont(), lookAndFeel->getAlertWindowMessageFont(),
                              lookAndFeel->getAlertWindowFont() })
        EXPECT_EQ (font.getTypefacePtr()->getName(), embeddedName);
}

// An alert that belongs to a control near the window's edge opens inside the window.
TEST (EmbeddedFonts, AlertsOpenInsideTheWindowOfTheirComponent)
{
    testsupport::ignoreXErrors();
    PluginTheme theme;
    juce::Component window;
    window.setBounds (100, 100, 700, 400);
    window.addToDesktop (0);
    window.setVisible (true);
    juce::TextButton edgeButton ("x");
    window.addAndMakeVisible (edgeButton);
    edgeButton.setBounds (660, 360, 30, 30);
    edgeButton.setLookAndFeel (theme.getLookAndFeel (1));

    std::unique_ptr<juce::AlertWindow> alert (edgeButton.getLookAndFeel().createAlertWindow (
        "Dark mode warning", "A message of some length that makes the alert wide enough to matter.", "OK", "Cancel", {},
        juce::MessageBoxIconType::WarningIcon, 2, &edgeButton));
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (window.getScreenBounds().contains (alert->getBounds())) << alert->getBounds().toString();

    // A window of its own, it wears the theme's look (not the desktop's default), and its buttons
    // were sized for the UI font's captions.
    EXPECT_EQ (&alert->getLookAndFeel(), theme.getLookAndFeel (PluginTheme::defaultLookAndFeelIndex));
    const auto embeddedName = createUiFont (13.0f).getTypefacePtr()->getName();
    int buttons = 0;
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            ++buttons;
            const auto font = alert->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            EXPECT_EQ (font.getTypefacePtr()->getName(), embeddedName);
            EXPECT_GE (button->getWidth(), (int) font.getStringWidthFloat (button->getButtonText()));
        }
    EXPECT_EQ (buttons, 2);
    alert.reset();
    edgeButton.setLookAndFeel (nullptr);
}

// Windows with no product component (call-out boxes, JUCE's own dialogs) take the desktop's
// default look-and-feel, and text in JUCE's default font its default typeface: an open editor's
// theme is that default, and the one before it returns when the editor goes.
TEST (EmbeddedFonts, AHeldThemeIsTheDefaultLookAndFeelUntilItsHolderGoes)
{
    testsupport::ignoreXErrors();
    auto* before = &juce::LookAndFeel::getDefaultLookAndFeel();
    const auto embeddedName = createUiFont (13.0f).getTypefacePtr()->getName();
    {
        PluginTheme first, second;
        auto holdFirst = std::make_unique<PluginDefaultLookAndFeel> (first.getLookAndFeel (1));
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.getLookAndFeel (1));
        EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName(), embeddedName) << "JUCE's default font";
        EXPECT_EQ (juce::Font (11.0f, juce::Font::bold).getTypefacePtr()->getName(), embeddedName);
        {
            PluginDefaultLookAndFeel holdSecond (second.getLookAndFeel (2));
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), second.getLookAndFeel (2));
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.getLookAndFeel (1)) << "the one before returns";
        holdFirst.reset();
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), before);
    EXPECT_NE (juce::Font (14.0f).getTypefacePtr()->getName(), embeddedName) << "JUCE's own default again";
}
