/*
 * Paints button backgrounds, toggle buttons, tick boxes and captions for a JUCE look-and-feel,
 * picking a route from style tags on the component, the light flag and the button's state.
 * Backgrounds and captions arrive as separate calls, so each rebuilds a ButtonState from the
 * button and both take shared geometry from the same helpers; changing a helper moves both. Toggle
 * buttons go their own way: backing panel, then tick box, then caption. Colours come from the
 * palette and layers are painted back to front, mostly translucent, so reordering the fills and
 * strokes changes the result.
 */
namespace qel
{

namespace
{
    // Snapshot of one button for a single paint call. Only hot already takes enabled into account;
    // over, focused, highlighted and down are raw, so code that reads them directly must test
    // enabled itself.
    struct ButtonState
    {
        bool enabled, over, focused, highlighted, down, hot, toggleable, segment, mode, active;
        int edges;
    };

    // Either flag is enough, so a button whose toggle state is set from code counts as well as one
    // that flips when clicked.
    bool isToggleable (const juce::Button& b) noexcept
    {
        return b.isToggleable() || b.getClickingTogglesState();
    }

    // Gathers everything the painters branch on. The mouse and focus queries pass true so that
    // child components count as part of the button.
    ButtonState getButtonState (const juce::Button& b, bool highlighted, bool down)
    {
        ButtonState s {};
        s.enabled = b.isEnabled();
        s.over = b.isMouseOver (true);
        s.focused = b.hasKeyboardFocus (true);
        s.highlighted = highlighted;
        s.down = down;
        // A disabled button is not hot even while the pointer rests on it or it is held down.
        s.hot = s.enabled && (s.over || s.focused || highlighted || down);
        s.toggleable = isToggleable (b);
        s.edges = b.getConnectedEdgeFlags();
        // A segment is either tagged as one or is a toggleable button joined to a neighbour. A
        // joined push button that does not toggle stays false here and gets the plain painter,
        // though its joined corners are still squared.
        s.segment = PluginLookAndFeel::hasStyle (b, PluginLookAndFeel::Style::segmented) || (s.toggleable && s.edges != 0);
        s.mode = PluginLookAndFeel::isModeButton (b);
        s.active = PluginLookAndFeel::isButtonActive (b);
        return s;
    }

    // These are bit flags and may be combined: the middle button of a row carries both left and
    // right.
    constexpr int leftEdge = juce::Button::ConnectedOnLeft, rightEdge = juce::Button::ConnectedOnRight,
                  topEdge = juce::Button::ConnectedOnTop, bottomEdge = juce::Button::ConnectedOnBottom;

    bool inHorizontalGroup (int edges) noexcept { return (edges & (leftEdge | rightEdge)) != 0; }
    bool inVerticalGroup (int edges) noexcept   { return (edges & (topEdge | bottomEdge)) != 0; }

    // One pixel smaller than the component in each direction, so that a 1 px stroke centred on the
    // right or bottom edge still falls inside the bounds. An 80 x 24 button gives 79 x 23, and a
    // zero-sized one gives an empty area instead of a negative one.
    juce::Rectangle<float> buttonArea (const juce::Component& c) noexcept
    {
        return { 0.0f, 0.0f, PluginLookAndFeel::roundHalfEven ((float) std::max (c.getWidth() - 1, 0)),
                 PluginLookAndFeel::roundHalfEven ((float) std::max (c.getHeight() - 1, 0)) };
    }

    // Returns an empty path for a zero or negative size, which callers can test with isEmpty()
    // before filling or clipping.
    juce::Path roundedPath (juce::Rectangle<float> r, float corner)
    {
        juce::Path p;
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            p.addRoundedRectangle (r, corner);
        return p;
    }

    // Skips empty and negative sizes, so callers can subtract margins without checking whether
    // anything is left.
    void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner)
    {
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            g.fillRoundedRectangle (r, corner);
    }

    // The stroke is centred on the rectangle's edge, so callers wanting a crisp 1 px line inside
    // an area inset it by half a pixel first.
    void strokeRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, float width)
    {
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            g.drawRoundedRectangle (r, corner, width);
    }

    // Takes dx and dy off both sides and stops at zero size. The origin still moves when the size
    // collapses: { 0, 0, 3, 10 } shrunk by 2 and 2 becomes { 2, 2, 0, 6 }.
    juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float dx, float dy) noexcept
    {
        return { r.getX() + dx, r.getY() + dy, std::max (r.getWidth() - 2.0f * dx, 0.0f), std::max (r.getHeight() - 2.0f * dy, 0.0f) };
    }

    /** Alpha multiplied and rounded, clamped to 255. */
    juce::Colour timesAlpha (juce::Colour c, float f) noexcept
    {
        // The clamp has to come before the cast, because 300 cast straight to uint8 would wrap to
        // 44. For example, alpha 38 times 0.42 is 15.96, which is stored as 16.
        return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) std::nearbyint ((float) c.getAlpha() * f)));
    }

    const juce::PathStrokeType mitred (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    }

    // Curved joins and round caps suit the open tick and chevron lines, whose ends are visible;
    // closed outlines use mitred() instead.
    const juce::PathStrokeType roundedStroke (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    /** The lamp well of a mode button over the button area. */
    juce::Rectangle<float> lampWell (juce::Rectangle<float> r, bool down) noexcept
    {
        // The inset is 12% of the shorter side, held between 2 and 5 px. A 79 x 23 area gives 0.12
        // * 23 = 2.76.
        const auto d = juce::jlimit (2.0f, 5.0f, 0.12f * std::min (r.getWidth(), r.getHeight()));
        // The top inset is 0.85 d and the height loses 1.7 d, twice that, so the well stays
        // vertically centred while sitting slightly closer to the top and bottom than to the
        // sides.
        juce::Rectangle<float> w { r.getX() + d, r.getY() + 0.85f * d, std::max (r.getWidth() - 2.0f * d, 0.0f),
                                   std::max (r.getHeight() - 1.7f * d, 0.0f) };
        // Wells taller than 6 px give up another half pixel above and below. In the 79 x 23
        // example the height goes from 18.31 to 17.31.
        if (w.getHeight() > 6.0f)
            w = { w.getX(), w.getY() + 0.5f, w.getWidth(), w.getHeight() - 1.0f };
        // The press offset lives here because drawButtonText calls the same function, which makes
        // the caption sink together with the well.
        if (down)
            w = w.translated (0.0f, 1.0f);
        return w;
    }
}

//==============================================================================
juce::Colour PluginLookAndFeel::scaledSourceColour (juce::Colour c) noexcept
{
    // Scales the three colour channels and leaves alpha alone. A full channel of 255 becomes 236.
    const auto scale = [] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::nearbyint ((float) v * 0.9259259f)); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

// The highlight style matters only in the dark variant; the light one uses a slightly darkened
// source colour for every component.
juce::Colour PluginLookAndFeel::getTickColour (const juce::Component& c) const
{
    if (light)
        return palette.sourceColour.darker (0.08f);

    return hasStyle (c, Style::highlight) ? palette.sourceColour : palette.accent;
}

// Any one of the three styles is enough. In the dark variant this selects the lamp-well background
// and the glowing caption, ahead of the segment test.
bool PluginLookAndFeel::isModeButton (const juce::Button& b)
{
    return hasStyle (b, Style::levelerLimiterMode) || hasStyle (b, Style::levelerContourMode)
           || hasStyle (b, Style::levelerCompensationAction);
}

