/*
 * Turns four theme colours into a fifteen-colour palette and pushes that palette into JUCE's
 * colour scheme and colour ids, alongside small helpers for fonts, style flags and text
 * shortening. The flow runs one way: theme colours fill the palette and the light flag, these fill
 * the nine-entry scheme, and the colour ids draw on both. The constructor runs this once, and
 * applyThemeColours() repeats it and raises a counter that tells holders of derived data that the
 * colours have been rebuilt. The shading helpers depend on the light flag from the latest run,
 * while the style and truncation helpers are static and hold no state.
 */
namespace qel
{

//==============================================================================
std::array<juce::Colour, PluginPalette::numEntries> PluginPalette::getEntries() const
{
    // Entry i here belongs to name i in getEntryNames(), so a new or moved colour has to change in
    // both lists and in numEntries.
    return { accent, sourceColour, background, text, segmentFill, raisedFill, buttonFill, insetFill,
             activeFill, textVeryFaint, textFaint, sourceFaint, textMuted, accentStrong, textStrong };
}

const std::array<const char*, PluginPalette::numEntries>& PluginPalette::getEntryNames() noexcept
{
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<const char*, numEntries> names {
        "accent", "sourceColour", "background", "text", "segmentFill", "raisedFill", "buttonFill", "insetFill",
        "activeFill", "textVeryFaint", "textFaint", "sourceFaint", "textMuted", "accentStrong", "textStrong"
    };
    return names;
}

//==============================================================================
const juce::Identifier PluginLookAndFeel::Style::themed { "themed" };
// The quoted text is the property key that hasStyle() looks up, so code setting a flag by plain
// string must spell it exactly like this.
const juce::Identifier PluginLookAndFeel::Style::noshadow { "noshadow" };
const juce::Identifier PluginLookAndFeel::Style::highlight { "highlight" };
const juce::Identifier PluginLookAndFeel::Style::accent { "accent" };
const juce::Identifier PluginLookAndFeel::Style::muted { "muted" };
const juce::Identifier PluginLookAndFeel::Style::wordWrap { "wordWrap" };
const juce::Identifier PluginLookAndFeel::Style::multiline { "multiline" };
const juce::Identifier PluginLookAndFeel::Style::middleTruncate { "middleTruncate" };
const juce::Identifier PluginLookAndFeel::Style::symbolic { "symbolic" };
const juce::Identifier PluginLookAndFeel::Style::condensed { "condensed" };
const juce::Identifier PluginLookAndFeel::Style::textboxOnly { "textboxOnly" };
const juce::Identifier PluginLookAndFeel::Style::minRelative { "minRelative" };
const juce::Identifier PluginLookAndFeel::Style::flat { "flat" };
const juce::Identifier PluginLookAndFeel::Style::groupDivider { "groupDivider" };
const juce::Identifier PluginLookAndFeel::Style::segmented { "segmented" };
const juce::Identifier PluginLookAndFeel::Style::subpage { "subpage" };
const juce::Identifier PluginLookAndFeel::Style::subpageBack { "subpageBack" };
const juce::Identifier PluginLookAndFeel::Style::comboBoxLike { "comboBoxLike" };
const juce::Identifier PluginLookAndFeel::Style::levelerLimiterMode { "levelerLimiterMode" };
const juce::Identifier PluginLookAndFeel::Style::levelerContourMode { "levelerContourMode" };
const juce::Identifier PluginLookAndFeel::Style::levelerCompensationAction { "levelerCompensationAction" };
const juce::Identifier PluginLookAndFeel::Style::levelerLimiterActive { "levelerLimiterActive" };
const juce::Identifier PluginLookAndFeel::Style::levelerCompensationActionActive { "levelerCompensationActionActive" };
const juce::Identifier PluginLookAndFeel::Style::hideDocumentWindowTitle { "hideDocumentWindowTitle" };

//==============================================================================
PluginLookAndFeel::PluginLookAndFeel (PluginTheme& themeToUse, int index)
    : theme (&themeToUse), lookAndFeelIndex (index)
{
    // Text that JUCE draws in its default font (its own dialogs and widgets) takes the UI font.
    setDefaultSansSerifTypeface (theme->getUiFont (14.0f).getTypefacePtr());
    // Leaves the palette filled and the change counter at 1 before anyone can draw with this
    // object. The theme is held as a plain pointer, not owned, and is used again for every font
    // and rebuild, so it must outlive the look-and-feel.
    applyThemeColours();
}

PluginLookAndFeel::~PluginLookAndFeel() = default;

juce::Colour PluginLookAndFeel::towardBackground (juce::Colour colour, float amount) const noexcept
{
    // The direction follows the light flag that buildPalette() last set, so the same call
    // brightens in a light palette and darkens in a dark one.
    return PluginTheme::towardBackground (colour, amount, light);
}

juce::Colour PluginLookAndFeel::awayFromBackground (juce::Colour colour, float amount) const noexcept
{
    return PluginTheme::awayFromBackground (colour, amount, light);
}

bool PluginLookAndFeel::hasStyle (const juce::Component& component, const juce::Identifier& property)
{
    const auto* value = component.getProperties().getVarPointer (property);
    // A property that is present but holds false or 0 also reads false, so a flag can be switched
    // off without removing it.
    return value != nullptr && (bool) *value;
}

float PluginLookAndFeel::getControlFontSize (float controlHeight) noexcept
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also gets
    // the default size instead of reaching jlimit.
    if (! (controlHeight >= 1.0f))
        return 13.0f;

