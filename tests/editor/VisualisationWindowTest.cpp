// The loudness view inside a real editor under Xvfb: what the frame shows for the default view,
// a processed signal, histograms with a snapshot, side panels, the rotated and delta rasters,
// and threshold dragging with synthesised mouse events.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "EditorWindowSupport.h"
#include "XClick.h"

using namespace qel;
using namespace editortest;

namespace
{
    std::unique_ptr<LoudnessAudioProcessor> makeViewProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto processor = std::make_unique<LoudnessAudioProcessor> ("QELTervane");
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        return processor;
    }

    struct ViewWindow : EditorWindow
    {
        using EditorWindow::EditorWindow;

        LoudnessVisualizationComponent* view() const
        {
            auto* gui = editor->getGui();
            return gui != nullptr && gui->getPage().getVisualization() != nullptr ? gui->getPage().getVisualization()->getView() : nullptr;
        }

        /** Frames drawn, or fewer once the view stands still: a still view is drawn only now and then. */
        bool frames (int count)
        {
            const auto start = editor->getFrameCount();
            return waitFor ([&]
            {
                const auto drawn = editor->getFrameCount() - start;
                return drawn >= count || (drawn >= 2 && editor->isViewSteady());
            }, 20000);
        }
    };

    /** A screenshot once the area has stopped changing (two pictures 250 ms apart alike, for up
        to 10 s): a drawn frame reaches the screen later than it is counted, on a loaded machine
        much later. */
    juce::Image settledScreenshot (juce::Component& c, const juce::String& name, juce::Rectangle<int> area)
    {
        auto last = screenshot (c, name);
        for (int i = 0; i < 40 && last.isValid(); ++i)
        {
            pump (250);
            auto next = screenshot (c, name);
            if (! next.isValid())
                return next;
            bool same = true;
            const auto a = area.getIntersection (next.getBounds());
            for (int y = a.getY(); same && y < a.getBottom(); ++y)
                for (int x = a.getX(); same && x < a.getRight(); ++x)
                    same = last.getPixelAt (x, y) == next.getPixelAt (x, y);
            last = next;
            if (same)
                break;
        }
        return last;
    }

    /** Pixels of an area whose colour is near the given one (hue-led match for saturated colours). */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        area = area.getIntersection (image.getBounds());
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;
            }
        return n;
    }

    /** Rows (from the top of the area) where a column holds bluish pixels: the source band. */
    std::pair<int, int> blueRows (const juce::Image& image, juce::Rectangle<int> area, int x)
    {
        int first = -1, last = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getBlue() > p.getRed() + 25 && p.getBlue() > 45)
            {
                if (first < 0)
                    first = y;
                last = y;
            }
        }
        return { first, last };
    }

    /** Ten seconds (at 48 kHz) of noise whose level moves slowly, in real time / speedUp. */
    void processModulatedNoise (LoudnessAudioProcessor& processor, double seconds, int speedUp)
    {
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (11);
            const int blocks = (int) (seconds * 48000.0 / 512.0);
            for (int b = 0; b < blocks; ++b)
            {
                const float level = 0.05f + 0.4f * (0.5f + 0.5f * std::sin ((float) b * 512.0f / 48000.0f * 1.3f));
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
                processor.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::microseconds ((int) (512.0 / 48.0 * 1000.0) / speedUp));
            }
            done = true;
        });
        waitFor ([&] { return done.load(); }, 120000);
        audio.join();
    }

    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1,
                                 juce::Point<float> down = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, now, down, now, clicks, false };
    }
} // namespace

