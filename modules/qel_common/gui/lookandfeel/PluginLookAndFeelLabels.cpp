/*
 * Paints labels and alert windows, supplies the fonts for controls, menus and alerts, and creates
 * the labels that combo boxes show their text in. What a label looks like depends on style
 * properties stored on it: drawLabel reads them to pick a plain or a themed body, then sets font
 * and colour on the graphics context, which drawLabelText relies on. Labels created for combo
 * boxes get such properties here, so that the box's own body shows behind them. An alert takes its
 * look-and-feel before its buttons, is moved inside its component's window once built, and is
 * moved again each time it becomes visible.
 */
namespace qel
{

namespace
{
    // Skips rectangles without area, which small labels do produce: a label 1 pixel wide gives
    // drawLabel a width of 0, and insets such as w - 2 go negative.
    void strokeLabelRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, float width)
    {
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            g.drawRoundedRectangle (r, corner, width);
    }
}

//==============================================================================
juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    // A font with the default sans-serif name counts as no choice at all and is replaced by the
    // control font for the label's full height. A font with another typeface is kept, and is
    // lowered where the label has too little room for it.
    const auto font = label.getFont();

    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return getControlFont ((float) label.getHeight());

    const auto border = getLabelBorderSize (label);
    const auto available = (float) (label.getHeight() - border.getTop() - border.getBottom());

    // A label 20 high with a border of 1 above and below has 18 left, so a font 22 high is drawn
    // at 18 and one 14 high is untouched. If the border leaves no room, the font keeps its height,
    // since a height of zero or less is no use.
    if (available > 0.0f && available < font.getHeight())
        return font.withHeight (available);

    return font;
}

// Tells whether a label is a slider's value text that should sit on the slider without a body of
// its own. drawLabel leaves out background and outline for such labels.
bool PluginLookAndFeel::isAttachedTextBox (const juce::Label& label)
{
    // The direct parent alone decides: a label nested deeper inside a slider does not count as its
    // text box.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    if (slider == nullptr)
        return false;

    const auto position = slider->getTextBoxPosition();
    const auto style = slider->getSliderStyle();
    const bool rotary = style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
                        || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;

    // Rotary sliders qualify wherever their text is placed, linear ones with the text above or
    // below the track. A box to the left or right of a linear track keeps its own body.
    if (! (rotary || position == juce::Slider::TextBoxAbove || position == juce::Slider::TextBoxBelow))
        return false;

    // When the layout leaves no room for the slider itself, as with the textboxOnly style, the
    // label is the whole control and must draw its own body.
    const auto area = getSliderLayout (*slider).sliderBounds;
    return area.getWidth() >= 1 && area.getHeight() >= 1;
}