// An ordinary button is active when it can toggle and is on. A mode button starts from its toggle
// state, or from its caption if it cannot toggle, and a property on the button may then override
// that result.
bool PluginLookAndFeel::isButtonActive (const juce::Button& b)
{
    if (! isModeButton (b))
        return isToggleable (b) && b.getToggleState();

    bool active;

    if (isToggleable (b))
    {
        active = b.getToggleState();
    }
    else
    {
        // Trimming and lower-casing are needed because the lookup below compares whole strings
        // exactly. " Bypass " becomes "bypass" and reads as inactive, while "Off 2" becomes "off
        // 2", matches nothing and reads as active. An empty caption is inactive.
        const auto text = b.getButtonText().trim().toLowerCase();
        static const juce::StringArray inactiveWords { "off", "byp", "bypass", "out", "disabled", "none" };
        active = text.isNotEmpty() && ! inactiveWords.contains (text);
    }

    const auto& props = b.getProperties();

    // The property wins over toggle state and caption when it exists; when it is absent the
    // pointer is null and the earlier answer stands. If a button carries both styles, only the
    // limiter property is read. The contour style has no override.
    if (hasStyle (b, Style::levelerLimiterMode))
    {
        if (const auto* v = props.getVarPointer (Style::levelerLimiterActive))
            active = (bool) *v;
    }
    else if (hasStyle (b, Style::levelerCompensationAction))
    {
        if (const auto* v = props.getVarPointer (Style::levelerCompensationActionActive))
            active = (bool) *v;
    }

    return active;
}

// Builds the outline shared by the button painters, squaring both corners on each connected side
// so that neighbours meet flush. With only the left edge connected, the top-left and bottom-left
// corners are square and the right pair stays round.
juce::Path PluginLookAndFeel::createConnectedOutline (juce::Rectangle<float> r, float corner, int edges)
{
    juce::Path p;

    // Written as a negated comparison so that a NaN size also returns the empty path.
    if (! (r.getWidth() > 0.0f && r.getHeight() > 0.0f))
        return p;

    const bool l = (edges & leftEdge) != 0, rt = (edges & rightEdge) != 0, t = (edges & topEdge) != 0, b = (edges & bottomEdge) != 0;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner,
                           ! (l || t), ! (rt || t), ! (l || b), ! (rt || b));
    return p;
}

//==============================================================================
juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The size follows the button height, and the symbolic style swaps in the icon font. Dark
    // mode-button captions do not come through here; they size their text from the lamp well.
    const auto size = getControlFontSize ((float) buttonHeight);
    return hasStyle (button, Style::symbolic) ? theme->getIconFont (size) : theme->getUiFont (size);
}

// Paints backing panel, tick box and caption in that order. The noshadow style drops only the
// panel, and the light variant has a panel only while hot.
void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto& p = palette;
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const bool enabled = button.isEnabled();
    const auto A = enabled ? 1.0f : 0.5f;
    const bool hot = enabled && (button.isMouseOver (true) || button.hasKeyboardFocus (true) || highlighted || down);
    const bool on = button.getToggleState();
    const auto T = getTickColour (button);

    auto textColour = button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (A);
    // The caption leans towards the tick colour only while on and enabled, so a disabled toggle
    // keeps its plain faded text whatever its state.
    if (enabled && on)
        textColour = textColour.interpolatedWith (T, hot ? 0.18f : 0.12f);

    if (! hasStyle (button, Style::noshadow))
    {
        if (light)
        {
            if (hot)
            {
                g.setColour (T.withAlpha (down ? 0.075f : 0.045f));
                fillRounded (g, { 0.5f, 0.5f, w - 1.0f, h - 1.0f }, 6.0f);
            }
        }
        else
        {
            // Same one-pixel reduction as buttonArea(), leaving room for the edge strokes on the
            // right and bottom.
            const juce::Rectangle<float> R { 0.0f, 0.0f, roundHalfEven (std::max (0.0f, w - 1.0f)), roundHalfEven (std::max (0.0f, h - 1.0f)) };
            const auto P = roundedPath (R, 6.0f);

            auto B = p.background.interpolatedWith (juce::Colours::black, 0.18f);
            if (! enabled) B = B.withMultipliedAlpha (0.55f);
            // Pressed takes priority over hover, so the two shifts are not added together.
            if (down)      B = B.darker (0.1f);
            else if (hot)  B = B.brighter (0.02f);

            // The amount of tick colour in the middle of the panel: 0.02 at rest, plus 0.06 when
            // on and 0.02 when hot, so 0.10 when both apply.
            const auto t = std::min (0.12f, 0.02f + (on ? 0.06f : 0.0f) + (hot ? 0.02f : 0.0f));

            if (! P.isEmpty())
            {
                // The end points sit at 18% of the width on the top edge and 82% on the bottom
                // edge, which slants the shading. The extra stop at 0.55 carries the tint.
                juce::ColourGradient gradient (awayFromBackground (B, 0.1f), 0.18f * R.getWidth(), 0.0f,
                                               towardBackground (B, 0.42f), 0.82f * R.getWidth(), R.getHeight(), false);
                gradient.addColour (0.55, B.interpolatedWith (T, t).darker (0.1f));
                g.setGradientFill (gradient);
                g.fillPath (P);

                {
                    // The scope limits the clip to the texture. If it stayed in force, the strokes
                    // below would lose the half that lies outside the path.
                    const juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (P);
                    theme->fillTexture (g, R, false, 0.048f * (hot ? 1.15f : 1.0f), PluginTheme::backgroundTexture,
                                        PluginTheme::roundedRectangleShape, false);
                }

                g.setColour (juce::Colours::black.withAlpha (0.32f));
                strokeRounded (g, R, 6.0f, 1.0f);
                g.setColour (juce::Colours::black.withAlpha (0.2f));
                strokeRounded (g, { 1.0f, 1.0f, R.getWidth() - 2.0f, R.getHeight() - 2.0f }, 5.0f, 1.0f);
                g.setColour (juce::Colours::white.withAlpha (0.06f));
                // Same rectangle as the dark stroke before it but one pixel lower, which leaves a
                // faint light line beside the dark one and gives the edge a bevel. Radius 5 keeps
                // it concentric with the outer 6.
                strokeRounded (g, { 1.0f, 2.0f, R.getWidth() - 2.0f, R.getHeight() - 2.0f }, 5.0f, 1.0f);

                const auto I = shrunk (R, 2.0f, 2.0f);
                // The sheen covers the top 55% of the inset panel and fades to nothing at its
                // lower end, so no boundary shows.
                const juce::Rectangle<float> G { I.getX(), I.getY(), I.getWidth(), I.getHeight() * 0.55f };

                if (! G.isEmpty())
                {
                    const juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (roundedPath (G, 4.0f));
                    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), G.getX(), G.getY(),
                                                             juce::Colours::white.withAlpha (0.0f), G.getX(), G.getBottom(), false));
                    g.fillRoundedRectangle (G, 4.0f);
                }

                const bool hasHighlight = hasStyle (button, Style::highlight);

                // A highlighted button keeps its glow without hover, only weaker. The glow is a
                // wide faint stroke with a narrower, stronger one on top.
                if (enabled && (hot || hasHighlight))
                {
                    const auto E = hasHighlight ? p.sourceColour : p.accent;
                    g.setColour (E.withAlpha (hot ? 0.12f : 0.09f));
                    g.strokePath (P, mitred (2.5f));
                    g.setColour (E.withAlpha (hot ? 0.26f : 0.2f));
                    g.strokePath (P, mitred (hasHighlight ? 1.5f : 1.0f));
                }

                if (on && enabled)
                {
                    // The bar is inset 10 px at each end and its halo reaches 2 px above and below
                    // it. A 120 px button has a 119 px panel and so a 99 px bar; panels of 20 px
                    // or less get no bar because the width clamps to zero.
                    const auto X = R.getX() + 10.0f, barW = std::max (0.0f, R.getWidth() - 20.0f), Y = R.getBottom() - 3.0f;
                    g.setColour (T.withAlpha (0.26f));
                    fillRounded (g, { X, Y - 2.0f, barW, 7.0f }, 1.0f);
                    g.setColour (T.withAlpha (0.85f));
                    fillRounded (g, { X, Y, barW, 3.0f }, 1.0f);
                }
            }
        }
    }

    // drawTickBox rounds 15.4 to 15, so the box spans x 6 to 21 and leaves 8 px before the caption
    // at 29. At height 24 the top is (24 - 15.4) / 2 = 4.3, rounded to 4.
    drawTickBox (g, button, 6.0f, roundHalfEven ((h - 15.4f) / 2.0f), 15.4f, 15.4f, on, enabled, highlighted, down);

    g.setColour (textColour);
    g.setFont (theme->getUiFont (13.0f));
    // Starting at -1 with the full height lifts the centred text by one pixel. The width keeps a 2
    // px right margin and cannot go negative; text that does not fit gets no ellipsis.
    g.drawText (button.getButtonText(), juce::Rectangle<float> (29.0f, -1.0f, std::max (0.0f, std::max (0.0f, w - 29.0f) - 2.0f), h),
                juce::Justification::centredLeft, false);
}