//==============================================================================
TEST (VisualisationView, DefaultViewWithSilence)
{
    auto processor = makeViewProcessor();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getComponentID(), "LoudnessVisualizationComponent");
    EXPECT_NE (view->findChildWithID ("LoudnessThresholdOverlay"), nullptr);
    // The X pointer may rest over the window: take it out of the view, so no hover text shows.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 1270.0f, 790.0f });
    pump (100);
    view->mouseExit (mouseEvent (*view, { -10.0f, -10.0f }, {}));
    ASSERT_TRUE (w.frames (30));
    pump (300);

    // Two equal panels: source on the left, output on the right, no target panel.
    const auto panels = view->getPanelAreas();
    EXPECT_FALSE (panels[0].isEmpty());
    EXPECT_TRUE (panels[2].isEmpty());
    EXPECT_FALSE (panels[3].isEmpty());
    EXPECT_NEAR (panels[0].getWidth(), panels[3].getWidth(), 0.5f);
    EXPECT_LT (panels[0].getX(), panels[3].getX());
    EXPECT_TRUE (view->getDisplayedLines().isEmpty()) << view->getDisplayedLines().joinIntoString ("|");

    const auto shot = screenshot (*w.editor, "view-default-silence.png");
    ASSERT_TRUE (shot.isValid());

    // The shared axis column right of the panels holds label text (the panels end before it).
    const auto viewArea = view->getViewArea();
    const juce::Rectangle<int> axis ((int) panels[3].getRight(), (int) viewArea.getY(),
                                     (int) (viewArea.getRight() - panels[3].getRight()), (int) viewArea.getHeight());
    EXPECT_GT (axis.getWidth(), 40);
    EXPECT_GT (countNear (shot, axis, juce::Colour (0xa5, 0xb0, 0xb6), 90), 30) << "axis labels";

    // The source band covers about 17..83 % of the panel height, from the bottom.
    const auto p = panels[0].toNearestInt();
    const auto [top, bottom] = blueRows (shot, p, p.getCentreX());
    ASSERT_GE (top, 0) << "no band";
    const float fromBottomLow = (float) (p.getBottom() - bottom) / (float) p.getHeight();
    const float fromBottomHigh = (float) (p.getBottom() - top) / (float) p.getHeight();
    std::cout << "source band " << fromBottomLow * 100.0f << " % .. " << fromBottomHigh * 100.0f << " % of the panel" << std::endl;
    EXPECT_NEAR (fromBottomLow, 0.17f, 0.08f);
    EXPECT_NEAR (fromBottomHigh, 0.83f, 0.08f);

    // Status and info lines: "bypassed" once for "outputType" 1 with "bypass" on; the overlay
    // text as the first info line.
    auto& e = processor->getLoudness();
    e.setInt (vizParams::ints::outputType, 1);
    e.setBool (vizParams::bools::bypass, true);
    {
        const std::lock_guard<std::mutex> l (w.editor->getRendererMutex());
        view->setOverlayText ("capture take 1");
    }
    ASSERT_TRUE (w.frames (5));
    EXPECT_EQ (view->getDisplayedLines(), juce::StringArray ("bypassed", "capture take 1"));
}

