#pragma once

namespace qel
{

/** The fifteen colours a look-and-feel derives from its theme's four effective colours. Every
    drawing routine of the GUI speaks in these names. */
struct PluginPalette
{
    juce::Colour accent, sourceColour, background, text, segmentFill, raisedFill, buttonFill, insetFill,
                 activeFill, textVeryFaint, textFaint, sourceFaint, textMuted, accentStrong, textStrong;

    static constexpr int numEntries = 15;

    /** The entries in their order, and their names. */
    std::array<juce::Colour, numEntries> getEntries() const;
    static const std::array<const char*, numEntries>& getEntryNames() noexcept;
};

/** The GUI's one look-and-feel. A theme creates one per look-and-feel index (0 to 3); each turns
    the theme's colours into its palette, writes the palette into the framework's colour scheme and
    colour ids, and draws the product's controls in a flat light style or a bevelled, textured dark
    style.

    The class is one class whose overrides live in one source file per control family:
    PluginLookAndFeel.cpp (palette, colour ids, text helpers), PluginLookAndFeelDrawing.cpp (the
    shared drawing routines) and PluginLookAndFeelTabs.cpp (tab bars and table headers). Further
    control families go into files of their own in the same way.

    Style flags are bool properties of the components ("highlight", "symbolic", ...); a missing
    property reads false. Drawing leaves the Graphics state as it found it. Drawing runs on the
    message thread, or on an OpenGL render thread while the message manager is locked; colours
    change only on the message thread. */
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Only PluginTheme::getLookAndFeel creates look-and-feels. */
    PluginLookAndFeel (PluginTheme& theme, int lookAndFeelIndex);
    ~PluginLookAndFeel() override;

    /** Rebuilds the palette, the colour scheme and the colour ids from the theme's effective
        colours, then raises the change counter. Message thread. */
    void applyThemeColours();

    PluginTheme& getTheme() const noexcept { return *theme; }
    int getLookAndFeelIndex() const noexcept { return lookAndFeelIndex; }
    bool isLight() const noexcept { return light; }
    const PluginPalette& getPalette() const noexcept { return palette; }
    int getChangeCounter() const noexcept { return changeCounter; }

    /** Shading: toward the background is brighter in a light palette, darker in a dark one. */
    juce::Colour towardBackground (juce::Colour colour, float amount) const noexcept;
    juce::Colour awayFromBackground (juce::Colour colour, float amount) const noexcept;

    /** The text shortened in the middle with "…" so that it fits maxWidth in the font; white space
        next to the cut is removed. */
    static juce::String truncateMiddle (const juce::String& text, const juce::Font& font, float maxWidth);

    /** The UI-font size for a control of a height: 13 below 1 px, otherwise height - 2 within 3..13. */
    static float getControlFontSize (float controlHeight) noexcept;

    /** The theme's UI font for a control of a height. */
    juce::Font getControlFont (float controlHeight) const;

    /** A bool style property of a component; a missing property reads false. */
    static bool hasStyle (const juce::Component& component, const juce::Identifier& property);

    //==============================================================================
    // Shared drawing routines

    /** Rounds to the nearest integer, exact halves to the even neighbour. */
    static float roundHalfEven (float value) noexcept;

    /** The rectangle with x, y, width and height each rounded to the nearest integer. */
    static juce::Rectangle<float> snapToPixels (juce::Rectangle<float> area) noexcept;

    /** A soft shadow of stacked translucent rounded rectangles, fading out over radius pixels. */
    void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour colour,
                         juce::Point<float> offset, float radius) const;

    /** The palette's shadow under a control. */
    void drawControlShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const;

    /** A glow stroked inside a path, strongest at the edge. */
    void drawInnerGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float size,
                        juce::Point<float> offset) const;

    /** The body of a combo box (also of buttons that look like one), with its divider and chevrons. */
    void drawComboBody (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool enabled,
                        bool hot, bool down, bool highlight) const;

    /** The combo box's up/down glyph. */
    void drawChevronPair (juce::Graphics& g, float x, float y, float width, float height) const;

    /** The text of a tab button laid out centred in the UI font, underlined when the tab has the
        keyboard focus. */
    void createTabTextLayout (const juce::TabBarButton& button, float maxWidth, juce::Colour colour,
                              juce::TextLayout& layout) const;

    //==============================================================================
    // Tab bars and table headers
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComponent) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    //==============================================================================
    // Style property names
    struct Style
    {
        static const juce::Identifier themed, noshadow, highlight, accent, muted, wordWrap, multiline,
                                      middleTruncate, symbolic, condensed, textboxOnly, minRelative, flat,
                                      groupDivider, segmented, subpage, subpageBack, comboBoxLike,
                                      levelerLimiterMode, levelerContourMode, levelerCompensationAction,
                                      levelerLimiterActive, levelerCompensationActionActive,
                                      hideDocumentWindowTitle;
    };

private:
    void buildPalette();
    void applyColourScheme();
    void applyColourIds();

    /** The front colour of tab bars: accentStrong when light, sourceColour when dark. */
    juce::Colour getTabFrontColour() const noexcept;

    PluginTheme* theme;
    int lookAndFeelIndex;
    bool light = false;
    PluginPalette palette;
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};

} // namespace qel
