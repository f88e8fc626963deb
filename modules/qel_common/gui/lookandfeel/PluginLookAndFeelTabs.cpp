/*
 * Measures and paints tabs, the bar behind them and table header columns through JUCE's
 * look-and-feel callbacks. A tab's width request includes its extra component, which later takes
 * its share out of the text area, and the drawing works in what is left. Tab geometry is expressed
 * as a length along the bar and a depth across it, so that side tabs share the code of top and
 * bottom tabs. The methods keep no state between calls: colours come from the palette or the
 * component.
 */
namespace qel
{

namespace
{
    bool isVertical (juce::TabbedButtonBar::Orientation orientation) noexcept
    {
        return orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight;
    }

    // Position and size are rounded separately, so the right edge is a sum of rounded values: x
    // 1.4 with width 1.4 ends at 2, although 2.8 would round to 3.
    juce::Rectangle<float> roundedRect (float x, float y, float w, float h) noexcept
    {
        return { PluginLookAndFeel::roundHalfEven (x), PluginLookAndFeel::roundHalfEven (y),
                 PluginLookAndFeel::roundHalfEven (w), PluginLookAndFeel::roundHalfEven (h) };
    }
}

// The focus ring, the marker and the tint of the current tab's text all take this colour, which
// keeps them in step across the light and dark schemes.
juce::Colour PluginLookAndFeel::getTabFrontColour() const noexcept
{
    return light ? palette.accentStrong : palette.sourceColour;
}

// Returns the length wanted along the bar: a text width of 41.3 with an overlap of 3 gives 42 + 6
// + 20 = 68, before any extra component is added.
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const auto textWidth = std::ceil (theme->getUiFont (13.0f).getStringWidthFloat (button.getButtonText().trim()));
    auto width = (int) textWidth + 2 * getTabButtonOverlap (tabDepth) + 20;

    // On a side bar the tab's length runs vertically, so the extra component's height is what
    // counts.
    if (const auto* extra = button.getExtraComponent())
        width += isVertical (button.getTabbedButtonBar().getOrientation()) ? extra->getHeight() : extra->getWidth();

    return width;
}

juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                                          juce::Component&)
{
    // The extra component takes the left end of the text, whatever the bar's orientation.
    const auto e = std::min (24, textArea.getWidth());
    // Computed before textArea is overwritten, because both rectangles derive from the original. A
    // text area of { 10, 0, 100, 30 } yields { 10, 2, 24, 30 } here and leaves { 33, 1, 76, 30 }
    // for the text. An area of 24 pixels or less leaves the text no width.
    const juce::Rectangle<int> extraBounds { textArea.getX(), textArea.getY() + 2, e, textArea.getHeight() };
    textArea = { textArea.getX() + e - 1, textArea.getY() + 1, textArea.getWidth() - e, textArea.getHeight() };
    return extraBounds;
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const auto w = (float) bar.getWidth();
    const auto h = (float) bar.getHeight();
    juce::Rectangle<float> line;

    // The line lies on the side facing the tabbed content, for example the bottom edge for tabs at
    // the top. An unlisted orientation leaves it empty, and nothing is filled.
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop:    line = { 0.0f, h - 1.0f, w, 1.0f }; break;
        case juce::TabbedButtonBar::TabsAtBottom: line = { 0.0f, 0.0f, w, 1.0f }; break;
        case juce::TabbedButtonBar::TabsAtLeft:   line = { w - 1.0f, 0.0f, 1.0f, h }; break;
        case juce::TabbedButtonBar::TabsAtRight:  line = { 0.0f, 0.0f, 1.0f, h }; break;
        default: break;
    }

    g.setColour (palette.text.withAlpha (light ? 0.1f : 0.08f));
    g.fillRect (line);
}