TEST (VisualisationView, ProcessedSignalHistogramsSidePanelsRotatedAndDelta)
{
    auto processor = makeViewProcessor();
    auto& e = processor->getLoudness();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);

    processModulatedNoise (*processor, 10.0, 4);
    ASSERT_TRUE (w.frames (20));
    pump (300);
    auto panels = view->getPanelAreas();

    // Traces: the source colour on the left, the output colour (over the target) on the right.
    auto shot = screenshot (*w.editor, "view-signal-history.png");
    ASSERT_TRUE (shot.isValid());
    const auto left = panels[0].toNearestInt(), right = panels[3].toNearestInt();
    const int sourceTrace = countNear (shot, left, juce::Colour (0x39, 0x9e, 0xda), 60);
    const int outputTrace = countNear (shot, right, juce::Colour (0xa5, 0xb0, 0xb6), 50);
    std::cout << "trace pixels: source " << sourceTrace << ", output " << outputTrace << std::endl;
    EXPECT_GT (sourceTrace, 500);
    EXPECT_GT (outputTrace, 500);

    // The histogram raster with a stored source snapshot.
    e.setInt (vizParams::ints::rasterType, 1);
    e.setBool (vizParams::bools::snapshotEnableSrc, true);
    e.setBool (vizParams::bools::snapshotShowSrc, true);
    processModulatedNoise (*processor, 2.0, 4);
    ASSERT_TRUE (w.frames (20));
    shot = screenshot (*w.editor, "view-histogram-snapshot.png");
    panels = view->getPanelAreas();
    EXPECT_GT (countNear (shot, panels[0].toNearestInt(), juce::Colour (0x39, 0x9e, 0xda), 80), 300) << "source bars";

    // Side panels: detector EQ on the left, transfer function on the right.
    e.setInt (vizParams::ints::rasterType, 3);
    e.setBool (vizParams::bools::showTransfer, true);
    e.setBool (vizParams::bools::showDetectorEQ, true);
    ASSERT_TRUE (w.frames (10));
    pump (200);
    shot = screenshot (*w.editor, "view-side-panels.png");
    panels = view->getPanelAreas();
    const auto viewArea = view->getViewArea();
    EXPECT_NEAR (panels[0].getX() - viewArea.getX(), 150.0f, 1.0f) << "the detector-EQ panel takes the left 150 px";
    const juce::Rectangle<int> eqPanel ((int) viewArea.getX(), (int) viewArea.getY(), 150, (int) viewArea.getHeight());
    // The Compression page keeps its groups under the view, so the panel is about 230 px high.
    EXPECT_GT (countNear (shot, eqPanel, juce::Colour (0x39, 0x9e, 0xda), 80), 200) << "the detector-EQ bars";
    const juce::Rectangle<int> transferPanel ((int) panels[3].getRight(), (int) viewArea.getY(), 150, (int) viewArea.getHeight());
    EXPECT_GT (countNear (shot, transferPanel, juce::Colour (0x90, 0xa8, 0xb7), 80), 300) << "the transfer curve";

    // Rotated: the bands run across the panel's width as columns.
    e.setBool (vizParams::bools::showTransfer, false);
    e.setBool (vizParams::bools::showDetectorEQ, false);
    e.setInt (vizParams::ints::rasterOrientation, 1);
    ASSERT_TRUE (w.frames (10));
    pump (200);
    shot = screenshot (*w.editor, "view-rotated.png");
    panels = view->getPanelAreas();
    EXPECT_GT (countNear (shot, panels[0].toNearestInt(), juce::Colour (0x39, 0x9e, 0xda), 90), 300);

    // A delta raster: no source panel, no side panels, the output panel alone.
    e.setInt (vizParams::ints::rasterOrientation, 0);
    e.setInt (vizParams::ints::rasterType, 4);
    e.setBool (vizParams::bools::showTransfer, true);
    processModulatedNoise (*processor, 2.0, 4);
    ASSERT_TRUE (w.frames (10));
    pump (200);
    shot = screenshot (*w.editor, "view-delta.png");
    ASSERT_TRUE (shot.isValid());
    panels = view->getPanelAreas();
    EXPECT_TRUE (panels[0].isEmpty());
    EXPECT_FALSE (panels[3].isEmpty());
    EXPECT_NEAR (panels[3].getX(), view->getViewArea().getX(), 1.0f) << "no side panel in a delta view";
}

