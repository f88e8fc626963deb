// Draws the catalogue browser and a page of bound controls into PNG files under the build
// folder's gallery, and checks a few measurable facts of the pictures.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "GalleryOutput.h"

using namespace qel;

// Paints the browser off screen, over a page that has no window, and then measures the picture.
// Sizes are fixed, so the positions checked below can be worked out by hand.
TEST (WidgetGallery, CatalogBrowserOverAPage)
{
    juce::Component page;
    page.setSize (1024, 576);

    PluginCatalogBrowser browser;
    // Added without being made visible: show() has to do that, or the page would paint without the
    // browser.
    page.addChildComponent (browser);
    browser.setBounds (page.getLocalBounds());

    std::vector<PluginCatalogBrowser::Item> items;
    const char* names[] = { "Broadcast -23 LUFS", "Podcast -16 LUFS", "Music Streaming", "Film Dialogue", "Gentle Levelling" };
    const char* categories[] = { "Broadcast", "Speech", "Music", "Film", "Speech" };

    for (int i = 0; i < 5; ++i)
    {
        PluginCatalogBrowser::Item item;
        item.id = juce::String (i);
        item.name = names[i];
        item.category = categories[i];
        item.summary = "Summary " + juce::String (i);
        item.description = "A longer description of the preset, drawn in the details area below the lists.";
        // The current mark goes to id 1, while show() below is given "2", so the two stay
        // distinguishable in the picture.
        item.current = i == 1;
        items.push_back (item);
    }

    PluginCatalogBrowser::Options options;
    options.title = "Presets";
    options.searchHint = "Search presets";
    options.openText = "Load Preset";
    browser.show (options, items, "2", [] (const juce::String&) {}, {}, {}, {});

    juce::Image image (juce::Image::RGB, 1024, 576, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff808080));
        page.paintEntireComponent (g, false);
    }

    ASSERT_TRUE (tervane_test::writePng (image, "widgets-catalog-browser.png"));

    // Outside the panel the page is dimmed (grey under black at 0x94 alpha); inside, the lists and
    // details draw text.
    const auto dimmed = image.getPixelAt (5, 5);
    // 0x94 is 148, so grey 128 keeps 107/255 of its level, about 54. An undimmed page (128) and a
    // black one (0) both fail.
    EXPECT_LT (dimmed.getRed(), 70);
    EXPECT_GT (dimmed.getRed(), 30);
    const auto panel = browser.getPanelBounds();
    // Centred in the page: (1024 - 620) / 2 = 202 and (576 - 390) / 2 = 93.
    EXPECT_EQ (panel, juce::Rectangle<int> (202, 93, 620, 390));
    // The pixel near the list's lower right corner serves as its background colour, so it must
    // stay clear of text. The browser starts at the page's origin, so its coordinates are also the
    // picture's.
    EXPECT_GT (tervane_test::shareDifferentFrom (image, image.getPixelAt (browser.getItemList().getRight() - 3, browser.getItemList().getBottom() - 3),
                                                 browser.getItemList().getBounds()), 0.01);
}

TEST (WidgetGallery, BoundControls)
{
    // Declared first so that it is destroyed last, after the controls bound to it.
    PluginParameterHostProcessor processor ("TervaneTest");
    juce::Component page;
    page.setSize (1024, 576);
    PluginGuiParameterComponents components (nullptr);

    // Every float index gets a slider before attachSliders runs, registered or not; the loops
    // below place only registered ones.
    for (int i = 0; i < PluginParams::numFloats; ++i)
        components.floatControls[(size_t) i] = std::make_unique<LoudnessDragSnapSlider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);

    components.createIntControls (&processor, nullptr);
    components.attachSliders (&processor, {});
    components.attachComboBoxes (&processor, {});
    components.attachButtons (&processor, {});

    // The first dozen registered parameters of each kind, one row each.
    int y = 8;
    // Reads the current y by reference. The page does not take ownership: the controls still
    // belong to components.
    const auto place = [&] (juce::Component& c, int x, int width)
    {
        page.addAndMakeVisible (c);
        c.setBounds (x, y, width, 24);
    };

    int placed = 0;
    // Counting placed controls apart from the index means unregistered parameters leave no empty
    // rows.
    for (int i = 0; i < PluginParams::numFloats && placed < 12; ++i)
        if (processor.hasFloatParameter (i))
        {
            place (*components.floatControls[(size_t) i], 8, 320);
            y += 30;
            ++placed;
        }

    y = 8;
    placed = 0;
    for (int j = 0; j < PluginParams::numInts && placed < 12; ++j)
        if (processor.hasIntParameter (j))
        {
            place (*components.intControls[(size_t) j], 344, 300);
            y += 30;
            ++placed;
        }

    y = 8;
    placed = 0;
    for (int i = 0; i < PluginParams::numBools && placed < 12; ++i)
        if (processor.hasBoolParameter (i))
        {
            place (*components.boolControls[(size_t) i], 660, 340);
            y += 30;
            ++placed;
        }

    juce::Image image (juce::Image::RGB, 1024, 576, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff202122));
        page.paintEntireComponent (g, false);
    }

    ASSERT_TRUE (tervane_test::writePng (image, "widgets-bound-controls.png"));
    // Twelve rows end at 8 + 11 * 30 + 24 = 362, inside the 370 checked here.
    EXPECT_GT (tervane_test::shareDifferentFrom (image, juce::Colour (0xff202122), { 0, 0, 1024, 370 }), 0.05);
    // Below the rows the background must remain: 0.001 of 1024 * 176 pixels allows about 180 to
    // differ.
    EXPECT_LT (tervane_test::shareDifferentFrom (image, juce::Colour (0xff202122), { 0, 400, 1024, 176 }), 0.001);

    // Ends the bindings while the processor and the controls both still exist.
    components.detachAll();
}