    // A height of 10 gives 8, heights from 1 to 5 give 3, and 15 or more gives 13.
    return juce::jlimit (3.0f, 13.0f, controlHeight - 2.0f);
}

juce::Font PluginLookAndFeel::getControlFont (float controlHeight) const
{
    return theme->getUiFont (getControlFontSize (controlHeight));
}

//==============================================================================
void PluginLookAndFeel::applyThemeColours()
{
    // The order is fixed: the scheme reads the palette and the light flag, and the colour ids read
    // the scheme. JUCE also resets its colour ids to its own defaults when a scheme is set, so
    // applyColourIds() has to come after it or its values would be overwritten.
    buildPalette();
    applyColourScheme();
    applyColourIds();
    ++changeCounter;
}

void PluginLookAndFeel::buildPalette()
{
    const auto c0 = theme->getColour (PluginTheme::source);
    const auto c1 = theme->getColour (PluginTheme::normal);
    const auto c2 = theme->getColour (PluginTheme::target);
    const auto c3 = theme->getColour (PluginTheme::output);
    const auto black = juce::Colours::black;
    const auto white = juce::Colours::white;

    auto& p = palette;

    // Only the accent depends on the look-and-feel index; an index without a case of its own takes
    // the normal colour.
    switch (lookAndFeelIndex)
    {
        case PluginTheme::source: p.accent = c0; break;
        case PluginTheme::target: p.accent = c2; break;
        case PluginTheme::output: p.accent = c3; break;
        default:                  p.accent = c1; break;
    }

    p.sourceColour = c0;
    // Decided on the theme's normal colour as given, before it is brightened. brighter (1.0f)
    // halves each channel's distance to white, so a channel of 201 becomes 228.
    light = PluginTheme::isLightColour (c1);
    p.background = light ? c1.brighter (1.0f) : c1;

    if (light)
    {
        const auto darkened = c3.interpolatedWith (black, 0.045f);
        // Saturation rises by 4 percent and is capped at 1, the top of its range. The fills below
        // blend from one another, so text and background must be set before insetFill, segmentFill
        // before raisedFill, and buttonFill and accentStrong before activeFill.
        p.text = darkened.withSaturation (std::min (1.0f, darkened.getSaturation() * 1.04f)).withAlpha (0.98f);
        p.segmentFill = p.background.interpolatedWith (white, 0.55f).interpolatedWith (c0, 0.01f);
        p.raisedFill = p.segmentFill.interpolatedWith (white, 0.42f);
        p.buttonFill = p.background.interpolatedWith (white, 0.82f).interpolatedWith (c0, 0.004f);
        p.insetFill = p.background.interpolatedWith (p.text, 0.1f).interpolatedWith (c0, 0.008f);
        // In a light palette the strong accent comes from the source colour whatever the index is;
        // the dark branch uses the index's own accent instead.
        p.accentStrong = c0.darker (0.08f);
        p.activeFill = p.buttonFill.interpolatedWith (p.accentStrong, 0.16f);
        // withAlpha() replaces the alpha rather than multiplying it, so this is 0.22 and not 0.98
        // times 0.22.
        p.textVeryFaint = p.text.withAlpha (0.22f);
        p.textFaint = p.text.withAlpha (0.18f);
        p.sourceFaint = c0.withAlpha (0.13f);
        p.textMuted = p.text.withAlpha (0.3f);
    }
    else
    {
        p.text = c3;
        p.segmentFill = c1.withAlpha (0.91f);
        p.raisedFill = c1.brighter (0.08f);
        p.buttonFill = c1;
        p.insetFill = c1;
        p.accentStrong = p.accent;
        // The same colour as the text here, so anything written on an active fill needs another
        // colour; applyColourIds() and the scheme use the background for that.
        p.activeFill = c3;
        p.textVeryFaint = c1;
        p.textFaint = c3.withAlpha (0.2f);
        p.sourceFaint = c0.withAlpha (0.18f);
        p.textMuted = c3;
    }

    // Placed after both branches because each sets its own text colour.
    p.textStrong = p.text.withAlpha (0.84f);
}

