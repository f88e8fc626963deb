// The product's editor of a real processor, in a window on the X display (Xvfb with Mesa's
// software renderer under CTest): OpenGL, frames, the top bar, commands, slots, sizes, failure.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "EditorWindowSupport.h"
#include "XClick.h"
#include "XdndRoundTrip.h"

using namespace qel;
using namespace editortest;

namespace
{
    std::unique_ptr<LoudnessAudioProcessor> makeProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto processor = std::make_unique<LoudnessAudioProcessor> ("QELTervane");
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    /** Frames drawn, and the delta field faded in where it shows (only then does the fade go on
        without drawn frames of a steady view). */
    bool waitForFrames (LoudnessAudioProcessorEditor& editor, int frames)
    {
        const auto start = editor.getFrameCount();
        auto& engine = static_cast<LoudnessAudioProcessor&> (*editor.getAudioProcessor()).getLoudness();
        const auto fieldShown = [&engine]
        {
            return engine.getBool (paramIds::bools::deltaField) || engine.getBool (paramIds::bools::vibeCheck);
        };
        return waitFor ([&] { return editor.getFrameCount() - start >= frames && (editor.getDeltaFade() >= 1.0f || ! fieldShown()); }, 20000);
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 1)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
} // namespace

//==============================================================================
TEST (EditorWindow, OpensRendersClosesAndReopensDark)
{
    auto processor = makeProcessor();
    ASSERT_TRUE (processor->getLoudness().getBool (paramIds::bools::preferDark));

    for (int round = 0; round < 2; ++round)
    {
        EditorWindow w (*processor);
        auto& editor = *w.editor;
        ASSERT_TRUE (waitFor ([&] { return editor.getOpenGLStatus().contextCreated; }, 10000));

        const auto status = editor.getOpenGLStatus();
        EXPECT_TRUE (status.usable) << status.versionText;
        EXPECT_GE (status.version, 45) << status.versionText;
        EXPECT_EQ (status.programsLinked, 15);
        EXPECT_TRUE (status.buildLog.isEmpty()) << status.buildLog;
        std::cout << "OpenGL " << status.versionText << ", maximum texture " << status.maxTextureSize << std::endl;

        // The visualisation's timer asks for frames; the delta fade reaches 1 after 20.
        ASSERT_TRUE (waitForFrames (editor, 20)) << editor.getFrameCount();
        EXPECT_FLOAT_EQ (editor.getDeltaFade(), 1.0f);

        EXPECT_EQ (editor.getWidth(), 1024);
        EXPECT_EQ (editor.getHeight(), 576);

        auto* gui = editor.getGui();
        ASSERT_NE (gui, nullptr);
        ASSERT_NE (gui->getPage().getVisualization(), nullptr);
        EXPECT_FALSE (gui->getPage().getVisualization()->isShowingError());

        // The top bar at 1024 pixels.
        const struct { juce::Component* c; int x, w; } bar[] {
            { gui->getLightDarkSwitch(), 609, 100 }, { gui->getSlotButton (0), 717, 25 }, { gui->getSlotButton (1), 746, 25 },
            { gui->getSlotButton (2), 775, 25 }, { gui->getCopyButton(), 804, 50 }, { gui->getSeriesLabel (Source), 862, 50 },
            { gui->getSeriesLabel (Target), 916, 50 }, { gui->getSeriesLabel (Output), 970, 50 },
        };
        for (const auto& e : bar)
        {
            ASSERT_NE (e.c, nullptr);
            EXPECT_EQ (e.c->getBounds(), juce::Rectangle<int> (e.x, 5, e.w, 18)) << e.c->getName();
            EXPECT_TRUE (e.c->isShowing());
        }
        EXPECT_TRUE (gui->getLightDarkSwitch()->getToggleState());
        EXPECT_EQ (gui->getLightDarkSwitch()->getButtonText(), "Dark mode");
        EXPECT_EQ (gui->getLightDarkSwitch()->getTooltip(), "switch between light/dark mode");
        EXPECT_TRUE (gui->getSlotButton (0)->getToggleState());
        EXPECT_EQ (gui->getCopyButton()->getButtonText(), juce::String::fromUTF8 ("A \xe2\x80\xba B"));
        EXPECT_EQ (gui->getSeriesLabel (Source)->findColour (juce::Label::textColourId), juce::Colour (0x39, 0x9e, 0xda));
        EXPECT_EQ (gui->getSeriesLabel (Target)->findColour (juce::Label::textColourId), juce::Colour (0x90, 0xa8, 0xb7));
        EXPECT_EQ (gui->getSeriesLabel (Output)->findColour (juce::Label::textColourId), juce::Colour (0xa5, 0xb0, 0xb6));

        // What is on the screen: the background, the top bar's texts, the frame in the view.
        const auto shot = screenshotWhen (editor, round == 0 ? "editor-dark.png" : "editor-dark-reopened.png",
                                          [] (const juce::Image& i) { return i.getPixelAt (560, 14) != juce::Colours::black; });
        ASSERT_TRUE (shot.isValid());
        // The page paints nothing itself: around the controls the frame shows its panel, and the
        // view inside the "Visualization" group is darker than that.
        const auto view = gui->getPage().getVisualization()->getViewArea().toNearestInt();
        ASSERT_FALSE (view.isEmpty());
        const auto panel = shot.getPixelAt (560, 14);
        EXPECT_LT (shot.getPixelAt (view.getCentreX(), view.getCentreY()).getBrightness(), panel.getBrightness())
            << panel.toDisplayString (false);

        const auto hasColour = [&] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
        {
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (near (shot.getPixelAt (x, y), colour, tolerance))
                        return true;
            return false;
        };
        EXPECT_TRUE (hasColour ({ 862, 5, 50, 18 }, juce::Colour (0x39, 0x9e, 0xda), 40)) << "Source in its colour";
        EXPECT_TRUE (hasColour ({ 916, 5, 50, 18 }, juce::Colour (0x90, 0xa8, 0xb7), 40)) << "Target in its colour";

        // Inside the view the frame is drawn (the panel texture mixed into the background).
        const auto inside = shot.getPixelAt (view.getX() + 200, view.getCentreY());
        EXPECT_FALSE (inside == juce::Colours::black) << inside.toDisplayString (false);
    }

    EXPECT_TRUE (processor->getEditorSet().isEmpty());
}

