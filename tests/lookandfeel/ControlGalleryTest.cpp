// Draws every kind of control the look-and-feel paints, in each state and with each style property
// that changes its drawing, in the light and the dark palette, into software images; writes them
// as build/gallery/controls-light.png and controls-dark.png; and checks that every drawing call
// leaves the Graphics state as it found it, that textures appear only in the dark style, that
// nothing produces non-finite geometry, and (in a build with assertions) that no jassert fires.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "GalleryOutput.h"
#include "StateTrackingContext.h"

using namespace qel;
using tervane_test::StateTrackingContext;

namespace
{
    using LnF = PluginLookAndFeel;
    // The layout has fixed room: cells start at x = 130 and must end by x = 1390, and the last row
    // must end above y = 1780. Gallery::cell checks the width and the end of renderGallery checks
    // the height, so a new row or a wider cell may need a larger number here.
    constexpr int galleryWidth = 1400, galleryHeight = 1780, rowTitleWidth = 130;

    // Gives a theme the texture of each slot, at the height the theme lists for that slot. Gallery
    // calls this for just one of two otherwise equal themes, so any pixel that differs between
    // their pictures comes from a texture.
    void loadEmbeddedTextures (PluginTheme& theme)
    {
        for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
        {
            const auto embedded = PluginTheme::getEmbeddedTexture (slot);
            theme.loadTexture (slot, {}, PluginTheme::textureHeights[(size_t) slot], embedded.data, embedded.size);
        }
    }

    using Styles = std::vector<const juce::Identifier*>;

    // Marks a component with style properties by setting each to true; styles not in the list stay
    // unset. Styles holds addresses of the look-and-feel's own identifiers, which lets buttonRow
    // recognise a style by comparing pointers.
    void setStyles (juce::Component& c, const Styles& styles)
    {
        for (const auto* s : styles)
            c.getProperties().set (*s, true);
    }

    // What the test needs to judge one cell after everything has been drawn. The area is in image
    // coordinates and leaves out the caption below it, so captions take no part in the pixel
    // comparisons.
    struct CellRecord
    {
        juce::String name;
        juce::Rectangle<int> area;
        // If texturedInDark is true, the dark pictures with and without textures must differ here;
        // if it is false, the dark pass makes no claim about the cell. If blank is true, the area
        // must hold nothing but the background colour, and the cell is left out of the light
        // against dark comparison.
        bool texturedInDark, blank;
    };

    /** One picture of all controls in one palette. */
    class Gallery
    {
    public:
        // The initialisers follow the order in which the members are declared: the image exists
        // before the context that draws into it, and the context before the Graphics that forwards
        // to it. Reordering those members would hand out references to objects not yet built.
        Gallery (PluginTheme& t, bool withTextures)
            : theme (t), lnf (*t.getLookAndFeel (1)), context (image), g (context)
        {
            // Must come before the first drawing call, so that the whole picture is drawn with the
            // textures in place.
            if (withTextures)
                loadEmbeddedTextures (theme);

            // Blank cells are later compared with exactly this colour, so the fill has to cover
            // the whole image before any row is drawn.
            g.fillAll (lnf.getPalette().background);
            g.setColour (lnf.getPalette().text);
            g.setFont (createTitleFont (22.0f));
            g.drawText (juce::String ("QEL Tervane controls, ") + (lnf.isLight() ? "light" : "dark"), 12, 6, 800, 28,
                        juce::Justification::centredLeft);
        }

        // Starts a row and must be called before the cells that go in it. The height should be
        // that of its tallest cell; the 22 pixels added to it hold the captions. With height 26
        // the first row has y = 44 and the next starts at 92. An empty title continues the row
        // above.
        void row (const juce::String& title, int height)
        {
            y = nextY;
            nextY = y + height + 22;
            x = rowTitleWidth;
            g.setColour (lnf.getPalette().textStrong);
            g.setFont (theme.getAltUiFont (12.0f));
            g.drawText (title, 12, y, rowTitleWidth - 16, height, juce::Justification::centredLeft);
        }

        /** A cell of a size; draw runs with the origin at its top-left and calls check around each
            drawing call of the look-and-feel. */
        void cell (const juce::String& name, int w, int h, bool texturedInDark,
                   const std::function<void (juce::Graphics&, const std::function<void (const std::function<void()>&)>&)>& draw,
                   bool blank = false)
        {
            // The failure is not fatal: the cell is still drawn, cut off at the image edge if need
            // be, so the picture shows what went wrong. A cell of width 260 fits at x = 1130 but
            // not at 1131.
            if (x + w > galleryWidth - 10)
                ADD_FAILURE() << "gallery row too wide at " << name;

            const juce::Rectangle<int> area { x, y, w, h };
            cells.push_back ({ name, area, texturedInDark, blank });

            {
                // The clip keeps a control from painting into its neighbours, whose pixels are
                // compared separately. It is set before the origin moves because the area is in
                // image coordinates; afterwards it would be shifted twice. The block ends before
                // the caption is drawn, since the caption lies outside this clip.
                const juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (area);
                g.setOrigin (area.getPosition());

                // Wraps a single look-and-feel call and compares the context's state before and
                // after it. The caller may move the origin or save state around a check, but must
                // not do so inside one, or the change would be blamed on the look-and-feel.
                const auto check = [this, &name] (const std::function<void()>& call)
                {
                    const auto before = context.snapshot();
                    call();
                    const auto after = context.snapshot();
                    EXPECT_TRUE (before == after) << name << ": depth " << before.depth << " -> " << after.depth << ", opacity "
                                                  << before.opacity << " -> " << after.opacity << ", layers " << after.layers;
                };

                draw (g, check);
            }

            g.setColour (lnf.getPalette().textMuted);
            g.setFont (theme.getAltUiFont (9.0f));
            // The caption is 8 pixels wider than the cell while the next cell starts 10 pixels
            // further on, so a long name is shortened rather than running into the next caption.
            g.drawText (name, x, y + h + 1, w + 8, 12, juce::Justification::centredLeft, true);
            x += w + 10;
        }

