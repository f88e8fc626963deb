/*
 * Paints combo boxes, popup menu backgrounds and menu rows from the palette, with separate recipes
 * for light and dark schemes. Both ways of asking for a menu background meet in one painter, which
 * needs to know whether the menu lives inside a parent or in a window of its own. A row is laid
 * out by cutting strips off one rectangle: first the icon column on the left, then the submenu
 * arrow and the shortcut on the right, and the text gets what is left. Each cut is limited to the
 * width still there, so the order of the cuts decides what survives in a narrow menu.
 */
namespace qel
{

//==============================================================================
void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    // The mouse and focus tests include children, because the text label covers most of the box
    // and would otherwise end the hot state.
    const bool hot = enabled && (box.isMouseOver (true) || box.hasKeyboardFocus (true) || isButtonDown);
    drawComboBody (g, { 0.0f, 0.0f, (float) width, (float) height }, box.findColour (juce::ComboBox::backgroundColourId),
                   enabled, hot, isButtonDown, hasStyle (box, Style::highlight));
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // The font comes from the look-and-feel of the label itself, so the placeholder looks like the
    // text that will replace it.
    g.setFont (label.getLookAndFeel().getLabelFont (label));
    g.setColour (findColour (juce::ComboBox::textColourId));

    // The label's bounds are used because g belongs to the box here. The shift of one pixel
    // upwards matches the themed text in drawLabel, so the text does not jump once an item is
    // selected.
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds()).translated (0, -1);
    g.drawText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), true);
}

//==============================================================================
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Without options nothing is known of a parent, so the menu is treated as a window of its own
    // and gets the margin.
    drawPopupBackground (g, width, height, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options& options)
{
    drawPopupBackground (g, width, height, options.getParentComponent() != nullptr);
}