// Draws the box for any component, not just toggle buttons, so hover and focus are read from the
// component passed in. The light variant is a flat box with a tick and returns early; the dark one
// builds an outer frame, an inner key, a lamp line and the tick.
void PluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool isEnabled, bool highlighted, bool down)
{
    const auto& p = palette;
    // Rounding to whole pixels first keeps the frame sharp; the proportions further down derive
    // from this rounded box and not from the arguments.
    const juce::Rectangle<float> B { roundHalfEven (x), roundHalfEven (y), std::max (0.0f, roundHalfEven (w)), std::max (0.0f, roundHalfEven (h)) };
    const auto m = std::min (B.getWidth(), B.getHeight());

    if (! (m > 0.0f))
        return;

    const auto A = isEnabled ? 1.0f : 0.55f;
    const bool hot = isEnabled && (component.isMouseOver (true) || component.hasKeyboardFocus (true) || highlighted || down);
    const auto T = getTickColour (component);

    if (light)
    {
        const auto c = std::min (m * 0.25f, 3.0f);
        auto F = ticked ? T : p.buttonFill;

        // Hover does not touch a ticked box because its fill is already T, and mixing T into
        // itself would change nothing. Pressed therefore mixes in the text colour, which shows in
        // both states.
        if (down)             F = F.interpolatedWith (p.text, ticked ? 0.1f : 0.04f);
        else if (hot && ! ticked) F = F.interpolatedWith (T, 0.055f);

        g.setColour (F.withMultipliedAlpha (A));
        g.fillRoundedRectangle (B, c);

        const auto outline = ticked ? T.withAlpha (0.72f) : (hot ? T.withAlpha (0.42f) : p.text.withAlpha (0.24f));
        g.setColour (outline.withMultipliedAlpha (A));
        // The half-pixel inset puts a 1 px stroke exactly on the box's outermost pixels.
        strokeRounded (g, { B.getX() + 0.5f, B.getY() + 0.5f, B.getWidth() - 1.0f, B.getHeight() - 1.0f }, c, hot ? 1.5f : 1.0f);

        if (ticked)
        {
            const auto K = snapToPixels (shrunk (B, 0.23f * m, 0.23f * m));
            juce::Path tick;
            // Three points make the tick: left middle, near the bottom at 40% of the width, then
            // the top right. All are fractions of K, so the mark scales with the box.
            tick.startNewSubPath (K.getX() + 0.08f * K.getWidth(), K.getY() + 0.5f * K.getHeight());
            tick.lineTo (K.getX() + 0.4f * K.getWidth(), K.getBottom() - 0.08f * K.getHeight());
            tick.lineTo (K.getRight(), K.getY() + 0.06f * K.getHeight());
            g.setColour (juce::Colours::white.withAlpha (0.95f * A));
            g.strokePath (tick, roundedStroke (2.0f));
        }

        return;
    }

    // A 15 px box gets min(5.25, 6) = 5.25 here, against 3 in the light variant. The inner key's
    // radius is derived from it.
    const auto c = std::min (m * 0.35f, 6.0f);
    const auto O = roundedPath (B, c);

    auto D = p.background.interpolatedWith (juce::Colours::black, 0.24f);
    if (! isEnabled) D = D.withMultipliedAlpha (0.55f);
    if (down)        D = D.darker (0.1f);
    else if (hot)    D = D.brighter (0.02f);

    juce::ColourGradient gradient (awayFromBackground (D, 0.1f), B.getX() + 0.18f * B.getWidth(), B.getY(),
                                   towardBackground (D, 0.42f), B.getX() + 0.82f * B.getWidth(), B.getBottom(), false);
    gradient.addColour (0.55, towardBackground (D, 0.18f));
    g.setGradientFill (gradient);
    g.fillPath (O);

    {
        // The clip must end with this block, since the frame strokes that follow straddle the edge
        // of O.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (O);
        theme->fillTexture (g, B, false, 0.048f * (hot ? 1.15f : 1.0f), PluginTheme::backgroundTexture,
                            PluginTheme::roundedRectangleShape, false);
    }

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    strokeRounded (g, B, c, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    strokeRounded (g, { B.getX() + 1.0f, B.getY() + 1.0f, B.getWidth() - 2.0f, B.getHeight() - 2.0f }, std::max (1.0f, c - 1.0f), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    strokeRounded (g, { B.getX() + 1.0f, B.getY() + 2.0f, B.getWidth() - 2.0f, B.getHeight() - 2.0f }, std::max (1.0f, c - 1.0f), 1.0f);

    // The inner key sits 2 px inside the frame. A 15 px box at (6, 4) gives a key of 11 x 11 at
    // (8, 6).
    auto K = juce::Rectangle<float> (roundHalfEven (B.getX() + 2.0f), roundHalfEven (B.getY() + 2.0f),
                                     roundHalfEven (std::max (0.0f, B.getWidth() - 4.0f)), roundHalfEven (std::max (0.0f, B.getHeight() - 4.0f)));
    // Only the key moves; the frame B stays where it is, and that relative shift is what makes the
    // press visible.
    if (down)
        K = K.translated (1.0f, 1.0f);

    const auto k = std::max (1.0f, c - 2.0f);

    // Ticked, the key takes the tick colour itself. Unticked, it is a darkened background with a
    // trace of the tick colour, 3% at rest and 6% when hot.
    auto Q = ticked ? T.brighter (0.06f) : p.background.darker (0.18f).interpolatedWith (juce::Colours::black, 0.22f)
                                                       .interpolatedWith (T, hot ? 0.06f : 0.03f);
    if (ticked && hot)
        Q = Q.brighter (0.06f);
    if (! isEnabled)
        Q = Q.withMultipliedAlpha (0.65f);

    {
        const juce::Graphics::ScopedSaveState state (g);
        // Everything in this scope is confined to the rounded key, so a stroke centred on its edge
        // shows only its inner half.
        g.reduceClipRegion (roundedPath (K, k));

        if (! K.isEmpty())
        {
            if (ticked && isEnabled)
            {
                g.setColour (Q.withAlpha (0.22f * A));
                g.fillRoundedRectangle (K.expanded (2.0f), k + 2.0f);
            }

            // withAlpha sets the opacity outright instead of scaling it, so the fade of a disabled
            // key comes from A: 0.95 * 0.55 is about 0.52.
            g.setGradientFill (juce::ColourGradient (awayFromBackground (Q, ticked ? 0.18f : 0.1f).withAlpha (0.95f * A), K.getX(), K.getY(),
                                                     towardBackground (Q, ticked ? 0.55f : 0.4f).withAlpha (0.95f * A), K.getX(), K.getBottom(), false));
            g.fillRoundedRectangle (K, k);

            theme->fillTexture (g, K, false, (ticked ? 0.35f : 0.18f) * 0.48f * A, PluginTheme::sliderTexture,
                                PluginTheme::roundedRectangleShape, false);

            // A small glint near the key's top left. The offsets use m, the size of the outer box,
            // while the extents start from K. For the 11 px key at (8, 6) with m = 15 this gives x
            // 11, y 8, width 3 and height 2.
            const juce::Rectangle<float> E { roundHalfEven (K.getX() + 0.2f * m), roundHalfEven (K.getY() + 0.15f * m),
                                             roundHalfEven (std::max (0.0f, K.getWidth() - 0.4f * m) * 0.55f),
                                             roundHalfEven (std::max (0.0f, K.getHeight() - 0.4f * m) * 0.4f) };
            if (! E.isEmpty())
            {
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (ticked ? 0.28f : 0.1f), E.getX(), E.getY(),
                                                         juce::Colours::white.withAlpha (0.0f), E.getRight(), E.getBottom(), false));
                g.fillEllipse (E);
            }

            // Hot overrides the ticked value, so the rim has the same strength on ticked and
            // unticked boxes under the pointer.
            g.setColour (awayFromBackground (Q, 0.4f).withAlpha ((hot ? 0.45f : (ticked ? 0.32f : 0.16f)) * A));
            strokeRounded (g, K.reduced (0.5f), k, 1.0f);
            g.setColour (juce::Colours::black.withAlpha (0.26f));
            strokeRounded (g, K, k, 1.0f);

            if (ticked)
            {
                if (isEnabled)
                {
                    // The lamp line needs an enabled box, while the tick below is drawn in both
                    // cases and merely fades through A. The halo starts 1 px above the line and
                    // ends 1 px below it.
                    const auto L = roundHalfEven (K.getX() + 2.0f), lampW = roundHalfEven (std::max (0.0f, K.getWidth() - 4.0f));
                    const auto Y = K.getBottom() - 3.0f;
                    g.setColour (T.withAlpha (0.3f));
                    fillRounded (g, { L, Y - 1.0f, lampW, 4.0f }, 1.0f);
                    g.setColour (T.withAlpha (0.8f));
                    fillRounded (g, { L, Y, lampW, 2.0f }, 1.0f);
                }

                // A fixed 4 px inset, so an 11 px key leaves about 3 px for the points; the 2 px
                // rounded stroke makes the mark larger than that.
                const auto N = snapToPixels (shrunk (K, 4.0f, 4.0f));
                juce::Path tick;
                tick.startNewSubPath (N.getX() + 0.18f * N.getWidth(), N.getY() + 0.5f * N.getHeight());
                tick.lineTo (N.getX() + 0.42f * N.getWidth(), N.getBottom() - 0.22f * N.getHeight());
                tick.lineTo (N.getRight() - 0.14f * N.getWidth(), N.getY() + 0.22f * N.getHeight());
                g.setColour (juce::Colours::white.withAlpha (0.9f * A));
                g.strokePath (tick, roundedStroke (2.0f));
            }
        }
    }

    // Painted after the key's clip has been released, because this ring follows the outer frame.
    if (isEnabled && hot)
    {
        g.setColour (T.withAlpha (0.18f));
        strokeRounded (g, { B.getX() + 0.5f, B.getY() + 0.5f, B.getWidth() - 1.0f, B.getHeight() - 1.0f }, c, 1.0f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    // Only the dark variant hands unthemed buttons to the stock JUCE painter; in the light variant
    // they continue below. This is also the only route that uses backgroundColour, since the
    // others take their colours from the palette or findColour.
    if (! hasStyle (button, Style::themed) && ! light)
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, highlighted, down);
        return;
    }

    // Tested before the light flag, so combo-like buttons get the combo body in both variants.
    if (hasStyle (button, Style::comboBoxLike))
    {
        const auto s = getButtonState (button, highlighted, down);
        drawComboBody (g, button.getLocalBounds().toFloat(), findColour (juce::ComboBox::backgroundColourId), s.enabled, s.hot,
                       down, hasStyle (button, Style::highlight));
        return;
    }

    if (light)
    {
        drawLightButtonBackground (g, button, highlighted, down);
        return;
    }

    const auto s = getButtonState (button, highlighted, down);

    // Mode comes first because a joined, toggleable mode button satisfies both tests and must
    // still get its lamp well.
    if (s.mode)
        drawDarkModeButton (g, button, highlighted, down);
    else if (s.segment)
        drawDarkSegment (g, button, highlighted, down);
    else
        drawDarkPlainButton (g, button, highlighted, down);
}

