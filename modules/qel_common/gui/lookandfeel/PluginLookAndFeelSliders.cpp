/*
 * Divides a slider's area between track and text box and paints linear and rotary sliders. The
 * layout comes first: it insets or shifts the track area, and it empties that area where there is
 * no room, which makes the linear painters draw nothing. Linear drawing then splits into a flat
 * painter for the light scheme and a layered one for the dark scheme. Both turn pixel positions
 * into a track, a value span and thumbs, painted in that order so that thumbs end up on top. The
 * rotary painter works from angles instead and derives its sizes from the radius of the largest
 * circle that fits.
 */
namespace qel
{

namespace
{
    using SliderStyleKind = juce::Slider::SliderStyle;

    bool isHorizontalStyle (SliderStyleKind s) noexcept
    {
        // Styles not named here count as vertical for the callers, and that includes the rotary
        // ones, so getSliderLayout has to sort those out before it asks.
        return s == juce::Slider::LinearHorizontal || s == juce::Slider::LinearBar || s == juce::Slider::TwoValueHorizontal
               || s == juce::Slider::ThreeValueHorizontal;
    }

    bool isRotaryStyle (SliderStyleKind s) noexcept
    {
        return s == juce::Slider::Rotary || s == juce::Slider::RotaryHorizontalDrag || s == juce::Slider::RotaryVerticalDrag
               || s == juce::Slider::RotaryHorizontalVerticalDrag;
    }

    bool isTwoValueStyle (SliderStyleKind s) noexcept   { return s == juce::Slider::TwoValueHorizontal || s == juce::Slider::TwoValueVertical; }
    bool isThreeValueStyle (SliderStyleKind s) noexcept { return s == juce::Slider::ThreeValueHorizontal || s == juce::Slider::ThreeValueVertical; }

    // Works like an inset by d on all sides, except that the size stops at zero: 3 x 10 inset by
    // 2.5 becomes 0 x 5. The isEmpty tests and guarded helpers then skip it.
    juce::Rectangle<float> reducedClamped (juce::Rectangle<float> r, float d) noexcept
    {
        return { r.getX() + d, r.getY() + d, std::max (r.getWidth() - 2.0f * d, 0.0f), std::max (r.getHeight() - 2.0f * d, 0.0f) };
    }

    // Returns an empty path for a rectangle without area, so the result can be filled or used as a
    // clip without a test at the call.
    juce::Path sliderRoundedPath (juce::Rectangle<float> r, float corner)
    {
        juce::Path p;
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            p.addRoundedRectangle (r, corner);
        return p;
    }

    void strokeSliderRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, float width)
    {
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            g.drawRoundedRectangle (r, corner, width);
    }

    /** The pixel position of the start of the slider's range along its track. */
    float rangeStartPosition (juce::Slider& slider)
    {
        // On an ordinary vertical slider the minimum lies at the bottom, so this is often the
        // larger of the two ends. The painters sort the ends themselves.
        return (float) slider.getPositionOfValue (slider.getMinimum());
    }
}

//==============================================================================
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Starts from JUCE's own layout and adjusts it, so the side on which the text box lies is
    // settled there.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    const auto w = slider.getWidth(), h = slider.getHeight();
    const auto style = slider.getSliderStyle();

    // The text box takes the whole control. The empty track area also tells isAttachedTextBox that
    // the label has to draw its own body.
    if (hasStyle (slider, Style::textboxOnly))
    {
        layout.sliderBounds = {};
        layout.textBoxBounds = { 0, 0, w, h };
        return layout;
    }

    // Rotary sliders keep JUCE's layout as it is. The width and height rules below are meant for
    // straight tracks.
    if (isRotaryStyle (style))
        return layout;

    // A reference, so the changes below go straight into the returned layout.
    auto& sb = layout.sliderBounds;

    if (isHorizontalStyle (style))
    {
        // At 80 pixels or less there is no room for a track. Its height stays 0 in the steps that
        // follow, and drawLinearSlider returns on that.
        if (w <= 80)
            sb.setSize (0, 0);

        // The condensed text box is 40 wide instead of 90, and the track gains these 50 pixels on
        // its left: one at x 98 that is 100 wide becomes 150 wide at x 48, with the same right
        // edge.
        if (hasStyle (slider, Style::condensed))
        {
            layout.textBoxBounds.setSize (40, 22);
            const auto x = std::max (sb.getX() - 50, 0);
            sb = { x, sb.getY(), std::max (sb.getWidth() + 50, 0), sb.getHeight() };
        }
        else
        {
            layout.textBoxBounds.setSize (90, 22);
        }

        // Styles with other than two values give up 8 pixels at each end, the same amount that
        // drawDarkLinearSlider adds to its groove again. Two-value styles are shifted by 4 and
        // keep their width.
        if (isTwoValueStyle (style))
            sb.translate (-4, 0);
        else
            sb = { sb.getX() + 8, sb.getY(), std::max (sb.getWidth() - 16, 0), sb.getHeight() };
    }
    else
    {
        // The vertical counterpart: with a height of 24 or less the track is dropped.
        if (h <= 24)
            sb.setSize (0, 0);

        layout.textBoxBounds.setSize (90, 22);

        if (! isTwoValueStyle (style))
            sb.translate (0, -2);
    }

    return layout;
}

