// The shared drawing routines and the tab and table-header drawing: what they draw, what they
// leave alone, and that the Graphics context is as they found it.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    // An RGB image has no alpha channel, so an untouched pixel reads back as exactly opaque white.
    // The software image type keeps the pixels in memory, where getPixelAt sees what was just
    // drawn.
    juce::Image whiteCanvas (int w = 120, int h = 80)
    {
        juce::Image image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::white);
        return image;
    }

    // The comparison is exact: one pixel that is off by a single step makes the result false, so
    // even a very faint mark counts as drawing.
    bool allWhite (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != juce::Colours::white)
                    return false;
        return true;
    }

    // After a routine ran: an opaque fill over the whole canvas must land everywhere, unclipped,
    // untransformed and at full opacity.
    void expectStateUntouched (juce::Graphics& g, juce::Image& image)
    {
        // This paints over the image, so callers make their own pixel checks first. A clip or a
        // shift left behind by the routine would keep the red from at least one of the two
        // opposite corners when it cuts that corner off.
        g.setColour (juce::Colours::red);
        g.fillRect (image.getBounds());
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::red);
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1), juce::Colours::red);
    }
}

TEST (LookAndFeelDrawing, SnapToPixelsRoundsHalvesToEven)
{
    // Ordinary rounding would give 1, 2, 3, 4 here. Ties go to the even neighbour instead: 0.5 to
    // 0, 1.5 to 2, 2.5 to 2 and 3.5 to 4.
    EXPECT_EQ (PluginLookAndFeel::snapToPixels ({ 0.5f, 1.5f, 2.5f, 3.5f }), juce::Rectangle<float> (0.0f, 2.0f, 2.0f, 4.0f));
    // Position and size are rounded separately, not the edges: the bottom edge is 1.51 + 7.8 =
    // 9.31, yet the result ends at 2 + 8 = 10.
    EXPECT_EQ (PluginLookAndFeel::snapToPixels ({ 0.49f, 1.51f, 10.2f, 7.8f }), juce::Rectangle<float> (0.0f, 2.0f, 10.0f, 8.0f));
    // Rounding -0.5 may give a negative zero, which still compares equal to 0.0f.
    EXPECT_EQ (PluginLookAndFeel::roundHalfEven (-0.5f), 0.0f);
    EXPECT_EQ (PluginLookAndFeel::roundHalfEven (-1.5f), -2.0f);
}

TEST (LookAndFeelDrawing, SoftShadow)
{
    PluginTheme theme;
    const auto& lnf = *theme.getLookAndFeel (1);

    // Nothing for a zero radius or an empty rectangle.
    for (const auto& [area, radius] : { std::pair { juce::Rectangle<float> (40, 30, 20, 20), 0.0f },
                                        std::pair { juce::Rectangle<float> (40, 30, 0, 20), 6.0f },
                                        std::pair { juce::Rectangle<float> (40, 30, 20, -1), 6.0f } })
    {
        // A new canvas for each case, so a mark made by one cannot be blamed on another. Each case
        // breaks one condition alone: the radius, the width, or the height, where a negative value
        // counts as empty too.
        auto image = whiteCanvas();
        juce::Graphics g (image);
        lnf.drawSoftShadow (g, area, 4.0f, juce::Colours::black, {}, radius);
        EXPECT_TRUE (allWhite (image));
    }

    // Radius 6: the widest pass (6 px out) is fully transparent, the 5-px one is not; inside, the
    // passes add up to a dark core.
    auto image = whiteCanvas();
    juce::Graphics g (image);
    lnf.drawSoftShadow (g, { 40.0f, 30.0f, 20.0f, 20.0f }, 0.0f, juce::Colours::black, { 0.0f, 0.0f }, 6.0f);
    // The rectangle starts at x = 40, so the widest pass begins at 40 - 6 = 34. Column 34 is
    // covered by that pass alone, while column 35 is also reached by the next one.
    EXPECT_EQ (image.getPixelAt (34, 40), juce::Colours::white);      // between 5 and 6 px out
    EXPECT_LT (image.getPixelAt (35, 40).getBrightness(), 1.0f);      // the 5-px pass
    EXPECT_LT (image.getPixelAt (50, 40).getBrightness(), 0.25f);     // the core
    // Column 38 is 2 px outside the rectangle and is covered by fewer passes than the middle, so
    // it has to be lighter.
    EXPECT_LT (image.getPixelAt (50, 40).getBrightness(), image.getPixelAt (38, 40).getBrightness());

    // An offset moves it.
    auto moved = whiteCanvas();
    juce::Graphics gm (moved);
    lnf.drawSoftShadow (gm, { 40.0f, 30.0f, 20.0f, 20.0f }, 0.0f, juce::Colours::black, { 10.0f, 0.0f }, 6.0f);
    // The offset moves the left edge from 40 to 50, so the widest pass now starts at 44. Without
    // the offset, this pixel would lie inside the rectangle and be dark.
    EXPECT_EQ (moved.getPixelAt (44, 40), juce::Colours::white);
    // This goes back to the first image and its context. It has to wait until here because it
    // overwrites the shadow that was measured above.
    expectStateUntouched (g, image);
}

