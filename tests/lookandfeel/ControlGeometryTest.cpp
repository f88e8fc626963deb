// The numbers of the control drawing: slider layouts, control fonts, tick-box placement, mode-button
// activity, corner rounding by connected edges, tooltip size and placement, combo-box text and
// popup-menu options.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    using LnF = PluginLookAndFeel;

    // Builds the software image that the drawing tests paint on. The pixels live in plain memory,
    // so getPixelAt reads back exactly what was drawn, and the ARGB format lets a caller pass a
    // transparent background and tell painted from unpainted by alpha. With the default white, an
    // untouched pixel still equals juce::Colours::white.
    juce::Image canvas (int w, int h, juce::Colour colour = juce::Colours::white)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Compares exactly, without tolerance, so even a faint antialiased edge inside the area makes
    // it false. The right and bottom edges are exclusive: { 0, 16, 500, 14 } covers rows 16 to 29.
    // An empty area gives true, so a negated check needs an area that really holds pixels.
    bool allPixelsAre (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != colour)
                    return false;
        return true;
    }
}

//==============================================================================
TEST (ControlGeometry, SliderLayouts)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    juce::LookAndFeel_V4 framework; // the framework's default arrangement, the starting point

    struct Case
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition textBox;
        int w, h;
        // Both flags are written to the slider's properties before the layout is asked for; they
        // are styles of this look-and-feel, not settings the framework's layout knows.
        bool condensed, textboxOnly;
    };

    // The size rows come in pairs around a limit: a horizontal slider loses its track at 80 px and
    // has one at 81, a vertical one loses it at 24 and has one at 25. The remaining rows vary the
    // style or a property at a comfortable size, so that a failure points to one rule.
    const Case cases[] {
        { "horizontal 80 px",   juce::Slider::LinearHorizontal,   juce::Slider::NoTextBox, 80, 30, false, false },
        { "horizontal 81 px",   juce::Slider::LinearHorizontal,   juce::Slider::NoTextBox, 81, 30, false, false },
        { "horizontal 300 px",  juce::Slider::LinearHorizontal,   juce::Slider::TextBoxLeft, 300, 30, false, false },
        { "condensed",          juce::Slider::LinearHorizontal,   juce::Slider::TextBoxRight, 300, 30, true, false },
        { "two-value horiz.",   juce::Slider::TwoValueHorizontal, juce::Slider::TextBoxRight, 300, 30, false, false },
        { "three-value horiz.", juce::Slider::ThreeValueHorizontal, juce::Slider::TextBoxRight, 300, 30, false, false },
        { "vertical 24 px",     juce::Slider::LinearVertical,     juce::Slider::NoTextBox, 60, 24, false, false },
        { "vertical 25 px",     juce::Slider::LinearVertical,     juce::Slider::NoTextBox, 60, 25, false, false },
        { "vertical 200 px",    juce::Slider::LinearVertical,     juce::Slider::TextBoxBelow, 60, 200, false, false },
        { "two-value vertical", juce::Slider::TwoValueVertical,   juce::Slider::TextBoxBelow, 60, 200, false, false },
        { "rotary",             juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 80, 90, false, false },
        { "textboxOnly horiz.", juce::Slider::LinearHorizontal,   juce::Slider::TextBoxRight, 300, 30, false, true },
        { "textboxOnly rotary", juce::Slider::Rotary,             juce::Slider::TextBoxBelow, 80, 90, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made afresh in each pass and destroyed at the end of it, before the theme that supplies
        // its look-and-feel. No property from one row can therefore leak into the next.
        juce::Slider slider (c.style, c.textBox);
        slider.setLookAndFeel (&lnf);
        slider.getProperties().set (LnF::Style::condensed, c.condensed);
        slider.getProperties().set (LnF::Style::textboxOnly, c.textboxOnly);
        slider.setBounds (0, 0, c.w, c.h);

        // The framework lays out the same slider, with its size, style and text box position
        // already set. The expectations below are offsets from this result, so they don't repeat
        // the framework's own arithmetic.
        const auto base = framework.getSliderLayout (slider);
        const auto layout = lnf.getSliderLayout (slider);
        const auto& s = layout.sliderBounds;
        const auto& b = base.sliderBounds;
        // Only linear styles get as far as using this flag, because the rotary rows leave the loop
        // earlier. From there on, "not horizontal" means vertical.
        const bool horizontal = c.style == juce::Slider::LinearHorizontal || c.style == juce::Slider::TwoValueHorizontal
                                || c.style == juce::Slider::ThreeValueHorizontal;
        const bool twoValue = c.style == juce::Slider::TwoValueHorizontal || c.style == juce::Slider::TwoValueVertical;

        // This has to be tested before the rotary and size rules, since the style overrides them:
        // the text box takes the whole component and the slider area is the default, empty
        // rectangle, for a linear and a rotary slider alike.
        if (c.textboxOnly)
        {
            EXPECT_EQ (s, juce::Rectangle<int>());
            EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 0, c.w, c.h));
            continue;
        }

        // A rotary slider keeps the framework's arrangement unchanged, text box size included. The
        // fixed 90 x 22 box below applies to the linear styles.
        if (c.style == juce::Slider::RotaryHorizontalVerticalDrag)
        {
            EXPECT_EQ (s, b);
            EXPECT_EQ (layout.textBoxBounds, base.textBoxBounds);
            continue;
        }

        // The position comes from the framework but the size is replaced: 90 x 22, or 40 x 22 when
        // condensed. That holds for the NoTextBox rows too, whose text box bounds still report
        // this size.
        EXPECT_EQ (layout.textBoxBounds.getPosition(), base.textBoxBounds.getPosition());
        EXPECT_EQ (layout.textBoxBounds.getWidth(), c.condensed ? 40 : 90);
        EXPECT_EQ (layout.textBoxBounds.getHeight(), 22);

        // Too small for a track: only the text box shows.
        if ((horizontal && c.w <= 80) || (! horizontal && c.h <= 24))
        {
            EXPECT_TRUE (s.isEmpty());
            continue;
        }

        EXPECT_FALSE (s.isEmpty());

        // The order of the branches matters. Two-value sliders are shifted without an inset, and
        // condensed comes before the plain case because it starts from a wider area: the text box
        // is 90 - 40 = 50 px narrower, so the track gains 50 and then loses 8 at each end, 34 net.
        // Three-value sliders fall into the plain horizontal case: a base of x 10 and width 200
        // would become x 18 and width 184.
        if (horizontal && twoValue)
            EXPECT_EQ (s, b.translated (-4, 0));
        else if (horizontal && c.condensed)
            EXPECT_EQ (s, juce::Rectangle<int> (std::max (b.getX() - 50, 0) + 8, b.getY(), b.getWidth() + 50 - 16, b.getHeight()));
        else if (horizontal)
            EXPECT_EQ (s, juce::Rectangle<int> (b.getX() + 8, b.getY(), b.getWidth() - 16, b.getHeight()));
        else if (twoValue)
            EXPECT_EQ (s, b);
        else
            EXPECT_EQ (s, b.translated (0, -2));
    }
}