TEST (EditorWindow, LightStyleWithPreferDarkOff)
{
    auto processor = makeProcessor();
    processor->getLoudness().setBool (paramIds::bools::preferDark, false);

    EditorWindow w (*processor);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.getOpenGLStatus().contextCreated; }, 10000));
    ASSERT_TRUE (editor.isOpenGLUsable());
    ASSERT_TRUE (waitForFrames (editor, 20));
    EXPECT_FALSE (editor.getGui()->getLightDarkSwitch()->getToggleState());
    // The pictures are taken until they show what is asked for, for up to 20 s each.
    juce::Image shot;
    const auto showsPanel = [&] (const juce::String& name, const std::function<bool (juce::Colour)>& wanted)
    {
        shot = screenshotWhen (editor, name, [&] (const juce::Image& i) { return wanted (i.getPixelAt (560, 14)); });
    };
    showsPanel ("editor-light.png", [] (juce::Colour c) { return c.getBrightness() > 0.45f; });
    ASSERT_TRUE (shot.isValid());
    const auto lightPanel = shot.getPixelAt (560, 14);
    EXPECT_GT (lightPanel.getBrightness(), 0.45f) << lightPanel.toDisplayString (false);

    // Switching to dark through the top bar's switch reaches the parameter and the window.
    editor.getGui()->getLightDarkSwitch()->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor->getLoudness().getBool (paramIds::bools::preferDark));
    ASSERT_TRUE (waitFor ([&] { return editor.getFrameCount() > 0 && ! editor.refreshPending.load(); }, 2000));
    showsPanel ("editor-light-to-dark.png", [&] (juce::Colour c) { return c.getBrightness() < lightPanel.getBrightness() - 0.1f; });
    EXPECT_LT (shot.getPixelAt (560, 14).getBrightness(), lightPanel.getBrightness() - 0.1f) << shot.getPixelAt (560, 14).toDisplayString (false);
}

//==============================================================================
TEST (EditorWindow, CommandsAreCoalescedOneWinsOverZero)
{
    auto processor = makeProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> owned (processor->createEditor());
    auto& editor = dynamic_cast<LoudnessAudioProcessorEditor&> (*owned);
    pump (50);

    const auto& log = editor.getGui()->getPage().getCommandLog();
    const auto before = log.size();

    editor.postCoalescedCommand (LoudnessAudioProcessorEditor::refreshCommand);
    editor.postCoalescedCommand (LoudnessAudioProcessorEditor::refreshCommand);
    pump (50);
    ASSERT_EQ (log.size(), before + 1);
    EXPECT_EQ (log.back(), 0);

    editor.postCoalescedCommand (LoudnessAudioProcessorEditor::refreshCommand);
    editor.postCoalescedCommand (LoudnessAudioProcessorEditor::relayoutCommand);
    pump (50);
    ASSERT_EQ (log.size(), before + 2);
    EXPECT_EQ (log.back(), 1);
    EXPECT_FALSE (editor.refreshPending.load());
    EXPECT_FALSE (editor.relayoutPending.load());

    // 2, and 4 with nothing dropped, do nothing.
    editor.postCommandMessage (LoudnessAudioProcessorEditor::noCommand);
    editor.postCommandMessage (LoudnessAudioProcessorEditor::openFilesCommand);
    pump (50);
    EXPECT_EQ (log.size(), before + 2);
}

TEST (EditorWindow, DroppedFilesReachTheProcessorOnce)
{
    auto processor = makeProcessor();
    juce::StringArray opened;
    int calls = 0;
    processor->setAudioFileOpener ([&] (const juce::StringArray& files) { opened = files; ++calls; });

    std::unique_ptr<juce::AudioProcessorEditor> owned (processor->createEditor());
    auto& editor = dynamic_cast<LoudnessAudioProcessorEditor&> (*owned);
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ "/tmp/a.wav" }));

    editor.filesDropped ({ "/tmp/a.wav", "/tmp/A.wav", "/tmp/a.wav" }, 0, 0);
    pump (50);
    EXPECT_EQ (calls, 1);
    // Linux file names are case-sensitive: two files.
    EXPECT_EQ (opened, juce::StringArray ({ "/tmp/a.wav", "/tmp/A.wav" }));
}