// The single background painter for the light variant: ordinary, segmented, mode and subpage
// buttons differ only in fill, outline and markers. Opacity for the disabled state is applied to
// each layer separately through o.
void PluginLookAndFeel::drawLightButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted, bool down) const
{
    const auto& p = palette;
    const auto s = getButtonState (button, highlighted, down);
    const bool highlight = hasStyle (button, Style::highlight), subpage = hasStyle (button, Style::subpage);
    const auto o = s.enabled ? 1.0f : 0.42f;
    const auto R = buttonArea (button);
    const auto P = createConnectedOutline (R, 6.0f, s.edges);

    // B is the one tint behind the fill, outline and markers, so highlighted buttons change colour
    // consistently.
    const auto B = highlight ? scaledSourceColour (p.sourceColour)
                             : (lookAndFeelIndex == PluginTheme::normal ? p.accentStrong : p.accent);
    const auto F0 = s.segment ? p.segmentFill : p.buttonFill;

    // The first match wins: active, hot, subpage, highlight, then the base fill. An active button
    // therefore does not react to hover here, but it does to a press, which is mixed in
    // afterwards.
    auto F = s.active   ? p.activeFill.interpolatedWith (B, 0.035f)
           : s.hot      ? F0.interpolatedWith (B, 0.055f)
           : subpage    ? (highlight ? p.segmentFill.interpolatedWith (B, 0.03f) : p.segmentFill)
           : highlight  ? F0.interpolatedWith (B, 0.03f)
                        : F0;
    if (down)
        F = F.interpolatedWith (p.text, 0.055f);

    g.setColour (timesAlpha (F, o));
    g.fillPath (P);

    // The uint8 casts select the overload that takes 0 to 255; the float values go to the one that
    // takes 0 to 1. When disabled, 107 * 0.42 = 44.94 becomes 45.
    const auto outline = s.active ? B.withAlpha ((juce::uint8) 107)
                       : s.hot    ? B.withAlpha (0.3f)
                       : highlight ? B.withAlpha (0.22f)
                                   : p.text.withAlpha ((juce::uint8) 38);
    g.setColour (timesAlpha (outline, o));
    g.strokePath (P, mitred (s.focused ? 1.5f : 1.0f));

    g.setColour (timesAlpha (p.text.withAlpha (0.1f), o));
    // A divider is drawn only on the left edge or, failing that, the top one. The neighbour on the
    // other side of a join draws none, so the line is not doubled.
    if ((s.edges & leftEdge) != 0)
        g.fillRect (juce::Rectangle<float> (R.getX(), R.getY(), 1.0f, R.getHeight()));
    else if ((s.edges & topEdge) != 0)
        g.fillRect (juce::Rectangle<float> (R.getX(), R.getY(), R.getWidth(), 1.0f));

    if (s.active && s.segment && s.enabled)
    {
        g.setColour (B.withAlpha ((juce::uint8) 224));
        // The marker runs along the bottom for rows, for lone segments and for buttons joined both
        // ways; only a purely vertical group has it on the right. A 79 px wide area gives a 67 px
        // marker.
        if (inHorizontalGroup (s.edges) || ! inVerticalGroup (s.edges))
            fillRounded (g, { R.getX() + 6.0f, R.getBottom() - 2.0f, std::max (R.getWidth() - 12.0f, 0.0f), 2.0f }, 1.0f);
        else
            fillRounded (g, { R.getRight() - 2.0f, R.getY() + 6.0f, 2.0f, std::max (R.getHeight() - 12.0f, 0.0f) }, 1.0f);
    }

    if (subpage)
    {
        // The marker is inset by 18% of the height, held between 4 and 7 px; a height of 23 gives
        // 4.14. Areas up to 8 px high leave no length, and fillRounded then skips it.
        const auto i = juce::jlimit (4.0f, 7.0f, R.getHeight() * 0.18f);
        // The marker sits on the side opposite the chevron that drawButtonText adds: right for
        // back buttons, left for the others.
        const auto xm = hasStyle (button, Style::subpageBack) ? R.getRight() - 3.0f : R.getX() + 1.0f;
        g.setColour (B.withAlpha (! s.enabled ? 0.22f : (s.hot ? 0.9f : 0.62f)));
        fillRounded (g, { xm, R.getY() + i, 2.0f, R.getHeight() - 2.0f * i }, 1.0f);
    }
}