TEST (ControlGeometry, ControlFontHeights)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);

    // 13 below 1 px, else the height less 2 within 3..13.
    const std::pair<int, float> cases[] { { -4, 13.0f }, { 0, 13.0f }, { 1, 3.0f }, { 5, 3.0f }, { 6, 4.0f },
                                          { 14, 12.0f }, { 15, 13.0f }, { 60, 13.0f } };

    for (const auto& [height, expected] : cases)
    {
        SCOPED_TRACE (height);
        // The expected height is read from the theme's font and not taken from the table. The
        // table fixes the size asked of the theme, and whatever getUiFont makes of that size is
        // the same on both sides of the comparison.
        const auto expectedHeight = theme.getUiFont (expected).getHeight();

        juce::TextButton button ("b");
        EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, height).getHeight(), expectedHeight);

        // A component cannot have a negative height; setBounds turns it into 0. The -4 row
        // therefore makes sense only for the button font, which receives the height as an
        // argument, and would otherwise repeat the 0 row.
        if (height < 0)
            continue;

        juce::ComboBox box;
        box.setBounds (0, 0, 100, height);
        EXPECT_FLOAT_EQ (lnf.getComboBoxFont (box).getHeight(), expectedHeight);

        juce::Label label; // no typeface chosen: the UI font at the control height
        label.setBounds (0, 0, 100, height);
        EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), expectedHeight);
        EXPECT_EQ (lnf.getLabelFont (label).getTypefaceName(), theme.getUiFont (expected).getTypefaceName());
    }

    // "symbolic" buttons take the icon font at the same height.
    juce::TextButton symbolic ("<gear>");
    // The property selects the font and the text plays no part in it. A height of 20 less 2 is 18,
    // which is capped at 13, the size used for both comparisons below.
    symbolic.getProperties().set (LnF::Style::symbolic, true);
    const auto icon = lnf.getTextButtonFont (symbolic, 20);
    EXPECT_EQ (icon.getTypefaceName(), createIconFont (13.0f).getTypefaceName());
    EXPECT_FLOAT_EQ (icon.getHeight(), theme.getIconFont (13.0f).getHeight());

    // A label with its own typeface keeps it, shrunk only to the height inside its border.
    juce::Label custom;
    custom.setFont (createTitleFont (30.0f));
    // The order is top, left, bottom, right, so 2 px go at the top and 2 at the bottom. A 24-px
    // label has 24 - 4 = 20 px left for text, less than the 30 of its font, and the font shrinks
    // to 20.
    custom.setBorderSize ({ 2, 1, 2, 1 });
    custom.setBounds (0, 0, 100, 24);
    EXPECT_EQ (lnf.getLabelFont (custom).getTypefaceName(), createTitleFont (30.0f).getTypefaceName());
    EXPECT_FLOAT_EQ (lnf.getLabelFont (custom).getHeight(), 20.0f);
    // Now 60 - 4 = 56 px are free, more than the font needs. It keeps its own height: it is
    // neither enlarged to fill the label nor held to the 13 that applies to labels without a
    // typeface of their own.
    custom.setBounds (0, 0, 100, 60);
    EXPECT_FLOAT_EQ (lnf.getLabelFont (custom).getHeight(), createTitleFont (30.0f).getHeight());

    // Menu text is asked for at 14, one above the cap for buttons, combo boxes and labels, and
    // does not depend on any control's height.
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), theme.getUiFont (14.0f).getHeight());
}