TEST (EditorWindow, ShortcutsToggleSnapshotSwitches)
{
    auto processor = makeProcessor();
    auto& e = processor->getLoudness();
    std::unique_ptr<juce::AudioProcessorEditor> owned (processor->createEditor());
    auto& editor = dynamic_cast<LoudnessAudioProcessorEditor&> (*owned);

    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    const bool fillBefore = e.getSnapshotFill (Target);
    EXPECT_TRUE (editor.keyPressed (K ('2', M (M::ctrlModifier | M::altModifier), 0)));
    EXPECT_NE (e.getSnapshotFill (Target), fillBefore);

    const bool enableBefore = e.getSnapshotEnable (Output);
    EXPECT_TRUE (editor.keyPressed (K (K::numberPad3, M (M::ctrlModifier), 0)));
    EXPECT_NE (e.getSnapshotEnable (Output), enableBefore);

    const bool showBefore = e.getSnapshotShow (Source);
    EXPECT_TRUE (editor.keyPressed (K ('1', M (M::ctrlModifier | M::shiftModifier), 0)));
    EXPECT_NE (e.getSnapshotShow (Source), showBefore);

    EXPECT_FALSE (editor.keyPressed (K ('1', M (M::ctrlModifier | M::shiftModifier | M::altModifier), 0)));
    EXPECT_FALSE (editor.keyPressed (K ('1', M(), 0)));
    // In a plug-in the editor leaves Ctrl+Z to the host; the standalone takes it for undo.
    EXPECT_FALSE (editor.keyPressed (K ('z', M (M::ctrlModifier), 0)));
    setStandaloneProcessOverride (StandaloneProcessOverride::standalone);
    EXPECT_TRUE (editor.keyPressed (K ('z', M (M::ctrlModifier), 0)));
    EXPECT_TRUE (editor.keyPressed (K ('Y', M (M::ctrlModifier), 0)));
    EXPECT_TRUE (editor.keyPressed (K ('z', M (M::ctrlModifier | M::shiftModifier), 0)));
    setStandaloneProcessOverride (StandaloneProcessOverride::none);
}

//==============================================================================
TEST (EditorWindow, SlotButtonsAndCopy)
{
    auto processor = makeProcessor();
    auto& e = processor->getLoudness();
    std::unique_ptr<juce::AudioProcessorEditor> owned (processor->createEditor());
    auto& editor = dynamic_cast<LoudnessAudioProcessorEditor&> (*owned);
    auto& gui = *editor.getGui();
    const juce::String right = juce::String::fromUTF8 ("A \xe2\x80\xba B"), left = juce::String::fromUTF8 ("A \xe2\x80\xb9 B");

    ASSERT_EQ (processor->getActiveState(), 0);
    EXPECT_EQ (gui.getCopyButton()->getButtonText(), right);

    // A active: the copy stores A, copies it over B and makes B active, holding the same values.
    const int threshold = 85; // "thresholdLUFS"
    e.setFloat (threshold, -17.0f);
    gui.getCopyButton()->onClick();
    EXPECT_EQ (processor->getActiveState(), 1);
    EXPECT_TRUE (gui.getSlotButton (1)->getToggleState());
    EXPECT_FALSE (gui.getSlotButton (0)->getToggleState());
    EXPECT_FLOAT_EQ (e.getFloat (threshold), -17.0f);
    EXPECT_EQ (gui.getCopyButton()->getButtonText(), left);

    // B differs from A now; choosing A brings A's values back.
    e.setFloat (threshold, -25.0f);
    gui.getSlotButton (0)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->getActiveState(), 0);
    EXPECT_FLOAT_EQ (e.getFloat (threshold), -17.0f);
    gui.getSlotButton (1)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.getFloat (threshold), -25.0f);

    // Clicking the active slot's button again changes nothing.
    gui.getSlotButton (1)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->getActiveState(), 1);

    // C active: the copy is disabled and keeps its text.
    gui.getSlotButton (2)->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->getActiveState(), 2);
    EXPECT_FALSE (gui.getCopyButton()->isEnabled());
    EXPECT_EQ (gui.getCopyButton()->getButtonText(), left);
    gui.getCopyButton()->onClick();
    EXPECT_EQ (processor->getActiveState(), 2);

    // After a full reset (command 3) the buttons follow the processor's active slot.
    gui.getSlotButton (0)->setToggleState (true, juce::dontSendNotification);
    editor.handleCommandMessage (LoudnessAudioProcessorEditor::slotsCommand);
    EXPECT_TRUE (gui.getSlotButton (2)->getToggleState());
    EXPECT_FALSE (gui.getSlotButton (0)->getToggleState());
}

//==============================================================================
TEST (EditorWindow, EditorSizeThroughProcessorState)
{
    juce::MemoryBlock state;
    {
        auto processor = makeProcessor();
        EditorWindow w (*processor);
        pump (50);
        w.editor->setSize (1200, 700);
        pump (50);
        EXPECT_EQ (processor->getEditorState().getEditorWidth(), 1200);
        EXPECT_EQ (processor->getEditorState().getEditorHeight(), 700);
        processor->getStateInformation (state);
    }

    auto restored = makeProcessor();
    restored->setStateInformation (state.getData(), (int) state.getSize());
    pump (50);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (restored->createEditor());
        EXPECT_EQ (editor->getWidth(), 1200);
        EXPECT_EQ (editor->getHeight(), 700);
        // The GUI joined the interface set once.
        auto& e = dynamic_cast<LoudnessAudioProcessorEditor&> (*editor);
        EXPECT_EQ (e.getGui()->getPage().getVisualization() != nullptr, true);
    }

    // A stored size below the minimum opens at the minimum.
    restored->getEditorState().setEditorSize (800, 400);
    std::unique_ptr<juce::AudioProcessorEditor> small (restored->createEditor());
    EXPECT_EQ (small->getWidth(), 1024);
    EXPECT_EQ (small->getHeight(), 576);

    // Without a size the editor still builds its GUI, at the minimum size.
    LoudnessAudioProcessorEditor unsized (*restored, -1, -1);
    EXPECT_EQ (unsized.getWidth(), 1024);
    EXPECT_NE (unsized.getGui()->getPage().getVisualization(), nullptr);
    unsized.applyScaleAndSize (1100, 600);
    EXPECT_EQ (unsized.getWidth(), 1100);
}