// Handles dark buttons that are neither mode buttons nor segments. Layers go from fill and texture
// through border and active bar to the subpage marker and the hover or focus outline.
void PluginLookAndFeel::drawDarkPlainButton (juce::Graphics& g, juce::Button& button, bool highlighted, bool down) const
{
    const auto& p = palette;
    const auto s = getButtonState (button, highlighted, down);
    const bool highlight = hasStyle (button, Style::highlight), subpage = hasStyle (button, Style::subpage);
    const auto R = buttonArea (button);
    const auto P = createConnectedOutline (R, 6.0f, s.edges);

    if (P.isEmpty())
        return;

    // An active button is inverted: its fill becomes the text colour. drawButtonText relies on
    // this and switches the caption of such a button to the background colour, so the two must
    // change together.
    auto B = s.active ? p.text : (subpage ? p.background.interpolatedWith (p.sourceColour, 0.045f) : p.background);
    if (! s.enabled)  B = B.withMultipliedAlpha (0.55f);
    // Uses highlighted rather than s.hot, so keyboard focus alone leaves the fill unchanged and
    // shows only in the outline at the end.
    if (down)         B = towardBackground (B, 0.15f);
    else if (highlighted) B = awayFromBackground (B, 0.02f);

    // The final true makes the gradient radial: it is centred on the top-left corner and reaches
    // its last colour at the bottom-right one.
    juce::ColourGradient fill (awayFromBackground (B, 0.05f), R.getX(), R.getY(), towardBackground (B, 0.25f), R.getRight(), R.getBottom(), true);
    fill.addColour (0.55, towardBackground (B, 0.1f));
    g.setGradientFill (fill);
    g.fillPath (P);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (P);
        theme->fillTexture (g, R, false, (highlighted ? 0.5f : 0.4f) * 0.48f, PluginTheme::backgroundTexture,
                            PluginTheme::roundedRectangleShape, false);
    }

    auto E = highlight ? p.sourceColour.interpolatedWith (p.text, 0.5f) : B;
    if (! s.enabled) E = E.withMultipliedAlpha (0.55f);

    const auto O = awayFromBackground (E, 0.4f).withAlpha (0.3f);
    const auto I = highlight ? awayFromBackground (E, 0.1f).withAlpha (0.4f) : towardBackground (E, 0.6f).withAlpha (0.4f);
    const auto W = highlight ? 2.0f : 1.0f;

    // The border is stroked twice, first evenly and then with a gradient fading from O to I. Both
    // are translucent, so at the top left two layers of 0.3 build up to about 0.51.
    g.setColour (O);
    g.strokePath (P, mitred (W));
    g.setGradientFill (juce::ColourGradient (O, R.getX(), R.getY(), I, R.getRight(), R.getBottom(), true));
    g.strokePath (P, mitred (W));

    if (s.active && s.enabled)
    {
        const auto K = highlight ? p.sourceColour : p.accent;
        g.setColour (K.withAlpha (0.3f));
        fillRounded (g, { R.getX() + 6.0f, R.getBottom() - 3.0f, std::max (R.getWidth() - 12.0f, 0.0f), 4.0f }, 1.0f);
        g.setColour (K.withAlpha (0.65f));
        fillRounded (g, { R.getX() + 6.0f, R.getBottom() - 2.0f, std::max (R.getWidth() - 12.0f, 0.0f), 2.0f }, 1.0f);
    }

    if (subpage)
    {
        // One strength value drives both marker layers, with the halo at 18% of it. Disabled is
        // checked first because highlighted and focused are raw flags.
        const auto strength = ! s.enabled ? 0.24f : ((highlighted || down || s.focused) ? 0.92f : 0.64f);
        const auto i = juce::jlimit (4.0f, 7.0f, R.getHeight() * 0.18f);
        const auto xm = hasStyle (button, Style::subpageBack) ? R.getRight() - 3.5f : R.getX() + 1.0f;
        g.setColour (p.sourceColour.withAlpha (0.18f * strength));
        // The halo extends 1 px to each side of the 2.5 px marker and 1.5 px beyond each end.
        fillRounded (g, { xm - 1.0f, R.getY() + i - 1.5f, 4.5f, std::max (R.getHeight() - 2.0f * i + 3.0f, 0.0f) }, 2.0f);
        g.setColour (p.sourceColour.withAlpha (strength));
        fillRounded (g, { xm, R.getY() + i, 2.5f, R.getHeight() - 2.0f * i }, 1.25f);
    }

    if (s.enabled && (highlighted || s.focused))
    {
        g.setColour (p.text.withAlpha (0.12f));
        g.strokePath (P, mitred (highlight ? 1.5f : 1.0f));
    }
}