TEST (VisualisationView, DraggingTheSourceBandAndDoubleClickReset)
{
    auto processor = makeViewProcessor();
    auto& e = processor->getLoudness();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (w.frames (30));
    pump (200);

    const float min0 = e.getFloat (vizParams::floats::sourceMinLUFS), max0 = e.getFloat (vizParams::floats::sourceMaxLUFS);
    const auto panel = view->getPanelAreas()[0];
    const auto range = view->paddedPanelRange (0);
    ASSERT_TRUE (isFiniteRange (range.low, range.high));
    const float pixelsPerUnit = panel.getHeight() / (range.high - range.low);
    const auto yOf = [&] (float v) { return panel.getBottom() - (v - range.low) * pixelsPerUnit; };

    // Editor pixels to the view's own.
    const auto local = [&] (float x, float y) { return view->getLocalPoint (w.editor, juce::Point<float> (x, y)); };
    const float x = panel.getCentreX();
    const auto grab = local (x, yOf ((min0 + max0) * 0.5f));
    auto* overlay = view->findChildWithID ("LoudnessThresholdOverlay");
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->hitTest ((int) grab.x, (int) grab.y)) << "the overlay takes the mouse over the band";
    EXPECT_FALSE (overlay->hitTest ((int) grab.x, (int) local (x, panel.getY() + 3.0f).y)) << "and nowhere else";

    // Move the whole band up by 5 units.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const auto to = grab.translated (0.0f, -5.0f * pixelsPerUnit);
    view->mouseMove (mouseEvent (*view, grab, {}));
    view->mouseDown (mouseEvent (*view, grab, left, 1, grab));
    view->mouseDrag (mouseEvent (*view, grab.translated (0.0f, -2.0f * pixelsPerUnit), left, 1, grab));
    EXPECT_TRUE (view->getDisplayedHoverLabel().startsWith ("source range: ")) << view->getDisplayedHoverLabel();
    view->mouseDrag (mouseEvent (*view, to, left, 1, grab));
    view->mouseUp (mouseEvent (*view, to, {}, 1, grab));

    const float min1 = e.getFloat (vizParams::floats::sourceMinLUFS), max1 = e.getFloat (vizParams::floats::sourceMaxLUFS);
    EXPECT_NEAR (min1 - min0, 5.0f, 0.11f);
    EXPECT_NEAR (max1 - max0, 5.0f, 0.11f);
    EXPECT_NEAR (max1 - min1, max0 - min0, 0.001f) << "moved as a whole";
    EXPECT_NEAR (min1 * 10.0f, std::round (min1 * 10.0f), 0.001f) << "snapped to 0.1";

    // Let frames record the band where it is now, then reset it with a double-click.
    ASSERT_TRUE (w.frames (10));
    pump (100);
    const auto moved = local (x, yOf ((min1 + max1) * 0.5f));
    view->mouseDoubleClick (mouseEvent (*view, moved, left, 2, moved));
    auto& minParam = processor->getFloatParameter (vizParams::floats::sourceMinLUFS);
    auto& maxParam = processor->getFloatParameter (vizParams::floats::sourceMaxLUFS);
    const auto hostDefault = [] (juce::AudioParameterFloat& p)
    {
        return p.range.snapToLegalValue (p.range.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue()));
    };
    EXPECT_FLOAT_EQ (e.getFloat (vizParams::floats::sourceMinLUFS), hostDefault (minParam));
    EXPECT_FLOAT_EQ (e.getFloat (vizParams::floats::sourceMaxLUFS), hostDefault (maxParam));
    EXPECT_FLOAT_EQ (hostDefault (minParam), -30.0f);
    EXPECT_FLOAT_EQ (hostDefault (maxParam), -10.0f);
}