        // Theme and look-and-feel are only referred to, so the theme must outlive the gallery. The
        // tests declare the themes first for that reason.
        PluginTheme& theme;
        PluginLookAndFeel& lnf;
        // A software image keeps its pixels in ordinary memory, where sameArea and uniformArea can
        // read them one at a time.
        juce::Image image { juce::Image::RGB, galleryWidth, galleryHeight, true, juce::SoftwareImageType() };
        StateTrackingContext context;
        juce::Graphics g;
        // In drawing order. Two galleries filled by renderGallery have the same cells at the same
        // indices, which the comparison of the palettes relies on.
        std::vector<CellRecord> cells;
        // x and y are the top-left corner of the next cell, and nextY is where the next row will
        // start. The first row starts at 44, below the title, which ends at 34. segmentedStrip
        // also sets x itself to join its cells.
        int x = 0, y = 0, nextY = 44;
    };

    //==============================================================================
    enum class State { normal, hot, down, on, disabled };
    // Each state with the suffix it adds to a cell's name. Hot and down are passed to the drawing
    // calls as flags, while on and disabled are set on the component itself.
    const std::pair<State, const char*> buttonStates[] { { State::normal, "" }, { State::hot, " hot" }, { State::down, " down" },
                                                          { State::on, " on" }, { State::disabled, " disabled" } };