//==============================================================================
TEST (EditorWindow, UnusableOpenGLShowsTheErrorText)
{
    // A shader set whose fragment stages do not compile.
    auto set = LoudnessEmbeddedDocuments::getParsed (LoudnessEmbeddedDocuments::Id::shaders).getProperty ("shaders", {}).clone();
    set.getDynamicObject()->setProperty ("panelShader", "void main() { gl_FragColor = undefinedThing; }");
    LoudnessAudioProcessorEditor::setShaderSetOverride (set);

    auto processor = makeProcessor();
    {
        EditorWindow w (*processor);
        auto& editor = *w.editor;
        ASSERT_TRUE (waitFor ([&] { return editor.getOpenGLStatus().contextCreated; }, 10000));
        const auto status = editor.getOpenGLStatus();
        EXPECT_FALSE (status.usable);
        EXPECT_TRUE (status.buildLog.contains ("panelShader")) << status.buildLog;

        auto* area = editor.getGui()->getPage().getVisualization();
        ASSERT_TRUE (waitFor ([&] { return area->isShowingError(); }, 2000));

        // Frames still come (flat background) and a frame request never hangs.
        const auto started = juce::Time::getMillisecondCounter();
        editor.renderFrameAndWait (500);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
        pump (200);
        screenshot (editor, "editor-opengl-unusable.png");
    }

    LoudnessAudioProcessorEditor::setShaderSetOverride ({});
    EXPECT_TRUE (processor->getEditorSet().isEmpty());
}

TEST (EditorWindow, RenderFrameAndWaitReturns)
{
    auto processor = makeProcessor();
    {
        // Not on screen: no context, so the request fails at once.
        std::unique_ptr<juce::AudioProcessorEditor> hidden (processor->createEditor());
        EXPECT_FALSE (dynamic_cast<LoudnessAudioProcessorEditor&> (*hidden).renderFrameAndWait (100));
    }

    EditorWindow w (*processor);
    ASSERT_TRUE (waitFor ([&] { return w.editor->getOpenGLStatus().contextCreated; }, 10000));
    EXPECT_TRUE (w.editor->renderFrameAndWait (5000));

    // From another thread, bounded as well.
    std::atomic<bool> done { false }, result { false };
    std::thread other ([&] { result = w.editor->renderFrameAndWait (5000); done = true; });
    waitFor ([&] { return done.load(); }, 8000);
    other.join();
    EXPECT_TRUE (result.load());
}

// A still view is not drawn again on every tick of its timer: with the delta field off, the
// field's fade-in after opening moves nothing, so the frames after the first few are the steady
// view's occasional checks. With the field on, the field fades in over the frames drawn.
TEST (EditorWindow, AStillViewIsNotDrawnWhileTheDeltaFieldFadesInUnseen)
{
    auto processor = makeProcessor();
    auto& engine = processor->getLoudness();
    ASSERT_FALSE (engine.getBool (paramIds::bools::deltaField));
    ASSERT_FALSE (engine.getBool (paramIds::bools::vibeCheck));

    EditorWindow w (*processor);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.getOpenGLStatus().contextCreated && editor.getFrameCount() > 0; }, 10000));

    // Asked for every 16 ms, a second would draw some sixty frames; a still one draws its checks.
    const auto start = editor.getFrameCount();
    pump (1000);
    EXPECT_LE (editor.getFrameCount() - start, 10);
    EXPECT_LT (editor.getDeltaFade(), 1.0f);

    engine.setBool (paramIds::bools::deltaField, true);
    ASSERT_TRUE (waitForFrames (editor, 1));
    EXPECT_FLOAT_EQ (editor.getDeltaFade(), 1.0f);
}

// An X event that an Xlib call on the window's connection has read ahead of the event loop (a
// pointer query does, as does the OpenGL swap) is handled within moments, not whenever the next
// event happens to arrive: a drag source's positions are answered each time.
TEST (EditorWindow, XEventsReadAheadOfTheEventLoopAreAnswered)
{
    auto processor = makeProcessor();
    EditorWindow w (*processor);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.getOpenGLStatus().contextCreated; }, 10000));
    ASSERT_TRUE (waitForFrames (editor, 20));
    auto* peer = w.window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto centre = physicalScreenBounds (editor).getCentre();

    xdndprobe::Source drag ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    ASSERT_TRUE (drag.isConnected());
    ASSERT_TRUE (waitFor ([&] { return drag.awaitStatus (0.0); }, 5000)) << "the enter was not answered";

    for (int round = 0; round < 5; ++round)
    {
        drag.sendPosition (centre.x + round, centre.y);
        // The position waits on the window's connection; the pointer query reads it into Xlib's queue.
        juce::Thread::sleep (100);
        juce::ignoreUnused (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
        EXPECT_TRUE (waitFor ([&] { return drag.awaitStatus (0.0); }, 3000)) << "position " << round << " was not answered";
    }
}