//==============================================================================
namespace
{
    // The arguments of one drawTickBox call that the placement test compares. The highlighted and
    // down flags are passed on but not kept.
    struct TickBoxCall
    {
        float x, y, w, h;
        bool ticked, enabled;
    };

    // Notes each tick box and then draws it as usual. It works because drawToggleButton reaches
    // drawTickBox through the virtual call, so the position and the flags can be checked as
    // numbers and not searched for among the pixels.
    class RecordingLookAndFeel : public PluginLookAndFeel
    {
    public:
        using PluginLookAndFeel::PluginLookAndFeel;

        void drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool ticked, bool enabled,
                          bool highlighted, bool down) override
        {
            calls.push_back ({ x, y, w, h, ticked, enabled });
            PluginLookAndFeel::drawTickBox (g, c, x, y, w, h, ticked, enabled, highlighted, down);
        }

        std::vector<TickBoxCall> calls;
    };
}

TEST (ControlGeometry, ToggleButtonPlacesItsTickBox)
{
    for (const bool dark : { false, true })
    {
        PluginTheme theme;
        theme.updateColours (dark);
        // Declared after the theme it is built from, so it is destroyed first.
        RecordingLookAndFeel lnf (theme, 1);

        // y = (h - 15.4) / 2 rounded, halves to even.
        for (const auto& [height, y] : { std::pair { 15, 0.0f }, std::pair { 20, 2.0f }, std::pair { 24, 4.0f }, std::pair { 31, 8.0f } })
        {
            juce::ToggleButton toggle ("Toggle");
            toggle.setLookAndFeel (&lnf);
            toggle.setBounds (0, 0, 120, height);
            // The states are tied to the height so that the two flags differ between rows: 15 and
            // 20 are unticked and enabled, 24 is ticked but disabled, 31 is ticked and enabled.
            // Mixing up ticked and enabled would fail at 15, 20 and 24.
            toggle.setToggleState (height > 20, juce::dontSendNotification);
            toggle.setEnabled (height != 24);

            auto image = canvas (120, height);
            juce::Graphics g (image);
            // The vector keeps growing across the heights, so it has to be emptied just before the
            // call for the count of one to mean this button.
            lnf.calls.clear();
            lnf.drawToggleButton (g, toggle, false, false);

            // An assertion that ends the test, because front() on an empty vector is undefined.
            ASSERT_EQ (lnf.calls.size(), 1u);
            const auto& call = lnf.calls.front();
            EXPECT_FLOAT_EQ (call.x, 6.0f);
            // The heights give -0.2, 2.3, 4.3 and 7.8 before rounding, hence 0, 2, 4 and 8. At 15
            // px the box is slightly taller than the button and still starts at the top edge.
            EXPECT_FLOAT_EQ (call.y, y) << height;
            EXPECT_FLOAT_EQ (call.w, 15.4f);
            EXPECT_FLOAT_EQ (call.h, 15.4f);
            EXPECT_EQ (call.ticked, height > 20);
            EXPECT_EQ (call.enabled, height != 24);
            // The recorder is local to this pass, and a look-and-feel must not be destroyed while
            // a component still uses it.
            toggle.setLookAndFeel (nullptr);
        }
    }
}

TEST (ControlGeometry, TickBoxFillAndEmptyBox)
{
    PluginTheme theme;
    theme.updateColours (false);
    // The fill colour expected below holds for a light palette, so the test stops here if
    // updateColours (false) did not give one.
    ASSERT_TRUE (theme.getLookAndFeel (1)->isLight());
    auto& lnf = *theme.getLookAndFeel (1);
    juce::ToggleButton toggle;
    // Derived from the palette in use, so a changed source colour does not break the test; the
    // amount of darkening is what it pins down.
    const auto tick = lnf.getPalette().sourceColour.darker (0.08f);

    // Light palette, ticked: the box is filled in the tick colour, hot or not; its corner (radius 3
    // for a 16-px box) stays clear.
    for (const bool hot : { false, true })
    {
        auto image = canvas (40, 40);
        juce::Graphics g (image);
        lnf.drawTickBox (g, toggle, 10.0f, 10.0f, 16.0f, 16.0f, true, true, hot, false);
        // The box covers 10 to 26 both ways, so this pixel lies 3 px from its left side and near
        // the bottom. It must match the tick colour exactly, which also shows that the fill is
        // opaque there and that being hot does not tint it.
        EXPECT_EQ (image.getPixelAt (13, 22), tick) << hot; // inside, clear of the tick and the outline
        // Rows 0 to 8 must stay white. Row 9, directly above the box, is left out of the check,
        // which leaves room for a soft edge.
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, { 0, 0, 40, 9 }));
    }

    // A box without size draws nothing, in either palette.
    for (const bool dark : { false, true })
    {
        PluginTheme t;
        t.updateColours (dark);
        auto image = canvas (40, 40);
        juce::Graphics g (image);
        // One call has no width and every state flag on, the next a negative height and the tick
        // off. Neither may leave a mark, so the size has to be checked before any state is drawn.
        t.getLookAndFeel (1)->drawTickBox (g, toggle, 10.0f, 10.0f, 0.0f, 16.0f, true, true, true, true);
        t.getLookAndFeel (1)->drawTickBox (g, toggle, 10.0f, 10.0f, 16.0f, -3.0f, false, true, false, false);
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, image.getBounds())) << dark;
    }
}