    // Draws one button in the five states, with a new button each time so that no state carries
    // over. The segmented style is looked for only at the front of the list, so it has to be
    // passed first. In such a row the normal and disabled cells count as untextured, and the hot,
    // down and on cells follow texturedInDark.
    void buttonRow (Gallery& gallery, const juce::String& title, const juce::String& text,
                    Styles styles, bool texturedInDark, bool toggleable = true,
                    int edges = 0, int width = 92)
    {
        gallery.row (title, 26);

        for (const auto& [state, suffix] : buttonStates)
        {
            juce::TextButton button (text);
            button.setLookAndFeel (&gallery.lnf);
            button.setBounds (0, 0, width, 26);
            setStyles (button, styles);
            button.setConnectedEdges (edges);
            button.setClickingTogglesState (toggleable);
            // Set from code, so the on state is drawn even for buttons that a click would not
            // toggle.
            button.setToggleState (state == State::on, juce::dontSendNotification);
            button.setEnabled (state != State::disabled);
            const bool hl = state == State::hot, down = state == State::down;
            auto& lnf = gallery.lnf;

            // Segments (without gloss) and plain framework buttons carry no texture.
            const bool textured = texturedInDark && ! (! styles.empty() && styles.front() == &LnF::Style::segmented
                                                       && state != State::on && state != State::hot && state != State::down);

            gallery.cell (title + suffix, width, 26, textured, [&] (juce::Graphics& g, const auto& check)
            {
                // Background and text are checked one by one: in a single check, something the
                // background left behind could be undone by the text and go unseen.
                check ([&] { lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), hl, down); });
                check ([&] { lnf.drawButtonText (g, button, hl, down); });
            });
        }
    }

    // Draws three buttons joined into one strip with the middle one on, so the picture shows both
    // end shapes and a selected segment between two others.
    void segmentedStrip (Gallery& gallery, bool vertical)
    {
        const juce::StringArray texts { "Short", "Medium", "Long" };
        const auto w = vertical ? 80 : 72, h = 24;

        for (int i = 0; i < texts.size(); ++i)
        {
            juce::TextButton button (texts[i]);
            button.setLookAndFeel (&gallery.lnf);
            button.setBounds (0, 0, w, h);
            setStyles (button, { &LnF::Style::themed });
            button.setClickingTogglesState (true);
            button.setToggleState (i == 1, juce::dontSendNotification);

            const int first = vertical ? juce::Button::ConnectedOnBottom : juce::Button::ConnectedOnRight;
            const int last = vertical ? juce::Button::ConnectedOnTop : juce::Button::ConnectedOnLeft;
            // Each segment is told which sides touch a neighbour. In a row, "Short" connects on
            // its right, "Medium" on both sides and "Long" on its left.
            button.setConnectedEdges (i == 0 ? first : i == texts.size() - 1 ? last : first | last);

            auto& lnf = gallery.lnf;
            // cell() moves x on by the width plus a gap, so the start is kept here to work out the
            // joined position. Segments overlap by one pixel so that neighbours share a border: at
            // a width of 72 they start at 130, 201 and 272.
            const auto keepX = gallery.x;
            gallery.cell ((vertical ? "column " : "row ") + texts[i], w, h, i == 1, [&] (juce::Graphics& g, const auto& check)
            {
                check ([&] { lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, false); });
                check ([&] { lnf.drawButtonText (g, button, false, false); });
            });

            // Joined: the next segment starts where this one ends.
            gallery.x = keepX + w - 1;
        }

        // The last segment leaves x one pixel inside itself, without the usual gap, so the space
        // before the next cell is added here.
        gallery.x += 24;
    }

    //==============================================================================
    void drawSlider (PluginLookAndFeel& lnf, juce::Graphics& g, juce::Slider& slider, const std::function<void (const std::function<void()>&)>& check)
    {
        // Plays the part of the slider's own paint: it asks the look-and-feel for the layout,
        // works out the arguments for the drawing call and then draws the text box, which is a
        // child component and so is not covered by that call.
        const auto layout = lnf.getSliderLayout (slider);
        const auto r = layout.sliderBounds;
        const auto style = slider.getSliderStyle();
        // Turns a value into a pixel position, limited to the slider's range first. For a single
        // value the zero point is passed along too: in -24..24 it lands in the middle, while in
        // 20..100 zero is outside the range and becomes the position of 20. Only the linear branch
        // uses this, as a rotary slider has no such position.
        const auto pos = [&] (double v) { return (float) slider.getPositionOfValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), v)); };

        if (style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalVerticalDrag)
        {
            // A rotary slider is drawn from a proportion of its range rather than a pixel
            // position: -10 in -24..24 gives 14 / 48, about 0.29. The angles come from the slider,
            // so the look-and-feel gets the arc a real paint would use.
            const auto params = slider.getRotaryParameters();
            check ([&] { lnf.drawRotarySlider (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                               (float) slider.valueToProportionOfLength (slider.getValue()),
                                               params.startAngleRadians, params.endAngleRadians, slider); });
        }
        else
        {
            // A two-value slider has no single current value, and asking JUCE for one is an error,
            // so its lower value stands in. A three-value slider has all three and passes each of
            // them.
            const bool multi = slider.isTwoValue() || slider.isThreeValue();
            const auto value = slider.isTwoValue() ? slider.getMinValue() : slider.getValue(); // as the slider passes it
            check ([&] { lnf.drawLinearSlider (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), pos (value),
                                               multi ? pos (slider.getMinValue()) : pos (0.0), multi ? pos (slider.getMaxValue()) : pos (0.0),
                                               style, slider); });
        }

        // The text box is a Label among the slider's children. With NoTextBox there is none, and
        // the loop draws nothing.
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isVisible())
            {
                // The state is saved outside the check, so the move to the label's position is not
                // taken for something drawLabel left behind. The origin moves first here, because
                // the clip is given in the label's own coordinates.
                const juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (label->getPosition());
                g.reduceClipRegion (label->getLocalBounds());
                // The text is set afresh from the value to be shown, without a notification, so
                // that the slider does not treat it as something typed by the user.
                label->setText (slider.getTextFromValue (slider.isTwoValue() ? slider.getMinValue() : slider.getValue()),
                                juce::dontSendNotification);
                check ([&] { lnf.drawLabel (g, *label); });
            }
    }

    // One slider sample. It is filled by position in renderGallery, so the order of the fields is
    // the order of the numbers there and a new field has to be added to each sample. Lower and
    // upper matter for the two-value and three-value styles only, and value is ignored for the
    // two-value styles.
    struct SliderSpec
    {
        const char* name;
        juce::Slider::SliderStyle style;
        double min, max, value, lower, upper;
        int w, h;
        Styles styles;
        bool enabled, textured, blank;
        juce::Slider::TextEntryBoxPosition textBox;
    };

    // Builds a slider from its spec, brings it to the state it would have on screen and passes it
    // to drawSlider. The slider lives only for this call, which is enough because cell() draws at
    // once.
    void sliderCell (Gallery& gallery, const SliderSpec& s)
    {
        juce::Slider slider (s.style, s.textBox);
        slider.setLookAndFeel (&gallery.lnf);
        slider.setTextBoxStyle (s.textBox, false, 90, 22);
        setStyles (slider, s.styles);
        // The range comes before the values, which would otherwise be limited to the range a new
        // slider starts with. Ranges wider than 10 step by 0.1 and the others by 0.01, so 0..100
        // uses 0.1 and 0..1 uses 0.01.
        slider.setRange (s.min, s.max, (s.max - s.min) > 10.0 ? 0.1 : 0.01);
        if (slider.isTwoValue() || slider.isThreeValue())
        {
            // The outer values are set before the middle one because setValue keeps the value of a
            // three-value slider between them. With 20 and 80 in place, 50 is accepted as it is.
            slider.setMinAndMaxValues (s.lower, s.upper, juce::dontSendNotification);
        }
        // A two-value slider must not be given a single value; JUCE treats that as a mistake by
        // the caller, and the assertion would show up in the test.
        if (! slider.isTwoValue())
            slider.setValue (s.value, juce::dontSendNotification);
        slider.setEnabled (s.enabled);
        slider.setBounds (0, 0, s.w, s.h);
        slider.lookAndFeelChanged(); // re-lays out with the properties in place

        auto& lnf = gallery.lnf;
        gallery.cell (s.name, s.w, s.h, s.textured, [&] (juce::Graphics& g, const auto& check) { drawSlider (lnf, g, slider, check); }, s.blank);
    }

    //==============================================================================
    void labelCell (Gallery& gallery, const juce::String& name, const juce::String& text, Styles styles,
                    bool enabled, bool textured, int w = 120, int h = 24)
    {
        // The default height is that of one line of text; the samples with several lines pass 40
        // to match their row.
        juce::Label label ({}, text);
        label.setLookAndFeel (&gallery.lnf);
        label.setBounds (0, 0, w, h);
        setStyles (label, styles);
        label.setEnabled (enabled);
        auto& lnf = gallery.lnf;
        gallery.cell (name, w, h, textured, [&] (juce::Graphics& g, const auto& check) { check ([&] { lnf.drawLabel (g, label); }); });
    }

    //==============================================================================
    void renderGallery (Gallery& gallery)
    {
        // Draws the whole set in a fixed order. The test compares pictures area by area and
        // palettes index by index, so cells must not be added, left out or reordered depending on
        // the theme.
        auto& lnf = gallery.lnf;
        auto& theme = gallery.theme;
        using S = LnF::Style;

        // Buttons.
        buttonRow (gallery, "framework button", "Apply", {}, false, false);
        buttonRow (gallery, "themed", "Apply", { &S::themed }, true);
        buttonRow (gallery, "highlight", "Export", { &S::themed, &S::highlight }, true);
        // Segmented comes first in the list because buttonRow looks at the first entry to tell
        // which states carry a texture.
        buttonRow (gallery, "segmented", "Segment", { &S::segmented, &S::themed }, true);
        // The values after the styles are: textured in dark, toggles on click, connected edges and
        // width. This row is textured, does not toggle, has no joined edges and is 110 pixels
        // wide.
        buttonRow (gallery, "subpage", "Details", { &S::themed, &S::subpage }, true, false, 0, 110);
        buttonRow (gallery, "subpageBack", "Back", { &S::themed, &S::subpage, &S::subpageBack }, true, false, 0, 110);
        buttonRow (gallery, "comboBoxLike", "Preset 12", { &S::themed, &S::comboBoxLike }, true, false, 0, 120);
        buttonRow (gallery, "symbolic", getIconGlyph ("<settings>"), { &S::themed, &S::symbolic }, true, false, 0, 40);
        buttonRow (gallery, "limiter mode On", "On", { &S::themed, &S::levelerLimiterMode }, true, false);
        buttonRow (gallery, "mode Bypass", "Bypass", { &S::themed, &S::levelerContourMode }, true, false);
        buttonRow (gallery, "compensation", "Apply", { &S::themed, &S::levelerCompensationAction, &S::levelerCompensationActionActive }, true, false);

        gallery.row ("connected", 24);
        segmentedStrip (gallery, false);
        {
            // The smallest button there can be, drawn as both hot and down. It is recorded as
            // blank, so its single column of pixels must still be plain background, and the
            // drawing code has to cope with a width that leaves no room inside its borders.
            juce::TextButton narrow ("x");
            narrow.setLookAndFeel (&lnf);
            narrow.setBounds (0, 0, 1, 24);
            setStyles (narrow, { &S::themed });
            gallery.cell ("1 px", 1, 24, false, [&] (juce::Graphics& g, const auto& check)
            {
                check ([&] { lnf.drawButtonBackground (g, narrow, lnf.findColour (juce::TextButton::buttonColourId), true, true); });
                check ([&] { lnf.drawButtonText (g, narrow, true, true); });
            }, true);
        }

        // Toggle buttons and their tick boxes.
        for (const auto& [title, styles] : { std::pair { "toggle", Styles {} },
                                             std::pair { "toggle highlight", Styles { &S::highlight } },
                                             std::pair { "toggle noshadow", Styles { &S::noshadow } } })
        {
            gallery.row (title, 26);

            // Eight cells: unticked and ticked, each as normal, hot, down and disabled.
            for (const bool on : { false, true })
                for (const auto& [state, suffix] : buttonStates)
                {
                    // The outer loop already covers the ticked state, so the "on" entry would only
                    // repeat the normal cell.
                    if (state == State::on)
                        continue;

                    juce::ToggleButton toggle ("Auto");
                    toggle.setLookAndFeel (&lnf);
                    toggle.setBounds (0, 0, 92, 26);
                    setStyles (toggle, styles);
                    toggle.setToggleState (on, juce::dontSendNotification);
                    toggle.setEnabled (state != State::disabled);
                    const bool hl = state == State::hot, down = state == State::down;

                    gallery.cell (juce::String (on ? "on" : "off") + suffix, 92, 26, true, [&] (juce::Graphics& g, const auto& check)
                    {
                        check ([&] { lnf.drawToggleButton (g, toggle, hl, down); });
                    });
                }
        }

        // Sliders.
        using SS = juce::Slider;
        const Styles none;
        gallery.row ("linear sliders", 40);
        sliderCell (gallery, { "0..100", SS::LinearHorizontal, 0, 100, 60, 0, 0, 260, 40, none, true, true, false, SS::TextBoxRight });
        sliderCell (gallery, { "-24..24 from 0", SS::LinearHorizontal, -24, 24, 9, 0, 0, 260, 40, none, true, true, false, SS::TextBoxRight });
        sliderCell (gallery, { "-24..24 minRelative", SS::LinearHorizontal, -24, 24, 9, 0, 0, 260, 40, { &S::minRelative }, true, true, false, SS::TextBoxRight });
        sliderCell (gallery, { "20..100", SS::LinearHorizontal, 20, 100, 70, 0, 0, 260, 40, none, true, true, false, SS::TextBoxRight });
        // Four cells of width 260 bring x to 1210, and a fifth would end at 1470, past the limit
        // of 1390. The sliders therefore go on in further rows without a title.
        gallery.row ("", 40);
        sliderCell (gallery, { "condensed", SS::LinearHorizontal, 0, 100, 30, 0, 0, 260, 40, { &S::condensed }, true, true, false, SS::TextBoxRight });
        sliderCell (gallery, { "textboxOnly", SS::LinearHorizontal, 0, 100, 30, 0, 0, 120, 26, { &S::textboxOnly }, true, true, false, SS::TextBoxRight });
        sliderCell (gallery, { "disabled", SS::LinearHorizontal, 0, 100, 60, 0, 0, 260, 40, none, false, true, false, SS::TextBoxRight });
        // Expected to stay blank: at this width and without a text box, the look-and-feel should
        // draw nothing at all. The rotary slider of 12 pixels further down tests the same rule for
        // dials.
        sliderCell (gallery, { "80 px: no track", SS::LinearHorizontal, 0, 100, 60, 0, 0, 80, 40, none, true, false, true, SS::NoTextBox });
        sliderCell (gallery, { "two-value", SS::TwoValueHorizontal, 0, 100, 0, 25, 70, 240, 40, none, true, true, false, SS::NoTextBox });
        gallery.row ("", 40);
        // Both three-value samples are recorded as untextured, unlike the two-value ones, so the
        // dark pass does not ask for a texture in them.
        sliderCell (gallery, { "three-value", SS::ThreeValueHorizontal, 0, 100, 50, 20, 80, 240, 40, none, true, false, false, SS::NoTextBox });
        sliderCell (gallery, { "three-value disabled", SS::ThreeValueHorizontal, 0, 100, 50, 20, 80, 240, 40, none, false, false, false, SS::NoTextBox });
        sliderCell (gallery, { "two-value disabled", SS::TwoValueHorizontal, 0, 100, 0, 25, 70, 240, 40, none, false, true, false, SS::NoTextBox });

        gallery.row ("vertical, rotary", 130);
        sliderCell (gallery, { "vertical", SS::LinearVertical, 0, 100, 70, 0, 0, 92, 130, none, true, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "two-value vert.", SS::TwoValueVertical, 0, 100, 0, 30, 80, 60, 130, none, true, true, false, SS::NoTextBox });
        sliderCell (gallery, { "vertical disabled", SS::LinearVertical, -24, 24, -9, 0, 0, 92, 130, none, false, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "rotary", SS::RotaryHorizontalVerticalDrag, 0, 1, 0.7, 0, 0, 92, 130, none, true, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "rotary bipolar", SS::RotaryHorizontalVerticalDrag, -24, 24, -10, 0, 0, 92, 130, none, true, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "rotary minRelative", SS::RotaryHorizontalVerticalDrag, -24, 24, -10, 0, 0, 92, 130, { &S::minRelative }, true, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "rotary 20..100", SS::RotaryHorizontalVerticalDrag, 20, 100, 60, 0, 0, 92, 130, none, true, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "rotary disabled", SS::RotaryHorizontalVerticalDrag, 0, 1, 0.4, 0, 0, 92, 130, none, false, true, false, SS::TextBoxBelow });
        sliderCell (gallery, { "rotary 12 px", SS::Rotary, 0, 1, 0.4, 0, 0, 12, 12, none, true, false, true, SS::NoTextBox });

        // Labels.
        gallery.row ("labels", 24);
        labelCell (gallery, "plain", "Plain label", {}, true, false);
        labelCell (gallery, "plain disabled", "Plain label", {}, false, false);
        labelCell (gallery, "themed", "-14.0 LUFS", { &S::themed }, true, true);
        labelCell (gallery, "themed disabled", "-14.0 LUFS", { &S::themed }, false, true);
        labelCell (gallery, "highlight", "-23.0 LUFS", { &S::themed, &S::highlight }, true, true);
        labelCell (gallery, "accent", "Target", { &S::accent }, true, false);
        labelCell (gallery, "muted", "Muted", { &S::muted }, true, false);
        // Themed labels are otherwise expected to be textured; with noshadow added, that
        // expectation is dropped.
        labelCell (gallery, "noshadow", "No field", { &S::themed, &S::noshadow }, true, false);
        gallery.row ("", 40);
        labelCell (gallery, "multiline", "First line\nSecond line", { &S::multiline }, true, false, 120, 40);
        labelCell (gallery, "wordWrap", "Words that wrap onto the next line", { &S::wordWrap }, true, false, 120, 40);
        // The same path in the same width as the next cell, so the picture shows the two ways of
        // shortening a long text side by side.
        labelCell (gallery, "middleTruncate", "/home/user/Music/Masters/final-mix-v12.wav", { &S::middleTruncate, &S::themed }, true, true, 200, 24);
        labelCell (gallery, "ellipsis", "/home/user/Music/Masters/final-mix-v12.wav", {}, true, false, 200, 24);

        // Combo boxes.
        gallery.row ("combo boxes", 26);
        for (const auto& [name, enabled, down, highlight, selected] :
             { std::tuple { "combo", true, false, false, true }, std::tuple { "combo down", true, true, false, true },
               std::tuple { "combo highlight", true, false, true, true }, std::tuple { "combo disabled", false, false, false, true },
               std::tuple { "nothing selected", true, false, false, false } })
        {
            juce::ComboBox box;
            box.setLookAndFeel (&lnf);
            if (highlight)
                box.getProperties().set (S::highlight, true);
            // Called once the highlight property is in place, so that whatever the box builds from
            // its look-and-feel is built with that property set.
            box.lookAndFeelChanged();
            box.addItemList ({ "Streaming", "Broadcast", "Film" }, 1);
            box.setTextWhenNothingSelected ("Choose a target");
            // Item ids start at 1, so id 2 selects "Broadcast". Without a selection the box has
            // only its placeholder text to show.
            if (selected)
                box.setSelectedId (2, juce::dontSendNotification);
            box.setEnabled (enabled);
            box.setBounds (0, 0, 150, 26);
            // Looked up only now because lookAndFeelChanged makes the combo box replace its label;
            // a pointer taken earlier could refer to one that has been deleted.
            juce::Label* label = nullptr;
            for (auto* child : box.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child))
                    label = l;
            // Plain copies, because before C++20 a lambda cannot capture names that come from a
            // structured binding. The group samples below copy theirs for the same reason.
            const bool isDown = down;
            const bool isSelected = selected;

            gallery.cell (name, 150, 26, true, [&] (juce::Graphics& g, const auto& check)
            {
                check ([&] { lnf.drawComboBox (g, 150, 26, isDown, 0, 0, 0, 0, box); });
                if (label == nullptr)
                    return;
                // A selected text is an ordinary label and is drawn from the label's own origin.
                // The placeholder is drawn in the coordinates of the box, with the label passed
                // along for its position, so the origin stays where it is.
                if (isSelected)
                {
                    const juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (label->getPosition());
                    check ([&] { lnf.drawLabel (g, *label); });
                }
                else
                {
                    check ([&] { lnf.drawComboBoxTextWhenNothingSelected (g, box, *label); });
                }
            });
        }

        // Text editors.
        gallery.row ("text editors", 28);
        for (const auto& [name, flat, enabled] : { std::tuple { "editor", false, true }, std::tuple { "editor disabled", false, false },
                                                   std::tuple { "flat", true, true }, std::tuple { "flat disabled", true, false } })
        {
            juce::TextEditor editor;
            editor.setLookAndFeel (&lnf);
            editor.setText ("Mix notes");
            editor.getProperties().set (S::flat, flat);
            editor.setEnabled (enabled);
            editor.setBounds (0, 0, 140, 28);
            // Only the field is drawn, not the text in it, which the editor paints by itself. A
            // flat editor is not expected to show a texture, so the expectation is the opposite of
            // the flat flag.
            gallery.cell (name, 140, 28, ! flat, [&] (juce::Graphics& g, const auto& check)
            {
                check ([&] { lnf.fillTextEditorBackground (g, 140, 28, editor); });
                check ([&] { lnf.drawTextEditorOutline (g, 140, 28, editor); });
            });
        }

        // Groups.
        gallery.row ("groups", 60);
        for (const auto& [name, text, justification, divider, enabled, w, h] :
             { std::tuple { "caption left", "Detector", juce::Justification::left, false, true, 150, 60 },
               std::tuple { "centred", "Detector", juce::Justification::centred, false, true, 150, 60 },
               std::tuple { "right", "Detector", juce::Justification::right, false, true, 150, 60 },
               std::tuple { "groupDivider", "Limiter", juce::Justification::left, true, true, 150, 60 },
               std::tuple { "disabled", "Limiter", juce::Justification::left, true, false, 150, 60 },
               std::tuple { "empty, low", "", juce::Justification::left, false, true, 150, 30 },
               std::tuple { "empty, narrow", "", juce::Justification::left, false, true, 30, 60 },
               std::tuple { "empty, large", "", juce::Justification::left, false, true, 60, 60 } })
        {
            juce::GroupComponent group;
            group.setLookAndFeel (&lnf);
            group.getProperties().set (S::groupDivider, divider);
            group.setEnabled (enabled);
            const auto width = w, height = h;
            const juce::String caption (text);
            const auto just = justification;
            // An empty caption makes the cell blank only when both sides are at least 40 pixels.
            // The 60 by 60 sample must therefore show plain background, while the 150 by 30 and 30
            // by 60 samples must draw something that differs between the palettes.
            gallery.cell (name, width, height, false, [&] (juce::Graphics& g, const auto& check)
            {
                check ([&] { lnf.drawGroupComponentOutline (g, width, height, caption, just, group); });
            }, caption.isEmpty() && width >= 40 && height >= 40);
        }

        // Windows and tooltips.
        gallery.row ("windows, tooltips", 80);
        {
            // The last argument keeps the window off the desktop: nothing opens on screen, and it
            // only supplies its properties and buttons to the drawing calls.
            juce::DocumentWindow window ("QEL Tervane", lnf.getPalette().background, juce::DocumentWindow::allButtons, false);
            window.setLookAndFeel (&lnf);
            juce::Image icon (juce::Image::ARGB, 16, 16, true);
            {
                // The block ends this Graphics before the icon is used, so its drawing is complete
                // by then.
                juce::Graphics ig (icon);
                ig.setColour (lnf.getPalette().sourceColour);
                ig.fillEllipse (1.0f, 1.0f, 14.0f, 14.0f);
            }

            for (const bool hide : { false, true })
            {
                // The same window is used twice, so the property is written both times rather than
                // only when true.
                window.getProperties().set (S::hideDocumentWindowTitle, hide);
                gallery.cell (hide ? "hideDocumentWindowTitle" : "window", 260, 80, true, [&] (juce::Graphics& g, const auto& check)
                {
                    check ([&] { lnf.drawResizableWindowBorder (g, 260, 80, juce::BorderSize<int> (4), window); });
                    // The title bar is 26 pixels high, and the title may use the 180 pixels that
                    // start at x = 8. It is drawn after the border and so lies on top of it.
                    check ([&] { lnf.drawDocumentWindowTitleBar (window, g, 260, 26, 8, 180, &icon, false); });
                });
            }

            for (const auto& tip : { juce::String ("Gain"), juce::String ("The loudness the leveler aims for, measured over the detector window.") })
            {
                // The look-and-feel decides how large the tip has to be within an area of 330 by
                // 400. Only the size is used; the position it picks has no meaning in the gallery.
                const auto bounds = lnf.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 330, 400 });
                gallery.cell (tip.length() < 10 ? "tooltip" : "tooltip wrapped", bounds.getWidth(), bounds.getHeight(), false,
                              [&] (juce::Graphics& g, const auto& check)
                {
                    check ([&] { lnf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight()); });
                });
            }
        }

        // Popup menus: a window of its own and one inside a parent.
        gallery.row ("popup menus", 236);
        for (const bool inParent : { false, true })
        {
            juce::DrawablePath icon;
            juce::Path circle;
            circle.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
            icon.setPath (circle);
            icon.setFill (lnf.getPalette().sourceColour);

            gallery.cell (inParent ? "menu inside a parent" : "menu window", 240, 236, true, [&] (juce::Graphics& g, const auto& check)
            {
                check ([&] { lnf.drawPopupBackground (g, 240, 236, inParent); });
                // A menu with a window of its own keeps a border of 2 pixels free around its
                // items, while one inside a parent uses the full width. Items are thus 236 or 240
                // pixels wide.
                const auto m = inParent ? 0 : 2;
                int top = m + 4;
                // Draws one item and moves top down by its height, so the order of the calls is
                // the order in the menu. Seven items of 26 and a separator of 10 take 192 pixels;
                // with the first at 6, the menu window is filled down to 198 of 236.
                const auto item = [&] (const char* text, bool separator, bool active, bool highlighted, bool ticked, bool sub,
                                       const char* shortcut, const juce::Drawable* itemIcon)
                {
                    const juce::Rectangle<int> area { m, top, 240 - 2 * m, separator ? 10 : 26 };
                    check ([&] { lnf.drawPopupMenuItem (g, area, separator, active, highlighted, ticked, sub, text, shortcut, itemIcon, nullptr); });
                    top += area.getHeight();
                };
                item ("Streaming", false, true, false, false, false, "", nullptr);
                item ("Broadcast (highlighted)", false, true, true, true, false, "Ctrl+B", nullptr);
                item ("Film", false, true, false, true, false, "", nullptr);
                item ("", true, true, false, false, false, "", nullptr);
                item ("More targets", false, true, false, false, true, "", nullptr);
                item ("Unavailable", false, false, false, true, false, "Ctrl+U", nullptr);
                item ("Unavailable, highlighted", false, false, true, false, true, "", nullptr);
                item ("With an icon, ticked", false, true, false, true, false, "", &icon);
            });
        }

        juce::ignoreUnused (theme);
        // nextY is where another row would start. The present rows bring it to 1748, so even one
        // more row of height 26 would need a taller image.
        EXPECT_LT (gallery.nextY, galleryHeight) << "gallery taller than its image";
    }

    /** Collects what JUCE prints to stderr while it lives. A debug build (or one with
        JUCE_LOG_ASSERTIONS) reports every failed jassert there as "JUCE Assertion failure in ...". */
    class AssertionCatcher
    {
    public:
        // Points std::cerr at the buffer held here, so the object must be created before the
        // drawing it is to watch. Anything printed earlier is not seen.
        AssertionCatcher() : previous (std::cerr.rdbuf (captured.rdbuf())) {}
        // The old buffer goes back first; otherwise the captured text would be written into the
        // buffer that is about to be destroyed. Replaying it keeps the messages in the test's
        // output.
        ~AssertionCatcher() { std::cerr.rdbuf (previous); std::cerr << captured.str(); }

        juce::StringArray getAssertions() const
        {
            juce::StringArray lines;
            lines.addLines (juce::String (captured.str()));
            juce::StringArray assertions;
            for (const auto& line : lines)
                if (line.contains ("JUCE Assertion failure"))
                    assertions.add (line);
            return assertions;
        }

    private:
        // Declared before previous because the initialiser of previous already uses this buffer.
        std::ostringstream captured;
        std::streambuf* previous;
    };

    // Compares pixel for pixel with no tolerance, so a single differing pixel is enough. An empty
    // area counts as the same, and a test that expects a difference would then fail.
    bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // The test for blank cells: one pixel of another colour is enough to fail it. An RGB image
    // returns opaque pixels, so the colour given has to be opaque as well.
    bool uniformArea (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != colour)
                    return false;
        return true;
    }
}