//==============================================================================
TEST (EditorWindow, FiftyOpenCloseCyclesWhileAudioRuns)
{
    auto processor = makeProcessor();
    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    pump (50);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<double> longestMs { 0.0 }, longestCpuMs { 0.0 };
    // A block that waited shows a wall time well above its thread's CPU time.
    const auto threadCpuMs = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (processor->getTotalNumInputChannels() > 2 ? processor->getTotalNumInputChannels() : 2, 512);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running.load())
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            const auto c0 = threadCpuMs();
            processor->processBlock (buffer, midi);
            const double wall = juce::Time::getMillisecondCounterHiRes() - t0;
            if (wall > longestMs.load())
            {
                longestMs = wall;
                longestCpuMs = threadCpuMs() - c0;
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        EditorWindow w (*processor, 40 + cycle % 5, 40);
        waitFor ([&] { return w.editor->getFrameCount() >= 2; }, 5000);
        pump (cycle % 7);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 50);
    EXPECT_TRUE (processor->getEditorSet().isEmpty());
    std::cout << blocks.load() << " blocks while 50 editors opened and closed; longest block "
              << longestMs.load() << " ms (" << longestCpuMs.load() << " ms of it on the CPU)" << std::endl;
}

//==============================================================================
namespace
{
    /** Draws one trace through the raster programs, and one request with more buckets than a row holds. */
    struct TraceRenderer : LoudnessAudioProcessorEditor::Renderer
    {
        explicit TraceRenderer (LoudnessAudioProcessorEditor& e) : editor (e)
        {
            trace.resize (150 * 4);
            for (int b = 0; b < 150; ++b)
            {
                trace[(size_t) b * 4 + 1] = 0.5f + 0.35f * std::sin ((float) b * 0.08f);
                trace[(size_t) b * 4 + 2] = 0.05f;
            }
            oversized.assign (5000 * 4, 0.25f);
        }

        void drawRasterFX (int, int) override
        {
            RasterDrawRequest r;
            r.rect = r.innerRect = { 100.0f, 100.0f, 600.0f, 300.0f };
            r.colour = 0xff399eda;
            r.bucketCount = 150.0f;
            r.vertices = trace.data();
            r.traceDot = true;
            editor.drawRaster (r);

            RasterDrawRequest big = r;
            big.rect = big.innerRect = { 750.0f, 100.0f, 100.0f, 100.0f };
            big.bucketCount = 5000.0f; // beyond the row: clamped to the render width
            big.vertices = oversized.data();
            editor.drawRaster (big);

            RasterDrawRequest empty = r;
            empty.vertices = nullptr; // an upload without vertices takes no row
            editor.drawRaster (empty);

            // Counts that are not finite or negative are refused and take no row.
            for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -4.0f })
            {
                RasterDrawRequest refused = r;
                refused.bucketCount = bad;
                editor.drawRaster (refused);
            }
            rows = editor.getRasterRowCounter();
            ++drawn;
        }

        void updateFrame() override {}
        void renderFrame (juce::Graphics&) override {}
        void drawOverlay() override {}
        void setOverlayText (std::string) override {}

        LoudnessAudioProcessorEditor& editor;
        std::vector<float> trace, oversized;
        std::atomic<int> drawn { 0 }, rows { 0 };
    };
} // namespace

TEST (EditorWindow, RasterProgramsDrawATrace)
{
    auto processor = makeProcessor();
    EditorWindow w (*processor);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));

    TraceRenderer trace (editor);
    editor.addRenderer (&trace);
    ASSERT_TRUE (waitFor ([&] { return trace.drawn.load() >= 5; }, 10000));
    EXPECT_EQ (trace.rows.load(), 2);
    pump (200);
    const auto shot = screenshot (editor, "editor-raster-trace.png");
    editor.removeRenderer (&trace);
    ASSERT_TRUE (shot.isValid());

    // The trace (render pixels 100..700 wide, 100..400 high, y upward) shows in its colour.
    int blue = 0;
    for (int y = 576 - 400; y < 576 - 100; ++y)
        for (int x = 100; x < 700; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            blue += (c.getBlue() > 150 && c.getBlue() > c.getRed() + 60) ? 1 : 0;
        }
    EXPECT_GT (blue, 1000);
    const auto outside = shot.getPixelAt (560, 14);
    EXPECT_FALSE (outside.getBlue() > 150 && outside.getBlue() > outside.getRed() + 60) << "the trace stays in its rows";
}

