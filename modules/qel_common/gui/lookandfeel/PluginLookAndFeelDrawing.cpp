/*
 * Paints parts of a plugin's JUCE controls: soft shadows, inner glows, the body of a combo box
 * with its arrows, and the text layout of a tab. Blur-like effects are built by stacking a few
 * translucent fills or strokes from wide and faint to narrow and strong, so the order of the loops
 * matters. The drawing methods are const and read shared look state (palette, light, theme), which
 * must be set up before painting. Float geometry and opacities pass through one rounding helper,
 * so edges and alpha bytes follow the same rule.
 */
namespace qel
{

namespace
{
    // Clamping after rounding keeps out-of-range fractions from wrapping in the byte cast: 1.2
    // gives 306, which becomes 255. In range, 0.42 gives 107.1 and so 107.
    juce::uint8 alphaByte (float fraction) noexcept
    {
        return (juce::uint8) juce::jlimit (0, 255, (int) PluginLookAndFeel::roundHalfEven (fraction * 255.0f));
    }
}

float PluginLookAndFeel::roundHalfEven (float value) noexcept
{
    // Uses the current floating-point rounding mode, which by default sends ties to the even
    // neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    return std::nearbyint (value);
}

juce::Rectangle<float> PluginLookAndFeel::snapToPixels (juce::Rectangle<float> area) noexcept
{
    // Position and size are rounded separately, so the right edge is not itself rounded: x 0.6
    // with width 10.6 becomes 1 and 11, ending at 12 rather than 11.
    return { roundHalfEven (area.getX()), roundHalfEven (area.getY()),
             roundHalfEven (area.getWidth()), roundHalfEven (area.getHeight()) };
}

void PluginLookAndFeel::drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, juce::Colour colour,
                                        juce::Point<float> offset, float radius) const
{
    // Written as a negated test so that NaN sizes, which fail every comparison, also return early.
    if (! (area.getWidth() > 0.0f && area.getHeight() > 0.0f && radius > 0.0f))
        return;

    // The colour's own alpha is folded in here, because withAlpha below replaces it instead of
    // scaling it.
    const auto peak = std::min (roundHalfEven ((float) colour.getAlpha() * 0.8f), 255.0f) / 255.0f;

    // Seven passes, the widest and faintest first.
    for (int n = 6; n >= 0; --n)
    {
        const auto t = (float) n / 6.0f;
        const auto spread = t * radius;
        // Opacity falls with the square of the distance: the outermost pass has alpha 0, the
        // middle one (t = 0.5) a quarter of peak, and the last, unspread one the full peak. The
        // passes overlap, so the centre ends up stronger than peak.
        const auto alpha = (1.0f - t) * (1.0f - t) * peak;

        g.setColour (colour.withAlpha (alphaByte (alpha)));
        g.fillRoundedRectangle (area.getX() - spread + offset.x, area.getY() - spread + offset.y,
                                std::max (area.getWidth() + 2.0f * spread, 0.0f),
                                std::max (area.getHeight() + 2.0f * spread, 0.0f),
                                cornerSize + spread);
    }
}

void PluginLookAndFeel::drawControlShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const
{
    if (! (area.getWidth() > 0.0f && area.getHeight() > 0.0f))
        return;

    const bool disabled = ! component.isEnabled();

    // The dark look casts one shadow down and to the right; the light look stacks two, a weak even
    // halo and a stronger one shifted down.
    if (! light)
    {
        const auto colour = palette.background.interpolatedWith (juce::Colours::black, 0.42f).withAlpha (disabled ? 0.25f : 0.42f);
        drawSoftShadow (g, { area.getX() - 1.0f, area.getY() - 1.0f, std::max (area.getWidth() + 2.0f, 0.0f),
                             std::max (area.getHeight() + 2.0f, 0.0f) },
                        5.0f, colour, { 1.5f, 1.75f }, 6.0f);
        return;
    }

    const auto a = alphaByte (disabled ? 0.09f : 0.15f);
    // Halves the already rounded byte, so the two layers stay in step: enabled, 0.15 gives 38 and
    // this gives 19.
    const auto half = alphaByte ((float) a / 255.0f * 0.5f);
    const juce::Rectangle<float> shadowArea { area.getX() - 0.5f, area.getY() - 0.5f,
                                              std::max (area.getWidth() + 1.0f, 0.0f), std::max (area.getHeight() + 1.0f, 0.0f) };

    drawSoftShadow (g, shadowArea, 5.0f, juce::Colours::black.withAlpha (half), { 0.0f, 0.0f }, 10.0f);
    drawSoftShadow (g, shadowArea, 5.0f, juce::Colours::black.withAlpha (a), { 0.0f, 1.5f }, 8.0f);
}

