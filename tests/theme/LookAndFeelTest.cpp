// The look-and-feel's palette, colour scheme and colour ids, its text helpers and the tab-bar
// geometry.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qel;

namespace
{
    // The string includes the alpha as its first two digits, so "FF" at the front of an expected
    // value means opaque.
    std::string hex (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

    // A theme whose effective colours are the parameters' defaults without the dark transform.
    std::unique_ptr<PluginTheme> lightTheme()
    {
        // A new theme starts out dark, so the colours are recomputed before it is handed out.
        // Look-and-feels are created on first request, so one fetched afterwards is light from its
        // first application.
        auto theme = std::make_unique<PluginTheme>();
        theme->updateColours (false);
        return theme;
    }
}

TEST (LookAndFeelPalette, DefaultLightPalette)
{
    auto theme = lightTheme();
    auto& lnf = *theme->getLookAndFeel (1);
    const auto& p = lnf.getPalette();

    EXPECT_TRUE (lnf.isLight());
    EXPECT_EQ (hex (p.background), "FFF8F8F8");
    EXPECT_EQ (p.sourceColour, juce::Colour (61, 104, 130));
    EXPECT_EQ (p.accent, juce::Colour (241, 241, 241));
    EXPECT_EQ (p.text.getAlpha(), 250); // 0.98
    // Only the hue is compared, with some tolerance, so this check leaves the text's saturation
    // and brightness open.
    EXPECT_NEAR (p.text.getHue(), juce::Colour (74, 79, 84).getHue(), 0.02f);
    // In the light scheme the strong accent is made from the source colour, not from the accent,
    // which is a near-white grey here.
    EXPECT_EQ (p.accentStrong, juce::Colour (61, 104, 130).darker (0.08f));
    // withAlpha replaces the alpha and does not multiply it: the faint text has 0.22, not 0.98
    // times 0.22.
    EXPECT_EQ (p.textVeryFaint, p.text.withAlpha (0.22f));
    EXPECT_EQ (p.textStrong, p.text.withAlpha (0.84f));
    EXPECT_EQ (p.sourceFaint, juce::Colour (61, 104, 130).withAlpha (0.13f));

    // The framework's colours follow: scheme first, then the product's ids.
    EXPECT_EQ (lnf.findColour (juce::ResizableWindow::backgroundColourId), p.background);
    EXPECT_EQ (lnf.findColour (juce::TextButton::textColourOnId), p.text);
    EXPECT_EQ (lnf.findColour (juce::ScrollBar::thumbColourId), p.text.withAlpha (0.46f));
    // The darkening adds up, since accentStrong is itself the source colour darkened by 0.08.
    EXPECT_EQ (lnf.findColour (juce::Slider::textBoxHighlightColourId), p.accentStrong.darker (0.12f));
    EXPECT_EQ (lnf.findColour (juce::TextEditor::highlightedTextColourId), juce::Colours::white);
    // The outline is a mix of two colours, 14 percent of the way from background to text, and not
    // a translucent text colour.
    EXPECT_EQ (lnf.findColour (juce::TabbedButtonBar::tabOutlineColourId), p.background.interpolatedWith (p.text, 0.14f));
    EXPECT_EQ (lnf.findColour (juce::TableHeaderComponent::textColourId), p.textStrong);
    EXPECT_EQ (lnf.findColour (juce::Slider::thumbColourId), p.accent);
    EXPECT_EQ (lnf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground), p.buttonFill);
}

TEST (LookAndFeelPalette, DefaultDarkPalette)
{
    PluginTheme theme; // "preferDark" is on by default
    auto& lnf = *theme.getLookAndFeel (3);
    const auto& p = lnf.getPalette();

    EXPECT_FALSE (lnf.isLight());
    EXPECT_EQ (hex (p.background), "FF1A1B1B");
    EXPECT_EQ (hex (p.text), "FFA5B0B6");
    EXPECT_EQ (p.accent, p.text); // index 3: the output colour
    // The dark scheme uses the accent unchanged, where the light one darkens the source colour.
    EXPECT_EQ (p.accentStrong, p.accent);
    EXPECT_EQ (p.activeFill, theme.getColour (PluginTheme::output));
    // In the dark scheme the faintest text is a theme colour of its own and not the text colour
    // with a lower alpha.
    EXPECT_EQ (p.textVeryFaint, theme.getColour (PluginTheme::normal));
    EXPECT_EQ (p.raisedFill, theme.getColour (PluginTheme::normal).brighter (0.08f));
    EXPECT_EQ (p.segmentFill.getAlpha(), 232); // 0.91

    // Text on a switched-on button takes the background colour in the dark scheme, while in the
    // light one it keeps the normal text colour.
    EXPECT_EQ (lnf.findColour (juce::TextButton::textColourOnId), p.background);
    EXPECT_EQ (lnf.findColour (juce::ScrollBar::thumbColourId), p.text);
    EXPECT_EQ (lnf.findColour (juce::TextEditor::highlightedTextColourId), p.background);
    EXPECT_EQ (lnf.findColour (juce::TextEditor::focusedOutlineColourId), p.text.withAlpha (0.6f));
    EXPECT_EQ (lnf.findColour (juce::ProgressBar::foregroundColourId), p.text);
}