//==============================================================================
// The page's mouse as a user meets it: real X button events land on the view inside the
// visualisation's area (or on its threshold overlay), not on the area itself.
TEST (VisualisationView, RightClickBelowTheBandsAndDoubleClickThroughTheXServer)
{
    auto processor = makeViewProcessor();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (w.frames (30));
    pump (300);
    auto& page = w.editor->getGui()->getPage();

    const auto panel = view->getPanelAreas()[0];
    const auto range = view->paddedPanelRange (0);
    const float pixelsPerUnit = panel.getHeight() / (range.high - range.low);
    auto& e = processor->getLoudness();
    const float bandBottom = panel.getBottom() - (e.getFloat (vizParams::floats::sourceMinLUFS) - range.low) * pixelsPerUnit;
    // Below the source band, in its panel: the view's own pixel, not the overlay's.
    const juce::Point<float> below (panel.getCentreX(), (bandBottom + panel.getBottom()) * 0.5f);
    ASSERT_GT (panel.getBottom() - bandBottom, 12.0f);
    auto* overlay = view->findChildWithID ("LoudnessThresholdOverlay");
    ASSERT_NE (overlay, nullptr);
    const auto local = view->getLocalPoint (w.editor, below).roundToInt();
    ASSERT_FALSE (overlay->hitTest (local.x, local.y));
    const auto screen = w.editor->localPointToGlobal (below).roundToInt();

    ASSERT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (xclick::clickAt (screen.x, screen.y, 3));
    // A loaded machine can take seconds to deliver the click and open the menu: the waits end as
    // soon as what they wait for has happened.
    waitFor ([&] { return juce::Component::getCurrentlyModalComponent (0) != nullptr; }, 15000);
    pump (400);
    screenshot (*w.editor, "view-menu-right-click-below-bands.png");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a right-click below the bands opens the visualiser menu";
    pump (300);

    // A double-click on the view maximises it, a second one restores it.
    ASSERT_FALSE (page.isVisualizationMaximized());
    ASSERT_TRUE (xclick::clickAt (screen.x, screen.y, 1, 2));
    EXPECT_TRUE (waitFor ([&] { return page.isVisualizationMaximized(); }, 15000)) << "a double-click maximises the view";
    pump (600);
    ASSERT_TRUE (w.frames (10));
    pump (200);
    // Maximised, the panels grew: again a point below the source band, off the overlay.
    const auto bigPanel = view->getPanelAreas()[0];
    const auto bigRange = view->paddedPanelRange (0);
    const float bigBandBottom = bigPanel.getBottom() - (e.getFloat (vizParams::floats::sourceMinLUFS) - bigRange.low)
                                                           * bigPanel.getHeight() / (bigRange.high - bigRange.low);
    const juce::Point<float> bigBelow (bigPanel.getCentreX(), (bigBandBottom + bigPanel.getBottom()) * 0.5f);
    const auto bigLocal = view->getLocalPoint (w.editor, bigBelow).roundToInt();
    ASSERT_FALSE (overlay->hitTest (bigLocal.x, bigLocal.y));
    const auto bigScreen = w.editor->localPointToGlobal (bigBelow).roundToInt();
    ASSERT_TRUE (xclick::clickAt (bigScreen.x, bigScreen.y, 1, 2));
    EXPECT_TRUE (waitFor ([&] { return ! page.isVisualizationMaximized(); }, 15000)) << "and the next one restores it";
}

//==============================================================================
// The threshold tooltip after a double-click reset, with X events and no further movement: it
// tells the reset values, not those of the frame before.
TEST (VisualisationView, TooltipAfterADoubleClickResetShowsTheResetValues)
{
    auto processor = makeViewProcessor();
    auto& e = processor->getLoudness();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    e.setFloat (vizParams::floats::sourceMinLUFS, -26.0f);
    e.setFloat (vizParams::floats::sourceMaxLUFS, -12.0f);
    ASSERT_TRUE (w.frames (30));
    pump (300);

    const auto panel = view->getPanelAreas()[0];
    const auto range = view->paddedPanelRange (0);
    const auto yOf = [&] (float v) { return panel.getBottom() - (v - range.low) * panel.getHeight() / (range.high - range.low); };
    // Inside the band before and after the reset (-30 .. -10).
    const auto onBand = w.editor->localPointToGlobal (juce::Point<float> (panel.getCentreX(), yOf (-19.0f))).roundToInt();
    ASSERT_TRUE (xclick::moveTo (onBand.x, onBand.y));
    ASSERT_TRUE (waitFor ([&] { return view->getDisplayedHoverLabel().startsWith ("source range: -26.00"); }, 3000))
        << view->getDisplayedHoverLabel();

    ASSERT_TRUE (xclick::clickAt (onBand.x, onBand.y, 1, 2));
    ASSERT_TRUE (waitFor ([&] { return e.getFloat (vizParams::floats::sourceMinLUFS) == -30.0f; }, 3000));
    ASSERT_TRUE (w.frames (5));
    pump (200);
    EXPECT_TRUE (view->getDisplayedHoverLabel().startsWith ("source range: -30.00 LUFS to -10.00 LUFS"))
        << view->getDisplayedHoverLabel();
}