void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto& p = palette;
    const bool enabled = label.isEnabled();
    const bool highlight = hasStyle (label, Style::highlight);

    auto textColour = label.findColour (juce::Label::textColourId);
    // The order of these two tests matters: a label with both styles takes the accent text colour,
    // while its fill and outline still follow the highlight.
    if (highlight)
        textColour = p.sourceColour.interpolatedWith (p.text, 0.5f);
    if (hasStyle (label, Style::accent))
        textColour = light ? p.sourceColour.darker (0.08f) : p.sourceColour;
    const auto textFactor = hasStyle (label, Style::muted) ? 0.84f : 1.0f;

    const auto border = getLabelBorderSize (label);

    // Without the themed property a label is a plain filled rectangle with text and outline. Its
    // text is left out during editing, because the editor shows it then and both would be visible
    // at once.
    if (! hasStyle (label, Style::themed))
    {
        g.setColour (label.findColour (juce::Label::backgroundColourId));
        g.fillRect (label.getLocalBounds());

        if (! label.isBeingEdited())
        {
            const auto A = enabled ? 1.0f : 0.5f;
            // The two factors multiply: disabled muted text gets 0.5 * 0.84 = 0.42 of its colour's
            // alpha.
            g.setColour (textColour.withMultipliedAlpha (A * textFactor));
            g.setFont (getLabelFont (label));
            drawLabelText (g, label, border.subtractedFrom (label.getLocalBounds()));
            g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (A));
        }
        else if (enabled)
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
        }

        g.drawRect (label.getLocalBounds());
        return;
    }

    // The body is one pixel smaller than the label, and half lies half a pixel inside it so that
    // one-pixel strokes cover whole pixels. A label of 100 x 24 gives R 99 x 23 and half 98 x 22
    // from 0.5 to 98.5, whose stroke covers columns 0 and 98.
    const auto w = roundHalfEven (std::max (0.0f, (float) label.getWidth() - 1.0f));
    const auto h = roundHalfEven (std::max (0.0f, (float) label.getHeight() - 1.0f));
    const juce::Rectangle<float> R { 0.0f, 0.0f, w, h };
    const juce::Rectangle<float> half { 0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) };
    // Focus counts when a child has it, but the mouse must be over the label itself. A disabled
    // label is never hot.
    const bool hot = enabled && (label.hasKeyboardFocus (true) || label.isMouseOver (false));
    const bool attached = isAttachedTextBox (label);
    const bool noshadow = hasStyle (label, Style::noshadow);
    const auto A = enabled ? 1.0f : (light ? 0.45f : 0.5f);

    // During editing just a frame is drawn round the editor: body and text are both left out, and
    // a disabled label draws nothing.
    if (label.isBeingEdited())
    {
        if (! enabled)
            return;

        if (light)
        {
            g.setColour (p.accentStrong.withAlpha (0.44f));
            strokeLabelRect (g, half, 6.0f, 1.5f);
        }
        else
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
            g.drawRect (label.getLocalBounds());
        }
        return;
    }

    // Attached and noshadow labels skip the body, so what their parent painted stays visible
    // behind the text. For a combo box that is the body drawn by drawComboBox.
    if (! attached && ! noshadow && ! R.isEmpty())
    {
        if (light)
        {
            auto fill = highlight ? p.activeFill : p.buttonFill;
            if (hot) fill = fill.interpolatedWith (p.accentStrong, 0.035f);
            g.setColour (fill.withMultipliedAlpha (A));
            g.fillRoundedRectangle (R, 6.0f);

            // Hot wins over highlight for the outline, both in colour and in its width of 1.5.
            const auto outline = hot ? p.accentStrong.withAlpha (0.34f)
                                     : (highlight ? p.accentStrong.withAlpha (0.25f) : p.text.withAlpha (0.16f));
            g.setColour (outline.withMultipliedAlpha (A));
            strokeLabelRect (g, half, 6.0f, hot ? 1.5f : 1.0f);
        }
        else
        {
            const auto W = enabled ? p.background : p.background.withMultipliedAlpha (0.55f);
            juce::Path P;
            P.addRoundedRectangle (R, 6.0f);

            // The gradient runs straight down from 0 to h, with an extra stop at 45 percent of the
            // height.
            juce::ColourGradient fill (towardBackground (W, 0.65f), 0.0f, 0.0f, awayFromBackground (W, 0.06f), 0.0f, h, false);
            fill.addColour (0.45, towardBackground (W, 0.4f));
            g.setGradientFill (fill);
            g.fillPath (P);

            {
                // The scope ends the clip before the outlines are drawn. The first of them is
                // centred on the edge of R, so its outer half would be cut off if the clip were
                // still in force.
                const juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (P);
                theme->fillTexture (g, R, false, (hot ? 0.16f : 0.2f) * 0.48f, PluginTheme::backgroundTexture,
                                    PluginTheme::roundedRectangleShape, false);
            }

            // Three strokes give the edge its depth: a dark rim, a dark line one pixel inside it
            // and a faint light line one pixel lower. The inner corners are 5 rather than 6, so
            // they run parallel to the rim.
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            strokeLabelRect (g, R, 6.0f, 1.0f);
            g.setColour (juce::Colours::black.withAlpha (0.26f));
            strokeLabelRect (g, { 1.0f, 1.0f, w - 2.0f, h - 2.0f }, 5.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.06f));
            strokeLabelRect (g, { 1.0f, 2.0f, w - 2.0f, h - 2.0f }, 5.0f, 1.0f);

            if (enabled && (hot || highlight))
            {
                g.setColour ((highlight ? p.sourceColour.interpolatedWith (p.text, 0.5f) : p.text).withAlpha (hot ? 0.18f : 0.14f));
                strokeLabelRect (g, half, 6.0f, highlight ? 1.5f : 1.0f);
            }
        }
    }

    // An attached label has no body that could change under the mouse, so a faint wash is its sign
    // of being hot.
    if (attached && hot && ! R.isEmpty())
    {
        g.setColour (p.text.withAlpha (0.07f));
        g.fillRoundedRectangle (R, 6.0f);
    }

    g.setFont (getLabelFont (label));
    g.setColour (textColour.withMultipliedAlpha (A * textFactor));
    // The themed text sits one pixel higher than the border alone would place it.
    // drawComboBoxTextWhenNothingSelected makes the same shift, so that its text lines up with
    // this one.
    drawLabelText (g, label, { border.getLeft(), border.getTop() - 1, label.getWidth() - border.getLeftAndRight(),
                               label.getHeight() - border.getTopAndBottom() });

    const auto outline = label.findColour (juce::Label::outlineColourId);

    if (! attached && outline.getAlpha() > 0)
    {
        g.setColour (outline.withMultipliedAlpha (A));
        strokeLabelRect (g, half, 6.0f, 1.0f);
    }
}