TEST (LookAndFeelPalette, AccentByIndexAndLightThreshold)
{
    auto theme = lightTheme();

    // The index of a look-and-feel is also the index of the theme colour it uses as its accent, so
    // the same number goes to both calls.
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ (theme->getLookAndFeel (index)->getPalette().accent, theme->getColour (index)) << index;

    // Any other index behaves like 1.
    PluginLookAndFeel other (*theme, 7);
    EXPECT_EQ (other.getPalette().accent, theme->getColour (PluginTheme::normal));

    struct Case { juce::uint8 channel; bool light; };
    // The brightness of a colour is its largest channel, here red: 128 / 255 is just above one
    // half and 127 / 255 just below. An average of the channels would be far below half in both
    // cases.
    for (const auto c : { Case { 128, true }, Case { 127, false } })
    {
        theme->setBaseColour (PluginTheme::normal, juce::Colour (c.channel, (juce::uint8) 20, (juce::uint8) 20));
        // The base colour only takes effect once the effective colours are recomputed, and the
        // existing look-and-feel picks up the change in the same call.
        theme->updateColours (false);
        EXPECT_EQ (theme->getLookAndFeel (1)->isLight(), c.light) << (int) c.channel;
    }
}

TEST (LookAndFeelPalette, ChangeCounterAndReapplyOnTheMessageThread)
{
    auto theme = lightTheme();
    auto& lnf = *theme->getLookAndFeel (1);
    EXPECT_EQ (lnf.getChangeCounter(), 1); // the construction's own application

    // The entries are copied, so they can be compared after the palette has been filled again.
    const auto before = lnf.getPalette().getEntries();
    lnf.applyThemeColours();
    lnf.applyThemeColours();
    // Each application counts, even one that changes no colour: 1 + 2 = 3. The counter therefore
    // shows how often the colours were applied, not how often they differed.
    EXPECT_EQ (lnf.getChangeCounter(), 3);
    EXPECT_EQ (lnf.getPalette().getEntries(), before);

    // A change on the message thread re-applies at once.
    theme->updateColours (true);
    EXPECT_FALSE (lnf.isLight());
    EXPECT_EQ (lnf.getChangeCounter(), 4);

    // From another thread (host automation) the effective colours change at once, but the
    // look-and-feel is re-applied only later, on the message thread.
    std::thread ([&] { theme->updateColours (false); }).join();
    // The thread has been joined, so its update is complete here. The theme and its look-and-feel
    // disagree until the message loop runs, and code that reads both has to expect that.
    EXPECT_TRUE (theme->isLight());
    EXPECT_FALSE (lnf.isLight());
    EXPECT_EQ (lnf.getChangeCounter(), 4);

    // The pending re-application is delivered only while messages are dispatched, so the loop runs
    // for up to 50 ms. The counter then goes from 4 to 5: one change, one application.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (lnf.isLight());
    EXPECT_EQ (lnf.getChangeCounter(), 5);

    // Look-and-feels not asked for are not created by a colour change.
    EXPECT_EQ (theme->findLookAndFeel (0), nullptr);
}

TEST (LookAndFeelPalette, ShadingFollowsThePalette)
{
    auto theme = lightTheme();
    const auto& light = *theme->getLookAndFeel (1);
    PluginTheme darkTheme;
    const auto& dark = *darkTheme.getLookAndFeel (1);
    const juce::Colour grey (90, 90, 90);

    // The direction turns round with the scheme: towards a light background 90 rises to 160,
    // towards a dark one it falls to 52. The steps of 70 and 38 are not mirror images.
    EXPECT_EQ (light.towardBackground (grey, 1.0f), juce::Colour (160, 160, 160));
    EXPECT_EQ (dark.towardBackground (grey, 1.0f), juce::Colour (52, 52, 52));
    EXPECT_EQ (light.awayFromBackground (grey, 1.0f), juce::Colour (60, 60, 60));
    EXPECT_EQ (dark.awayFromBackground (grey, 1.0f), juce::Colour (148, 148, 148));
}