TEST (LookAndFeelDrawing, RoutinesLeaveTheGraphicsStateAsTheyFoundIt)
{
    for (const bool light : { true, false })
    {
        PluginTheme theme;
        // The argument asks for the dark colours, hence the negation.
        theme.updateColours (! light);
        const auto embedded = PluginTheme::getEmbeddedTexture (PluginTheme::backgroundTexture);
        // The texture is loaded in both schemes, so a white canvas in the light one comes from the
        // scheme and not from a texture that was never loaded.
        theme.loadTexture (PluginTheme::backgroundTexture, {}, 1024, embedded.data, embedded.size);
        auto& lnf = *theme.getLookAndFeel (1);
        juce::Component control;

        juce::Path path;
        path.addRoundedRectangle (10.0f, 10.0f, 60.0f, 30.0f, 5.0f);

        // The lambdas capture by reference and use the theme, path and control of this pass of the
        // outer loop. The texture routine has to stay last, because the loop below recognises it
        // by its position.
        const std::function<void (juce::Graphics&)> routines[] {
            [&] (juce::Graphics& g) { lnf.drawControlShadow (g, control, { 10.0f, 10.0f, 80.0f, 24.0f }); },
            [&] (juce::Graphics& g) { lnf.drawInnerGlow (g, path, juce::Colours::blue, 2.0f, { 1.0f, 1.0f }); },
            [&] (juce::Graphics& g) { lnf.drawComboBody (g, { 10.0f, 10.0f, 80.0f, 24.0f }, lnf.getPalette().buttonFill, true, true, false, true); },
            [&] (juce::Graphics& g) { lnf.drawComboBody (g, { 10.0f, 10.0f, 80.0f, 24.0f }, lnf.getPalette().buttonFill, false, false, true, false); },
            [&] (juce::Graphics& g) { lnf.drawChevronPair (g, 10.0f, 10.0f, 14.0f, 14.0f); },
            [&] (juce::Graphics& g) { theme.fillTexture (g, { 5.0f, 5.0f, 50.0f, 50.0f }, true, 0.3f, 0, 1, true); },
        };

        for (size_t i = 0; i < std::size (routines); ++i)
        {
            auto image = whiteCanvas();
            juce::Graphics g (image);
            routines[i] (g);
            const bool isTexture = i + 1 == std::size (routines);
            // The canvas may stay white in one combination only, the texture in the light scheme.
            // Everywhere else something must have been drawn, so a routine that returned early
            // could not pass the state check by doing nothing.
            EXPECT_EQ (allWhite (image), light && isTexture) << light << " " << i; // textures only in the dark
            expectStateUntouched (g, image);
        }
    }
}

TEST (LookAndFeelDrawing, InnerGlowStaysInsideThePath)
{
    PluginTheme theme;
    const auto& lnf = *theme.getLookAndFeel (1);
    juce::Path path;
    path.addRectangle (20.0f, 20.0f, 40.0f, 30.0f);

    auto image = whiteCanvas();
    juce::Graphics g (image);
    lnf.drawInnerGlow (g, path, juce::Colours::black, 2.0f, {});
    // The path covers x from 20 to 60, so column 19 is the first one outside on the left and
    // column 61 lies just past the right edge.
    EXPECT_EQ (image.getPixelAt (19, 30), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (61, 30), juce::Colours::white);
    // Both pixels are inside the path in the same row. Column 20 touches the left edge and column
    // 27 is 7 px further in, so the glow has to fade between them.
    EXPECT_LT (image.getPixelAt (20, 30).getBrightness(), image.getPixelAt (27, 30).getBrightness()); // strongest at the edge

    auto none = whiteCanvas();
    juce::Graphics gn (none);
    // A zero radius draws nothing at all, not even a thin line along the path.
    lnf.drawInnerGlow (gn, path, juce::Colours::black, 0.0f, {});
    EXPECT_TRUE (allWhite (none));
}