// Uses the font and colour already set on g, so a caller must set both first. The styles are tried
// in order: wordWrap goes before multiline or a line break in the text, and these go before
// middleTruncate. Text with none of them is one line that ends in an ellipsis where it is too
// long.
void PluginLookAndFeel::drawLabelText (juce::Graphics& g, const juce::Label& label, juce::Rectangle<int> area) const
{
    const auto text = label.getText();
    const auto justification = label.getJustificationType();
    const auto font = g.getCurrentFont();

    if (hasStyle (label, Style::wordWrap))
    {
        // As many lines as fit whole, and at least one: an area 50 high with a font 15 high allows
        // 3. drawFittedText may also squeeze the text down to the label's minimum horizontal
        // scale.
        const auto lines = std::max (1, (int) ((float) area.getHeight() / font.getHeight()));
        g.drawFittedText (text, area, justification, lines, label.getMinimumHorizontalScale());
        return;
    }

    if (hasStyle (label, Style::multiline) || text.containsChar ('\n'))
    {
        // Empty text yields no lines, so one is added: the division below needs a count of at
        // least 1.
        auto lines = juce::StringArray::fromLines (text);
        if (lines.isEmpty())
            lines.add (text);

        // The lines share the height evenly: 3 lines in 40 pixels get 13 each. With more lines
        // than pixels the height stays at 1, so 12 lines in 10 pixels stop after the tenth, when
        // top reaches the bottom of the area.
        const auto lineHeight = std::max (1, area.getHeight() / lines.size());

        for (int i = 0; i < lines.size(); ++i)
        {
            const auto top = area.getY() + i * lineHeight;
            if (top >= area.getBottom())
                break;
            g.drawText (lines[i], area.getX(), top, area.getWidth(), lineHeight, justification, true);
        }
        return;
    }

    if (hasStyle (label, Style::middleTruncate))
    {
        // The text is shortened for the font and width in use here. The final true still allows an
        // ellipsis at the end should the result be too wide.
        g.drawText (truncateMiddle (text, font, (float) area.getWidth()), area, justification, true);
        return;
    }

    g.drawText (text, area, justification, true);
}

//==============================================================================
juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return getControlFont ((float) box.getHeight());
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    // A starting size: drawPopupMenuItem lowers it for rows that are too low for this font.
    return theme->getUiFont (14.0f);
}

juce::Font PluginLookAndFeel::getAlertWindowTitleFont()
{
    return theme->getUiFont (17.0f);
}