TEST (LookAndFeelText, TruncateMiddle)
{
    const auto font = createUiFont (13.0f);
    // The four spaces in the middle give the cut a place to land in white space, which the loop
    // below needs.
    const juce::String text ("left part    right part");
    const auto width = font.getStringWidthFloat (text);

    EXPECT_EQ (PluginLookAndFeel::truncateMiddle (text, font, width), text);
    // When not even the ellipsis fits, it is returned alone, so the result can be wider than the
    // limit.
    EXPECT_EQ (PluginLookAndFeel::truncateMiddle (text, font, 1.0f), juce::String::charToString (0x2026));
    // An empty text stays empty and gets no ellipsis, even with no width at all.
    EXPECT_EQ (PluginLookAndFeel::truncateMiddle ({}, font, 0.0f), juce::String());

    for (const auto fraction : { 0.3f, 0.5f, 0.7f, 0.9f })
    {
        const auto shortened = PluginLookAndFeel::truncateMiddle (text, font, width * fraction);
        const auto cut = shortened.indexOfChar (0x2026);
        // The checks below use the position of the ellipsis as an index, so the test stops here if
        // there is none.
        ASSERT_GE (cut, 0) << shortened;
        EXPECT_LE (font.getStringWidthFloat (shortened), width * fraction + 0.01f) << shortened;
        // What is left must be an unchanged beginning and an unchanged end of the original, with
        // the ellipsis as the only addition.
        EXPECT_TRUE (text.startsWith (shortened.substring (0, cut))) << shortened;
        EXPECT_TRUE (text.endsWith (shortened.substring (cut + 1))) << shortened;

        // No white space is left next to the cut.
        EXPECT_FALSE (juce::CharacterFunctions::isWhitespace (shortened[cut - 1])) << shortened;
        EXPECT_FALSE (juce::CharacterFunctions::isWhitespace (shortened[cut + 1])) << shortened;
    }

    // Characters are code points: a multi-byte text is cut between characters.
    const auto accented = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
    const auto shortened = PluginLookAndFeel::truncateMiddle (accented, font, font.getStringWidthFloat (accented) * 0.6f);
    EXPECT_TRUE (shortened.containsChar (0x2026));
    // Without the ellipsis, only the one repeated character may remain. Each takes two bytes, so a
    // cut in the middle of one would leave something else behind.
    EXPECT_TRUE (shortened.removeCharacters (juce::String::charToString (0x2026)).containsOnly (accented.substring (0, 1)));
}

TEST (LookAndFeelText, ControlFontSizes)
{
    struct Case { float height, size; };
    // The size is the height less 2, held between 3 and 13: 10 gives 8, 4 gives 2 and is raised to
    // 3, and 40 is lowered to 13. A height below 1 counts as not set and gives 13.
    for (const auto c : { Case { 0.0f, 13.0f }, Case { 0.99f, 13.0f }, Case { 1.0f, 3.0f }, Case { 4.0f, 3.0f },
                          Case { 10.0f, 8.0f }, Case { 15.0f, 13.0f }, Case { 40.0f, 13.0f } })
        EXPECT_FLOAT_EQ (PluginLookAndFeel::getControlFontSize (c.height), c.size) << c.height;

    PluginTheme theme;
    // A height of 12 asks for size 10, and the font then reports a height of 8, so the requested
    // size and getHeight are not the same number.
    EXPECT_FLOAT_EQ (theme.getLookAndFeel (1)->getControlFont (12.0f).getHeight(), 8.0f); // UI font at 10
}