//==============================================================================
// Runs only in a process started with "--capture" (CTest's editor.capture_mode entry).
TEST (EditorCaptureMode, ComposesTheCaptureImages)
{
    if (! isCaptureMode())
        GTEST_SKIP() << "needs --capture on the command line";

    auto processor = makeProcessor();
    EditorWindow w (*processor);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));

    LoudnessAudioProcessorEditor::CaptureSettings settings;
    settings.enabled[1] = true;
    editor.setCaptureSettings (settings);
    editor.setSize (1030, 580); // new targets, with the capture images of the enabled types
    pump (100);

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (editor.renderFrameAndWait (5000));
    EXPECT_FLOAT_EQ (editor.getDeltaFade(), 1.0f);

    const auto window = editor.getCaptureImage (0);
    const auto hd = editor.getCaptureImage (1);
    ASSERT_TRUE (window.isValid());
    const auto border = w.window->getContentComponentBorder();
    EXPECT_EQ (window.getWidth(), 1030 + border.getLeftAndRight());
    EXPECT_EQ (window.getHeight(), 580 + border.getTopAndBottom());
    EXPECT_EQ (hd.getWidth(), 1280);
    EXPECT_EQ (hd.getHeight(), 720);
    EXPECT_FALSE (editor.getCaptureImage (2).isValid());

    // The read-back frame and the component layer: the page background and the top bar's labels.
    const auto at = [&] (int x, int y) { return window.getPixelAt (border.getLeft() + x, border.getTop() + y); };
    // The frame's panel around the controls, and the darker view inside the visualisation group.
    const auto viewArea = editor.getGui()->getPage().getVisualization()->getViewArea().toNearestInt();
    ASSERT_FALSE (viewArea.isEmpty());
    EXPECT_LT (at (viewArea.getCentreX(), viewArea.getCentreY()).getBrightness(), at (560, 14).getBrightness())
        << at (560, 14).toDisplayString (true);
    bool sourceText = false;
    for (int y = 5; y < 23; ++y)
        for (int x = 862 + 6; x < 912 + 6; ++x)
            sourceText = sourceText || near (at (x, y), juce::Colour (0x39, 0x9e, 0xda), 40);
    EXPECT_TRUE (sourceText) << "the components are in the capture";

    juce::FileOutputStream out (galleryFolder().getChildFile ("capture-window.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (window, out);
    juce::FileOutputStream outHd (galleryFolder().getChildFile ("capture-1280x720.png"));
    outHd.setPosition (0);
    outHd.truncate();
    juce::PNGImageFormat().writeImageToStream (hd, outHd);
}

//==============================================================================
TEST (EditorWindow, EachMainTabShowsItsTopAndTheVisualizationGroup)
{
    auto processor = makeProcessor();
    EditorWindow w (*processor);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));
    ASSERT_TRUE (waitForFrames (editor, 5));

    auto& page = editor.getGui()->getPage();
    auto* tabs = page.getTabSet (LoudnessGuiStandard::mainTabs);
    ASSERT_NE (tabs, nullptr);
    const auto names = tabs->getTabNames();
    ASSERT_EQ (names.size(), 8);

    for (int tab = 0; tab < names.size(); ++tab)
    {
        tabs->setCurrentTabIndex (tab, true);
        pump (100);
        ASSERT_TRUE (waitForFrames (editor, 3));
        pump (200);

        EXPECT_TRUE (tabs->isShowing());
        EXPECT_EQ (tabs->getBounds(), juce::Rectangle<int> (0, 0, editor.getWidth(), 27));
        const bool withVisualization = tab < 6;
        EXPECT_EQ (page.getGroup ("Visualization", "").isShowing(), withVisualization) << names[tab];
        EXPECT_EQ (page.getVisualization()->getViewArea().isEmpty(), ! withVisualization) << names[tab];

        const auto shot = screenshot (editor, "page-" + juce::String (tab) + "-" + names[tab].toLowerCase() + ".png");
        ASSERT_TRUE (shot.isValid()) << names[tab];
    }
}

//==============================================================================
namespace
{
    bool clickThroughX (const juce::Component& c)
    {
        const auto centre = physicalScreenBounds (c).getCentre();
        return xclick::clickAt (centre.x, centre.y);
    }

    /** The popup menu shown now (JUCE's menu window is modal), or null. */
    juce::Component* shownMenu()
    {
        return juce::Component::getCurrentlyModalComponent (0);
    }
} // namespace

// The UI scale picked on the Settings page with the mouse: the window takes the scaled size at
// once, so nothing of the editor is cut off.
TEST (EditorWindow, UiScalePickedOnTheSettingsPageResizesTheWindowAtOnce)
{
    auto processor = makeProcessor();
    EditorWindow w (*processor, 20, 20);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));
    ASSERT_TRUE (waitForFrames (editor, 5));

    auto& page = editor.getGui()->getPage();
    // Whatever happens, the process's scale is 100 % again afterwards.
    const juce::ScopeGuard restoreScale { [&]
    {
        if (page.uiScaleSelector != nullptr)
            page.uiScaleSelector->setSelectedId (4, juce::sendNotificationSync);
    } };
    auto* tabs = page.getTabSet (LoudnessGuiStandard::mainTabs);
    ASSERT_NE (tabs, nullptr);
    const int settingsTab = tabs->getTabNames().indexOf ("Settings");
    ASSERT_GE (settingsTab, 0);
    ASSERT_TRUE (clickThroughX (*tabs->getTabbedButtonBar().getTabButton (settingsTab)));
    ASSERT_TRUE (waitFor ([&] { return tabs->getCurrentTabIndex() == settingsTab; }, 3000));
    auto* selector = page.uiScaleSelector.get();
    ASSERT_NE (selector, nullptr);
    ASSERT_TRUE (waitFor ([&] { return selector->isShowing(); }, 3000));
    ASSERT_TRUE (waitForFrames (editor, 3));
    screenshotPixels (physicalScreenBounds (*w.window), "ui-scale-100.png");
    const auto editorSize = editor.getLocalBounds();

    ASSERT_TRUE (clickThroughX (*selector));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (waitFor ([&] { menu = shownMenu(); return menu != nullptr && menu->getNumChildComponents() >= 9; }, 3000));
    pump (300);
    ASSERT_TRUE (clickThroughX (*menu->getChildComponent (5))) << "the sixth item, \"120% UI Scaling\"";
    ASSERT_TRUE (waitFor ([&] { return PluginUiScale::getScaleText() == "120%"; }, 3000));
    pump (500);
    ASSERT_TRUE (waitForFrames (editor, 5));
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);

    // The editor keeps its logical size and the window fits around it, in scaled pixels.
    EXPECT_EQ (editor.getLocalBounds(), editorSize);
    auto* peer = w.window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto native = peer->getBounds();
    const auto editorInWindow = w.window->getLocalArea (&editor, editor.getLocalBounds());
    EXPECT_TRUE (w.window->getLocalBounds().contains (editorInWindow))
        << "window " << w.window->getLocalBounds().toString() << ", editor " << editorInWindow.toString();
    EXPECT_NEAR (native.getWidth(), w.window->getWidth() * 1.2, 2.0);
    EXPECT_NEAR (native.getHeight(), w.window->getHeight() * 1.2, 2.0);
    EXPECT_GE (native.getWidth(), juce::roundToInt (editorSize.getWidth() * 1.2f));
    const auto shot = screenshotPixels (physicalScreenBounds (*w.window), "ui-scale-120.png");
    EXPECT_TRUE (shot.isValid());

    // Back to 100 %: the window is its old size again.
    selector->setSelectedId (4, juce::sendNotificationSync);
    pump (300);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_NEAR (w.window->getPeer()->getBounds().getWidth(), w.window->getWidth(), 1.0);
}