juce::Font PluginLookAndFeel::getAlertWindowMessageFont()
{
    return theme->getUiFont (15.0f);
}

juce::Font PluginLookAndFeel::getAlertWindowFont()
{
    return theme->getUiFont (14.0f);
}

namespace
{
    // JUCE centres an alert round its component again each time it lays it out before it shows
    // (a change of the desktop's default look-and-feel or of "always on top" does): the alert
    // moves inside the window of its component once it is shown.
    class AlertInsideWindow : public juce::AlertWindow
    {
    public:
        AlertInsideWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                           juce::Component* associated)
            : juce::AlertWindow (title, message, iconType, associated), associatedComponent (associated)
        {
        }

        void visibilityChanged() override
        {
            // Hiding the window also ends up here, hence the test for visibility before it is
            // moved.
            juce::AlertWindow::visibilityChanged();
            if (isVisible())
                PluginLookAndFeel::placeAlertInsideWindow (*this, associatedComponent.getComponent());
        }

    private:
        // The component may be deleted before the alert is shown. The pointer is then null and
        // placeAlertInsideWindow leaves the alert where it is.
        juce::Component::SafePointer<juce::Component> associatedComponent;
    };
}

juce::AlertWindow* PluginLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                         const juce::String& button1, const juce::String& button2,
                                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                                         int numButtons, juce::Component* associatedComponent)
{
    // An alert is a window of its own: without a look-and-feel of its own it would take the
    // desktop's default (JUCE's, in a plug-in) with its system font. Buttons are sized and text
    // fields get their font as they are added, so the look-and-feel comes first. Every alert
    // wears the theme's default look, whichever control it was opened from.
    auto* alert = new AlertInsideWindow (title, message, iconType, associatedComponent);
    theme->applyLookAndFeel (PluginTheme::defaultLookAndFeelIndex, alert);

    // Escape is tied to the button that returns 0 in each case. A single button answers to Return
    // as well, so both keys close the alert, while with three buttons Return is tied to none of
    // them.
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);
    if (numButtons <= 1)
    {
        alert->addButton (button1, 0, escapeKey, returnKey);
    }
    else if (numButtons == 2)
    {
        alert->addButton (button1, 1, returnKey);
        alert->addButton (button2, 0, escapeKey);
    }
    else
    {
        alert->addButton (button1, 1);
        alert->addButton (button2, 2);
        alert->addButton (button3, 0, escapeKey);
    }

    // Both calls need the finished alert: the first marks the buttons that exist by now, the
    // second needs the final size.
    themeAlertButtons (*alert);
    placeAlertInsideWindow (*alert, associatedComponent);
    return alert;
}

void PluginLookAndFeel::themeAlertButtons (juce::AlertWindow& alert)
{
    // Goes through direct children that exist at the time of the call. A button added afterwards
    // stays unmarked until this runs again.
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->getProperties().set (Style::themed, true);
    alert.repaint();
}

void PluginLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    constexpr int iconSpace = 80; // the room JUCE's alert leaves left of its text for an icon

    // The fill stays one pixel inside the window, while the outline is drawn half a pixel in, on
    // the outermost pixels.
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat().reduced (0.5f), cornerSize, 1.0f);

    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // Square, within the icon's column and the box, beside the title.
        const int size = juce::jlimit (16, 52, std::min (iconSpace - 24, bounds.getHeight() - 24));
        // The size is at most 52, which leaves (80 - 52) / 2 = 14 pixels on either side in the
        // column. Bounds 50 high give an icon of 26, and very low ones stop at 16.
        const juce::Rectangle<float> box ((float) (bounds.getX() + (iconSpace - size) / 2), (float) (bounds.getY() + 16),
                                          (float) size, (float) size);
        const auto type = alert.getAlertType();
        const auto colour = type == juce::MessageBoxIconType::WarningIcon ? juce::Colour (0xffe0632a)
                                                                          : alert.findColour (juce::AlertWindow::outlineColourId);
        juce::Path icon;
        if (type == juce::MessageBoxIconType::WarningIcon)
            icon.addTriangle (box.getCentreX(), box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
        else
            icon.addEllipse (box);
        icon = icon.createPathWithRoundedCorners (3.0f);
        g.setColour (colour.withAlpha (0.85f));
        g.fillPath (icon);

        // Types other than warning and info get the question mark. The mark is drawn in the
        // background colour, so it looks cut out of the icon.
        const auto mark = type == juce::MessageBoxIconType::WarningIcon ? "!" : type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.setFont (theme->getUiFont (box.getHeight() * 0.62f));
        // The triangle is narrow at its top, so its mark is centred in the lower three quarters:
        // in a 52-pixel box its centre moves from 26 down to 32.5.
        g.drawText (mark, box.withTrimmedTop (box.getHeight() * (type == juce::MessageBoxIconType::WarningIcon ? 0.25f : 0.0f)),
                    juce::Justification::centred, false);
        iconSpaceUsed = iconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text begins right of the icon's column if there is an icon, and its height leaves out
    // the button row and 20 pixels more.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

// Shifts the alert the least distance that brings it inside the top-level window of the component.
// An alert 400 wide at x 900 moves to 600 in a window that spans 0 to 1000.
void PluginLookAndFeel::placeAlertInsideWindow (juce::AlertWindow& alert, juce::Component* associatedComponent)
{
    if (associatedComponent == nullptr)
        return;
    auto* top = associatedComponent->getTopLevelComponent();
    // A window that is not showing gives no useful place on the screen, so the alert keeps its
    // position.
    if (top == nullptr || ! top->isShowing())
        return;
    const auto window = top->getScreenBounds();
    const auto bounds = alert.getBounds();
    // constrainedWithin shrinks a rectangle that is too large for its area, which would cut the
    // alert's content. An alert larger than the window in either direction is therefore left
    // alone.
    if (bounds.getWidth() <= window.getWidth() && bounds.getHeight() <= window.getHeight())
        alert.setBounds (bounds.constrainedWithin (window));
}

// The combo box that asks for the label takes ownership of it.
juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centredLeft);
    label->setFont (theme->getUiFont (13.0f));

    auto* lnf = theme->getLookAndFeel (lookAndFeelIndex);
    theme->setComponentLookAndFeel (label, lnf, lookAndFeelIndex, lnf->getChangeCounter());

    auto& props = label->getProperties();
    props.set (Style::themed, true);
    // The combo box paints its own body, so the label must not draw a second one over it.
    props.set (Style::noshadow, true);
    // The highlight is copied once, when the label is created, unlike middleTruncate, which
    // positionComboBoxText copies at each layout.
    if (hasStyle (box, Style::highlight))
        props.set (Style::highlight, true);

    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setFont (getComboBoxFont (box));
    // Leaves 18 pixels free to the right of the text: a box of 120 x 24 gets a label of 100 x 22
    // at 2, 1. Very small boxes still get a label of at least one pixel each way.
    label.setBounds (2, 1, std::max (1, box.getWidth() - 20), std::max (1, box.getHeight() - 2));

    // The property is also removed when the box no longer has it, or the label would go on
    // shortening its text in the middle.
    if (const auto* value = box.getProperties().getVarPointer (Style::middleTruncate))
        label.getProperties().set (Style::middleTruncate, *value);
    else
        label.getProperties().remove (Style::middleTruncate);
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);
    label.setFont (theme->getUiFont (13.0f));
    label.getProperties().set (Style::themed, true);

    // A parent that is high enough hosts the menu as a child instead of a window of its own. The
    // background is then drawn without a margin, see drawPopupMenuBackgroundWithOptions.
    if (auto* parent = box.getParentComponent(); parent != nullptr && parent->getHeight() >= 104)
        options = options.withParentComponent (parent);

    // 0 is not a valid item id in JUCE, so no item is forced into view, in place of whatever the
    // base class asked for.
    return options.withStandardItemHeight (26).withItemThatMustBeVisible (0);
}

} // namespace qel