// Paints one member of a joined dark group. An idle segment looks recessed, while a hot or active
// one is glossy; dividers, the active bar and the focus outline are then laid over either look.
void PluginLookAndFeel::drawDarkSegment (juce::Graphics& g, juce::Button& button, bool highlighted, bool down) const
{
    const auto& p = palette;
    const auto s = getButtonState (button, highlighted, down);
    const bool highlight = hasStyle (button, Style::highlight);
    const auto R = buttonArea (button);
    const auto P = createConnectedOutline (R, 6.0f, s.edges);

    if (P.isEmpty())
        return;

    const auto K = highlight ? p.sourceColour : p.accent;
    const auto S = p.background.darker (0.2f);

    // Active outranks hot, so an active segment keeps its fill under the pointer; hover shows
    // there only as slightly stronger texture.
    auto F = s.active ? S.brighter (0.08f).interpolatedWith (K, highlight ? 0.1f : 0.07f) : (s.hot ? S.brighter (0.03f) : S);
    if (! s.enabled) F = F.withMultipliedAlpha (0.55f);
    if (down)        F = F.darker (0.1f);

    const auto gloss = s.active ? 1.0f : (s.hot ? 0.55f : 0.0f);

    // Exact comparison works because gloss is picked from literals, not computed. Zero selects the
    // recessed look.
    if (gloss == 0.0f)
    {
        // The shading runs the opposite way to the glossy branch: towardBackground at the top and
        // awayFromBackground at the bottom.
        juce::ColourGradient fill (towardBackground (F, 0.55f), R.getX(), R.getY(), awayFromBackground (F, 0.06f), R.getX(), R.getBottom(), false);
        fill.addColour (0.45, towardBackground (F, 0.35f));
        g.setGradientFill (fill);
        g.fillPath (P);
        g.setColour (juce::Colours::black.withAlpha (0.26f));
        g.strokePath (P, mitred (1.0f));
    }
    else
    {
        // Gloss scales the contrast. The bright end uses 0.08 + 0.12 = 0.20 when active and 0.146
        // when only hot; the far end uses 0.58 and 0.445.
        juce::ColourGradient fill (awayFromBackground (F, 0.08f + 0.12f * gloss), R.getX() + 0.2f * R.getWidth(), R.getY() + 0.1f * R.getHeight(),
                                   towardBackground (F, 0.28f + 0.3f * gloss), R.getRight(), R.getBottom(), true);
        fill.addColour (0.55, towardBackground (F, 0.18f + 0.14f * gloss));
        g.setGradientFill (fill);
        g.fillPath (P);

        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (P);
            theme->fillTexture (g, R, false, 0.048f * gloss * (s.hot ? 1.1f : 1.0f), PluginTheme::backgroundTexture,
                                PluginTheme::roundedRectangleShape, false);
        }

        g.setColour (juce::Colours::white.withAlpha (0.08f * gloss));
        g.strokePath (P, mitred (1.0f));
        g.setColour (juce::Colours::black.withAlpha (0.3f * gloss));
        strokeRounded (g, shrunk (R, 1.0f, 1.0f), 5.0f, 1.0f);

        // A disabled active segment keeps the glossy body but gets neither the top sheen nor the
        // coloured rim.
        if (s.active && s.enabled)
        {
            const juce::Rectangle<float> T { R.getX() + 2.0f, R.getY() + 2.0f, std::max (R.getWidth() - 4.0f, 0.0f),
                                             0.55f * std::max (R.getHeight() - 4.0f, 0.0f) };
            if (! T.isEmpty())
            {
                const juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (roundedPath (T, 4.0f));
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.08f), T.getX(), T.getY(),
                                                         juce::Colours::white.withAlpha (0.0f), T.getX(), T.getBottom(), false));
                g.fillRoundedRectangle (T, 4.0f);
            }

            g.setColour (K.withAlpha (0.12f));
            g.strokePath (P, mitred (2.5f));
            g.setColour (K.withAlpha (0.3f));
            g.strokePath (P, mitred (1.5f));
        }
    }

    // The join is a dark line with a faint light one beside it, drawn only by the button whose
    // left or top side is connected. Left wins if both are.
    if (inHorizontalGroup (s.edges) && (s.edges & leftEdge) != 0)
    {
        g.setColour (juce::Colours::black.withAlpha (0.32f));
        g.fillRect (juce::Rectangle<float> (R.getX(), R.getY(), 1.0f, R.getHeight()));
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (R.getX() + 1.0f, R.getY(), 1.0f, R.getHeight()));
    }
    else if (inVerticalGroup (s.edges) && (s.edges & topEdge) != 0)
    {
        g.setColour (juce::Colours::black.withAlpha (0.32f));
        g.fillRect (juce::Rectangle<float> (R.getX(), R.getY(), R.getWidth(), 1.0f));
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (R.getX(), R.getY() + 1.0f, R.getWidth(), 1.0f));
    }

    if (s.active && s.enabled)
    {
        // The bar stands upright on the right only when no left or right edge is connected; every
        // other arrangement puts it along the bottom.
        const bool verticalBar = inVerticalGroup (s.edges) && ! inHorizontalGroup (s.edges);
        const auto bar = verticalBar ? juce::Rectangle<float> (R.getRight() - 3.0f, R.getY() + 6.0f, 3.0f, std::max (R.getHeight() - 12.0f, 0.0f))
                                     : juce::Rectangle<float> (R.getX() + 6.0f, R.getBottom() - 3.0f, std::max (R.getWidth() - 12.0f, 0.0f), 3.0f);
        const auto length = verticalBar ? bar.getHeight() : bar.getWidth();

        // The 6 px margins can use up a small segment, and the fills below call Graphics directly
        // without the fillRounded guard. An upright bar needs an area more than 13 px high.
        if (length > 1.0f)
        {
            g.setColour (K.withAlpha (0.28f));
            // The halo grows by 2 px at top and bottom in either orientation, so it thickens a
            // horizontal bar and lengthens an upright one.
            g.fillRoundedRectangle (bar.getX(), bar.getY() - 2.0f, bar.getWidth(), bar.getHeight() + 4.0f, 1.0f);
            g.setColour (K.withAlpha (0.9f));
            g.fillRoundedRectangle (bar, 1.0f);
        }
    }

    if (s.enabled && (s.focused || highlight))
    {
        g.setColour (K.withAlpha (s.focused ? 0.22f : 0.16f));
        g.strokePath (P, mitred (highlight ? 1.5f : 1.0f));
    }
}