//==============================================================================
TEST (ControlGeometry, ModeButtonActivity)
{
    // One button and the answer expected for it. Null and -1 mean that a property or the toggling
    // is left unset, which is a different case from setting it to false or off.
    struct Case
    {
        const char* text;
        const char* mode;          // the mode property, or null for an ordinary button
        int toggle;                // -1 not toggleable, 0 off, 1 on
        const char* lamp;          // a lamp property set to lampValue, or null
        bool lampValue;
        bool active;
    };

    // The sources are asked in the order lamp, toggle, text. The text is compared whole, without
    // surrounding spaces and regardless of case: " Bypass " and "BYP" count as off, while
    // "Bypassed" is just another word and counts as on. Blank text is off as well.
    const Case cases[] {
        { "On",         "levelerLimiterMode",        -1, nullptr, false, true },
        { "Auto",       "levelerContourMode",        -1, nullptr, false, true },
        { "off",        "levelerLimiterMode",        -1, nullptr, false, false },
        { " Bypass ",   "levelerContourMode",        -1, nullptr, false, false },
        { "BYP",        "levelerCompensationAction", -1, nullptr, false, false },
        { "Out",        "levelerContourMode",        -1, nullptr, false, false },
        { "disabled",   "levelerContourMode",        -1, nullptr, false, false },
        { "NONE",       "levelerContourMode",        -1, nullptr, false, false },
        { "",           "levelerContourMode",        -1, nullptr, false, false },
        { "   ",        "levelerContourMode",        -1, nullptr, false, false },
        { "Bypassed",   "levelerContourMode",        -1, nullptr, false, true },
        // A toggleable mode button ignores its text.
        { "off",        "levelerContourMode",         1, nullptr, false, true },
        { "On",         "levelerContourMode",         0, nullptr, false, false },
        // The lamp properties win over toggle and text, each only on its own kind of button.
        { "On",         "levelerLimiterMode",         1, "levelerLimiterActive", false, false },
        { "off",        "levelerLimiterMode",        -1, "levelerLimiterActive", true, true },
        { "off",        "levelerContourMode",        -1, "levelerLimiterActive", true, false },
        { "On",         "levelerCompensationAction", -1, "levelerCompensationActionActive", false, false },
        { "off",        "levelerCompensationAction", -1, "levelerCompensationActionActive", true, true },
        { "On",         "levelerLimiterMode",        -1, "levelerCompensationActionActive", false, true },
        // Ordinary buttons: active when toggled on.
        { "On",         nullptr,                     -1, nullptr, false, false },
        { "x",          nullptr,                      1, nullptr, false, true },
        { "x",          nullptr,                      0, nullptr, false, false },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);
        if (c.mode != nullptr)
            button.getProperties().set (c.mode, true);
        if (c.toggle >= 0)
        {
            // Skipped for -1, so that "not toggleable" stays distinct from "toggled off". A
            // contour button reading "On" is active in the first case, by its text, and inactive
            // in the second, by its toggle.
            button.setClickingTogglesState (true);
            button.setToggleState (c.toggle == 1, juce::dontSendNotification);
        }
        // A lamp set to false is still present and decides the result: the limiter button reading
        // "On" and toggled on is inactive because its lamp says so. Without the property, toggle
        // and text would have made it active.
        if (c.lamp != nullptr)
            button.getProperties().set (c.lamp, c.lampValue);

        // Having one of the mode properties makes a mode button, whatever its text, toggle or
        // lamp.
        EXPECT_EQ (PluginLookAndFeel::isModeButton (button), c.mode != nullptr) << c.text;
        EXPECT_EQ (PluginLookAndFeel::isButtonActive (button), c.active)
            << "'" << c.text << "' " << (c.mode ? c.mode : "-") << " toggle " << c.toggle << " " << (c.lamp ? c.lamp : "");
    }
}