//==============================================================================
namespace
{
    /** The mean brightness (0..255) of an area of an image. */
    double meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getBrightness() * 255.0;
        return area.isEmpty() ? 0.0 : sum / (double) (area.getWidth() * area.getHeight());
    }
} // namespace

// The theme's texture slots as a user meets them: the embedded pictures are loaded for the
// frame and the controls, and a panel picture chosen on the Theme page shows at once.
TEST (EditorWindow, ThemeTexturesLoadAndAUserPanelPictureShows)
{
    auto& settings = getLoudnessUserSettings();
    const auto resetTextures = [&settings]
    {
        const std::lock_guard<std::mutex> lock (settings.mutex);
        settings.panelExternal = settings.meterExternal = settings.sliderExternal = settings.backgroundExternal = false;
        settings.panelFilename = settings.meterFilename = settings.sliderFilename = settings.backgroundFilename = {};
    };

    // A picture of the panel's size, white on its left half and black on its right: the frame
    // reads the panel texture's brightness.
    const auto picture = juce::File::createTempFile (".png");
    const juce::ScopeGuard removePicture { [picture] { picture.deleteFile(); } };
    {
        juce::Image halves (juce::Image::RGB, 1024, 576, true);
        juce::Graphics g (halves);
        g.setColour (juce::Colours::white);
        g.fillRect (0, 0, 512, 576);
        juce::FileOutputStream out (picture);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (halves, out));
    }

    auto processor = makeProcessor();
    resetTextures();
    const juce::ScopeGuard restore { resetTextures };
    EditorWindow w (*processor, 20, 20);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));
    ASSERT_TRUE (waitForFrames (editor, 5));
    auto& theme = processor->getLoudness().getTheme();

    // The embedded pictures are in every slot.
    for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
    {
        const auto image = theme.getTexture (slot, false);
        ASSERT_TRUE (image.isValid()) << "slot " << slot;
        EXPECT_EQ (image.getHeight(), PluginTheme::textureHeights[(size_t) slot]);
    }
    const auto embeddedPixel = theme.getTexture (PluginTheme::panelTexture, false).getPixelAt (100, 100);

    auto& page = editor.getGui()->getPage();
    auto* tabs = page.getTabSet (LoudnessGuiStandard::mainTabs);
    const int themeTab = tabs->getTabNames().indexOf ("Theme");
    ASSERT_TRUE (clickThroughX (*tabs->getTabbedButtonBar().getTabButton (themeTab)));
    ASSERT_TRUE (waitFor ([&] { return tabs->getCurrentTabIndex() == themeTab; }, 3000));
    ASSERT_TRUE (waitForFrames (editor, 5));
    pump (300);
    const auto before = screenshot (editor, "theme-page-embedded-textures.png");
    ASSERT_TRUE (before.isValid());

    page.chooseTextureFile = [picture] { return std::optional<juce::File> (picture); };
    auto& browse = page.getIconButton ("browsePanelFilename", "");
    ASSERT_TRUE (browse.isShowing());
    ASSERT_TRUE (clickThroughX (browse));
    ASSERT_TRUE (waitFor ([&] { return theme.getTexture (PluginTheme::panelTexture, false).getPixelAt (100, 100) != embeddedPixel; }, 5000))
        << "the panel slot took the chosen file";
    ASSERT_TRUE (waitForFrames (editor, 10));
    pump (500);
    const auto after = screenshot (editor, "theme-page-user-texture.png");
    ASSERT_TRUE (after.isValid());

    EXPECT_EQ (theme.getTexture (PluginTheme::panelTexture, false).getPixelAt (100, 100), juce::Colours::white);
    EXPECT_EQ (theme.getTexture (PluginTheme::panelTexture, false).getPixelAt (900, 100), juce::Colours::black);

    // The view's empty strip above the bands: brighter on the left than on the right now.
    auto* area = page.getVisualization();
    const auto view = editor.getLocalArea (area, area->getViewArea().toNearestInt());
    const auto strip = [&] (bool left)
    {
        const int w = view.getWidth() / 4;
        return juce::Rectangle<int> (left ? view.getX() + 8 : view.getRight() - w - 60, view.getY() + 6, w, 20);
    };
    const double contrastBefore = meanBrightness (before, strip (true)) - meanBrightness (before, strip (false));
    const double contrastAfter = meanBrightness (after, strip (true)) - meanBrightness (after, strip (false));
    std::cout << "left minus right brightness of the view: " << contrastBefore << " with the embedded panel, "
              << contrastAfter << " with the user's" << std::endl;
    EXPECT_GT (contrastAfter - contrastBefore, 4.0) << "the chosen picture shows in the frame";

    // Closing the file brings the embedded picture back.
    auto& close = page.getIconButton ("closePanelTexture", "");
    ASSERT_TRUE (waitFor ([&] { return close.isShowing(); }, 3000));
    ASSERT_TRUE (clickThroughX (close));
    EXPECT_TRUE (waitFor ([&] { return theme.getTexture (PluginTheme::panelTexture, false).getPixelAt (100, 100) == embeddedPixel; }, 5000));
}

