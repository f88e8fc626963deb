/*
 * Paints group outlines, text editors, window frames, title bars and tooltips, and adjusts popup
 * menu windows, for the JUCE look-and-feel. Most of the painting splits on the light flag: light
 * surfaces get flat tints, dark ones layered gradients or theme textures. An editor is painted by
 * two methods, background and outline, which share the same rectangle and the same test for hover
 * and focus. A tooltip is likewise measured by one method and drawn by another through a common
 * layout helper, so their margins must be changed together.
 */
namespace qel
{

namespace
{
    // One pixel short in each direction, so that a one-pixel stroke centred on the right or bottom
    // edge stays within the component: a 200 by 24 editor gives 199 by 23, and the stroke ends at
    // 199.5. Sizes of 0 and 1 both give zero.
    juce::Rectangle<float> editorArea (int width, int height) noexcept
    {
        return { 0.0f, 0.0f, PluginLookAndFeel::roundHalfEven ((float) std::max (width - 1, 0)),
                 PluginLookAndFeel::roundHalfEven ((float) std::max (height - 1, 0)) };
    }

    // Background and outline both ask this, so they change together. A disabled editor is never
    // live, even under the mouse.
    bool isEditorLive (const juce::TextEditor& editor)
    {
        return editor.isEnabled() && (editor.hasKeyboardFocus (false) || editor.isMouseOver (false));
    }

    // Callers clamp their insets at zero, so a tiny component can arrive here with an empty
    // rectangle, which is skipped.
    void strokeWindowRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, float width)
    {
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            g.drawRoundedRectangle (r, corner, width);
    }

    // The height limit is effectively unbounded, so wrapping depends on maxWidth alone. Measuring
    // and drawing must use compatible widths or the lines will break differently.
    juce::TextLayout layoutTooltip (PluginTheme& theme, const juce::String& text, juce::Colour colour, float maxWidth)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::topLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, theme.getAltUiFont (13.0f), colour);

        juce::TextLayout layout;
        layout.createLayout (s, maxWidth, 1.0e7f);
        return layout;
    }
}

//==============================================================================
void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                                   const juce::Justification& justification, juce::GroupComponent& group)
{
    const auto enabledFactor = group.isEnabled() ? 1.0f : 0.5f;
    const auto L = palette.text.withAlpha ((light ? 0.1f : 0.08f) * enabledFactor);

    if (text.isEmpty())
    {
        g.setColour (L);

        // Without a caption the group serves as a separator. Height is tested first, so a 30 by 30
        // group gets a horizontal line; one that is 40 or more in both directions draws nothing.
        if (height < 40)
            g.fillRect (2, height / 2, width - 4, 1);
        else if (width < 40)
            g.fillRect (width / 2, 2, 1, height - 4);

        return;
    }

    if (hasStyle (group, Style::groupDivider))
    {
        g.setColour (L);
        g.fillRect (0, 2, 1, height - 2);
    }

    const auto caption = text.toUpperCase();
    const auto font = theme->getUiFont (12.0f).withExtraKerningFactor (0.12f);
    // Measured with the same kerned font that draws it, plus 2 pixels of slack. The cap leaves 7
    // pixels free on either side, and a longer caption is shortened with an ellipsis.
    const auto cw = std::min ((float) std::max (width - 14, 0), font.getStringWidthFloat (caption) + 2.0f);

    float x = 7.0f;
    // The justification moves the box, while the text inside stays left-aligned. With a width of
    // 200 and a caption of 60, x is 70 when centred and 133 at the right.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = ((float) width - cw) / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = (float) width - 7.0f - cw;

    g.setFont (font);
    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (0.62f * enabledFactor));
    g.drawText (caption, juce::Rectangle<float> (x, -1.0f, cw, 15.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& p = palette;
    const auto background = editor.findColour (juce::TextEditor::backgroundColourId);

    if (hasStyle (editor, Style::flat))
    {
        g.setColour (background);
        g.fillRect (0, 0, width, height);
        return;
    }

    // Base colour for both schemes: the dark one sinks the background much further towards black.
    // Lowering its alpha for a disabled editor carries over into the fills derived from it.
    auto Fc = background.interpolatedWith (juce::Colours::black, light ? 0.012f : 0.28f);
    if (! editor.isEnabled())
        Fc = Fc.withMultipliedAlpha (0.55f);

    const bool live = isEditorLive (editor);
    const auto R = editorArea (width, height);

    if (R.isEmpty())
        return;

    if (light)
    {
        auto colour = Fc.interpolatedWith (p.buttonFill, 0.78f);
        if (live)
            colour = colour.interpolatedWith (p.accentStrong, 0.025f);
        g.setColour (colour);
        g.fillRoundedRectangle (R, 6.0f);
        return;
    }

    // Drawn before the fill, which then covers the part of the shadow lying under the editor.
    drawControlShadow (g, editor, R);

    // The same path serves as the fill and as the clip for the texture, so the texture cannot
    // spill over the rounded corners.
    juce::Path shape;
    shape.addRoundedRectangle (R, 6.0f);

    // The gradient runs diagonally from 18% of the width at the top to 82% at the bottom, with a
    // faintly accented stop at 55% of the way.
    juce::ColourGradient fill (awayFromBackground (Fc, 0.1f), R.getX() + 0.18f * R.getWidth(), R.getY(),
                               towardBackground (Fc, 0.42f), R.getX() + 0.82f * R.getWidth(), R.getBottom(), false);
    fill.addColour (0.55, Fc.interpolatedWith (p.accent, 0.04f).darker (0.1f));
    g.setGradientFill (fill);
    g.fillPath (shape);

    {
        // The inner scope drops this clip before the sheen sets its own.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        theme->fillTexture (g, R, false, 0.048f * (live ? 1.15f : 1.0f), PluginTheme::backgroundTexture,
                            PluginTheme::roundedRectangleShape, false);
    }

    // A highlight over the upper part, inset by 2 pixels: a 199 by 23 area gives 195 by 10.45. It
    // fades to fully transparent at its lower edge, so no seam shows there.
    const juce::Rectangle<float> sheen { R.getX() + 2.0f, R.getY() + 2.0f, std::max (R.getWidth() - 4.0f, 0.0f),
                                         0.55f * std::max (R.getHeight() - 4.0f, 0.0f) };
    if (! sheen.isEmpty())
    {
        juce::Path sheenShape;
        sheenShape.addRoundedRectangle (sheen, 4.0f);
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (sheenShape);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 18), sheen.getX(), sheen.getY(),
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), sheen.getX(), sheen.getBottom(), false));
        g.fillRect (sheen);
    }
}