TEST (ControlGeometry, CornersAreRoundedOnlyWhereNoEdgeIsConnected)
{
    // These are bit flags, so edges can be combined with |. A corner becomes square as soon as
    // either of the two edges meeting there is connected: T | L squares the top-left, top-right
    // and bottom-left corners and leaves only the bottom-right one round.
    constexpr int L = juce::Button::ConnectedOnLeft, R = juce::Button::ConnectedOnRight,
                  T = juce::Button::ConnectedOnTop, B = juce::Button::ConnectedOnBottom;
    const juce::Rectangle<float> area { 0.0f, 0.0f, 60.0f, 24.0f };

    // Which corners stay square: top-left, top-right, bottom-left, bottom-right.
    const std::pair<int, std::array<bool, 4>> cases[] {
        { 0,             { false, false, false, false } },
        { L,             { true, false, true, false } },
        { R,             { false, true, false, true } },
        { T,             { true, true, false, false } },
        { B,             { false, false, true, true } },
        { L | R,         { true, true, true, true } },
        { T | L,         { true, true, true, false } },
        { L | R | T | B, { true, true, true, true } },
    };

    for (const auto& [edges, square] : cases)
    {
        const auto path = PluginLookAndFeel::createConnectedOutline (area, 6.0f, edges);
        // The probes sit half a pixel in from each corner, in the same order as the flags in the
        // table. With radius 6 the top-left arc is centred on (6, 6), and (0.5, 0.5) is about 7.8
        // away from it, so a rounded corner excludes the point and a square one contains it.
        const juce::Point<float> corners[] { { 0.5f, 0.5f }, { 59.5f, 0.5f }, { 0.5f, 23.5f }, { 59.5f, 23.5f } };

        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (path.contains (corners[i]), square[i]) << "edges " << edges << " corner " << i;

        // Without this, an empty path would pass the row with four rounded corners.
        EXPECT_TRUE (path.contains (30.0f, 12.0f));
    }

    // A button one pixel wide has nothing to outline.
    EXPECT_TRUE (PluginLookAndFeel::createConnectedOutline ({ 0.0f, 0.0f, 0.0f, 20.0f }, 6.0f, 0).isEmpty());
}

//==============================================================================
namespace
{
    // Lays the tip out independently to get the text size that the bounds are checked against.
    // Font, word wrap and justification have to agree with those the look-and-feel uses for
    // tooltips, otherwise lines break elsewhere and the sizes differ.
    juce::TextLayout tooltipLayout (PluginTheme& theme, const juce::String& text, float maxWidth)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::topLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, theme.getAltUiFont (13.0f));
        juce::TextLayout layout;
        // The huge height keeps the layout from being limited vertically, so only the width
        // decides how many lines there are.
        layout.createLayout (s, maxWidth, 1.0e7f);
        return layout;
    }
}

TEST (ControlGeometry, TooltipWrapWidthAndPlacement)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    const juce::Rectangle<int> screen { 0, 0, 1600, 900 };
    const juce::String sentence ("The loudness the leveler aims for, measured over the detector window and shown as the "
                                 "dashed line in the history panel.");

    // Wrapping width: the parent width less 12, within 120..420; the box is the text plus 14 x 6.
    for (const auto& [parentWidth, wrap] : { std::pair { 1600, 420 }, std::pair { 300, 288 }, std::pair { 90, 120 } })
    {
        // The three rows reach both limits and the range between: 1600 - 12 is cut to 420, 300 -
        // 12 = 288 is used as it is, and 90 - 12 = 78 is raised to 120.
        SCOPED_TRACE (parentWidth);
        const auto layout = tooltipLayout (theme, sentence, (float) wrap);
        const auto bounds = lnf.getTooltipBounds (sentence, { 10, 10 }, { 0, 0, parentWidth, 900 });
        // The fraction is dropped after the margin is added, so the order of sum and cast counts.
        // The parent width is a second limit, needed for the 90-px parent: its text may wrap at
        // 120, wider than the parent itself.
        EXPECT_EQ (bounds.getWidth(), std::min ((int) (layout.getWidth() + 14.0f), parentWidth));
        EXPECT_EQ (bounds.getHeight(), (int) (layout.getHeight() + 6.0f));
        EXPECT_LE (layout.getWidth(), (float) wrap);
        // Makes sure the sentence really wraps at each width; on a single line the wrapping width
        // would go untested.
        EXPECT_GT (layout.getNumLines(), 1);
    }

    // Placement by the pointer's half of the parent area: right and below of the pointer in the
    // upper left, left and above in the lower right.
    const auto gain = lnf.getTooltipBounds ("Gain", { 10, 10 }, screen);
    // The size depends on the text and the parent area and not on the pointer, so one measurement
    // serves for the placements below.
    const juce::Point<int> size { gain.getWidth(), gain.getHeight() };
    // Right and below means 24 px across and 6 px down from the pointer: 100 + 24 = 124 and 100 +
    // 6 = 106. On the other side the gaps are 12 px and 6 px, measured from the box's right and
    // bottom edges.
    EXPECT_EQ (lnf.getTooltipBounds ("Gain", { 100, 100 }, screen), juce::Rectangle<int> (124, 106, size.x, size.y));
    EXPECT_EQ (lnf.getTooltipBounds ("Gain", { 1500, 800 }, screen),
               juce::Rectangle<int> (1500 - size.x - 12, 800 - size.y - 6, size.x, size.y));
    EXPECT_EQ (lnf.getTooltipBounds ("Gain", { 800, 450 }, screen).getPosition(), juce::Point<int> (824, 456)); // the centre is not past it
    EXPECT_EQ (lnf.getTooltipBounds ("Gain", { 801, 451 }, screen).getPosition(), juce::Point<int> (801 - size.x - 12, 451 - size.y - 6));

    // Kept within the parent area near its edges.
    EXPECT_TRUE (screen.contains (lnf.getTooltipBounds (sentence, { 1590, 5 }, screen)));

    // An empty parent area: a 400 x 400 square around the pointer.
    const auto lost = lnf.getTooltipBounds (sentence, { 3000, 3000 }, {});
    // The square reaches 200 px each way, from 2800 to 3200. With the pointer this far out, a box
    // placed near the origin or on an ordinary screen area would fail.
    EXPECT_TRUE (juce::Rectangle<int> (2800, 2800, 400, 400).contains (lost)) << lost.toString();

    // A long single word, which the layout cannot break, is never wider than the wrap plus the margin.
    const auto word = juce::String::repeatedString ("Loudness", 40);
    EXPECT_EQ (lnf.getTooltipBounds (word, { 10, 10 }, screen).getWidth(), 420 + 14);
    EXPECT_EQ (lnf.getTooltipBounds (word, { 10, 10 }, { 0, 0, 100, 900 }).getWidth(), 100); // 120 + 14, kept within the parent

    // An empty tip is just the margin.
    const auto empty = lnf.getTooltipBounds ({}, { 10, 10 }, screen);
    // The margin survives without any text, so the box is not empty: 0 + 14 by 0 + 6.
    EXPECT_EQ (empty.getWidth(), 14);
    EXPECT_EQ (empty.getHeight(), 6);
}