// The status lines together: "bypassed" and "delta" both, the detector-EQ monitor and the vibe
// check's phase, in boxes that do not cover each other (the screenshot shows them).
TEST (VisualisationView, StatusLinesBypassDeltaMonitorAndVibeCheck)
{
    auto processor = makeViewProcessor();
    auto& e = processor->getLoudness();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 1270.0f, 790.0f });

    e.setBool (vizParams::bools::vibeCheck, true);
    processModulatedNoise (*processor, 1.0, 4);
    e.setInt (vizParams::ints::outputType, 2);
    e.setBool (vizParams::bools::bypass, true);
    e.setInt (vizParams::ints::detectorEQMonitorMode, 2);
    ASSERT_TRUE (w.frames (5));
    pump (200);

    const auto phase = e.getVibeCheckPhase() < 0.0f ? "vibe check: attack phase" : "vibe check: release phase";
    const auto lines = view->getDisplayedLines();
    EXPECT_TRUE (lines.contains ("bypassed")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("delta")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains (phase)) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("detector EQ: Pre-EQ")) << lines.joinIntoString ("|");
    EXPECT_TRUE (screenshot (*w.editor, "view-status-lines.png").isValid());
}

//==============================================================================
// The hover crosshair over a steady signal's history, with the pointer moved through the X
// server below the source band: its horizontal line stands at the row of the value the hover
// text tells, not at that row turned upside down in the view.
TEST (VisualisationView, HoverCrosshairStandsAtTheHoveredValue)
{
    auto processor = makeViewProcessor();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (xclick::moveTo (1590, 990));

    // Four seconds of a steady 1 kHz sine at -20 dBFS: a flat history line.
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0, n = 0; b < 4 * 48000 / 512; ++b)
        {
            for (int i = 0; i < 512; ++i, ++n)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) n / 48000.0f));
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (2500));
        }
        done = true;
    });
    waitFor ([&] { return done.load(); }, 60000);
    audio.join();
    ASSERT_TRUE (w.frames (10));
    const auto panel = view->getPanelAreas()[0];
    const auto plain = settledScreenshot (*w.editor, "view-hover-none.png", panel.toNearestInt());

    const auto range = view->paddedPanelRange (0);
    auto& e = processor->getLoudness();
    const auto yOf = [&] (float v) { return panel.getBottom() - (v - range.low) * panel.getHeight() / (range.high - range.low); };
    const float bandBottom = yOf (e.getFloat (vizParams::floats::sourceMinLUFS));
    // Near the panel's right end, where the newest history stands.
    const juce::Point<float> below (panel.getRight() - 12.0f, (bandBottom + panel.getBottom()) * 0.5f);
    const auto screen = w.editor->localPointToGlobal (below).roundToInt();
    ASSERT_TRUE (xclick::moveTo (screen.x, screen.y));

    juce::String line;
    ASSERT_TRUE (waitFor ([&]
    {
        for (const auto& l : view->getDisplayedLines())
            for (const auto& part : juce::StringArray::fromLines (l))
                if (part.startsWithIgnoreCase ("source") && part.contains ("LUFS"))
                    line = part;
        return line.isNotEmpty();
    }, 20000)) << view->getDisplayedLines().joinIntoString ("|");
    ASSERT_TRUE (w.frames (5));
    const auto hovered = settledScreenshot (*w.editor, "view-hover-crosshair.png", panel.toNearestInt());
    ASSERT_TRUE (plain.isValid() && hovered.isValid());

    const float value = line.fromFirstOccurrenceOf (":", false, false).getFloatValue();
    const float expectedRow = yOf (value);
    std::cout << "hover text \"" << line << "\", value row " << expectedRow << std::endl;
    ASSERT_LT (value, -5.0f);
    ASSERT_GT (value, -40.0f);

    // The crosshair's row: the one the hover changed along most of the panel's width, inside the
    // highlight's frame round the panel.
    const auto area = panel.toNearestInt().reduced (0, 3).getIntersection (hovered.getBounds());
    int bestRow = -1, bestCount = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int changed = 0;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = plain.getPixelAt (x, y), b = hovered.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 20)
                ++changed;
        }
        if (changed > bestCount)
            bestCount = changed, bestRow = y;
    }
    EXPECT_GT (bestCount, area.getWidth() * 6 / 10) << "no line across the panel";
    EXPECT_NEAR ((float) bestRow, expectedRow, 3.0f) << "the crosshair's horizontal line is not at the hovered value";
}