// JUCE builds the label and this adjusts it. The themed property is set without noshadow, so it is
// isAttachedTextBox that decides in drawLabel whether the label has a body.
juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (theme->getUiFont (13.0f));

    auto* lnf = theme->getLookAndFeel (lookAndFeelIndex);
    theme->setComponentLookAndFeel (label, lnf, lookAndFeelIndex, lnf->getChangeCounter());
    // The colours are set on the label itself because JUCE passes a label's own colours on to the
    // editor it opens.
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::highlightedTextColourId, findColour (juce::TextEditor::highlightedTextColourId));
    label->getProperties().set (Style::themed, true);
    return label;
}

//==============================================================================
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // This is where a track area that getSliderLayout emptied ends: nothing is drawn at all.
    if (width < 1 || height < 1)
        return;

    // The flat painter handles every linear style of the light scheme. In the dark scheme the
    // three-value styles go to JUCE's own painter, which is why drawDarkLinearSlider knows just
    // one or two thumbs.
    if (light)
        drawFlatLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    else if (isThreeValueStyle (style))
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    else
        drawDarkLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void PluginLookAndFeel::drawFlatLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                              juce::Slider& slider) const
{
    const auto& p = palette;
    const bool enabled = slider.isEnabled();
    const auto A = enabled ? 1.0f : 0.42f;
    const bool hot = enabled && (slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (true));
    const bool horizontal = isHorizontalStyle (style);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // D is the size across the track, and thicknesses derive from it within limits. 24 gives a
    // track of 4.32, while 40 would give 7.2 and is held at 6.
    const auto D = horizontal ? fh : fw;
    const auto t = juce::jlimit (4.0f, 6.0f, 0.18f * D);
    const auto r = t / 2.0f;
    const auto F = (lookAndFeelIndex == PluginTheme::normal ? p.accentStrong : p.accent).withMultipliedAlpha (A);

    // The track reaches 4 pixels past both ends of the range, so a thumb at its minimum or maximum
    // is not centred on the track's very tip.
    const auto T = horizontal ? snapToPixels ({ fx - 4.0f, fy + fh / 2.0f - r, fw + 8.0f, t })
                              : snapToPixels ({ fx + fw / 2.0f - r, fy - 4.0f, t, fh + 8.0f });

    g.setColour (p.insetFill.withMultipliedAlpha (A));
    g.fillRoundedRectangle (T, r);
    g.setColour (p.text.withAlpha (0.12f * A));
    strokeSliderRect (g, T.reduced (0.5f), r, 1.0f);

    const bool twoOrThree = isTwoValueStyle (style) || isThreeValueStyle (style);
    // With two or three thumbs the span runs between the outer ones. With one it runs from
    // minSliderPos to the value, or from the start of the range if the style is minRelative.
    auto from = twoOrThree ? minSliderPos : (hasStyle (slider, Style::minRelative) ? rangeStartPosition (slider) : minSliderPos);
    auto to = twoOrThree ? maxSliderPos : sliderPos;

    // Vertical sliders grow upwards, so the value often has the smaller coordinate. The limits
    // below need the ends in order.
    if (from > to)
        std::swap (from, to);

    const auto lo = horizontal ? T.getX() : T.getY();
    const auto hi = horizontal ? T.getRight() : T.getBottom();
    // Both ends are held inside the track, so the fill cannot stick out of it. If they meet, the
    // span is empty and is skipped.
    from = juce::jlimit (lo, hi, from);
    to = juce::jlimit (lo, hi, to);

    const auto span = horizontal ? juce::Rectangle<float> (from, T.getY(), to - from, T.getHeight())
                                 : juce::Rectangle<float> (T.getX(), from, T.getWidth(), to - from);

    if (span.getWidth() > 0.0f && span.getHeight() > 0.0f)
    {
        g.setColour (F);
        g.fillRoundedRectangle (span, r);
    }

    // L is the thumb's size across the track and W its size along it. For D = 24 they are 15.36
    // and 8.16 before snapping.
    const auto L = juce::jlimit (14.0f, 20.0f, 0.64f * D);
    const auto W = juce::jlimit (8.0f, 11.0f, 0.34f * D);

    // Draws one thumb centred on pos, its shadow first and moved down by 1.5 so that it shows
    // below. The flag gives the middle thumb of a three-value slider a different fill to tell it
    // from the outer two.
    const auto thumb = [&] (float pos, bool valueThumbOfThree)
    {
        const auto rect = horizontal ? snapToPixels ({ pos - W / 2.0f, fy + (fh - L) / 2.0f, W, L })
                                     : snapToPixels ({ fx + (fw - L) / 2.0f, pos - W / 2.0f, L, W });
        const auto q = std::min (0.45f * std::min (rect.getWidth(), rect.getHeight()), 4.0f);

        g.setColour (juce::Colours::black.withAlpha (0.1f * A));
        g.fillRoundedRectangle (rect.translated (0.0f, 1.5f), q);
        g.setColour ((valueThumbOfThree ? p.activeFill : p.raisedFill).withMultipliedAlpha (A));
        g.fillRoundedRectangle (rect, q);

        if (hot)
        {
            g.setColour (F.withAlpha (0.52f * A));
            strokeSliderRect (g, rect.reduced (0.5f), q, 1.5f);
        }
        else
        {
            g.setColour (p.text.withAlpha (0.22f * A));
            strokeSliderRect (g, rect.reduced (0.5f), q, 1.0f);
        }
    };

    if (twoOrThree)
    {
        thumb (minSliderPos, false);
        thumb (maxSliderPos, false);
    }

    // The value thumb is drawn last and covers the outer ones where they meet.
    if (! isTwoValueStyle (style))
        thumb (sliderPos, isThreeValueStyle (style));
}