//==============================================================================
TEST (ControlGeometry, ComboBoxTextAndPopupOptions)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (2);

    juce::Component parent;
    juce::ComboBox box;
    parent.addAndMakeVisible (box);
    box.setLookAndFeel (&lnf);
    box.addItemList ({ "One", "Two", "Three" }, 1);
    // Selecting the last item gives the menu check below its meaning: a menu that kept the
    // selected item in view would report 3 there, not 0.
    box.setSelectedId (3, juce::dontSendNotification);
    box.setBounds (0, 0, 160, 24);

    // The text label: themed, no field of its own, "highlight" passed on from the box.
    box.getProperties().set (PluginLookAndFeel::Style::highlight, true);
    // The caller owns the returned label, hence the unique_ptr. The "highlight" property has to be
    // on the box before this call, since it is handed over while the label is created.
    std::unique_ptr<juce::Label> label (lnf.createComboBoxTextBox (box));
    EXPECT_TRUE (PluginLookAndFeel::hasStyle (*label, PluginLookAndFeel::Style::themed));
    EXPECT_TRUE (PluginLookAndFeel::hasStyle (*label, PluginLookAndFeel::Style::noshadow));
    EXPECT_TRUE (PluginLookAndFeel::hasStyle (*label, PluginLookAndFeel::Style::highlight));
    // The label has no parent here to inherit from, so this holds only because the look-and-feel
    // was set on the label itself.
    EXPECT_EQ (&label->getLookAndFeel(), &lnf);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centredLeft);

    // Its place, and "middleTruncate" copied from the box every time, its absence included.
    box.getProperties().set (PluginLookAndFeel::Style::middleTruncate, true);
    lnf.positionComboBoxText (box, *label);
    // The text area starts at (2, 1) and is 20 px narrower and 2 px lower than the box: 160 - 20 =
    // 140 and 24 - 2 = 22.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 1, 140, 22));
    EXPECT_TRUE (PluginLookAndFeel::hasStyle (*label, PluginLookAndFeel::Style::middleTruncate));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), theme.getUiFont (13.0f).getHeight());

    box.getProperties().remove (PluginLookAndFeel::Style::middleTruncate);
    // A box too small for those margins: 18 - 20 and 2 - 2 give -2 and 0, and both are raised to
    // 1, so the label keeps a valid size.
    box.setBounds (0, 0, 18, 2);
    lnf.positionComboBoxText (box, *label);
    // The earlier call left this property on the label, so placing the text has to take it away
    // again. It is checked with contains because a leftover entry set to false would also count as
    // present.
    EXPECT_FALSE (label->getProperties().contains (PluginLookAndFeel::Style::middleTruncate));
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 1, 1, 1));
    // Restored because the menu options below take their minimum width of 160 from the box.
    box.setBounds (0, 0, 160, 24);

    // The menu: 26-px items, nothing forced into view, inside the parent from a height of 104.
    juce::Label plain;
    // Its height of 20 differs from the 26 expected for the items, which shows that the item
    // height is not taken from the label.
    plain.setBounds (0, 0, 100, 20);

    for (const auto& [parentHeight, inside] : { std::pair { 103, false }, std::pair { 104, true }, std::pair { 500, true } })
    {
        // The parent has to be resized before the options are requested, since its height decides
        // where the menu opens. At 103 the parent component is null and the menu gets a window of
        // its own; at 104 it is shown inside the parent.
        parent.setSize (400, parentHeight);
        const auto options = lnf.getOptionsForComboBoxPopupMenu (box, plain);
        EXPECT_EQ (options.getStandardItemHeight(), 26) << parentHeight;
        EXPECT_EQ (options.getItemThatMustBeVisible(), 0) << parentHeight;
        EXPECT_EQ (options.getParentComponent(), inside ? &parent : nullptr) << parentHeight;
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getMinimumWidth(), 160);
    }

    // Asking for the options also changes the label passed in: it had no style before the loop and
    // now carries "themed" and the 13-px UI font.
    EXPECT_TRUE (PluginLookAndFeel::hasStyle (plain, PluginLookAndFeel::Style::themed));
    EXPECT_FLOAT_EQ (plain.getFont().getHeight(), theme.getUiFont (13.0f).getHeight());

    // A box without a parent opens a desktop menu.
    juce::ComboBox loose;
    loose.setBounds (0, 0, 100, 20);
    EXPECT_EQ (lnf.getOptionsForComboBoxPopupMenu (loose, plain).getParentComponent(), nullptr);
    EXPECT_EQ (lnf.getOptionsForComboBoxPopupMenu (loose, plain).getStandardItemHeight(), 26);

    box.setLookAndFeel (nullptr);
}