// Paints a translucent body and sets a dark lamp well into it. Only the well moves when pressed,
// and the caption added later by drawButtonText uses the same lampWell() result.
void PluginLookAndFeel::drawDarkModeButton (juce::Graphics& g, juce::Button& button, bool highlighted, bool down) const
{
    const auto& p = palette;
    const auto s = getButtonState (button, highlighted, down);
    const auto e = s.enabled ? 1.0f : 0.55f;
    const auto R = buttonArea (button);

    auto F = s.active ? p.background.interpolatedWith (p.sourceColour, 0.07f) : p.background;
    if (s.active && s.hot)       F = F.brighter (0.02f);
    else if (! s.active && s.hot) F = F.brighter (0.02f);
    // Body opacity rises from 0.52 at rest to 0.6 when hot and 0.68 when active, then scales with
    // e, so whatever lies behind the button shows through.
    const auto m = (s.active ? 0.68f : (s.hot ? 0.6f : 0.52f)) * e;
    if (down)        F = F.darker (0.08f);
    if (! s.enabled) F = F.withMultipliedAlpha (0.55f);

    // The radius is 35% of the shorter side, at most 6: a 23 px high area gets 6 and a 10 px one
    // gets 3.5.
    const auto c = std::min (0.35f * std::min (R.getWidth(), R.getHeight()), 6.0f);
    const auto P = createConnectedOutline (R, c, s.edges);

    if (P.isEmpty())
        return;

    // Only a free-standing button calls drawControlShadow, and it must do so before the body is
    // filled on top.
    if (s.edges == 0)
        drawControlShadow (g, button, R);

    juce::ColourGradient fill (awayFromBackground (F, 0.04f).withAlpha (m), R.getX() + 0.2f * R.getWidth(), R.getY(),
                               towardBackground (F, 0.12f).withAlpha (m), R.getRight(), R.getBottom(), true);
    fill.addColour (0.55, F.interpolatedWith (p.sourceColour, std::min (0.12f, s.active ? 0.1f : (s.hot ? 0.05f : 0.02f)))
                           .darker (0.1f).withAlpha (0.92f * m));
    g.setGradientFill (fill);
    g.fillPath (P);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (P);
        theme->fillTexture (g, R, false, 0.0168f * (s.hot ? 1.1f : 1.0f), PluginTheme::backgroundTexture,
                            PluginTheme::roundedRectangleShape, false);
    }

    g.setColour (juce::Colours::black.withAlpha (0.24f * e));
    g.strokePath (P, mitred (1.0f));

    // Passing the same edges keeps the inner line square wherever the outer one is, so the two
    // stay parallel across joins.
    const auto Q = createConnectedOutline (shrunk (R, 1.0f, 1.0f), std::max (c - 1.0f, 1.0f), s.edges);
    g.setColour (juce::Colours::black.withAlpha (0.15f * e));
    g.strokePath (Q, mitred (1.0f));
    g.setColour (juce::Colours::white.withAlpha (0.05f * e));
    // The path is reused and the transform moves the light stroke down one pixel.
    g.strokePath (Q, mitred (1.0f), juce::AffineTransform::translation (0.0f, 1.0f));

    const auto W = lampWell (R, down);
    // Capping the radius at 45% of the well's height keeps a thin well from having corners larger
    // than it can hold. At 17.3 px high the cap is about 7.8, so c - 2 = 4 applies.
    const auto k = std::min (0.45f * W.getHeight(), std::max (c - 2.0f, 1.0f));

    auto V = p.background.interpolatedWith (juce::Colours::black, 0.55f);
    V = s.active ? V.interpolatedWith (p.sourceColour, 0.1f) : V.interpolatedWith (p.text, 0.04f);
    if (s.hot)       V = V.brighter (0.01f);
    if (! s.enabled) V = V.withMultipliedAlpha (0.6f);

    // On very small buttons the insets leave nothing of the well, and the direct fills inside are
    // skipped.
    if (! W.isEmpty())
    {
        juce::ColourGradient well (awayFromBackground (V, 0.1f), W.getX(), W.getY(), towardBackground (V, 0.55f), W.getX(), W.getBottom(), false);
        well.addColour (0.55, V.interpolatedWith (juce::Colours::black, 0.18f));
        g.setGradientFill (well);
        g.fillRoundedRectangle (W, k);
        g.setColour (juce::Colours::black.withAlpha (0.85f * e));
        g.drawRoundedRectangle (W, k, 1.0f);

        const auto inner = shrunk (W, 1.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f * e));
        strokeRounded (g, inner, std::max (k - 1.0f, 1.0f), 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.04f * e));
        strokeRounded (g, inner.translated (0.0f, 1.0f), std::max (k - 1.0f, 1.0f), 1.0f);

        const juce::Rectangle<float> sheen { W.getX(), W.getY(), W.getWidth(), 0.55f * W.getHeight() };
        // This saved state lasts until the end of the enclosing block, so anything added after it
        // would also be clipped to the sheen.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (roundedPath (sheen, k));
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f * e), sheen.getX(), sheen.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), sheen.getX(), sheen.getBottom(), false));
        g.fillRoundedRectangle (sheen, k);
    }

    // A button that is only hot gets 65% of the active rim, and focus strengthens both. With hover
    // alone the wide stroke has alpha 0.65 * 0.08 = 0.052.
    if (s.enabled && (s.active || s.hot))
    {
        const auto q = s.active ? 1.0f : 0.65f;
        const auto a0 = s.focused ? 0.12f : 0.08f, a1 = s.focused ? 0.22f : 0.15f;
        g.setColour (p.sourceColour.withAlpha (q * a0 * e));
        g.strokePath (P, mitred (1.5f));
        g.setColour (p.sourceColour.withAlpha (q * a1 * e));
        g.strokePath (P, mitred (1.0f));
    }
}