TEST (LookAndFeelText, PreferredWidths)
{
    juce::TextButton empty;
    // Without text only the padding is left: 36 px for a normal button and 24 px for a symbol
    // button.
    EXPECT_EQ (getPreferredButtonWidth (empty), 36);
    EXPECT_EQ (getPreferredSymbolButtonWidth (empty), 24);

    juce::TextButton button ("Apply");
    // The text width is rounded up before the padding is added, so a fraction of a pixel never
    // cuts off the last character.
    const auto textWidth = (int) std::ceil (createUiFont (13.0f).getStringWidthFloat ("Apply"));
    EXPECT_EQ (getPreferredButtonWidth (button), textWidth + 36);
    EXPECT_EQ (getPreferredSymbolButtonWidth (button), textWidth + 24);

    juce::TextButton symbol (getIconGlyph ("<edit>"));
    // This property makes the width come from the icon font; the glyph would measure differently
    // in the UI font.
    symbol.getProperties().set ("symbolic", true);
    EXPECT_EQ (getPreferredSymbolButtonWidth (symbol),
               (int) std::ceil (createIconFont (13.0f).getStringWidthFloat (getIconGlyph ("<edit>"))) + 24);

    juce::ComboBox combo;
    EXPECT_EQ (getPreferredComboBoxWidth (combo), 30);
    combo.setTextWhenNothingSelected ("default");
    // With nothing selected, the placeholder text is what shows, so it sets the width. Once an
    // item is selected, its text takes over.
    EXPECT_EQ (getPreferredComboBoxWidth (combo), (int) std::ceil (createUiFont (13.0f).getStringWidthFloat ("default")) + 30);
    combo.addItem ("a longer item", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (getPreferredComboBoxWidth (combo), (int) std::ceil (createUiFont (13.0f).getStringWidthFloat ("a longer item")) + 30);
}

TEST (LookAndFeelTabs, BestWidthAndExtraComponent)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lnf);
    bar.addTab ("  Loudness ", juce::Colours::transparentBlack, -1);
    auto& button = *bar.getTabButton (0);

    // Text width (trimmed) + 18, whatever the depth.
    const auto textWidth = std::ceil (theme.getUiFont (13.0f).getStringWidthFloat ("Loudness"));
    EXPECT_EQ (lnf.getTabButtonBestWidth (button, 27), (int) textWidth + 18);
    EXPECT_EQ (lnf.getTabButtonBestWidth (button, 300), (int) textWidth + 18);

    // An extra component adds its width (its height on a vertical bar).
    auto* extra = new juce::Component();
    extra->setSize (30, 12);
    // The button takes ownership of the component and deletes it, so the test must not.
    button.setExtraComponent (extra, juce::TabBarButton::afterText);
    EXPECT_EQ (lnf.getTabButtonBestWidth (button, 27), (int) textWidth + 18 + 30);
    // On a vertical bar the tab's length runs downwards, so the 12 px height is added in place of
    // the 30 px width.
    bar.setOrientation (juce::TabbedButtonBar::TabsAtLeft);
    EXPECT_EQ (lnf.getTabButtonBestWidth (button, 27), (int) textWidth + 18 + 12);

    juce::Rectangle<int> textArea (10, 4, 100, 20);
    // The call returns the component's area and also shrinks the text area it is given. Of the 100
    // px, 24 go to the component and 76 stay for the text, which starts at 33, one pixel before
    // the component ends at 34.
    EXPECT_EQ (lnf.getTabButtonExtraComponentBounds (button, textArea, *extra), juce::Rectangle<int> (10, 6, 24, 20));
    EXPECT_EQ (textArea, juce::Rectangle<int> (33, 5, 76, 20));

    juce::Rectangle<int> narrow (0, 0, 10, 20);
    EXPECT_EQ (lnf.getTabButtonExtraComponentBounds (button, narrow, *extra), juce::Rectangle<int> (0, 2, 10, 20));
    // With only 10 px available the component takes them all, and the text width stops at 0
    // instead of going negative.
    EXPECT_EQ (narrow, juce::Rectangle<int> (9, 1, 0, 20));

    bar.setLookAndFeel (nullptr);
}

TEST (LookAndFeelTabs, TabTextLayout)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab (" Limiter ", juce::Colours::transparentBlack, -1);
    bar.addTab ("   ", juce::Colours::transparentBlack, -1);

    juce::TextLayout layout;
    lnf.createTabTextLayout (*bar.getTabButton (0), 200.0f, juce::Colours::red, layout);
    ASSERT_EQ (layout.getNumLines(), 1);
    EXPECT_EQ (layout.getLine (0).runs.size(), 1);
    EXPECT_EQ (layout.getLine (0).runs[0]->glyphs.size(), 7); // "Limiter", trimmed
    EXPECT_EQ (layout.getLine (0).runs[0]->colour, juce::Colours::red);
    EXPECT_FALSE (layout.getLine (0).runs[0]->font.isUnderlined());

    juce::TextLayout blank;
    lnf.createTabTextLayout (*bar.getTabButton (1), 200.0f, juce::Colours::red, blank);
    EXPECT_EQ (blank.getNumLines(), 0);
}