void PluginLookAndFeel::applyColourScheme()
{
    const auto& p = palette;

    // The values are positional, in the order of JUCE's UIColour enum: window, widget and menu
    // background, outline, default text, default fill, highlighted text, highlighted fill, menu
    // text. Swapping two compiles without complaint and recolours the wrong parts. The widget
    // background is fully transparent.
    setColourScheme ({ p.background,
                       p.background.withAlpha (0.0f),
                       light ? p.buttonFill : p.segmentFill,
                       p.text.withAlpha (light ? 0.22f : 0.1f),
                       p.text,
                       light ? p.buttonFill : p.text,
                       light ? juce::Colours::white : p.background,
                       light ? p.accentStrong.darker (0.12f) : p.activeFill,
                       p.text });
}

void PluginLookAndFeel::applyColourIds()
{
    const auto& p = palette;
    const auto scheme = getCurrentColourScheme();
    // Read back from the scheme so that selections in text editors and slider text boxes match the
    // highlight of widgets that use the scheme directly.
    const auto highlightedFill = scheme.getUIColour (ColourScheme::highlightedFill);
    const auto highlightedText = scheme.getUIColour (ColourScheme::highlightedText);

    // The order matters only to readers comparing with the framework's own list.
    setColour (juce::BooleanPropertyComponent::backgroundColourId, p.background);
    setColour (juce::ResizableWindow::backgroundColourId, p.background);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, p.background.interpolatedWith (p.text, light ? 0.14f : 0.2f));
    setColour (juce::TooltipWindow::backgroundColourId, p.buttonFill);
    setColour (juce::ProgressBar::backgroundColourId, p.insetFill);
    setColour (juce::AlertWindow::backgroundColourId, p.background);
    setColour (juce::TextEditor::backgroundColourId, p.buttonFill);
    setColour (juce::ComboBox::backgroundColourId, p.buttonFill);
    setColour (juce::ComboBox::outlineColourId, p.textVeryFaint);
    setColour (juce::ListBox::backgroundColourId, p.buttonFill);
    setColour (juce::ListBox::outlineColourId, p.textFaint);
    setColour (juce::TableHeaderComponent::backgroundColourId, p.raisedFill);
    setColour (juce::TableHeaderComponent::outlineColourId, p.textFaint);
    setColour (juce::TableHeaderComponent::highlightColourId, p.sourceFaint);
    setColour (juce::Slider::backgroundColourId, p.buttonFill);
    setColour (juce::Slider::textBoxBackgroundColourId, p.buttonFill);
    setColour (juce::Slider::textBoxOutlineColourId, p.textVeryFaint);
    setColour (juce::Slider::textBoxHighlightColourId, highlightedFill);
    setColour (juce::TextButton::buttonColourId, p.buttonFill);
    setColour (juce::TextButton::buttonOnColourId, p.activeFill);
    setColour (juce::TabbedButtonBar::tabTextColourId, p.text);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, p.text.withAlpha (0.6f));
    setColour (juce::TabbedButtonBar::frontTextColourId, p.text);
    setColour (juce::ScrollBar::thumbColourId, light ? p.text.withAlpha (0.46f) : p.text);
    setColour (juce::TooltipWindow::textColourId, p.text);
    setColour (juce::TooltipWindow::outlineColourId, p.textMuted);
    setColour (juce::ToggleButton::textColourId, p.text);
    setColour (juce::ProgressBar::foregroundColourId, light ? p.sourceColour.darker (0.08f) : p.text);
    setColour (juce::AlertWindow::textColourId, p.text);
    setColour (juce::AlertWindow::outlineColourId, p.textMuted);
    setColour (juce::CaretComponent::caretColourId, p.text);
    setColour (juce::TextEditor::outlineColourId, p.text.withAlpha (light ? 0.22f : 0.6f));
    setColour (juce::TextEditor::focusedOutlineColourId, light ? p.sourceColour.darker (0.08f).withAlpha (0.55f)
                                                               : p.text.withAlpha (0.6f));
    setColour (juce::TextEditor::highlightColourId, highlightedFill);
    setColour (juce::TextEditor::highlightedTextColourId, highlightedText);
    setColour (juce::ComboBox::arrowColourId, p.text);
    setColour (juce::ComboBox::textColourId, p.text);
    setColour (juce::Label::textColourId, p.text);
    setColour (juce::ListBox::textColourId, p.text);
    setColour (juce::TableHeaderComponent::textColourId, p.textStrong);
    setColour (juce::TextEditor::textColourId, p.text);
    setColour (juce::TextButton::textColourOffId, p.text);
    // A dark palette's active fill equals its text colour, so the caption of a switched-on button
    // takes the background colour to stay readable.
    setColour (juce::TextButton::textColourOnId, light ? p.text : p.background);
    setColour (juce::HyperlinkButton::textColourId, p.text);
    // The only id set here that differs between look-and-feel indices, since no other value in the
    // scheme or this list uses the accent.
    setColour (juce::Slider::thumbColourId, p.accent);
}