void PluginLookAndFeel::drawDarkLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                              juce::Slider& slider) const
{
    const auto& p = palette;
    const bool enabled = slider.isEnabled();
    const bool horizontal = isHorizontalStyle (style);
    const bool twoValue = isTwoValueStyle (style);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    auto B = p.background;
    auto M = p.text.interpolatedWith (p.accent, 0.5f);
    auto C = p.accent;
    auto A = 1.0f;

    // Each base colour is faded by its own factor, and A fades the strokes and glows whose alpha
    // is set by hand below.
    if (! enabled)
    {
        B = B.withMultipliedAlpha (0.55f);
        M = M.withMultipliedAlpha (0.35f);
        C = C.withMultipliedAlpha (0.45f);
        A = 0.55f;
    }

    const bool hot = slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (true);
    // The start of the value span for a single thumb. Two-value sliders work out both ends from
    // their thumbs instead.
    const auto S = (! twoValue && hasStyle (slider, Style::minRelative)) ? rangeStartPosition (slider) : minSliderPos;

    // The orientation matters just for these two: the branches below set the groove and a function
    // that gives a thumb's rectangle for a position, and the rest of the painting is shared.
    juce::Rectangle<float> G;
    std::function<juce::Rectangle<float> (float)> thumbRect;

    if (horizontal)
    {
        // Below 21 pixels a horizontal slider draws nothing, thumb included.
        if (width < 21)
            return;

        auto Y0 = fy - 2.0f, Hc = fh;
        // Across the track at most 28 pixels are used, centred in the area. A height of 40 puts
        // the groove at y + 11, 16 high, and the thumb at y + 7, 24 high, so both are centred on y
        // + 19.
        if (fh > 28.0f) { Y0 += (fh - 28.0f) / 2.0f; Hc = 28.0f; }
        const auto X0 = fx - 8.0f, Wc = std::max (0.0f, fw + 16.0f);
        G = { X0, Y0 + 7.0f, Wc, std::max (0.0f, Hc - 12.0f) };
        // Captures by copy, because Y0 and Hc no longer exist when the thumbs are drawn. The thumb
        // is 12 long with pos in its middle.
        thumbRect = [=] (float pos) { return juce::Rectangle<float> (pos - 6.0f, Y0 + 3.0f, 12.0f, std::max (0.0f, Hc - 4.0f)); };
    }
    else
    {
        auto X0 = fx - 1.0f, Wc = fw;
        // The same limit for the width: 40 puts the groove at x + 13, 14 wide, and the thumb at x
        // + 8, 24 wide, both centred on x + 20.
        if (fw > 28.0f) { X0 += (fw - 28.0f) / 2.0f; Wc = 28.0f; }
        const auto Y0 = fy - 8.0f, Hc = std::max (0.0f, fh + 16.0f);
        G = { X0 + 8.0f, Y0, std::max (0.0f, Wc - 14.0f), Hc };
        thumbRect = [=] (float pos) { return juce::Rectangle<float> (X0 + 3.0f, pos - 6.0f, std::max (0.0f, Wc - 4.0f), 12.0f); };
    }

    const auto I = reducedClamped (G, 2.5f);
    // r shortens the value span below so that it ends before the thumb's position. A groove 16
    // high has an inner track of 11, which gives 0.28 * 11 = 3.08.
    const auto r = juce::jlimit (1.0f, 6.0f, 0.28f * std::min (I.getWidth(), I.getHeight()));
    const auto glowColour = p.text.interpolatedWith (p.background, 0.6f);

    // Groove.
    if (! G.isEmpty())
    {
        // The shadow has to come first, as the groove is painted over it.
        drawControlShadow (g, slider, G);

        juce::ColourGradient fill (awayFromBackground (B, 0.15f), G.getX() + 0.18f * G.getWidth(), G.getY() + 0.1f * G.getHeight(),
                                   towardBackground (B, 1.1f), G.getRight(), G.getBottom(), true);
        fill.addColour (0.55, towardBackground (B, 0.55f));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (G, 6.0f);

        const auto k = std::max (1.0f, 0.12f * std::min (G.getWidth(), G.getHeight()));
        const auto outer = reducedClamped (G, 0.5f), inner = reducedClamped (G, k + 0.5f);
        juce::Path ring = sliderRoundedPath (outer, 6.0f);
        ring.addPath (sliderRoundedPath (inner, std::max (1.0f, 6.0f - k)));
        // The ring is two outlines in one path. With the even-odd rule the inner one cuts a hole,
        // whereas a non-zero fill could cover the whole groove. Its width is k, 1.92 for a groove
        // 16 high.
        ring.setUsingNonZeroWinding (false);

        g.setGradientFill (juce::ColourGradient (awayFromBackground (B, 0.55f).withAlpha (0.95f), outer.getX() + 0.2f * outer.getWidth(),
                                                 outer.getY() + 0.1f * outer.getHeight(), towardBackground (B, 1.25f).withAlpha (0.95f),
                                                 outer.getRight(), outer.getBottom(), false));
        g.fillPath (ring);

        g.setColour (awayFromBackground (B, 0.6f).withAlpha (0.45f * A));
        strokeSliderRect (g, outer, 6.0f, 1.0f);
        g.setColour (towardBackground (B, 1.05f).withAlpha (0.75f * A));
        strokeSliderRect (g, inner, std::max (1.0f, 6.0f - k), 1.0f);
    }

    // Inner track.
    if (! I.isEmpty())
    {
        const auto ri = std::min (0.5f * std::min (I.getWidth(), I.getHeight()), 5.0f);
        juce::ColourGradient fill (awayFromBackground (B, hot ? 0.1f : 0.06f), I.getX() + 0.15f * I.getWidth(), I.getY() + 0.1f * I.getHeight(),
                                   towardBackground (B, hot ? 1.18f : 1.43f), I.getX() + 0.5f * I.getWidth(), I.getY() + 1.15f * I.getHeight(), true);
        fill.addColour (0.4, towardBackground (B, hot ? 0.58f : 0.72f));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (I, ri);

        g.setColour (towardBackground (B, 1.35f).withAlpha ((hot ? 0.5f : 0.62f) * A));
        strokeSliderRect (g, I.expanded (0.5f), ri, 1.0f);
        g.setColour (awayFromBackground (B, 0.3f).withAlpha ((hot ? 0.2f : 0.12f) * A));
        strokeSliderRect (g, reducedClamped (I, 0.5f), ri, 1.0f);

        if (hot && enabled)
        {
            // The scope limits the lowered opacity to the glow.
            const juce::Graphics::ScopedSaveState state (g);
            g.setOpacity (0.55f * A);
            drawInnerGlow (g, sliderRoundedPath (reducedClamped (I, 0.5f), ri), glowColour, 2.0f, { -1.0f, -1.0f });
        }

        theme->fillTexture (g, I, false, (hot ? 0.92f : 0.82f) * 0.48f, PluginTheme::sliderTexture, PluginTheme::roundedRectangleShape, false);
    }

    // Value span.
    juce::Rectangle<float> V;
    // Takes the extent across the track from rect and the extent along it from the arguments, so
    // that the span can be worked out once for both orientations.
    const auto along = [horizontal] (juce::Rectangle<float> rect, float start, float length)
    {
        return horizontal ? juce::Rectangle<float> (start, rect.getY(), length, rect.getHeight())
                          : juce::Rectangle<float> (rect.getX(), start, rect.getWidth(), length);
    };

    if (twoValue)
    {
        const auto iStart = horizontal ? I.getX() : I.getY();
        const auto iEnd = horizontal ? I.getRight() : I.getBottom();
        // The ends are sorted and limited to the inner track. The span then loses r at both ends
        // if enough remains: from 50 to 100 with r = 3 it is drawn from 53 to 97.
        const auto start = std::max (iStart, std::min (minSliderPos, maxSliderPos));
        const auto end = std::min (iEnd, std::max (minSliderPos, maxSliderPos));
        auto length = end - start;

        if (length > 0.0f)
            V = length > 2.0f * r ? along (I, start + r, length - 2.0f * r) : along (I, start, length);
    }
    else
    {
        // With one thumb the span is shortened once: a horizontal one from 10 to 60 with r = 3
        // ends at 57. It is not limited to the inner track here, the clip below sees to that.
        auto length = std::abs (sliderPos - S);
        const auto start = std::min (S, sliderPos);
        if (length > r)
            length -= r;
        V = along (I, start, length);
    }

    // A span of one pixel or less is left out, so a slider at the start of its range shows no
    // sliver of colour.
    if (V.getWidth() > 1.0f && V.getHeight() > 1.0f)
    {
        const auto rs = std::min (0.5f * std::min (I.getWidth(), I.getHeight()), 4.0f);
        const auto P = M.interpolatedWith (C, hot ? 0.28f : 0.18f);

        // All of the value's layers stay inside the inner track, including the glow, which is 2
        // pixels larger than the span on each side. The scope lifts the clip again for the thumbs,
        // which are wider than the track.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (sliderRoundedPath (I, rs));

        const auto glow = V.expanded (2.0f).getIntersection (I.expanded (2.0f));
        if (! glow.isEmpty())
        {
            g.setColour (P.withAlpha ((hot ? 0.2f : 0.14f) * A));
            g.fillRoundedRectangle (glow, rs);
        }

        juce::ColourGradient fill (awayFromBackground (P, 0.18f).withAlpha (0.95f * A), V.getX(), V.getY(),
                                   towardBackground (P, 1.1f).withAlpha (0.95f * A), V.getRight(), V.getBottom(), true);
        fill.addColour (0.55, P.interpolatedWith (awayFromBackground (B, 0.6f), 0.35f).withAlpha (0.95f * A));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (V, rs);

        g.setColour (awayFromBackground (P, 0.45f).withAlpha ((hot ? 0.2f : 0.14f) * A));
        g.drawRoundedRectangle (V, rs, 1.0f);
        theme->fillTexture (g, V, false, 0.36f, PluginTheme::sliderTexture, PluginTheme::roundedRectangleShape, false);
        drawInnerGlow (g, sliderRoundedPath (V, rs), glowColour, 2.0f, { -1.0f, -1.0f });
    }

    // Thumbs.
    const auto drawThumb = [&] (juce::Rectangle<float> R)
    {
        if (R.isEmpty())
            return;

        const auto m = std::min (R.getWidth(), R.getHeight());
        const auto rt = std::min (0.5f * m, 5.0f);

        drawControlShadow (g, slider, R);
        g.setGradientFill (juce::ColourGradient (awayFromBackground (B, 0.1f), R.getX() + 0.25f * R.getWidth(), R.getY() + 0.1f * R.getHeight(),
                                                 towardBackground (B, 1.15f), R.getX() + 0.5f * R.getWidth(), R.getBottom(), true));
        g.fillRoundedRectangle (R, rt);
        g.setColour (awayFromBackground (B, 0.4f).withAlpha (0.16f * A));
        g.drawRoundedRectangle (R, rt, 1.0f);

        // The gloss lies closer to the top left, since more is taken off the size than the offset
        // accounts for on that side: for m = 12 it starts 1.2 in and is 4.32 narrower than the
        // thumb.
        const juce::Rectangle<float> gloss { R.getX() + 0.1f * m, R.getY() + 0.08f * m, std::max (0.0f, R.getWidth() - 0.36f * m),
                                             std::max (0.0f, R.getHeight() - 0.36f * m) };
        if (! gloss.isEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha ((enabled ? 0.1f : 0.06f) * A));
            g.fillRoundedRectangle (gloss, std::min (0.35f * m, rt));
        }

        g.setColour (M.interpolatedWith (C, 0.35f).withAlpha ((hot ? 0.55f : 0.4f) * A));
        strokeSliderRect (g, reducedClamped (R, 2.0f), rt, 1.0f);

        if (enabled)
        {
            g.setColour (M.withAlpha ((hot ? 0.55f : 0.4f) * A));
            // The grip line follows the thumb's longer side, which lies across the track. On a
            // thumb of 12 x 24 it starts 3.6 down and is 24 - 7.2 = 16.8 long.
            if (R.getWidth() < R.getHeight())
                g.fillRect (juce::Rectangle<float> (R.getCentreX() - 0.5f, R.getY() + 0.3f * m, 1.0f, std::max (0.0f, R.getHeight() - 0.6f * m)));
            else
                g.fillRect (juce::Rectangle<float> (R.getX() + 0.3f * m, R.getCentreY() - 0.5f, std::max (0.0f, R.getWidth() - 0.6f * m), 1.0f));
        }

        theme->fillTexture (g, R, false, 0.408f, PluginTheme::sliderTexture, PluginTheme::roundedRectangleShape, false);

        if (hot)
            drawInnerGlow (g, sliderRoundedPath (R, rt), glowColour, 2.0f, { -1.0f, -1.0f });
    };

    if (twoValue)
    {
        // Where both thumbs meet, the one for the maximum lies on top.
        drawThumb (thumbRect (minSliderPos));
        drawThumb (thumbRect (maxSliderPos));
    }
    else
    {
        drawThumb (thumbRect (sliderPos));
    }
}