//==============================================================================
TEST (ControlGallery, BothPalettes)
{
    // Index 0 is the light palette and 1 the dark one. A juce::Image shares its pixels by
    // reference count, so the pictures stay valid after the galleries that drew them are gone.
    juce::Image pictures[2];
    std::vector<CellRecord> cellsOf[2];

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");

        // Two themes with the same colours, of which only one receives textures. Both are set to
        // the palette before a Gallery is built, because its constructor already draws with those
        // colours.
        PluginTheme textured, plain;
        textured.updateColours (dark);
        plain.updateColours (dark);
        ASSERT_EQ (textured.getLookAndFeel (1)->isLight(), ! dark);

        // Lives through both renderings and is destroyed after the galleries but before the
        // themes, so an early return from a failed ASSERT still puts std::cerr back.
        AssertionCatcher catcher;
        Gallery withTextures (textured, true);
        renderGallery (withTextures);
        Gallery withoutTextures (plain, false);
        renderGallery (withoutTextures);
        EXPECT_TRUE (catcher.getAssertions().isEmpty()) << catcher.getAssertions().joinIntoString ("\n");

        EXPECT_EQ (withTextures.context.getNumNonFiniteCalls(), 0);
        // After the last cell every saved state must have been restored; any depth left over means
        // a save without its restore somewhere in the run.
        EXPECT_EQ (withTextures.context.snapshot().depth, 0u);

        const auto name = juce::String ("controls-") + (dark ? "dark" : "light") + ".png";
        // Written before the pixels are compared, so the picture is there to look at when one of
        // the comparisons below fails.
        ASSERT_TRUE (tervane_test::writePng (withTextures.image, name));
        std::cout << "control gallery: " << tervane_test::galleryFile (name).getFullPathName() << std::endl;

        // Textures show only in the dark style, and there in every control that draws one.
        ASSERT_EQ (withTextures.cells.size(), withoutTextures.cells.size());

        for (const auto& cell : withTextures.cells)
        {
            // Both pictures come from the same sequence of cells, so one area describes the same
            // control in each.
            const bool same = sameArea (withTextures.image, withoutTextures.image, cell.area);

            if (! dark)
            {
                EXPECT_TRUE (same) << cell.name << " is textured in the light style";
            }
            else if (cell.texturedInDark)
            {
                EXPECT_FALSE (same) << cell.name << " shows no texture in the dark style";
            }

            if (cell.blank)
            {
                EXPECT_TRUE (uniformArea (withTextures.image, withTextures.lnf.getPalette().background, cell.area)) << cell.name;
            }
        }

        pictures[dark ? 1 : 0] = withTextures.image;
        cellsOf[dark ? 1 : 0] = withTextures.cells;
    }

    // Every control that draws anything looks different in the two styles.
    ASSERT_EQ (cellsOf[0].size(), cellsOf[1].size());
    // The light cell's area is used for both pictures, so a control has to take up the same place
    // in both palettes. Blank cells are skipped because they hold no drawing to compare.
    for (size_t i = 0; i < cellsOf[0].size(); ++i)
    {
        if (! cellsOf[0][i].blank)
        {
            EXPECT_FALSE (sameArea (pictures[0], pictures[1], cellsOf[0][i].area)) << cellsOf[0][i].name;
        }
    }
}