void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& p = palette;
    const bool enabled = editor.isEnabled();

    if (hasStyle (editor, Style::flat))
    {
        // A flat editor loses its outline altogether when disabled, whereas the other style only
        // fades it or leaves it unchanged.
        if (enabled)
        {
            g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
            g.drawRect (0, 0, width, height, 1);
        }
        return;
    }

    const bool live = isEditorLive (editor);
    const auto R = editorArea (width, height);
    // Inset by half a pixel, so a one-pixel stroke covers whole pixels instead of straddling two
    // rows.
    const juce::Rectangle<float> half { 0.5f, 0.5f, std::max (R.getWidth() - 1.0f, 0.0f), std::max (R.getHeight() - 1.0f, 0.0f) };

    if (light)
    {
        const auto colour = live ? p.accentStrong.withAlpha ((juce::uint8) 102) : p.text.withAlpha ((juce::uint8) 46);
        // Because a live editor is always enabled, the 0.42 factor only ever meets the idle
        // colour.
        g.setColour (colour.withMultipliedAlpha (enabled ? 1.0f : 0.42f));
        strokeWindowRect (g, half, 6.0f, live ? 1.5f : 1.0f);
        return;
    }

    const juce::Rectangle<float> inner { 1.0f, 1.0f, std::max (R.getWidth() - 2.0f, 0.0f), std::max (R.getHeight() - 2.0f, 0.0f) };
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 87));
    strokeWindowRect (g, R, 6.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 51));
    strokeWindowRect (g, inner, 5.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
    // Shifted down one pixel from the dark inner line, the faint white one reads as a lit lower
    // lip and makes the field look recessed.
    strokeWindowRect (g, inner.translated (0.0f, 1.0f), 5.0f, 1.0f);

    if (live)
    {
        // The glow is built from two strokes on one path: the wide faint one first, then a
        // narrower, stronger one that brightens its middle.
        const auto G = p.accent.interpolatedWith (p.text, 0.35f);
        g.setColour (G.withAlpha ((juce::uint8) 36));
        strokeWindowRect (g, half, 6.0f, 2.5f);
        g.setColour (G.withAlpha ((juce::uint8) 76));
        strokeWindowRect (g, half, 6.0f, 1.5f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int width, int height, const juce::BorderSize<int>&,
                                                   juce::ResizableWindow&)
{
    // Both branches cover the whole window rectangle, not just the border, whose size is ignored.
    if (light)
    {
        g.setColour (palette.background.interpolatedWith (palette.sourceColour, 0.018f));
        g.fillRect (0, 0, width, height);
        return;
    }

    g.setColour (palette.background);
    g.fillRect (0, 0, width, height);
    theme->fillTexture (g, { 0.0f, 0.0f, (float) width, (float) height }, false, 0.12f, PluginTheme::panelTexture,
                        PluginTheme::rectangleShape, false);
}

void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    if (width * height == 0)
        return;

    if (light)
    {
        g.setColour (palette.background.interpolatedWith (juce::Colours::white, 0.24f).interpolatedWith (palette.sourceColour, 0.018f));
        g.fillRect (0, 0, width, height);
        g.setColour (palette.text.withAlpha ((juce::uint8) 41));
        g.fillRect (0, height - 1, width, 1);
    }
    else
    {
        theme->fillTexture (g, { 0.0f, 0.0f, (float) width, (float) height }, true, 0.12f, PluginTheme::panelTexture,
                            PluginTheme::roundedRectangleShape, false);
    }

    // The bar's background is already painted at this point; the style suppresses the icon along
    // with the title.
    if (hasStyle (window, Style::hideDocumentWindowTitle))
        return;

    // The text takes 65% of the bar's height, so 26 pixels give 16.9. The clamp keeps the result
    // in the range JUCE accepts for a font height.
    const auto font = createTitleFont (13.0f).withHeight (juce::jlimit (0.1f, 10000.0f, 0.65f * (float) height));
    const auto title = window.getName();
    auto textW = (int) std::ceil (font.getStringWidthFloat (title));
    int iconW = 0, iconH = 0;

    if (icon != nullptr && icon->isValid() && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        // Scales the width to keep the image's proportions and adds 4 pixels: a square icon at
        // height 16 gets 20. The height check above prevents a division by zero.
        iconW = iconH * icon->getWidth() / icon->getHeight() + 4;
    }

    // From here until the icon is drawn, textW covers icon and title together, so they are centred
    // as one block.
    textW = std::min (titleSpaceW, textW + iconW);
    auto textX = drawTitleTextOnLeft ? titleSpaceX : std::max (titleSpaceX, (width - textW) / 2);

    // Centring uses the full bar and may run past the title space. With a bar of 400, a space from
    // 40 to 320 and a block of 260, x starts at 70 and is pulled back to 60.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr && iconW > 0)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (height - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        g.setOpacity (1.0f);
        textX += iconW;
        textW -= iconW;
    }

    // A colour set on either the window or this look-and-feel wins; otherwise the colour scheme's
    // default text colour is used.
    const bool specified = window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (specified ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (ColourScheme::defaultText));
    g.setFont (font);
    g.drawText (title, textX, 0, textW, height, juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // With no usable parent area, a 400-pixel square centred on the pointer stands in for it.
    if (parentArea.getWidth() < 1 || parentArea.getHeight() < 1)
        parentArea = { screenPos.x - 200, screenPos.y - 200, 400, 400 };

    // A parent 300 wide allows 288; wide parents stop at 420, and very narrow ones still wrap at
    // 120.
    const auto mw = juce::jlimit (120, 420, parentArea.getWidth() - 12);
    const auto layout = layoutTooltip (*theme, tipText, juce::Colours::black, (float) mw);

    // The layout does not break a word longer than the wrapping width; such a line is cut at the
    // tip's edge rather than stretching the tip across the screen.
    const auto w = (int) (std::min (layout.getWidth(), (float) mw) + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);
    // The tip opens towards the roomier side. In a parent from 0 to 1000, a tip 150 wide starts at
    // 324 for a pointer at 300, and at 538 for one at 700.
    const auto x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    // Takes off 12 where the measurement added 14, so an unconstrained tip has room to spare: a
    // text 100.3 wide makes a tip of 114 and is laid out again in 102, without new line breaks.
    const auto textW = (float) std::max (width - 12, 0);
    layoutTooltip (*theme, text, findColour (juce::TooltipWindow::textColourId), textW)
        .draw (g, { 6.0f, 2.0f, textW, (float) std::max (height - 8, 0) });
}

void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // Applies to menus that have their own desktop window; a menu hosted inside another component
    // keeps its setting.
    if (window.isOnDesktop())
        window.setAlwaysOnTop (false);
}

} // namespace qel