TEST (ControlGeometry, SliderTextBoxIsThemed)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (3);
    juce::Slider slider;
    slider.setLookAndFeel (&lnf);
    // As with the combo box, the caller takes ownership of the label.
    std::unique_ptr<juce::Label> label (lnf.createSliderTextBox (slider));

    EXPECT_TRUE (PluginLookAndFeel::hasStyle (*label, PluginLookAndFeel::Style::themed));
    EXPECT_EQ (&label->getLookAndFeel(), &lnf);
    // A missing property would convert to 0, so 3 proves that the key was stored and matches the
    // one the look-and-feel was fetched with.
    EXPECT_EQ ((int) label->getProperties()["lookAndFeelKey"], 3);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), theme.getUiFont (13.0f).getHeight());
    EXPECT_EQ (label->findColour (juce::TextEditor::highlightColourId), lnf.findColour (juce::TextEditor::highlightColourId));
    slider.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (ControlGeometry, GroupCaptionsAndLines)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    juce::GroupComponent group;

    // Empty text, lower than 40: one centred hairline; 100 x 100: nothing; narrow: a vertical line.
    {
        auto image = canvas (500, 30);
        juce::Graphics g (image);
        // Called directly with a size, so the group component needs no bounds; the test uses it to
        // carry the style property that is switched further down.
        lnf.drawGroupComponentOutline (g, 500, 30, {}, juce::Justification::left, group);
        EXPECT_NE (image.getPixelAt (250, 15), juce::Colours::white);
        // Row 15 is 30 / 2. The rows above and below it must be untouched, so the line is exactly
        // one pixel thick, and its first two pixels stay clear because it does not start at the
        // very edge.
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, { 0, 0, 500, 15 }));
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, { 0, 16, 500, 14 }));
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, { 0, 15, 2, 1 }));
    }
    {
        auto image = canvas (100, 100);
        juce::Graphics g (image);
        lnf.drawGroupComponentOutline (g, 100, 100, {}, juce::Justification::left, group);
        // Neither low nor narrow, so there is no direction for a line and nothing is drawn.
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, image.getBounds()));
    }
    {
        auto image = canvas (30, 100);
        juce::Graphics g (image);
        lnf.drawGroupComponentOutline (g, 30, 100, {}, juce::Justification::left, group);
        EXPECT_NE (image.getPixelAt (15, 50), juce::Colours::white);
        // The line stands at x = 30 / 2 = 15, and the columns to its left stay white.
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, { 0, 0, 15, 100 }));
    }

    // A caption draws no frame; "groupDivider" adds a line at x = 0 from y = 2 down.
    for (const bool divider : { false, true })
    {
        // The first pass stores the property as false, which must act like its absence; the second
        // switches it on for the same group.
        group.getProperties().set (PluginLookAndFeel::Style::groupDivider, divider);
        auto image = canvas (200, 120);
        juce::Graphics g (image);
        lnf.drawGroupComponentOutline (g, 200, 120, "Detector", juce::Justification::left, group);
        EXPECT_FALSE (allPixelsAre (image, juce::Colours::white, { 7, 0, 80, 14 }));          // the caption
        // Starts at x = 1 to leave out the divider's column, so the same check serves both passes.
        EXPECT_TRUE (allPixelsAre (image, juce::Colours::white, { 1, 20, 199, 100 }));        // no frame
        EXPECT_EQ (image.getPixelAt (0, 60) != juce::Colours::white, divider);
        EXPECT_EQ (image.getPixelAt (0, 1), juce::Colours::white);
    }
}