//==============================================================================
juce::String PluginLookAndFeel::truncateMiddle (const juce::String& text, const juce::Font& font, float maxWidth)
{
    if (font.getStringWidthFloat (text) <= maxWidth)
        return text;

    // Keeps k characters around the ellipsis, with the odd one going to the front: for
    // "abcdefghij" and k = 5 the result is "abc…ij". Trimming affects only the sides that meet the
    // cut, so white space at the outer ends of the text stays.
    const auto candidate = [&text] (int k)
    {
        const auto length = text.length();
        return text.substring (0, (k + 1) / 2).trimEnd()
               + juce::String::charToString ((juce::juce_wchar) 0x2026)
               + text.substring (length - k / 2).trimStart();
    };

    const auto widthOf = [&font] (const juce::String& s)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0.0f, 0.0f);
        // A count of -1 takes in all glyphs, and true makes white space count towards the width.
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };

    // Binary search for the largest k that fits. lo is the count taken as fitting and hi the one
    // taken as too wide; neither starting value is measured, because the full text has already
    // failed the check above.
    int lo = 0, hi = text.length();

    while (hi - lo >= 2)
    {
        // With 10 characters of which 6 fit, k = 5 raises lo to 5, k = 7 lowers hi to 7, k = 6
        // raises lo to 6, and the loop ends with three characters kept on each side. This relies
        // on candidates not getting narrower as k grows.
        const auto k = (lo + hi) / 2;

        if (widthOf (candidate (k)) > maxWidth)
            hi = k;
        else
            lo = k;
    }

    // If no tried count fits, lo is still 0 and the result is the ellipsis alone, even where that
    // is wider than maxWidth.
    return candidate (lo);
}

} // namespace qel