void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto& bar = button.getTabbedButtonBar();
    const auto orientation = bar.getOrientation();
    const bool vertical = isVertical (orientation);

    // The index test matters because JUCE uses -1 both for a button that is not in the bar and for
    // no current tab; the two would otherwise compare equal.
    const bool current = button.getIndex() == bar.getCurrentTabIndex() && button.getIndex() >= 0;
    const bool enabled = button.isEnabled();
    const bool focused = button.hasKeyboardFocus (false);
    const bool hot = enabled && (isMouseOver || isMouseDown || focused);
    const auto front = getTabFrontColour();

    const auto active = button.getActiveArea().toFloat();
    const auto e = vertical ? 2.0f : 2.5f;
    const auto r = roundedRect (active.getX() + 2.0f, active.getY() + e,
                                std::max (0.0f, active.getWidth() - 4.0f), std::max (0.0f, active.getHeight() - 2.0f * e));
    // The radius follows the shorter side up to 6: a side of 7 gives 2.94, while 25 would give
    // 10.5 and is capped.
    const auto corner = std::min (0.42f * std::min (r.getWidth(), r.getHeight()), 6.0f);

    if (hot && ! current)
    {
        g.setColour (palette.text.withAlpha (isMouseDown ? 0.08f : 0.05f));
        g.fillRoundedRectangle (r, corner);
    }

    if (focused)
    {
        g.setColour (front.withAlpha (0.42f));
        // Pulled in by half the stroke width, so the one-pixel ring stays inside the highlight's
        // rectangle.
        g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
    }

    if (current && enabled)
    {
        juce::Rectangle<float> marker;

        if (vertical)
        {
            // The inset at each end is 18% of the tab's length, at most 8: a length of 96 leaves a
            // marker of 80, a length of 30 leaves 19.2, rounded to 19.
            const auto i = std::min (8.0f, 0.18f * r.getHeight());
            // The marker sits on the edge nearest the content, which is the right edge for tabs at
            // the left.
            const auto x = orientation == juce::TabbedButtonBar::TabsAtLeft ? r.getX() + r.getWidth() - 2.0f : r.getX();
            marker = roundedRect (x, r.getY() + i, 2.0f, std::max (0.0f, r.getHeight() - 2.0f * i));
        }
        else
        {
            const auto i = std::min (8.0f, 0.18f * r.getWidth());
            const auto y = orientation == juce::TabbedButtonBar::TabsAtTop ? r.getY() + r.getHeight() - 2.0f : r.getY();
            marker = roundedRect (r.getX() + i, y, std::max (0.0f, r.getWidth() - 2.0f * i), 2.0f);
        }

        g.setColour (front.withAlpha (0.92f));
        g.fillRoundedRectangle (marker, 1.0f);
    }

    auto alpha = current ? 1.0f : (hot ? 0.88f : 0.62f);

    // Comes after the choice above so that a disabled tab is dimmed even when it is the current
    // one.
    if (! enabled)
        alpha = 0.35f;

    auto textColour = current && enabled ? palette.text.interpolatedWith (front, 0.18f) : palette.text;

    // withAlpha replaces the alpha instead of scaling it; skipping it at 1.0 keeps whatever alpha
    // the colour already has.
    if (alpha < 1.0f)
        textColour = textColour.withAlpha (alpha);

    const auto area = button.getTextArea().toFloat();
    const auto length = vertical ? area.getHeight() : area.getWidth();
    const auto depth = vertical ? area.getWidth() : area.getHeight();

    juce::TextLayout layout;
    createTabTextLayout (button, length, textColour, layout);

    juce::AffineTransform transform;

    // The text is laid out from the origin and then moved into place. At the left it is turned to
    // read upwards from the bottom-left corner, at the right to read downwards from the top-right
    // corner; in both cases its depth then extends into the text area.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            transform = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            transform = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
            break;
        default:
            transform = juce::AffineTransform::translation (area.getX(), area.getY());
            break;
    }

    // Restores the context on return, so the rotation does not leak into later drawing.
    const juce::Graphics::ScopedSaveState state (g);
    g.addTransform (transform);
    layout.draw (g, { 0.0f, 0.0f, length, depth });
}

void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                               int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlightColour = header.findColour (juce::TableHeaderComponent::highlightColourId);

    if (isMouseDown)
        g.fillAll (highlightColour);
    else if (isMouseOver)
        g.fillAll (highlightColour.withMultipliedAlpha (0.625f));

    // For a 100 by 24 column this spans x 4 to 96. A sort arrow then takes 12 pixels, leaving 80
    // for the text and an arrow box 8 wide and 20 high.
    juce::Rectangle<int> area { 4, 0, std::max (0, width - 8), std::max (0, height) };
    const auto textColour = header.findColour (juce::TableHeaderComponent::textColourId);

    if ((columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        // The arrow takes the right end of the area, a square of half the header's height.
        const auto a = std::min (area.getWidth(), height / 2);
        const juce::Rectangle<float> arrowArea ((float) (area.getRight() - a + 2), 2.0f,
                                                (float) std::max (0, a - 4), (float) std::max (0, height - 4));
        area.removeFromRight (a);

        juce::Path arrow;
        const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
        // Since y grows downwards, the negative tip makes the forwards arrow point up. Scaling
        // keeps the proportions, so the 8 by 20 box holds a triangle of 8 by 6.4.
        arrow.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        // The box has no width when the arrow square is 4 pixels or less, as with a header under
        // 10 pixels high. The text still gives up that space.
        if (! arrowArea.isEmpty())
        {
            g.setColour (textColour);
            g.fillPath (arrow, arrow.getTransformToScaleToFit (arrowArea, true));
        }
    }

    // The embedded UI typeface has one weight: the bold column text is drawn twice, half a pixel
    // apart, rather than asking for a bold face that would come from the system's fonts.
    if (area.getWidth() <= 0)
        return;

    g.setColour (textColour);
    g.setFont (getControlFont ((float) height));
    const juce::Rectangle<float> textArea { 4.0f, 0.0f, (float) area.getWidth(), (float) height };
    g.drawText (columnName, textArea, juce::Justification::centredLeft, true);
    g.drawText (columnName, textArea.translated (0.5f, 0.0f), juce::Justification::centredLeft, true);
}

} // namespace qel
