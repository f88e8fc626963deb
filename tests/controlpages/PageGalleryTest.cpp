// Pictures of the Compression, Loudness and Limiter pages in the states that change their layout
// most, drawn from the editor into the build folder's gallery. Each picture is checked for its
// group captions: the frames exist, are visible and inside the page, and their title is drawn.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "GalleryOutput.h"
#include "XErrorHandling.h"

using namespace qel;
using namespace controlpagetest;

namespace
{
    /** Whether the area holds drawn marks: a share of its pixels differs clearly from its most
        common colour. */
    bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        if (area.isEmpty())
            return false;

        std::map<juce::uint32, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        const auto common = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        return tervane_test::shareDifferentFrom (image, juce::Colour (common->first), area) > 0.04;
    }

    struct Shot
    {
        juce::String file;
        int tab;
        std::function<void (Fixture&)> setup;
        std::vector<const char*> groups;
    };
}

TEST (ControlPageGallery, PagesDrawTheirGroupCaptions)
{
    testsupport::ignoreXErrors();
    Fixture f;
    const auto& i = f.cids().ints;
    const auto& b = f.cids().bools;
    auto& e = f.engine();

    const std::vector<const char*> compressionGroups { "Presets", "Loudness type", "Output type", "Visualization", "Dynamics" };
    const auto compression = [&] (int dynamics, int type)
    {
        return [&, dynamics, type] (Fixture&)
        {
            e.setInt (i.dynamicsType, dynamics);
            e.setInt (i.loudnessTypeV2, type);
        };
    };

    std::vector<Shot> shots {
        { "page-compression-default.png", 0, [] (Fixture&) {}, compressionGroups },
        { "page-compression-peak.png", 0, compression (0, 3), compressionGroups },
    };
    for (int d = 1; d <= 5; ++d)
        shots.push_back ({ "page-compression-dynamics" + juce::String (d) + ".png", 0, compression (d, 0), compressionGroups });
    // The Compression page's header row beside its "Dynamics" caption, in both palettes; the
    // pages after them in the palette the engine started with.
    const bool startedDark = e.getBool (paramIds::bools::preferDark);
    for (auto [file, dark] : { std::pair { "page-compression-light.png", false }, { "page-compression-dark.png", true } })
        shots.push_back ({ file, 0, [&, dark = dark] (Fixture&) { e.setBool (paramIds::bools::preferDark, dark); compression (0, 0) (f); },
                           compressionGroups });
    const std::vector<const char*> loudnessGroups { "Visualization", "Loudness window", "Detector EQ", "Adaptive window" };
    shots.push_back ({ "page-loudness-default.png", 1,
                       [&] (Fixture&)
                       {
                           e.setBool (paramIds::bools::preferDark, startedDark);
                           e.setInt (i.loudnessTypeV2, 0);
                           e.setInt (i.dynamicsType, 0);
                       },
                       loudnessGroups });
    shots.push_back ({ "page-loudness-bands.png", 1,
                       [&] (Fixture&)
                       {
                           for (int id : { b.detectorEQLowPassEnabled, b.detectorEQMidBandEnabled, b.detectorEQHighPassEnabled })
                               e.setBool (id, true);
                       },
                       loudnessGroups });
    const std::vector<const char*> limiterGroups { "Visualization", "Limiter", "Gain compensation" };
    for (auto [file, mode] : { std::pair { "page-limiter-disabled.png", 0 }, { "page-limiter-truepeak.png", 1 }, { "page-limiter-peak.png", 2 } })
        shots.push_back ({ file, 2, [&, mode = mode] (Fixture&) { e.setInt (i.limiterMode, mode); }, limiterGroups });

    auto& page = f.page();
    for (const auto& shot : shots)
    {
        shot.setup (f);
        f.open (shot.tab);
        const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        EXPECT_TRUE (tervane_test::writePng (image, shot.file)) << shot.file;

        const auto offset = page.getScreenPosition() - f.editor->getScreenPosition();
        for (auto* name : shot.groups)
        {
            auto& frame = page.getGroup (name, "");
            EXPECT_TRUE (f.shows (&frame)) << shot.file << ": " << name;
            // The title is drawn centred on the frame's top line.
            const int width = juce::jmin (frame.getWidth(), 16 + frame.getText().length() * 8);
            const auto caption = juce::Rectangle<int> (frame.getBounds().getCentreX() - width / 2, frame.getY(), width, 14) + offset;
            EXPECT_TRUE (hasInk (image, caption)) << shot.file << ": caption of " << name;
        }
    }
}