TEST (ControlGeometry, PopupMenuMarginsAndItems)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark);
        PluginTheme theme;
        theme.updateColours (dark);
        auto& lnf = *theme.getLookAndFeel (1);

        // Every pixel is painted, the margin of a menu in a window of its own too (an X display
        // without a compositor shows unpainted pixels white); its rounded body stays 2 px in.
        for (const bool inParent : { false, true })
        {
            // Starts fully transparent, so an alpha of 255 can come only from the painting.
            auto image = canvas (200, 120, juce::Colours::transparentBlack);
            juce::Graphics g (image);
            lnf.drawPopupBackground (g, 200, 120, inParent);
            // The points are the left margin, the top margin, a corner and the middle of the body.
            // The corner matters because a rounded body alone would leave it unpainted.
            for (const auto& p : { juce::Point<int> (0, 60), juce::Point<int> (100, 0), juce::Point<int> (0, 0), juce::Point<int> (100, 60) })
                EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 255) << p.toString() << (inParent ? " in a parent" : "");
            if (! inParent)
                EXPECT_EQ (image.getPixelAt (0, 60), theme.getLookAndFeel (1)->findColour (juce::ResizableWindow::backgroundColourId).withAlpha ((juce::uint8) 255))
                    << "the margin is the window background, outside the body";
        }

        // A highlighted item is drawn inside (x + 3, y + 1, w - 6, h - 2); a separator is one line
        // (two in the dark) across the middle, 8 px in from each side.
        {
            auto image = canvas (200, 26, juce::Colours::transparentBlack);
            juce::Graphics g (image);
            // The flags are, in order, separator, active, highlighted, ticked and sub-menu: an
            // ordinary item that is enabled and highlighted. The highlight starts 3 px in, and the
            // outer two columns on each side must stay clear.
            lnf.drawPopupMenuItem (g, { 0, 0, 200, 26 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
            EXPECT_TRUE (allPixelsAre (image, juce::Colours::transparentBlack, { 0, 0, 2, 26 }));
            EXPECT_TRUE (allPixelsAre (image, juce::Colours::transparentBlack, { 198, 0, 2, 26 }));
            EXPECT_GT (image.getPixelAt (100, 13).getAlpha(), 0);
        }
        {
            auto image = canvas (200, 10, juce::Colours::transparentBlack);
            juce::Graphics g (image);
            lnf.drawPopupMenuItem (g, { 0, 0, 200, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
            // The middle of a 10-px item falls between rows 4 and 5, so paint in either one
            // counts. This lets the one-line and the two-line form pass the same check.
            EXPECT_GT (image.getPixelAt (100, 5).getAlpha() + image.getPixelAt (100, 4).getAlpha(), 0);
            EXPECT_TRUE (allPixelsAre (image, juce::Colours::transparentBlack, { 0, 0, 7, 10 }));
            // Rows 0 to 2 stay clear, so the separator does not fill its item.
            EXPECT_TRUE (allPixelsAre (image, juce::Colours::transparentBlack, { 0, 0, 200, 3 }));
        }
    }
}

//==============================================================================
TEST (ControlGeometry, ThemedLabelFields)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        PluginTheme theme;
        theme.updateColours (dark);
        auto& lnf = *theme.getLookAndFeel (1);
        const auto blank = juce::Colour (0x00000000);

        // A themed label draws its field across its whole area (the text sits in the middle).
        juce::Label label ({}, "-14.0");
        label.setLookAndFeel (&lnf);
        label.getProperties().set (PluginLookAndFeel::Style::themed, true);
        label.setJustificationType (juce::Justification::centred);
        label.setBounds (0, 0, 120, 24);
        {
            auto image = canvas (120, 24, blank);
            juce::Graphics g (image);
            lnf.drawLabel (g, label);
            // The short text is centred in 120 px and does not reach x = 10, so paint at this
            // point must come from the field.
            EXPECT_GT (image.getPixelAt (10, 12).getAlpha(), 0);
        }

        // While it is edited: no field and no text, only an outline (light: the accent ring).
        label.showEditor();
        ASSERT_TRUE (label.isBeingEdited());
        {
            auto image = canvas (120, 24, blank);
            juce::Graphics g (image);
            lnf.drawLabel (g, label);
            // The editor is a child component and drawLabel does not paint it, so the image holds
            // just what the label itself draws. Leaving out 4 px on each side makes room for the
            // outline.
            EXPECT_TRUE (allPixelsAre (image, blank, { 4, 4, 112, 16 }));
            if (! dark)
            {
                EXPECT_GT (image.getPixelAt (0, 12).getAlpha(), 0);
            }
        }

        // Edited and disabled: nothing at all.
        label.setEnabled (false);
        {
            auto image = canvas (120, 24, blank);
            juce::Graphics g (image);
            lnf.drawLabel (g, label);
            EXPECT_TRUE (allPixelsAre (image, blank, image.getBounds()));
        }
        // Closes the editor and discards its contents before the look-and-feel is taken away.
        label.hideEditor (true);
        label.setLookAndFeel (nullptr);

        // The text box of a rotary slider shows no field, only its text.
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        // Set before the text box is looked up, so that the label found below was made by this
        // look-and-feel.
        knob.setLookAndFeel (&lnf);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 22);
        knob.setBounds (0, 0, 100, 120);

        juce::Label* textBox = nullptr;
        // The slider gives no direct access to its text box, so it is found among the children by
        // type.
        for (auto* child : knob.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                textBox = l;

        ASSERT_NE (textBox, nullptr);
        // Shows that the label does carry the style that normally brings a field, so that its
        // absence below comes from the rotary slider it belongs to.
        ASSERT_TRUE (PluginLookAndFeel::hasStyle (*textBox, PluginLookAndFeel::Style::themed));
        textBox->setText ("-3.0", juce::dontSendNotification);
        {
            auto image = canvas (textBox->getWidth(), textBox->getHeight(), blank);
            juce::Graphics g (image);
            lnf.drawLabel (g, *textBox);
            // The centred text leaves the first 20 columns free, and a field would show there. The
            // second check makes sure that the text was drawn, since an image left blank would
            // pass the first one.
            EXPECT_TRUE (allPixelsAre (image, blank, { 0, 0, 20, textBox->getHeight() }));
            EXPECT_FALSE (allPixelsAre (image, blank, image.getBounds()));
        }
        knob.setLookAndFeel (nullptr);
    }
}