void PluginLookAndFeel::drawPopupBackground (juce::Graphics& g, int width, int height, bool inParent) const
{
    const auto& p = palette;
    // The margin of 2 applies on every side: a window of 400 x 200 gets a menu shape of 396 x 196
    // at 2, 2.
    const auto m = inParent ? 0.0f : 2.0f;
    const juce::Rectangle<float> R { m, m, roundHalfEven (std::max ((float) width - 2.0f * m, 0.0f)),
                                     roundHalfEven (std::max ((float) height - 2.0f * m, 0.0f)) };
    // The corner is 7 for menus of ordinary height and shrinks for very low ones: 22 pixels give
    // 0.18 * 22 = 3.96.
    const auto t = std::min (0.18f * R.getHeight(), 7.0f);

    // Inside a parent the whole area is the menu's. A menu window of its own paints its margin
    // too: on an X display without a compositor its unpainted pixels show white.
    if (inParent)
        g.fillAll (p.background.brighter (light ? 0.2f : 0.04f));
    else
        g.fillAll (p.background);

    if (R.isEmpty())
        return;

    const auto A = p.background.brighter (light ? 0.24f : 0.05f).interpolatedWith (p.accent, 0.02f);
    const auto centre = light ? A.brighter (0.03f) : awayFromBackground (A, 0.1f);
    const auto edge = light ? A.darker (0.14f) : towardBackground (A, 0.35f);
    const auto stop = light ? A.darker (0.06f) : towardBackground (A, 0.18f);

    juce::Path shape;
    shape.addRoundedRectangle (R, t);

    // The gradient is radial. Its centre lies near the top left, 20 percent across and 10 percent
    // down, and it reaches the edge colour at the bottom right corner.
    juce::ColourGradient fill (centre, R.getX() + 0.2f * R.getWidth(), R.getY() + 0.1f * R.getHeight(), edge, R.getRight(), R.getBottom(), true);
    fill.addColour (0.55, stop);
    g.setGradientFill (fill);
    g.fillPath (shape);

    {
        // The clip keeps the texture inside the rounded corners and ends with this scope, because
        // the outline below is centred on the edge and needs its outer half.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        theme->fillTexture (g, R, false, (light ? 0.08f : 0.12f) * 0.48f, PluginTheme::backgroundTexture,
                            PluginTheme::roundedRectangleShape, false);
    }

    g.setColour (juce::Colours::black.withAlpha (light ? 0.12f : 0.42f));
    g.drawRoundedRectangle (R, t, 1.0f);

    // A second pair of lines inside the outline, the light one a pixel below the dark one, gives
    // the edge some depth. Their corner is one less than t, but at least 1.
    const juce::Rectangle<float> inner { R.getX() + 1.0f, R.getY() + 1.0f, std::max (R.getWidth() - 2.0f, 0.0f), std::max (R.getHeight() - 2.0f, 0.0f) };
    if (! inner.isEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha (light ? 0.1f : 0.28f));
        g.drawRoundedRectangle (inner, std::max (t - 1.0f, 1.0f), 1.0f);
        g.setColour (juce::Colours::white.withAlpha (light ? 0.12f : 0.06f));
        g.drawRoundedRectangle (inner.translated (0.0f, 1.0f), std::max (t - 1.0f, 1.0f), 1.0f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                           const juce::Colour* textColour)
{
    const auto& p = palette;
    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(), h = (float) area.getHeight();

    if (isSeparator)
    {
        // The line is set on rounded coordinates to keep its position steady across rows: a
        // separator at y 10 that is 9 high gets its line at 10 + 4 = 14. It stops 8 pixels short
        // of both sides, so a row 200 wide has it from 8 to 192.
        const auto cy = roundHalfEven (y) + std::floor (roundHalfEven (std::max (h, 0.0f)) / 2.0f);
        const auto x0 = roundHalfEven (x + 8.0f);
        const auto x1 = x0 + roundHalfEven (std::max (w - 16.0f, 0.0f));
        g.setColour (juce::Colours::black.withAlpha (light ? 0.1f : 0.35f));
        g.drawLine (x0, cy, x1, cy);

        // In the dark scheme a faint light line directly below makes the separator look engraved.
        if (! light)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 13));
            g.drawLine (x0, cy + 1.0f, x1, cy + 1.0f);
        }
        return;
    }

    if (isHighlighted)
    {
        // The highlight stays clear of the row's edges by 3 pixels at the sides and 1 above and
        // below. A row of 200 x 26 gets 194 x 24 with a corner of 6.
        const juce::Rectangle<float> H { roundHalfEven (x + 3.0f), roundHalfEven (y + 1.0f), roundHalfEven (std::max (w - 6.0f, 0.0f)),
                                         roundHalfEven (std::max (h - 2.0f, 0.0f)) };
        const auto k = std::min (0.45f * H.getHeight(), 6.0f);

        if (! H.isEmpty())
        {
            juce::Path shape;
            shape.addRoundedRectangle (H, k);
            // The marker at the left edge is 4 pixels shorter at each end, so a highlight of 24
            // gets one of 16. At 8 pixels or less nothing is left and it is not drawn.
            const juce::Rectangle<float> bar { H.getX(), H.getY() + 4.0f, 2.0f, std::max (H.getHeight() - 8.0f, 0.0f) };

            if (light)
            {
                const auto S = scaledSourceColour (p.sourceColour);
                auto fill = p.background.interpolatedWith (juce::Colours::white, 0.58f).interpolatedWith (S, isActive ? 0.13f : 0.05f);
                // An inactive row still shows where the pointer is, but its fill is drawn back
                // about halfway to the background and it gets no marker.
                if (! isActive)
                    fill = p.background.interpolatedWith (fill, 0.48f);

                g.setColour (fill);
                g.fillPath (shape);
                g.setColour (S.withAlpha (isActive ? 0.32f : 0.14f));
                g.strokePath (shape, juce::PathStrokeType (1.0f));

                if (isActive && ! bar.isEmpty())
                {
                    g.setColour (S.withAlpha ((juce::uint8) 209));
                    g.fillRoundedRectangle (bar, 1.0f);
                }
            }
            else
            {
                auto c = p.background.brighter (0.06f).interpolatedWith (p.accent, 0.1f);
                if (! isActive)
                    c = c.withMultipliedAlpha (0.6f);

                juce::ColourGradient fill (awayFromBackground (c, 0.1f), H.getX() + 0.2f * H.getWidth(), H.getY() + 0.1f * H.getHeight(),
                                           towardBackground (c, 0.34f), H.getRight(), H.getBottom(), true);
                fill.addColour (0.55, towardBackground (c, 0.18f));
                g.setGradientFill (fill);
                g.fillPath (shape);

                {
                    const juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (shape);
                    theme->fillTexture (g, H, false, 0.0528f, PluginTheme::backgroundTexture, PluginTheme::roundedRectangleShape, false);
                }

                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 71));
                g.strokePath (shape, juce::PathStrokeType (1.0f));

                if (isActive && ! bar.isEmpty())
                {
                    g.setColour (p.accent.withAlpha ((juce::uint8) 89));
                    // The marker is painted twice: a faint strip 5 wide that stands out one pixel
                    // on both sides, then the stronger core 3 wide on top of it.
                    g.fillRoundedRectangle (H.getX() - 1.0f, bar.getY(), 5.0f, bar.getHeight(), 1.0f);
                    g.setColour (p.accent.withAlpha ((juce::uint8) 204));
                    g.fillRoundedRectangle (H.getX(), bar.getY(), 3.0f, bar.getHeight(), 1.0f);
                }
            }
        }
    }

    auto font = getPopupMenuFont();
    juce::Rectangle<float> r { x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f) };
    // Limits the font to the row: 26 pixels leave 24 inside and allow 18.46, so a font 14 high is
    // kept. A row of 16 leaves 14 and brings the font down to 10.77.
    const auto mf = std::max (r.getHeight() / 1.3f, 1.0f);

    if (font.getHeight() > mf)
        font.setHeight (std::min (mf, 10000.0f));

    // The side inset grows by a pixel for every 20 of width, by whole-number division: 60 wide
    // gives 3, and 100 or more gives 5.
    const auto inset = (float) juce::jlimit (0, 5, area.getWidth() / 20);
    r = { r.getX() + inset, r.getY(), std::max (r.getWidth() - 2.0f * inset, 0.0f), r.getHeight() };

    // The icon column is cut off whether or not this item has an icon or a tick, so the texts of
    // all rows of equal size start at the same x. It is 18 wide for a row of 26.
    const auto iw = juce::jlimit (1.0f, std::max (r.getWidth(), 1.0f), (float) std::lround (mf));
    const juce::Rectangle<float> iconArea { r.getX(), r.getY(), iw, r.getHeight() };
    r = { r.getX() + iw, r.getY(), std::max (r.getWidth() - iw, 0.0f), r.getHeight() };

    juce::Rectangle<float> arrowArea;

    if (hasSubMenu)
    {
        const auto ascent = font.getAscent(), descent = font.getDescent();
        // The arrow's strip follows the font: a height of 14 with ascent 11 and descent 3 gives 14
        // * 11 / 14 * 0.6 = 6.6, rounded up to 7. The lower limit on the divisor keeps a font
        // without metrics from dividing by zero.
        const auto raw = (float) (int) std::ceil (font.getHeight() * ascent / std::max (ascent + descent, 0.0001f) * 0.6f);
        const auto aw = juce::jlimit (1.0f, std::max (r.getWidth(), 1.0f), raw);
        arrowArea = { r.getRight() - aw, r.getY(), aw, r.getHeight() };
        r.setWidth (std::max (r.getWidth() - aw, 0.0f));
        // The gap before the arrow is 3 pixels, or less if less is left, so the width cannot
        // become negative.
        r.setWidth (r.getWidth() - std::min (3.0f, r.getWidth()));
    }

    juce::Rectangle<float> shortcutArea;

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is cut after the arrow and so lies to its left. It goes before the text: a
        // shortcut as wide as the remaining row leaves the text no room.
        const auto sw = std::min (std::ceil (font.getStringWidthFloat (shortcutKeyText)), r.getWidth());
        shortcutArea = { r.getRight() - sw, r.getY(), sw, r.getHeight() };
        r.setWidth (r.getWidth() - sw);
        r.setWidth (r.getWidth() - std::min (std::ceil (font.getStringWidthFloat ("   ")), r.getWidth()));
    }

    auto T = textColour != nullptr ? *textColour : p.text;
    // An active item has its alpha replaced, so a translucent textColour is drawn at 219 or 255
    // all the same. An inactive one keeps its own alpha and is faded from there.
    T = ! isActive ? T.withMultipliedAlpha (0.45f) : T.withAlpha ((juce::uint8) (isHighlighted ? 255 : 219));

    const auto iconBox = snapToPixels (iconArea);

    // An icon takes the place of the tick: an item that has both shows its icon alone.
    if (icon != nullptr)
    {
        g.setOpacity (isActive ? 1.0f : 0.45f);
        icon->drawWithin (g, { iconBox.getX() + 2.0f, iconBox.getY() + 2.0f, std::max (iw - 4.0f, 0.0f), std::max (iconBox.getHeight() - 4.0f, 0.0f) },
                          juce::RectanglePlacement::centred, 1.0f);
        g.setOpacity (1.0f);
    }
    else if (isTicked)
    {
        // The inset is at least one pixel, and the result is snapped again so that the tick's box
        // starts on the pixel grid.
        const auto dx = std::max (0.18f * iconBox.getWidth(), 1.0f), dy = std::max (0.25f * iconBox.getHeight(), 1.0f);
        const auto tb = snapToPixels ({ iconBox.getX() + dx, iconBox.getY() + dy, iconBox.getWidth() - 2.0f * dx, iconBox.getHeight() - 2.0f * dy });

        juce::Path tick;
        // The tick starts at the left at half height, goes down to its low point at 42 percent of
        // the width and rises to the upper right.
        tick.startNewSubPath (tb.getX() + 0.18f * tb.getWidth(), tb.getY() + 0.5f * tb.getHeight());
        tick.lineTo (tb.getX() + 0.42f * tb.getWidth(), tb.getY() + 0.78f * tb.getHeight());
        tick.lineTo (tb.getX() + 0.86f * tb.getWidth(), tb.getY() + 0.22f * tb.getHeight());

        // An inactive item's tick fades like the rest of the item.
        const auto tickColour = p.text.interpolatedWith (p.accent, 0.25f).withAlpha ((juce::uint8) 242);
        g.setColour (isActive ? tickColour : tickColour.withMultipliedAlpha (0.45f));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (font);
    g.setColour (T);
    g.drawText (text, r, juce::Justification::centredLeft, true);

    if (! shortcutArea.isEmpty())
    {
        // withAlpha replaces the alpha of T, so the shortcut takes the item's colour but fades by
        // its own values. The arrow below does the same.
        g.setColour (T.withAlpha (isActive ? (isHighlighted ? 0.85f : 0.65f) : 0.35f));
        g.drawText (shortcutKeyText, shortcutArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu && ! arrowArea.isEmpty())
    {
        const auto cx = roundHalfEven (arrowArea.getCentreX()), cy = roundHalfEven (arrowArea.getCentreY());
        juce::Path arrow;
        // The triangle points right and has a fixed size of 5 x 6 pixels round the rounded centre,
        // so it looks the same in rows of different height.
        arrow.addTriangle (cx - 2.5f, cy - 3.0f, cx + 2.5f, cy, cx - 2.5f, cy + 3.0f);
        g.setColour (T.withAlpha (isActive ? (isHighlighted ? 0.9f : 0.7f) : 0.35f));
        g.fillPath (arrow);
    }
}

} // namespace qel