TEST (LookAndFeelDrawing, NarrowComboBodyKeepsItsDividerAtTheRightMinus20)
{
    // A body 12 px wide puts its divider and chevrons left of the body.
    auto theme = std::make_unique<PluginTheme>();
    theme->updateColours (false);
    const auto& lnf = *theme->getLookAndFeel (1);

    auto image = whiteCanvas();
    juce::Graphics g (image);
    // The body's right edge is 50 + 11 = 61, and 61 - 20 = 41 gives the divider's column. If the
    // divider were held inside the body, it could not be further left than 50.
    lnf.drawComboBody (g, { 50.0f, 10.0f, 12.0f, 24.0f }, lnf.getPalette().buttonFill, true, false, false, false);

    // Body B = (50, 10, 11, 23): divider column at x = 41, outside the body's fill.
    EXPECT_NE (image.getPixelAt (41, 20), juce::Colours::white);
    // One column left of the divider and 5 px above the top of the body, the canvas stays
    // untouched.
    EXPECT_EQ (image.getPixelAt (40, 5), juce::Colours::white);
}

TEST (LookAndFeelTabs, DrawingByState)
{
    for (const bool light : { true, false })
    {
        PluginTheme theme;
        theme.updateColours (! light);
        auto& lnf = *theme.getLookAndFeel (1);
        // The bar under the current tab takes a different palette entry in each scheme, so the
        // expected colour is chosen here.
        const auto front = light ? lnf.getPalette().accentStrong : lnf.getPalette().sourceColour;
        const auto background = lnf.getPalette().background;

        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        bar.setLookAndFeel (&lnf);
        bar.addTab ("Compression", juce::Colours::transparentBlack, -1);
        bar.addTab ("Loudness", juce::Colours::transparentBlack, -1);
        bar.setBounds (0, 0, 300, 27);
        bar.setCurrentTabIndex (0, false);
        auto& current = *bar.getTabButton (0);

        // The canvas has the size of the button because the tab is drawn in the button's own
        // coordinates. It starts in the background colour, so "nothing drawn" means an unchanged
        // pixel. The button is captured by reference, so disabling it later affects this helper
        // too.
        const auto draw = [&] (bool over)
        {
            juce::Image image (juce::Image::RGB, current.getWidth(), current.getHeight(), true, juce::SoftwareImageType());
            image.clear (image.getBounds(), background);
            juce::Graphics g (image);
            lnf.drawTabButton (current, g, over, false);
            return image;
        };

        // The tab rectangle inside the active area; the current tab's bar is its last two rows.
        const auto active = current.getActiveArea();
        // For an active area at y = 0 and 27 px high, the top is 2.5 rounded to 2 and the height
        // is 27 - 5 = 22. The rectangle then ends at 24 and the marker row is 23.
        const juce::Rectangle<int> r (active.getX() + 2, (int) PluginLookAndFeel::roundHalfEven ((float) active.getY() + 2.5f),
                                      active.getWidth() - 4, (int) PluginLookAndFeel::roundHalfEven ((float) active.getHeight() - 5.0f));
        const auto markerY = r.getBottom() - 1;

        // The current tab: a bar in the front colour, no hover fill even when hot.
        const auto image = draw (true);
        const auto marker = image.getPixelAt (current.getWidth() / 2, markerY);
        // The red and blue differences are added and must stay below 40 together, so the bar may
        // be slightly blended but not take another hue.
        EXPECT_LT (std::abs (marker.getRed() - front.getRed()) + std::abs (marker.getBlue() - front.getBlue()), 40) << light;
        EXPECT_EQ (image.getPixelAt (r.getX() + 2, r.getY() + 2), background) << light;

        // Another tab when hot gets the faint fill; when not, nothing.
        auto& other = *bar.getTabButton (1);
        juce::Image otherImage (juce::Image::RGB, other.getWidth(), other.getHeight(), true, juce::SoftwareImageType());
        otherImage.clear (otherImage.getBounds(), background);
        {
            // The inner scope ends the context before the pixels are read.
            juce::Graphics g (otherImage);
            lnf.drawTabButton (other, g, false, false);
        }
        // The rectangle was computed for the first tab, but its left and top serve here as well,
        // since each button is drawn from its own origin.
        EXPECT_EQ (otherImage.getPixelAt (r.getX() + 2, r.getY() + 2), background) << light;
        {
            juce::Graphics g (otherImage);
            // This draws over the result of the previous call. That is fine because the check
            // above showed this pixel still had the background colour.
            lnf.drawTabButton (other, g, true, false);
        }
        EXPECT_NE (otherImage.getPixelAt (r.getX() + 2, r.getY() + 2), background) << light;

        // Disabled: no bar, never hot.
        current.setEnabled (false);
        const auto disabled = draw (true);
        EXPECT_EQ (disabled.getPixelAt (current.getWidth() / 2, markerY), background) << light;

        // A look-and-feel must outlive the components that use it, so the link is cut while both
        // still exist.
        bar.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeelTabs, BarBackgroundLineFacesTheContent)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    const auto background = lnf.getPalette().background;

    struct Case { juce::TabbedButtonBar::Orientation orientation; juce::Point<int> line, clear; };
    // The bar is 40 by 20. With tabs at the top the content is below, so the line is in the last
    // row, 19, and row 0 stays clear. With tabs at the left it is in the last column, 39.
    for (const auto c : { Case { juce::TabbedButtonBar::TabsAtTop, { 10, 19 }, { 10, 0 } },
                          Case { juce::TabbedButtonBar::TabsAtBottom, { 10, 0 }, { 10, 19 } },
                          Case { juce::TabbedButtonBar::TabsAtLeft, { 39, 10 }, { 0, 10 } },
                          Case { juce::TabbedButtonBar::TabsAtRight, { 0, 10 }, { 39, 10 } } })
    {
        // The bar needs no tabs, since the routine is called directly and the cases differ only in
        // orientation.
        juce::TabbedButtonBar bar (c.orientation);
        bar.setBounds (0, 0, 40, 20);
        juce::Image image (juce::Image::RGB, 40, 20, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), background);
        juce::Graphics g (image);
        lnf.drawTabbedButtonBarBackground (bar, g);
        EXPECT_NE (image.getPixelAt (c.line.x, c.line.y), background) << (int) c.orientation;
        EXPECT_EQ (image.getPixelAt (c.clear.x, c.clear.y), background) << (int) c.orientation;
    }
}