void PluginLookAndFeel::drawInnerGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float size,
                                       juce::Point<float> offset) const
{
    if (! (size > 0.0f))
        return;

    const juce::Graphics::ScopedSaveState state (g);
    // Clips to the unmoved path while the strokes follow the moved copy, so an offset makes the
    // glow thicker on one side and thinner on the other. The saved state lifts the clip on return.
    g.reduceClipRegion (path);

    auto moved = path;

    if (offset.x != 0.0f || offset.y != 0.0f)
        moved.applyTransform (juce::AffineTransform::translation (offset.x, offset.y));

    // The floor of 1 keeps the widest stroke from being thinner than the last, which is always 1
    // wide. With size 1 the widths run 5, 3, 1 and the alphas 0.06, 0.17, 0.28, each times q.
    const auto e = std::max (5.0f * size, 1.0f);
    const auto q = (float) colour.getAlpha() / 255.0f;

    // Only the inner halves of the strokes show: the widest and faintest first.
    for (int i = 0; i < 3; ++i)
    {
        const auto alpha = (0.06f + 0.5f * 0.22f * (float) i) * q;
        const auto width = e + (1.0f - e) * 0.5f * (float) i;

        g.setColour (colour.withAlpha (alphaByte (alpha)));
        g.strokePath (moved, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void PluginLookAndFeel::drawComboBody (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool enabled,
                                       bool hot, bool down, bool highlight) const
{
    const auto snapped = snapToPixels (area);
    // The origin is a whole number plus a half here, so the tie rule decides: 10 stays 10, while
    // 11 becomes 12. The size shrinks by one, but not below zero.
    const juce::Rectangle<float> body { roundHalfEven (snapped.getX() + 0.5f), roundHalfEven (snapped.getY() + 0.5f),
                                        roundHalfEven (std::max (snapped.getWidth() - 1.0f, 0.0f)),
                                        roundHalfEven (std::max (snapped.getHeight() - 1.0f, 0.0f)) };
    juce::Path shape;
    shape.addRoundedRectangle (body, 6.0f);

    const auto& p = palette;

    if (light)
    {
        const auto o = enabled ? 1.0f : 0.42f;
        const auto accentColour = highlight ? juce::Colour::fromFloatRGBA (p.sourceColour.getFloatRed() * 0.9259259f,
                                                                           p.sourceColour.getFloatGreen() * 0.9259259f,
                                                                           p.sourceColour.getFloatBlue() * 0.9259259f,
                                                                           p.sourceColour.getFloatAlpha())
                                            : (lookAndFeelIndex == PluginTheme::normal ? p.accentStrong : p.accent);

        auto fill = colour.interpolatedWith (p.buttonFill, 0.82f);

        // Pressed takes precedence over hovered, so the two tints never add up.
        if (down)
            fill = fill.interpolatedWith (accentColour, 0.08f);
        else if (hot)
            fill = fill.interpolatedWith (accentColour, 0.035f);

        g.setColour (fill.withMultipliedAlpha (o));
        g.fillPath (shape);

        // For the outline, hover wins over highlight. Each choice sets an absolute alpha, which
        // the next line scales for the disabled state: 0.36 becomes about 0.15.
        const auto outline = hot ? accentColour.withAlpha (0.36f)
                                 : (highlight ? accentColour.withAlpha (0.26f) : p.text.withAlpha ((juce::uint8) 43));
        g.setColour (outline.withMultipliedAlpha (o));
        g.strokePath (shape, juce::PathStrokeType (hot ? 1.5f : 1.0f));

        g.setColour (p.text.withAlpha (o * 0.08f));
        // This one-pixel divider uses the same x expression as the arrows drawn at the end; change
        // both together.
        g.fillRect (juce::Rectangle<float> (roundHalfEven (body.getX() + body.getWidth() - 20.0f), body.getY(), 1.0f, body.getHeight()));
    }
    else
    {
        auto c = colour.interpolatedWith (juce::Colours::black, 0.22f);

        if (! enabled)
            c = c.withMultipliedAlpha (0.55f);

        if (down)
            c = c.darker (0.1f);
        else if (hot)
            c = c.brighter (0.02f);

        juce::ColourGradient gradient (awayFromBackground (c, 0.07f), body.getX() + 0.34f * body.getWidth(), body.getY(),
                                       towardBackground (c, 0.32f), body.getX() + 0.66f * body.getWidth(), body.getBottom(), false);
        gradient.addColour (0.55, c.interpolatedWith (p.accent, highlight ? 0.06f : 0.03f).darker (0.08f));
        g.setGradientFill (gradient);
        g.fillPath (shape);

        {
            // The inner scope ends the clip before the borders are drawn; otherwise the outer half
            // of their strokes would be cut off.
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (shape);
            theme->fillTexture (g, body, false, 0.048f * (hot ? 1.15f : 1.0f), PluginTheme::backgroundTexture,
                                PluginTheme::roundedRectangleShape, false);
        }

        const auto inner = juce::Rectangle<float> (body.getX() + 1.0f, body.getY() + 1.0f,
                                                   std::max (body.getWidth() - 2.0f, 0.0f), std::max (body.getHeight() - 2.0f, 0.0f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 82));
        g.drawRoundedRectangle (body, 6.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 51));
        // One pixel further in, so the radius drops from 6 to 5 to keep the corners concentric.
        g.drawRoundedRectangle (inner, 5.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
        g.drawRoundedRectangle (inner.translated (0.0f, 1.0f), 5.0f, 1.0f);

        {
            // Covers only the top 42% of the inset area and fades to transparent at its lower
            // edge, so no seam shows.
            const juce::Rectangle<float> sheen { body.getX() + 2.0f, body.getY() + 2.0f, std::max (body.getWidth() - 4.0f, 0.0f),
                                                 0.42f * std::max (body.getHeight() - 4.0f, 0.0f) };
            juce::Path sheenShape;
            sheenShape.addRoundedRectangle (sheen, 4.0f);

            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (sheenShape);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 13), sheen.getX(), sheen.getY(),
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), sheen.getX(), sheen.getBottom(), false));
            g.fillRect (sheen);
        }

        if (enabled && (hot || highlight))
        {
            const auto ring = highlight ? p.sourceColour.interpolatedWith (p.text, 0.5f) : p.accent;
            // A wide faint stroke goes under a narrower, stronger one, giving the ring a soft
            // edge.
            g.setColour (ring.withAlpha (hot ? 0.14f : 0.1f));
            g.strokePath (shape, juce::PathStrokeType (2.5f));
            g.setColour (ring.withAlpha (hot ? 0.3f : 0.24f));
            g.strokePath (shape, juce::PathStrokeType (highlight ? 1.5f : 1.0f));
        }
    }

    // The 14-pixel arrow box starts 20 pixels from the right edge, which leaves 6 pixels beside
    // it, and is centred vertically.
    drawChevronPair (g, roundHalfEven (body.getX() + body.getWidth() - 20.0f), body.getY() + (body.getHeight() - 14.0f) / 2.0f,
                     14.0f, 14.0f);
}