//==============================================================================
void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto& p = palette;
    const auto s = getButtonState (button, highlighted, down);
    const auto width = button.getWidth(), height = button.getHeight();
    const auto text = button.getButtonText();

    // Unthemed captions take this route in both variants and use the button's own text colours,
    // not the palette.
    if (! hasStyle (button, Style::themed))
    {
        const auto font = getTextButtonFont (button, height);
        g.setFont (font);
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (s.enabled ? 1.0f : 0.5f));

        const auto yIndent = std::min (4, juce::roundToInt (0.3 * height));
        // The side indent depends on the shorter dimension and is halved at a connected side. For
        // an 80 x 24 button corner is 12, giving 2 + 6 = 8 on a free side and 2 + 3 = 5 on a
        // joined one, unless fh is smaller.
        const auto corner = std::min (height, width) / 2;
        const auto fh = juce::roundToInt (0.6f * font.getHeight());
        const auto leftIndent = std::min (fh, 2 + corner / ((s.edges & leftEdge) != 0 ? 4 : 2));
        const auto rightIndent = std::min (fh, 2 + corner / ((s.edges & rightEdge) != 0 ? 4 : 2));
        const auto textWidth = width - leftIndent - rightIndent;

        if (textWidth > 0)
            g.drawText (text, leftIndent, yIndent, textWidth, height - 2 * yIndent, juce::Justification::centred, true);
        return;
    }

    if (hasStyle (button, Style::comboBoxLike))
    {
        g.setFont (getTextButtonFont (button, height));
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (s.enabled ? 1.0f : 0.5f));
        // The clamp at each step keeps tiny buttons from producing a negative size. Normally the
        // width loses 30 px and the height 4, so 80 x 24 leaves 50 x 20.
        const auto w = std::max (std::max (std::max (width - 20, 1) - 5, 0) - 5, 0);
        const auto h = std::max (std::max (std::max (height - 2, 1) - 1, 0) - 1, 0);
        g.drawText (text, 7, 1, w, h, juce::Justification::centredLeft, true);
        return;
    }

    // Only the dark variant has a lamp well to write into; light mode buttons fall through to the
    // plain caption.
    if (s.mode && ! light)
    {
        if (text.trim().isEmpty())
            return;

        const auto e = s.enabled ? 1.0f : 0.45f;
        // The same area and press flag as the background painter uses, so the text stays centred
        // in the well even while it is pushed down.
        const auto W = lampWell (buttonArea (button), down);
        const auto dx = std::max (0.06f * W.getWidth(), 4.0f), dy = std::max (0.16f * W.getHeight(), 2.0f);
        const auto T = shrunk (W, dx, dy);

        // The text height is 62% of the well, held between 10 and 18. A 17.3 px well gives about
        // 10.7.
        g.setFont (theme->getUiFont (juce::jlimit (10.0f, 18.0f, 0.62f * W.getHeight())).withExtraKerningFactor (0.08f));

        auto C = s.active ? p.sourceColour : p.text.withMultipliedAlpha (0.7f);
        if (s.hot) C = C.brighter (0.07f);
        C = C.withMultipliedAlpha (e);

        // Draws one copy of the caption. Snapping happens after the offset, so every layer goes
        // through the same rounding as the main text.
        const auto layer = [&] (juce::Colour colour, float ox, float oy)
        {
            g.setColour (colour);
            g.drawText (text, snapToPixels (T.translated (ox, oy)), juce::Justification::centred, true);
        };

        // Imitates a blur with four copies shifted one pixel up, down, left and right at strength
        // g1, and a centred one at g2. The factor q scales all five.
        const auto glow = [&] (float q, float g1, float g2)
        {
            for (const auto& [ox, oy] : { std::pair { 0.0f, -1.0f }, std::pair { 0.0f, 1.0f }, std::pair { -1.0f, 0.0f }, std::pair { 1.0f, 0.0f } })
                layer (p.sourceColour.withAlpha (g1 * q * e), ox, oy);
            layer (p.sourceColour.withAlpha (g2 * q * e), 0.0f, 0.0f);
        };

        // An unlit caption looks engraved, with a dark copy below and a light one above; hover
        // adds a glow at 30%. A lit caption has the glow alone, and a disabled one has neither.
        if (s.enabled && ! s.active)
        {
            layer (juce::Colours::black.withAlpha (0.55f * e), 0.0f, 1.0f);
            layer (juce::Colours::white.withAlpha (0.04f * e), 0.0f, -1.0f);
            if (s.hot)
                glow (0.3f, 0.32f, 0.18f);
        }
        else if (s.enabled)
        {
            glow (1.0f, s.hot ? 0.32f : 0.26f, s.hot ? 0.18f : 0.14f);
        }

        // The main text goes last, on top of its shadow and glow copies.
        layer (C, 0.0f, 0.0f);
        return;
    }

    // Plain caption.
    const bool highlight = hasStyle (button, Style::highlight), subpage = hasStyle (button, Style::subpage),
               back = hasStyle (button, Style::subpageBack);
    const bool on = button.getToggleState();
    juce::Colour C;

    // A button that cannot toggle ignores its toggle state here and uses the plain text colour.
    if (! s.toggleable)
    {
        C = p.text.withMultipliedAlpha (s.enabled ? 1.0f : 0.5f);
    }
    else if (! s.segment)
    {
        // In the dark variant an active plain button is filled with the text colour, so its
        // caption must change to the background colour to stay readable.
        C = on ? (light ? p.text : p.background) : p.text;
        C = C.withMultipliedAlpha (! s.enabled ? 0.5f : (on ? 1.0f : 0.85f));
    }
    else
    {
        auto K = highlight ? p.sourceColour : p.accent;
        if (light) K = K.darker (0.2f);
        C = p.text;
        if (on && s.enabled) C = C.interpolatedWith (K, 0.28f);
        if (light && on)     C = C.darker (0.05f);
        // Disabled is tested first, then on, then hot. An idle segment caption is dimmed to 0.78
        // or 0.7, which makes the selected one at full opacity stand out.
        C = C.withAlpha (! s.enabled ? 0.45f : on ? 1.0f : s.hot ? (light ? 0.92f : 0.88f) : (light ? 0.78f : 0.7f));
    }

    // Built from raw flags without enabled, so both uses below check for a disabled button
    // themselves.
    const bool lit = s.over || s.focused || highlighted || down;
    const auto marker = light ? p.sourceColour.darker (0.12f) : p.sourceColour;

    if (subpage && s.enabled)
        C = C.interpolatedWith (marker, lit ? 0.34f : 0.18f);

    const auto font = getTextButtonFont (button, height);
    g.setFont (font);
    const auto yIndent = std::min (4, juce::roundToInt (0.3 * height));
    const auto fh = juce::roundToInt (0.6f * font.getHeight());
    auto leftIndent = std::min (fh, (s.edges & leftEdge) != 0 ? 3 : 5);
    auto rightIndent = std::min (fh, (s.edges & rightEdge) != 0 ? 3 : 5);
    // Room for the chevron: half the height, held between 13 and 18. A 24 px button gives 13 and a
    // 30 px one gives 15.
    const auto a = juce::jlimit (13, 18, height / 2);

    // The conditional yields a reference to one of the two indents, so only the chevron's side
    // grows. On a free-standing 80 x 24 forward button with fh of at least 5, the indents are 5
    // and 18, leaving 57 px for text.
    if (subpage)
        (back ? leftIndent : rightIndent) += a;

    const auto textWidth = width - leftIndent - rightIndent;

    if (textWidth > 0)
    {
        g.setColour (C);
        // The caption is nudged one pixel left, and icon glyphs one pixel down. It does not shift
        // when pressed, unlike the chevron below.
        g.drawText (text, leftIndent - 1, hasStyle (button, Style::symbolic) ? yIndent + 1 : yIndent, textWidth, height - 2 * yIndent,
                    juce::Justification::centred, true);
    }

    if (subpage)
    {
        // The chevron's centre lies 65% into the reserved strip: 8.45 px from the edge when a is
        // 13, so x = 71.55 on an 80 px forward button. It is drawn even if no room was left for
        // the text.
        const auto cx = back ? 0.65f * (float) a : (float) width - 0.65f * (float) a;
        const auto sz = juce::jlimit (3.5f, 5.0f, 0.14f * (float) height);
        const auto u = 0.55f * sz;
        const auto cy = 0.5f * (float) height + (down ? 1.0f : 0.0f);
        // The sign mirrors the x offsets, so one set of points serves both directions: the tip
        // points right for forward buttons and left for back ones.
        const auto dir = back ? -1.0f : 1.0f;

        juce::Path chevron;
        chevron.startNewSubPath (cx - dir * u, cy - sz);
        chevron.lineTo (cx + dir * u, cy);
        chevron.lineTo (cx - dir * u, cy + sz);

        g.setColour (marker.withAlpha (! s.enabled ? 0.3f : (lit ? 0.95f : 0.72f)));
        g.strokePath (chevron, roundedStroke (1.6f));
    }
}

} // namespace qel
