// Renders a sheet of the theme in both palettes into software images (the effective colours, the
// palette, text in each typeface, every icon glyph, the four textures, a tab bar, combo bodies and
// shadows, a table header), writes them as PNG files under the build folder's gallery, and checks
// what can be measured.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    // Positions that both renderSheet and checkSheet need are kept here and in the two area
    // helpers, so a block that moves is still sampled where it was drawn. The lowest block, the
    // table header, ends at y 714, inside the 760 rows.
    constexpr int sheetWidth = 1024, sheetHeight = 760;
    constexpr int iconTop = 330, iconCell = 28;
    constexpr int textureTop = 400;
    const juce::Rectangle<int> tabBarArea { 20, 580, 640, 27 };

    // The result of creating the folder is not looked at here: if it fails, writePng's check that
    // the file opened reports it. An existing folder is left as it is.
    juce::File galleryFolder()
    {
        const auto folder = juce::File (TERVANE_BUILD_DIR).getChildFile ("gallery");
        folder.createDirectory();
        return folder;
    }

    // Slots sit 250 apart and are 230 wide, so slot 3 spans x 770 to 1000 and a 20 pixel gap
    // separates neighbours.
    juce::Rectangle<int> textureArea (int slot) { return { 20 + slot * 250, textureTop, 230, 130 }; }
    // One row holds 35 cells: index 34 starts at 20 + 34 * 28 = 972 and ends at 998, within the
    // sheet's 1024. Only x depends on the index, so index 35 would fall on cell 0 again; a longer
    // glyph table needs a second row and a new count in checkSheet.
    juce::Rectangle<int> iconArea (int index) { return { 20 + (index % 35) * iconCell, iconTop, iconCell - 2, iconCell }; }

    struct Sheet
    {
        // An RGB image has no alpha, so pixels read back opaque and can be compared exactly with
        // opaque colours. The software image type keeps the pixels in ordinary memory, whatever
        // the platform's native image type is.
        juce::Image image { juce::Image::RGB, sheetWidth, sheetHeight, true, juce::SoftwareImageType() };
        int currentMarkerY = 0;
        // Tab bounds in sheet coordinates, recorded while the bar exists because it is gone by the
        // time checkSheet samples them.
        juce::Rectangle<int> currentTab, hotTab, disabledTab;
    };

    // Must run before renderSheet: checkSheet expects more than 20 distinct colours in each
    // texture area of the dark sheet.
    void loadEmbeddedTextures (PluginTheme& theme)
    {
        for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
        {
            const auto embedded = PluginTheme::getEmbeddedTexture (slot);
            theme.loadTexture (slot, {}, PluginTheme::textureHeights[(size_t) slot], embedded.data, embedded.size);
        }
    }

    // Draws from top to bottom into a fresh image and returns it with the tab positions. The theme
    // must already have its palette and textures, since nothing is loaded or switched here.
    Sheet renderSheet (PluginTheme& theme, const juce::String& title)
    {
        Sheet sheet;
        // checkSheet reads its reference palette from the same index, so the two have to change
        // together.
        auto& lnf = *theme.getLookAndFeel (1);
        const auto& p = lnf.getPalette();
        juce::Graphics g (sheet.image);
        g.fillAll (p.background);

        g.setColour (p.text);
        g.setFont (createTitleFont (28.0f));
        g.drawText ("QEL Tervane  " + title, 20, 10, 900, 40, juce::Justification::centredLeft);

        // The four effective colours.
        const char* colourNames[] { "source", "normal", "target", "output" };
        g.setFont (theme.getAltUiFont (13.0f));
        for (int i = 0; i < PluginTheme::numColours; ++i)
        {
            // Swatch i is centred on (80 + i * 140, 80), and checkSheet samples exactly that
            // point. Changing the position, size or spacing here means changing it there as well;
            // the outline and the label stay clear of the centre.
            const juce::Rectangle<int> swatch (20 + i * 140, 60, 120, 40);
            g.setColour (theme.getColour (i));
            g.fillRect (swatch);
            g.setColour (p.text);
            g.drawRect (swatch);
            g.drawText (juce::String (colourNames[i]) + " " + theme.getColour (i).toDisplayString (false),
                        swatch.getX(), 102, 130, 16, juce::Justification::centredLeft);
        }

        // The palette.
        const auto entries = p.getEntries();
        // Names and colours are parallel arrays: one index picks the swatch and its label.
        const auto& names = PluginPalette::getEntryNames();
        const auto nameFont = theme.getAltUiFont (11.0f);
        for (int i = 0; i < PluginPalette::numEntries; ++i)
        {
            const juce::Rectangle<int> swatch (20 + i * 66, 140, 60, 36);
            g.setColour (entries[(size_t) i]);
            g.fillRect (swatch);
            g.setColour (p.textFaint);
            g.drawRect (swatch);
            g.setColour (p.text);
            g.setFont (nameFont);
            // The name is measured with the same font that draws it and cut to 64 pixels, so it
            // fits the 66 pixel pitch without running into the next label.
            g.drawText (PluginLookAndFeel::truncateMiddle (names[(size_t) i], nameFont, 64.0f), swatch.getX(), 178, 66, 14,
                        juce::Justification::centredLeft);
        }

        // Text in each typeface.
        g.setColour (p.text);
        g.setFont (theme.getUiFont (15.0f));
        g.drawText ("UI font: Loudness -23.0 LUFS  0123456789  Compression / Limiter", 20, 210, 900, 20, juce::Justification::centredLeft);
        g.setColour (p.textStrong);
        g.setFont (theme.getAltUiFont (15.0f));
        g.drawText ("Alternative UI font: source [avg: -18.42, rng: 6.10, ratio: 2.00]", 20, 235, 900, 20, juce::Justification::centredLeft);
        g.setColour (p.text);
        g.setFont (createTitleFont (22.0f));
        g.drawText ("Title font: Tervane", 20, 262, 900, 28, juce::Justification::centredLeft);
        g.setColour (p.textMuted);
        g.setFont (theme.getUiFont (13.0f));
        g.drawText (PluginLookAndFeel::truncateMiddle ("A long preset name that is shortened in the middle to fit.wav",
                                                       theme.getUiFont (13.0f), 300.0f),
                    20, 295, 320, 20, juce::Justification::centredLeft);

        // Every icon glyph.
        g.setColour (p.text);
        g.setFont (theme.getIconFont (20.0f));
        const auto& glyphs = getIconGlyphTable();
        for (size_t i = 0; i < glyphs.size(); ++i)
            g.drawText (getIconGlyph (glyphs[i].name), iconArea ((int) i), juce::Justification::centred);

        // The four textures (dark palettes only).
        for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
        {
            const auto area = textureArea (slot).toFloat();
            theme.fillTexture (g, area, slot == 3, 1.0f, slot, PluginTheme::roundedRectangleShape, true);
        }

        // A tab bar: current, hot and disabled tabs.
        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        // Set before the tabs are added and laid out, so the tab widths come from the theme's
        // look-and-feel and not from the default one.
        bar.setLookAndFeel (&lnf);
        for (const auto* name : { "Compression", "Loudness", "Limiter", "Visualization", "Theme" })
            bar.addTab (name, juce::Colours::transparentBlack, -1);
        // The false suppresses the change message; only the selected state matters for the
        // drawing.
        bar.setCurrentTabIndex (0, false);
        bar.getTabButton (2)->setEnabled (false);
        // Sizing the bar lays out its buttons, so this has to come after the tabs are added and
        // before any button's bounds are read.
        bar.setBounds (tabBarArea);
        {
            const juce::Graphics::ScopedSaveState state (g);
            // The bar is never on screen, so its drawing methods are called directly. They paint
            // from (0, 0), and the origin is moved first to the bar and then, nested, to each
            // button; the saved states undo both moves.
            g.setOrigin (tabBarArea.getPosition());
            lnf.drawTabbedButtonBarBackground (bar, g);

            for (int i = 0; i < bar.getNumTabs(); ++i)
            {
                auto& button = *bar.getTabButton (i);
                const juce::Graphics::ScopedSaveState buttonState (g);
                g.setOrigin (button.getPosition());
                // There is no mouse to hover with, so tab 1 is made hot through the argument. The
                // current and disabled states come from the bar and the button themselves.
                lnf.drawTabButton (button, g, i == 1, false);
            }
        }
        // Button bounds are relative to the bar; adding the bar's position turns them into sheet
        // coordinates.
        sheet.currentTab = bar.getTabButton (0)->getBounds() + tabBarArea.getPosition();
        sheet.hotTab = bar.getTabButton (1)->getBounds() + tabBarArea.getPosition();
        sheet.disabledTab = bar.getTabButton (2)->getBounds() + tabBarArea.getPosition();
        bar.setLookAndFeel (nullptr);

        // Combo bodies (plain, hot, down, highlight, disabled) over control shadows.
        juce::Component enabledControl, disabledControl;
        // drawControlShadow takes a component where drawComboBody takes flags, so two bare
        // components stand for the enabled and disabled cases.
        disabledControl.setEnabled (false);
        // The fields are in the order in which drawComboBody takes its last four arguments.
        struct Body { bool enabled, hot, down, highlight; };
        const Body bodies[] { { true, false, false, false }, { true, true, false, false }, { true, false, true, false },
                              { true, false, false, true }, { false, false, false, false } };
        for (int i = 0; i < 5; ++i)
        {
            const juce::Rectangle<float> area ((float) (20 + i * 160), 630.0f, 140.0f, 26.0f);
            // The shadow goes first so that the body covers its middle.
            lnf.drawControlShadow (g, bodies[i].enabled ? enabledControl : disabledControl, area);
            lnf.drawComboBody (g, area, p.buttonFill, bodies[i].enabled, bodies[i].hot, bodies[i].down, bodies[i].highlight);
        }

        // A soft shadow under a raised panel with an inner glow.
        const juce::Rectangle<float> panel (840.0f, 560.0f, 150.0f, 90.0f);
        lnf.drawSoftShadow (g, panel, 6.0f, juce::Colours::black.withAlpha (0.6f), { 2.0f, 3.0f }, 12.0f);
        // The fill is made opaque, otherwise the shadow drawn just before could show through the
        // panel.
        g.setColour (p.raisedFill.withAlpha (1.0f));
        g.fillRoundedRectangle (panel, 6.0f);
        juce::Path panelPath;
        panelPath.addRoundedRectangle (panel, 6.0f);
        lnf.drawInnerGlow (g, panelPath, p.sourceColour, 2.0f, { 0.0f, 1.0f });

        // A table header with a sorted column.
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&lnf);
        header.addColumn ("Name", 1, 200);
        header.addColumn ("Version", 2, 120);
        header.addColumn ("Date", 3, 140);
        // Column id 2 is "Version", sorted forwards, which makes the header draw its sort mark
        // there.
        header.setSortColumnId (2, true);
        // The width equals the sum of the columns, 200 + 120 + 140 = 460.
        header.setBounds (20, 690, 460, 24);
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (header.getPosition());
            header.paintEntireComponent (g, false);
        }
        header.setLookAndFeel (nullptr);

        return sheet;
    }

    // Returns void because the ASSERT macros need it. A failed assertion leaves only this
    // function, so the caller still goes on to checkSheet.
    void writePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = galleryFolder().getChildFile (name);
        // FileOutputStream appends to an existing file, so without this the picture of an earlier
        // run would stay at the front and the new one would follow it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        std::cout << "theme sheet: " << file.getFullPathName() << std::endl;
    }

    // The comparison is exact, so a single antialiased pixel is enough. An empty area gives false.
    bool hasPixelOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != colour)
                    return true;
        return false;
    }

    // Samples every third pixel both ways, which is plenty to tell a picture from a flat fill: a
    // texture area reduced to 214 x 114 gives 72 * 38 = 2736 samples.
    int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::set<juce::uint32> seen;
        for (int y = area.getY(); y < area.getBottom(); y += 3)
            for (int x = area.getX(); x < area.getRight(); x += 3)
                seen.insert (image.getPixelAt (x, y).getARGB());
        return (int) seen.size();
    }

    void checkSheet (const Sheet& sheet, PluginTheme& theme, juce::Colour expectedBackground)
    {
        const auto& image = sheet.image;
        const auto& p = theme.getLookAndFeel (1)->getPalette();

        // Nothing is drawn near these two corners, so they show the bare background that the later
        // comparisons rely on.
        EXPECT_EQ (image.getPixelAt (2, 2), expectedBackground);
        EXPECT_EQ (image.getPixelAt (sheetWidth - 3, sheetHeight - 3), expectedBackground);

        for (int i = 0; i < PluginTheme::numColours; ++i)
            EXPECT_EQ (image.getPixelAt (80 + i * 140, 80), theme.getColour (i)) << i;

        // Every icon glyph draws something.
        for (int i = 0; i < 35; ++i)
            EXPECT_TRUE (hasPixelOtherThan (image, iconArea (i), expectedBackground)) << getIconGlyphTable()[(size_t) i].name;

        // Textures: a varied picture in the dark palette, nothing in the light one.
        for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
        {
            // Shrinking by 8 keeps the rounded corners and softened edges out of the sample.
            const auto area = textureArea (slot).reduced (8);
            if (theme.isLight())
                EXPECT_FALSE (hasPixelOtherThan (image, area, expectedBackground)) << slot;
            else
                EXPECT_GT (distinctColours (image, area), 20) << slot;
        }

        // The current tab has its marker bar in the front colour along its bottom; the hot tab a
        // faint fill, the disabled one none.
        const auto front = theme.isLight() ? p.accentStrong : p.sourceColour;
        const auto marker = image.getPixelAt (sheet.currentTab.getCentreX(), sheet.currentTab.getBottom() - 4);
        // The three channel differences are added up and may reach 39, which allows for slight
        // blending at the marker but not for another colour.
        EXPECT_LT (std::abs (marker.getRed() - front.getRed()) + std::abs (marker.getGreen() - front.getGreen())
                       + std::abs (marker.getBlue() - front.getBlue()), 40) << marker.toDisplayString (false);
        // Five pixels in from the left edge lies beside the centred name, so this sees the tab's
        // fill and not its text. The disabled tab is sampled at the same spot.
        EXPECT_NE (image.getPixelAt (sheet.hotTab.getX() + 5, sheet.hotTab.getCentreY()), expectedBackground);
        EXPECT_EQ (image.getPixelAt (sheet.disabledTab.getX() + 5, sheet.disabledTab.getCentreY()), expectedBackground);
        EXPECT_EQ (image.getPixelAt (sheet.disabledTab.getCentreX(), sheet.disabledTab.getBottom() - 4), expectedBackground);
    }
}

TEST (ThemeSheet, LightPalette)
{
    PluginTheme theme;
    theme.updateColours (false);
    // The textures are loaded here too, so the empty areas show that the light palette suppresses
    // them and not that there was nothing to draw.
    loadEmbeddedTextures (theme);

    const auto sheet = renderSheet (theme, "light palette");
    // Written before the checks, so the picture is there to look at when one of them fails.
    writePng (sheet.image, "theme-light.png");
    checkSheet (sheet, theme, juce::Colour (248, 248, 248));
}

TEST (ThemeSheet, DarkPalette)
{
    PluginTheme theme; // "preferDark" is on by default
    loadEmbeddedTextures (theme);

    const auto sheet = renderSheet (theme, "dark palette");
    writePng (sheet.image, "theme-dark.png");
    checkSheet (sheet, theme, juce::Colour (0x1a, 0x1b, 0x1b));
}
