// The Visualization and Settings pages in a window on the X display, written into the build
// folder's gallery; each picture is checked for its group captions.

#include "MenuPageSupport.h"
#include "XErrorHandling.h"
#include "../editor/EditorWindowSupport.h"

using namespace qel;
using namespace menupagetest;

namespace
{
    /** Whether something is drawn in the area: enough pixels differ from its most common one. */
    bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        if (area.isEmpty())
            return false;
        std::map<juce::uint32, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        const auto common = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                            [] (auto& a, auto& b) { return a.second < b.second; })->first);
        int different = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - common.getRed()) + std::abs (p.getGreen() - common.getGreen()) + std::abs (p.getBlue() - common.getBlue()) > 60)
                    ++different;
            }
        return different >= 12;
    }

    /** Shows a main tab, waits for frames, writes the screenshot and checks each group's caption:
        the group is showing with its text, and the text's strip on the frame's top edge has ink. */
    void shootPage (LoudnessAudioProcessor& processor, int tab, const juce::String& file, const juce::StringArray& captions)
    {
        editortest::EditorWindow w (processor);
        auto& editor = *w.editor;
        ASSERT_TRUE (editortest::waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));
        auto& page = editor.getGui()->getPage();
        page.getTabSet (LoudnessGuiStandard::mainTabs)->setCurrentTabIndex (tab, true);
        const auto start = editor.getFrameCount();
        ASSERT_TRUE (editortest::waitFor ([&] { return editor.getFrameCount() - start >= 5; }, 20000));
        pump (300);

        const auto shot = editortest::screenshot (editor, file);
        ASSERT_TRUE (shot.isValid()) << file;

        for (const auto& caption : captions)
        {
            auto& group = page.getGroup (caption, "");
            EXPECT_TRUE (group.isShowing()) << caption;
            EXPECT_EQ (group.getText(), caption);
            const auto bounds = editor.getLocalArea (&page, group.getBounds());
            const int textWidth = (int) std::ceil (juce::Font (13.0f).getStringWidthFloat (caption)) + 8;
            const auto strip = juce::Rectangle<int> (bounds.getCentreX() - textWidth / 2, bounds.getY(), textWidth, 14);
            EXPECT_TRUE (hasInk (shot, strip)) << caption << " in " << file << " at " << strip.toString();
        }
    }
}

TEST (PageScreenshots, VisualizationDefault)
{
    testsupport::ignoreXErrors();
    auto processor = pagetest::makePluginProcessor();
    shootPage (*processor, 3, "page-visualization-default.png", { "Visualization", "Visualizer", "History" });
}

TEST (PageScreenshots, SettingsStandalone)
{
    testsupport::ignoreXErrors();
    ProcessKind standalone (StandaloneProcessOverride::standalone);
    auto processor = pagetest::makePluginProcessor();
    shootPage (*processor, 5, "page-settings-standalone.png", { "Visualization", "General", "Latency" });
}