//==============================================================================
void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto& p = palette;
    // Six pixels are kept free on each side and the largest circle is centred in the rest: 112 x
    // 80 leaves 100 x 68, so d is 68 with left at 22 and top at 6 for an area at 0, 0.
    const auto w = std::max (0.0f, (float) width - 12.0f), h = std::max (0.0f, (float) height - 12.0f);
    const auto d = std::min (w, h);

    if (! (d > 0.0f))
        return;

    const auto left = (float) x + 6.0f + (w - d) / 2.0f, top = (float) y + 6.0f + (h - d) / 2.0f;
    const auto R = d / 2.0f;
    const auto cx = left + R, cy = top + R;
    // JUCE measures these angles clockwise from the top. That is why points below are found as cx
    // + sin and cy - cos.
    const auto a = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    const bool enabled = slider.isEnabled();
    const auto A = enabled ? 1.0f : 0.42f;
    const bool hot = enabled && (slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (true));

    auto K = lookAndFeelIndex == PluginTheme::normal ? (light ? p.accentStrong : p.sourceColour) : p.accent;
    K = K.withMultipliedAlpha (A);

    const auto start = slider.getMinimum(), end = slider.getMaximum();
    // A range that starts below zero and ends above it fills its arc from zero, unless minRelative
    // asks for the start. -12 to 12 is filled from zero, -24 to 0 from the start.
    const bool bipolar = ! hasStyle (slider, Style::minRelative) && start < 0.0 && std::max (start, end) > 0.0;
    // The slider itself converts zero to a proportion, so a skewed range puts it where the pointer
    // stands at zero.
    const auto a0 = bipolar ? rotaryStartAngle + (float) slider.valueToProportionOfLength (0.0) * (rotaryEndAngle - rotaryStartAngle)
                            : rotaryStartAngle;

    const auto t = juce::jlimit (3.0f, 7.0f, 0.11f * R);
    // The stroke is centred on ra, so half its width and another half pixel come off to stay
    // inside the circle: R = 34 gives t = 3.74 and ra = 31.63, with the outer edge at 33.5.
    const auto ra = R - t / 2.0f - 0.5f;
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (cx, cy, ra, ra, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (p.text.withAlpha ((light ? 0.13f : 0.11f) * A));
    g.strokePath (background, stroke);

    // A short line across the full width of the arc marks where zero is. It is drawn before the
    // value arc.
    if (bipolar)
    {
        const auto s = std::sin (a0), c = std::cos (a0);
        g.setColour (p.text.withAlpha (0.45f * A));
        g.drawLine (cx + s * (ra - t / 2.0f), cy - c * (ra - t / 2.0f), cx + s * (ra + t / 2.0f), cy - c * (ra + t / 2.0f), 1.5f);
    }

    // At the start angle the arc has no length, but its rounded ends would still leave a dot.
    // Sorting the angles lets values below zero fill towards the other side.
    if (std::abs (a - a0) > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, ra, ra, 0.0f, std::min (a, a0), std::max (a, a0), true);
        g.setColour (hot ? K.interpolatedWith (p.text, 0.2f) : K);
        g.strokePath (value, stroke);
    }

    // n is the distance from the circle to the knob: the half pixel and width of the arc, then a
    // gap of 0.75 * t but at least 2. With R = 34 that is 7.05, so the knob is about 53.9 wide.
    const auto n = std::max (2.0f, 0.75f * t) + t + 0.5f;
    const auto kd = std::max (0.0f, d - 2.0f * n);
    const juce::Rectangle<float> knob { left + n, top + n, kd, kd };

    if (kd > 0.0f)
    {
        g.setColour ((light ? p.background.interpolatedWith (p.text, 0.08f) : p.raisedFill).withMultipliedAlpha (A));
        g.fillEllipse (knob);

        if (! light)
            theme->fillTexture (g, knob, false, 0.24f * A, PluginTheme::sliderTexture, PluginTheme::ellipseShape, true);

        if (hot)
        {
            // withAlpha replaces the alpha K already has, so A is multiplied in again here.
            g.setColour (K.withAlpha (0.55f * A));
            g.drawEllipse (knob.reduced (0.5f), 1.5f);
        }
        else
        {
            g.setColour (p.text.withAlpha ((light ? 0.16f : 0.1f) * A));
            g.drawEllipse (knob.reduced (0.5f), 1.0f);
        }
    }

    const auto kr = kd / 2.0f;
    const auto s = std::sin (a), c = std::cos (a);
    juce::Path pointer;
    // The pointer runs from 40 to 84 percent of the knob's radius along the value's angle: from
    // about 10.8 to 22.6 pixels for a radius of 26.95. It is drawn last to lie on top of knob and
    // texture.
    pointer.startNewSubPath (cx + s * 0.4f * kr, cy - c * 0.4f * kr);
    pointer.lineTo (cx + s * 0.84f * kr, cy - c * 0.84f * kr);
    g.setColour (p.text.withAlpha (0.88f * A));
    g.strokePath (pointer, juce::PathStrokeType (juce::jlimit (2.0f, 3.5f, 0.07f * R), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}

} // namespace qel