TEST (ControlGallery, StateTrackingSeesWhatARoutineLeavesBehind)
{
    // The gallery's check is only as good as the tracking: a routine that forgets a restore, or
    // leaves an opacity or transform behind, must show.
    juce::Image image (juce::Image::RGB, 40, 40, true, juce::SoftwareImageType());
    StateTrackingContext context (image);
    juce::Graphics g (context);
    // The untouched state, against which each step below is measured.
    const auto start = context.snapshot();

    g.saveState();
    g.reduceClipRegion (0, 0, 20, 20);
    EXPECT_FALSE (context.snapshot() == start);
    g.restoreState();
    EXPECT_TRUE (context.snapshot() == start);

    {
        // Here the saved state undoes both changes at the end of the block, which shows that
        // opacity and transform are part of what is restored.
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (0.5f);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        EXPECT_FALSE (context.snapshot() == start);
    }
    EXPECT_TRUE (context.snapshot() == start);

    g.setOpacity (0.5f);
    EXPECT_FALSE (context.snapshot() == start);
    // The opacity is put back first, so that the moved origin is the only thing left to tell the
    // state from the start.
    g.setOpacity (1.0f);
    g.setOrigin (3, 4);
    EXPECT_FALSE (context.snapshot() == start);

    // One coordinate that is not a number makes the whole call count once. The calls before it had
    // finite geometry, so the total is exactly 1.
    g.fillRect (juce::Rectangle<float> (0.0f, std::numeric_limits<float>::quiet_NaN(), 4.0f, 4.0f));
    EXPECT_EQ (context.getNumNonFiniteCalls(), 1);
}

