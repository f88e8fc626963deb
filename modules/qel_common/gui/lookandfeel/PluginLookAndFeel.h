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
    shared drawing routines), PluginLookAndFeelTabs.cpp (tab bars and table headers),
    PluginLookAndFeelButtons.cpp, ...Sliders.cpp, ...Labels.cpp, ...Windows.cpp and ...Menus.cpp.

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
    // Buttons (PluginLookAndFeelButtons.cpp)
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    /** The light palette's button background (plain, segmented, sub-page and mode buttons alike). */
    void drawLightButtonBackground (juce::Graphics&, juce::Button&, bool highlighted, bool down) const;

    /** A button that shows an indicator lamp ("levelerLimiterMode", "levelerContourMode",
        "levelerCompensationAction"). */
    static bool isModeButton (const juce::Button&);

    /** Whether a button draws as active: toggled on; for a mode button its explicit lamp property,
        else its toggle state, else its text (inactive: empty, "off", "byp", "bypass", "out",
        "disabled", "none"). */
    static bool isButtonActive (const juce::Button&);

    /** An area as a rounded rectangle whose corners are rounded only where neither adjoining edge
        is connected (juce::Button::ConnectedEdgeFlags). */
    static juce::Path createConnectedOutline (juce::Rectangle<float> area, float cornerSize, int connectedEdgeFlags);

    //==============================================================================
    // Sliders (PluginLookAndFeelSliders.cpp)
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    //==============================================================================
    // Labels and combo-box text (PluginLookAndFeelLabels.cpp)
    juce::Font getLabelFont (juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Font getPopupMenuFont() override;

    // Alert windows: titles, messages and their text fields in the embedded UI font.
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    /** JUCE's alert, kept inside the window of the component it belongs to (JUCE centres it on
        that component, which can put half of it outside the editor). */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    /** The alert's box in the theme's colours, with its icon whole inside the box (JUCE draws
        it larger than its room and lets the box's edge cut it off). */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    /** Moves an alert inside the top-level window of its associated component, where it fits. */
    static void placeAlertInsideWindow (juce::AlertWindow& alert, juce::Component* associatedComponent);
    /** Gives an alert's buttons the product's button body (without it a dark palette draws them
        in the alert's own background, as bare captions). */
    static void themeAlertButtons (juce::AlertWindow& alert);

    /** Draws a label's text into an area in the current font and colour: word-wrapped, line by
        line, shortened in the middle or plainly with an ellipsis, as the label's style asks. */
    void drawLabelText (juce::Graphics&, const juce::Label&, juce::Rectangle<int> area) const;

    //==============================================================================
    // Group captions, text editors, windows and tooltips (PluginLookAndFeelWindows.cpp)
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawResizableWindowBorder (juce::Graphics&, int width, int height, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void preparePopupMenuWindow (juce::Component&) override;

    //==============================================================================
    // Combo boxes and popup menus (PluginLookAndFeelMenus.cpp)
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    /** The menu window's background: with a 2-px margin as a window of its own, filling the whole
        area first when the menu sits inside a parent component. */
    void drawPopupBackground (juce::Graphics&, int width, int height, bool inParent) const;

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

    /** The tick colour of toggles and tick boxes. */
    juce::Colour getTickColour (const juce::Component&) const;

    /** The emphasis colour of light buttons and menus: the source colour's RGB scaled by 25/27. */
    static juce::Colour scaledSourceColour (juce::Colour colour) noexcept;

    /** Whether a label is the text box of a slider drawn with its track above or beside it. */
    bool isAttachedTextBox (const juce::Label&);

    void drawDarkPlainButton (juce::Graphics&, juce::Button&, bool highlighted, bool down) const;
    void drawDarkSegment (juce::Graphics&, juce::Button&, bool highlighted, bool down) const;
    void drawDarkModeButton (juce::Graphics&, juce::Button&, bool highlighted, bool down) const;
    void drawDarkLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) const;
    void drawFlatLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) const;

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