//==============================================================================
// The overlay over the view keeps what it painted and paints again only where its pieces
// changed: after the pointer has wandered over a still history (crosshair, highlight and hover
// text moving with it), the view shows exactly what a painting of the whole overlay shows.
TEST (VisualisationView, OverlayPaintedWhereItChangedEqualsAWholePainting)
{
    auto processor = makeViewProcessor();
    ViewWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->isOpenGLUsable(); }, 10000));
    auto* view = w.view();
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (xclick::moveTo (1590, 990));

    // Two seconds of a 1 kHz sine at -20 dBFS, then nothing: the history stands still.
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0, n = 0; b < 2 * 48000 / 512; ++b)
        {
            for (int i = 0; i < 512; ++i, ++n)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) n / 48000.0f));
            processor->processBlock (buffer, midi);
            if (b % 8 == 0)
                pump (5);
        }
    }
    ASSERT_TRUE (w.frames (10));
    const auto area = view->getViewArea().toNearestInt();
    const auto panel = view->getPanelAreas()[0];
    // Once the display ranges have settled only the pieces under the pointer change.
    ASSERT_TRUE (settledScreenshot (*w.editor, "view-overlay-in-parts.png", area).isValid());

    bool hovered = false;
    for (const auto f : { std::pair { 0.9f, 0.5f }, std::pair { 0.3f, 0.2f }, std::pair { 0.6f, 0.8f }, std::pair { 0.95f, 0.4f } })
    {
        const juce::Point<float> p (panel.getX() + f.first * panel.getWidth(), panel.getY() + f.second * panel.getHeight());
        const auto screen = w.editor->localPointToGlobal (p).roundToInt();
        ASSERT_TRUE (xclick::moveTo (screen.x, screen.y));
        pump (100);
        ASSERT_TRUE (w.frames (3));
        hovered = hovered || ! view->getDisplayedLines().isEmpty();
    }
    EXPECT_TRUE (hovered) << "no hover text came up";
    const auto parts = settledScreenshot (*w.editor, "view-overlay-in-parts.png", area);

    // The same area set again: the next frame paints the whole overlay.
    view->setViewAreaToBounds();
    ASSERT_TRUE (w.frames (3));
    const auto whole = settledScreenshot (*w.editor, "view-overlay-whole.png", area);
    ASSERT_TRUE (parts.isValid() && whole.isValid());

    int differing = 0;
    const auto a = area.getIntersection (parts.getBounds());
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
            differing += parts.getPixelAt (x, y) == whole.getPixelAt (x, y) ? 0 : 1;
    EXPECT_EQ (differing, 0);
}