void PluginLookAndFeel::drawChevronPair (juce::Graphics& g, float x, float y, float width, float height) const
{
    const auto glyph = palette.text;
    const auto ground = palette.background;

    const auto pass = [&] (juce::Rectangle<float> area, float drift)
    {
        const auto cx = area.getX() + area.getWidth() / 2.0f;
        const auto cy = area.getY() + area.getHeight() / 2.0f;
        // Size of each triangle, taken from the height alone. For a 14-pixel box the first pass
        // gets 11 and s = 4.5, the second 9 and s = 3.5; both share one centre, with a 2-pixel gap
        // between the triangles.
        const auto s = area.getHeight() / 2.0f - 1.0f;

        juce::Path triangles;
        triangles.addTriangle (cx - s / 2.0f, cy - 1.0f, cx, cy - 1.0f - s, cx + s / 2.0f, cy - 1.0f);
        triangles.addTriangle (cx - s / 2.0f, cy + 1.0f, cx, cy + 1.0f + s, cx + s / 2.0f, cy + 1.0f);

        auto m = glyph.interpolatedWith (ground, 0.4f);

        for (int i = 0; i < 3; ++i)
        {
            if (drift > 0.0f)
                m = m.interpolatedWith (ground, drift);

            // All three fills cover the same shape, so with opaque colours the last one sets the
            // interior and the earlier ones only build up the antialiased edges. Without drift, m
            // keeps 60% of the glyph colour and the last fill two thirds of that, about 40%.
            g.setColour (i == 1 ? glyph : m.interpolatedWith (ground, 1.0f - (float) i / 3.0f));
            g.fillPath (triangles);
        }
    };

    // Goes first, because its strong drift leaves larger triangles close to the background colour,
    // forming a rim around the smaller ones drawn on top.
    pass ({ x + 1.5f, y + 1.5f, std::max (width - 3.0f, 0.0f), std::max (height - 3.0f, 0.0f) }, 0.8f);
    pass ({ x + 2.5f, y + 2.5f, std::max (width - 5.0f, 0.0f), std::max (height - 5.0f, 0.0f) }, 0.0f);
}

void PluginLookAndFeel::createTabTextLayout (const juce::TabBarButton& button, float maxWidth, juce::Colour colour,
                                             juce::TextLayout& layout) const
{
    auto font = theme->getUiFont (13.0f);

    // Passing false counts focus on the button itself, not on its children. The underline changes
    // only this local font.
    if (button.hasKeyboardFocus (false))
        font.setUnderline (true);

    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (button.getButtonText().trim(), font, colour);
    // The huge height leaves maxWidth as the only practical limit on the layout. The result
    // replaces what the caller's layout held; nothing is drawn here.
    layout.createLayout (text, maxWidth, 1.0e7f);
}

} // namespace qel
