#pragma once

namespace qel
{

// The embedded typefaces and the icon-glyph table. Every piece of GUI text is drawn in one of these
// fonts; system fonts are never used.

/** The UI typeface (IBM Plex Mono Medium) at height size - 2. Builds a new typeface on every call:
    callers that draw often go through the theme's font cache. */
juce::Font createUiFont (float size);

/** The alternative UI font: the same typeface as the UI font, at height size - 2. Tooltips, tables
    and the visualisation's overlay text use it. */
juce::Font createAltUiFont (float size);

/** The icon typeface (Material Icons Regular) at height size + 2. */
juce::Font createIconFont (float size);

/** The title typeface (Audiowide Regular) at the given height, clamped to 0.1 .. 10000. The typeface
    is built once and shared; it is released by releaseTitleFont or at JUCE's shutdown, whichever
    comes first, and built again when asked for afterwards. */
juce::Font createTitleFont (float size);

/** Releases the shared title font. The application and the plug-in call it on their shutdown paths
    so the font never outlives JUCE's own typeface machinery. */
void releaseTitleFont();

/** The same font underlined, in its own typeface. (JUCE's withStyle drops an embedded typeface
    and looks the family up among the system's fonts.) */
juce::Font withUnderline (juce::Font font);

/** Draws a line of text in bold. The embedded typefaces have no bold face: the text is drawn
    twice, the second time 0.6 pixel to the right, in the font's own typeface. */
void drawBoldText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, bool useEllipses);

/** The glyph of an icon name such as "<edit>" (exact, case-sensitive), or the text unchanged when it
    is not an icon name. */
juce::String getIconGlyph (const juce::String& text);

/** Preferred widths of the page layouts, measured in createUiFont (13): a button's text + 36, a
    combo box's selected item text (or its text when nothing is selected) + 30, and a footer
    button's text + 24, measured in createIconFont (13) when the button is "symbolic". */
int getPreferredButtonWidth (const juce::Button& button);
int getPreferredComboBoxWidth (const juce::ComboBox& comboBox);
int getPreferredSymbolButtonWidth (const juce::Button& button);

/** The icon-name table: name and code point of the icon font. */
struct PluginIconGlyph
{
    const char* name;
    juce::juce_wchar codePoint;
};

const std::array<PluginIconGlyph, 35>& getIconGlyphTable() noexcept;

} // namespace qel