TEST (LookAndFeelTabs, TableHeaderColumns)
{
    PluginTheme theme;
    auto& lnf = *theme.getLookAndFeel (1);
    juce::TableHeaderComponent header;
    header.setLookAndFeel (&lnf);
    const auto background = lnf.getPalette().background;

    const auto draw = [&] (int width, bool over, bool down, int flags)
    {
        // An image needs at least one pixel of width, so the canvas is clamped while the column
        // width is passed on unchanged.
        juce::Image image (juce::Image::RGB, std::max (width, 1), 24, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), background);
        juce::Graphics g (image);
        lnf.drawTableHeaderColumn (g, header, "Version", 1, width, 24, over, down, flags);
        return image;
    };

    // Neither hovered nor pressed: no fill, the background shows through beside the text.
    EXPECT_EQ (draw (100, false, false, 0).getPixelAt (98, 2), background);
    EXPECT_NE (draw (100, true, false, 0).getPixelAt (98, 2), background);
    // Pressed and hovered only have to differ; which fill is stronger is left open.
    EXPECT_NE (draw (100, false, true, 0).getPixelAt (98, 2), draw (100, true, false, 0).getPixelAt (98, 2));

    // A sort arrow at the right end; a column narrower than 9 px draws no text and no arrow.
    const auto sorted = draw (100, false, false, juce::TableHeaderComponent::sortedForwards);
    bool arrow = false;
    // The scan runs along the middle row of the 24 px header. One differing pixel is enough, so
    // the arrow's exact shape and position may change within these 8 columns.
    for (int x = 88; x < 96; ++x)
        arrow = arrow || sorted.getPixelAt (x, 12) != background;
    EXPECT_TRUE (arrow);

    // 8 is the largest whole width below the limit. The sort flag is set, so an arrow would be due
    // if the column were wider.
    const auto narrow = draw (8, false, false, juce::TableHeaderComponent::sortedBackwards);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 24; ++y)
            EXPECT_EQ (narrow.getPixelAt (x, y), background);

    header.setLookAndFeel (nullptr);
}