TEST (ControlGallery, DarkButtonsWithoutThemedAreTheFrameworksOwn)
{
    // In the dark palette only "themed" buttons are custom, "comboBoxLike" included; in the light
    // palette every button is.
    for (const bool dark : { false, true })
    {
        PluginTheme theme;
        theme.updateColours (dark);
        auto& lnf = *theme.getLookAndFeel (1);

        for (const bool comboBoxLike : { false, true })
        {
            juce::TextButton button ("Apply");
            button.setLookAndFeel (&lnf);
            button.setBounds (0, 0, 90, 26);
            // Set without the themed style, to show that comboBoxLike by itself does not bring in
            // the custom drawing in the dark palette.
            button.getProperties().set (PluginLookAndFeel::Style::comboBoxLike, comboBoxLike);
            const auto colour = button.findColour (juce::TextButton::buttonColourId);

            // The second image is a real copy; plain assignment would share the pixels, and both
            // drawings would land in the same image. It is made before any drawing, so both start
            // out equal.
            juce::Image ours (juce::Image::RGB, 90, 26, true, juce::SoftwareImageType()), framework = ours.createCopy();
            {
                juce::Graphics g (ours);
                lnf.drawButtonBackground (g, button, colour, true, false);
            }
            {
                juce::Graphics g (framework);
                // Naming the base class bypasses the virtual call, so this is the framework's own
                // drawing with the same colour and flags as above.
                lnf.juce::LookAndFeel_V4::drawButtonBackground (g, button, colour, true, false);
            }

            // In the dark palette the two images must match and in the light palette they must
            // differ, so the expected result of the comparison is simply the value of dark.
            EXPECT_EQ (sameArea (ours, framework, ours.getBounds()), dark) << "dark " << dark << " comboBoxLike " << comboBoxLike;
        }
    }
}