//==============================================================================
// The editor's interface set: the processor's audio file is in it (the view hides its thresholds
// while a file loads), and a change of theme hands the old theme's copies for this editor's
// context to the render thread instead of leaving them in the old theme.
TEST (EditorWindow, InterfaceSetCarriesTheAudioFileAndReleasesTheOldThemesTextures)
{
    auto processor = makeProcessor();
    EditorWindow w (*processor, 20, 20);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));
    ASSERT_TRUE (waitForFrames (editor, 5));
    EXPECT_EQ (editor.audioFile, &processor->getAudioFile());
    auto* view = editor.getGui()->getPage().getVisualization()->getView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->audioFile, &processor->getAudioFile()) << "the observers receive it too";

    // Another engine's theme for a while: this context's copies leave the first theme.
    auto& firstTheme = processor->getLoudness().getTheme();
    auto* context = &editor.getOpenGLContext();
    Loudness other;
    ASSERT_NE (&other.getTheme(), &firstTheme);
    editor.updateInterfaces (&other, processor.get(), &processor->getAudioFile(), &editor);
    EXPECT_TRUE (firstTheme.takeEditorTextures (context).empty()) << "the old theme keeps no copy of this context";
    ASSERT_TRUE (waitForFrames (editor, 3));
    editor.updateInterfaces (&processor->getLoudness(), processor.get(), &processor->getAudioFile(), &editor);
    ASSERT_TRUE (waitForFrames (editor, 3));
    EXPECT_TRUE (other.getTheme().takeEditorTextures (context).empty());
    EXPECT_TRUE (firstTheme.getTexture (PluginTheme::panelTexture, false).isValid());
}

//==============================================================================
// The pages with links and the preset browser as a user opens them, for the gallery: links in
// the embedded font and underlined, the browser's search typed through the keyboard.
TEST (EditorWindow, AboutUpdateAndPresetBrowserWithASearch)
{
    auto processor = makeProcessor();
    EditorWindow w (*processor, 20, 20);
    auto& editor = *w.editor;
    ASSERT_TRUE (waitFor ([&] { return editor.isOpenGLUsable(); }, 10000));
    ASSERT_TRUE (waitForFrames (editor, 5));
    auto& page = editor.getGui()->getPage();
    auto* tabs = page.getTabSet (LoudnessGuiStandard::mainTabs);

    for (const char* name : { "About", "Update" })
    {
        const int tab = tabs->getTabNames().indexOf (name);
        ASSERT_TRUE (clickThroughX (*tabs->getTabbedButtonBar().getTabButton (tab)));
        ASSERT_TRUE (waitFor ([&] { return tabs->getCurrentTabIndex() == tab; }, 3000)) << name;
        ASSERT_TRUE (waitForFrames (editor, 3));
        pump (300);
        EXPECT_TRUE (screenshot (editor, juce::String ("page-links-") + name + ".png").isValid());
    }

    const int compression = tabs->getTabNames().indexOf ("Compression");
    ASSERT_TRUE (clickThroughX (*tabs->getTabbedButtonBar().getTabButton (compression)));
    ASSERT_TRUE (waitFor ([&] { return tabs->getCurrentTabIndex() == compression; }, 3000));
    pump (300);
    ASSERT_NE (page.presetsButton, nullptr);
    ASSERT_TRUE (clickThroughX (*page.presetsButton));
    ASSERT_TRUE (waitFor ([&] { return page.getPresetBrowser() != nullptr && page.getPresetBrowser()->isShowing(); }, 3000));
    pump (300);
    auto* field = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (field, nullptr) << "the search field has the keyboard focus";
    ASSERT_TRUE (xclick::typeText ("focus"));
    ASSERT_TRUE (waitFor ([&] { return field->getText() == "focus"; }, 3000)) << field->getText();
    EXPECT_EQ (field->getFont().getTypefacePtr()->getName(), createUiFont (13.0f).getTypefacePtr()->getName());
    ASSERT_TRUE (waitForFrames (editor, 3));
    pump (300);
    EXPECT_TRUE (screenshot (editor, "preset-browser-search.png").isValid());
}
