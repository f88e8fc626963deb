// tervane-editor-bench: opens the product's editor of a processor in a window at its default
// size (1024 x 576), then
//  1. draws frames one after another (renderFrameAndWait) and reports the frame time, at that
//     size and at 1920 x 1080, then a fifth as many again with each step of the frame finished
//     and timed (where the time goes, and how many passes, draws and uploads a frame makes);
//  2. leaves the editor idle (its visualisation timer asks for a frame every 16 ms, silence
//     playing through the processor) and reports the process's CPU use.
//  While frames are timed, modulated noise plays through the processor on an audio thread in
//  real time (the history raster shows a live signal); the audio thread's longest block, its
//  longest wait (wall time minus its CPU time) and the history updates it skipped because the
//  display held the history are reported.
// With --round-trip it instead measures how long the window takes to answer an X round trip (an
// XDND position answered by XdndStatus, every 100 ms) while the view follows a live signal, at
// 1024 x 576, 2560 x 1440 and 3840 x 2160 and with the view maximised, and reports the median and
// worst answer of each (the display must hold 3840 x 2160 and the window's frame).
// Usage: xvfb-run -a -s "-screen 0 2000x1200x24" tervane-editor-bench [frames] [idle-seconds] [renderBPP] [width] [height]
//        xvfb-run -a -s "-screen 0 3840x2200x24" tervane-editor-bench --round-trip [seconds-per-case] [renderBPP]
//        xvfb-run -a -s "-screen 0 2000x1200x24" tervane-editor-bench [--idle-frames DIR] --opened-idle [seconds] [renderBPP]
// With --opened-idle [seconds] it instead opens the editor on a processor that plays silence from
// the start and reports the process's CPU over the first 5 s after the view's context came up and
// over the whole time (30 s unless given), with the frames per second of each.
// With --idle-frames DIR (before the other arguments) the first idle section (of --opened-idle:
// its first 5 s) instead grabs the
// window after each frame it draws and compares the grab pixel by pixel with the one before:
// DIR/frames.txt lists, per grab, the time, the frames drawn since the grab before, how many
// pixels differ and their bounding box; the first grabs that differ, then every 20th, are written
// as DIR/frame-NNNN.png.
// The grabs cost CPU, so that section's CPU figure does not compare with a normal run's.

#include <JuceHeader.h>

#include "ScreenGrab.h"
#include "XdndRoundTrip.h"

#include <sys/resource.h>

using namespace qel;

namespace
{
    double cpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
             + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
    }

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Block b of the live signal: noise whose level rises and falls about every five seconds. */
    void fillModulatedNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, int b)
    {
        const float level = 0.05f + 0.4f * (0.5f + 0.5f * std::sin ((float) b * 512.0f / 48000.0f * 1.3f));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
    }

    /** The live signal on a thread of its own, in real time, until stop() or the object's end:
        the longest block (wall time) and the longest wait in a block (wall time minus the
        thread's CPU time), both after the first 20 blocks, and the blocks played. */
    class LiveSignal
    {
    public:
        LiveSignal (LoudnessAudioProcessor& p, juce::int64 seed)
            : thread ([this, &p, seed]
              {
                  juce::AudioBuffer<float> buffer (2, 512);
                  juce::MidiBuffer midi;
                  juce::Random random (seed);
                  auto next = std::chrono::steady_clock::now();
                  for (int b = 0; playing; ++b)
                  {
                      fillModulatedNoise (buffer, random, b);
                      const double t0 = juce::Time::getMillisecondCounterHiRes(), c0 = threadCpuMs();
                      p.processBlock (buffer, midi);
                      const double wall = juce::Time::getMillisecondCounterHiRes() - t0, cpu = threadCpuMs() - c0;
                      if (b > 20)
                      {
                          longestBlockMs = std::max (longestBlockMs.load(), wall);
                          longestWaitMs = std::max (longestWaitMs.load(), wall - cpu);
                      }
                      ++blocks;
                      next += std::chrono::microseconds (10667);
                      std::this_thread::sleep_until (next);
                  }
              })
        {
        }

        ~LiveSignal() { stop(); }

        void stop()
        {
            playing = false;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<double> longestBlockMs { 0.0 }, longestWaitMs { 0.0 };
        std::atomic<int> blocks { 0 };

    private:
        static double threadCpuMs()
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
        }

        std::atomic<bool> playing { true };
        std::thread thread;
    };

    /** The first idle seconds, grabbed after every frame and compared with the grab before. */
    void grabIdleFrames (LoudnessAudioProcessorEditor& editor, const juce::File& dir, int seconds)
    {
        dir.createDirectory();
        juce::FileOutputStream log (dir.getChildFile ("frames.txt"));
        log.setPosition (0);
        log.truncate();
        log << "# ms since start, frames drawn since the grab before, differing pixels, their box (x y w h)\n";

        const auto origin = editor.getScreenPosition();
        const int w = editor.getWidth(), h = editor.getHeight();
        screengrab::Pixels last;
        auto frames = editor.getFrameCount();
        int saved = 0, grabs = 0, equal = 0, drawn = 0;
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - t0 < seconds * 1000.0)
        {
            pump (2);
            const auto now = editor.getFrameCount();
            if (now == frames)
                continue;
            pump (6); // the picture reaches the screen after the frame's count moves
            const auto count = editor.getFrameCount();
            auto grab = screengrab::grab (origin.x, origin.y, w, h);
            if (grab.argb.empty())
                return;
            int diff = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
            if (last.argb.size() == grab.argb.size())
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (grab.argb[(size_t) (y * w + x)] != last.argb[(size_t) (y * w + x)])
                        {
                            ++diff;
                            x0 = std::min (x0, x); y0 = std::min (y0, y);
                            x1 = std::max (x1, x); y1 = std::max (y1, y);
                        }
            const bool first = last.argb.empty();
            const auto since = count - frames;
            log << juce::String (juce::Time::getMillisecondCounterHiRes() - t0, 1) << " " << (int) since << " " << diff;
            if (diff > 0)
                log << " " << x0 << " " << y0 << " " << (x1 - x0 + 1) << " " << (y1 - y0 + 1);
            log << "\n";
            ++grabs;
            drawn += (int) since;
            if (! first && diff == 0)
                ++equal;
            // Writing a picture takes longer than a frame: the first few, then every 20th grab.
            if ((first || diff > 0) && (saved < 12 || grabs % 20 == 0))
            {
                juce::Image image (juce::Image::ARGB, w, h, false);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        image.setPixelAt (x, y, juce::Colour (grab.argb[(size_t) (y * w + x)]));
                juce::FileOutputStream out (dir.getChildFile (juce::String::formatted ("frame-%04d.png", grabs)));
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
                ++saved;
            }
            last = std::move (grab);
            frames = count;
        }
        std::printf ("idle frames grabbed for %d s into %s: %d frames drawn, %d grabs, %d equal to the grab before\n",
                     seconds, dir.getFullPathName().toRawUTF8(), drawn, grabs, equal);
        std::fflush (stdout);
    }

    /** The round trips of one case while a live signal plays: the window of the editor answers
        XDND positions sent every 100 ms over the given time. */
    void measureRoundTrips (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& editor, juce::Component& window,
                            double seconds, bool maximised)
    {
        auto& page = editor.getGui()->getPage();
        page.setVisualizationMaximized (maximised);
        pump (500);
        for (int i = 0; i < 10; ++i)
            editor.renderFrameAndWait (5000);

        auto* peer = window.getPeer();
        const auto handle = peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;
        // A point inside the view, on the root window (the display has no window manager).
        juce::Component* view = page.getVisualization();
        if (view == nullptr)
            view = &editor;
        const auto inside = (view->localPointToGlobal (view->getLocalBounds().getCentre()).toFloat()
                             * juce::Desktop::getInstance().getGlobalScaleFactor()).roundToInt();

        LiveSignal live (processor, 7);
        pump (1000); // the view follows the signal

        std::atomic<bool> stop { false };
        xdndprobe::RoundTrips trips;
        std::thread probe ([&] { trips = xdndprobe::measure (handle, inside.x, inside.y, seconds, 100.0, 30000.0, stop); });
        const auto frames0 = editor.getFrameCount();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        std::atomic<bool> probing { true };
        std::thread watch ([&] { probe.join(); probing = false; });
        while (probing)
            pump (50);
        watch.join();
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;

        auto& answers = trips.answersMs;
        std::sort (answers.begin(), answers.end());
        std::printf ("round trip at %d x %d%s: ", editor.getWidth(), editor.getHeight(), maximised ? ", view maximised" : "");
        if (! trips.connected || answers.empty())
            std::printf ("no answers (%s)\n", trips.connected ? "none came" : "no display");
        else
            std::printf ("%d answers over %.1f s, median %.2f ms, worst %.2f ms, %d unanswered within 30 s, "
                         "%.1f frames per second, audio longest block %.3f ms\n",
                         (int) answers.size(), wall, answers[answers.size() / 2], answers.back(), trips.unanswered,
                         (double) (editor.getFrameCount() - frames0) / wall, live.longestBlockMs.load());
        std::fflush (stdout);
        page.setVisualizationMaximized (false);
    }
}

int main (int argc, char** argv)
{
    juce::File idleFramesDir;
    if (argc > 2 && juce::String (argv[1]) == "--idle-frames")
    {
        idleFramesDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        argc -= 2, argv += 2;
    }
    const bool openedIdle = argc > 1 && juce::String (argv[1]) == "--opened-idle";
    const double openedIdleSeconds = openedIdle ? (argc > 2 ? std::max (5.0, std::atof (argv[2])) : 30.0) : 0.0;
    if (openedIdle)
        argc = argc > 2 ? argc - 2 : 1, argv += 2;
    const bool roundTrip = argc > 1 && juce::String (argv[1]) == "--round-trip";
    if (roundTrip)
        --argc, ++argv;
    const int frames = ! roundTrip && argc > 1 ? std::max (10, std::atoi (argv[1])) : 300;
    const double roundTripSeconds = roundTrip && argc > 1 ? std::max (1.0, std::atof (argv[1])) : 60.0;
    const int idleSeconds = argc > 2 && ! roundTrip ? std::max (1, std::atoi (argv[2])) : 10;
    const int bpp = roundTrip ? (argc > 2 ? std::atoi (argv[2]) : 8) : (argc > 3 ? std::atoi (argv[3]) : 8);
    const int width = argc > 4 && ! roundTrip ? std::max (1024, std::atoi (argv[4])) : 1024;
    const int height = argc > 5 && ! roundTrip ? std::max (576, std::atoi (argv[5])) : 576;

    juce::ScopedJuceInitialiser_GUI juceInit;
    screengrab::ignoreXErrors(); // a display without a window manager
    {
        auto& settings = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> l (settings.mutex);
        settings.renderBPP = bpp;
    }

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (48000.0, 512);

    // Silence through the processor, as a host plays an empty track.
    std::atomic<bool> silence { true };
    std::thread silenceThread;
    const auto playSilence = [&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (silence)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    };
    const auto stopSilence = [&]
    {
        silence = false;
        if (silenceThread.joinable())
            silenceThread.join();
    };
    if (openedIdle)
        silenceThread = std::thread (playSilence);

    auto window = std::make_unique<juce::DocumentWindow> ("QEL Tervane", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar (false);
    auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor->createEditor());
    window->setContentOwned (editor, true);
    editor->setSize (width, height);
    window->setTopLeftPosition (20, 20);
    window->setVisible (true);

    for (int i = 0; i < 1000 && ! editor->getOpenGLStatus().contextCreated; ++i)
        pump (10);

    const auto status = editor->getOpenGLStatus();
    std::printf ("OpenGL: %s (usable %s, %d programs), editor %d x %d, renderBPP %d\n", status.versionText.toRawUTF8(),
                 status.usable ? "yes" : "no", status.programsLinked, editor->getWidth(), editor->getHeight(), bpp);
    if (! status.usable)
    {
        stopSilence();
        return 1;
    }

    if (openedIdle)
    {
        // From the context's start: the display ranges settle, the silent history fills.
        const double cpu0 = cpuSeconds();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        const auto frames0 = editor->getFrameCount();
        const auto report = [&] (const char* what)
        {
            const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
            std::printf ("opened idle, %s %.1f s: %.1f %% of one core (process total, audio thread included), %.1f frames per second\n",
                         what, wall, 100.0 * (cpuSeconds() - cpu0) / wall, (double) (editor->getFrameCount() - frames0) / wall);
            std::fflush (stdout);
        };
        if (idleFramesDir != juce::File())
            grabIdleFrames (*editor, idleFramesDir, 5);
        else
            pump (5000);
        report ("first");
        pump ((int) ((openedIdleSeconds - 5.0) * 1000.0));
        report ("whole");
        stopSilence();
        window.reset();
        processor.reset();
        return 0;
    }

    if (roundTrip)
    {
        struct Case { int width, height; bool maximised; };
        for (const auto c : { Case { 1024, 576, false }, Case { 2560, 1440, false }, Case { 3840, 2160, false },
                              Case { 1024, 576, true }, Case { 3840, 2160, true } })
        {
            editor->setSize (c.width, c.height);
            pump (300);
            measureRoundTrips (*processor, *editor, *window, roundTripSeconds, c.maximised);
        }
        window.reset();
        processor.reset();
        return 0;
    }

    // A live signal: noise whose level moves, in real time, timed per block.
    LiveSignal signal (*processor, 3);
    const auto skipped0 = processor->getLoudness().getSkippedHistoryCalls();

    // Warm up (textures, first frames), then frames back to back: at the size asked for, then at
    // 1920 x 1080 unless that was it (the display must hold it), then back at the size asked for.
    const auto timeFrames = [&]
    {
        for (int i = 0; i < 30; ++i)
            editor->renderFrameAndWait (2000);

        std::vector<double> times;
        times.reserve ((size_t) frames);
        const auto drawn0 = editor->getFrameCount();
        for (int i = 0; i < frames; ++i)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            editor->renderFrameAndWait (2000);
            times.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        }
        std::sort (times.begin(), times.end());
        const double mean = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
        const auto drawn = editor->getFrameCount() - drawn0;
        std::printf ("frame time over %d frames at %d x %d: mean %.2f ms, median %.2f ms, 95th percentile %.2f ms\n", frames,
                     editor->getWidth(), editor->getHeight(), mean, times[times.size() / 2], times[(size_t) ((double) times.size() * 0.95)]);
        std::printf ("  frames composed meanwhile: %.2f per frame asked (the view's own requests come in between)\n",
                     (double) drawn / (double) std::max (1, frames));
        std::fflush (stdout);

        // Where the time goes: the same frames again, each step finished before the next.
        const int profiled = std::max (10, frames / 5);
        editor->setFrameProfiling (true);
        const auto p0 = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < profiled; ++i)
            editor->renderFrameAndWait (2000);
        const double wholeMs = (juce::Time::getMillisecondCounterHiRes() - p0) / (double) profiled;
        const auto profile = editor->getFrameProfile();
        editor->setFrameProfiling (false);
        const double n = (double) std::max<juce::int64> (1, profile.frames);
        double stepsMs = 0.0;
        std::printf ("  steps of a frame (mean of %d, each finished before the next):", profiled);
        for (int step = 0; step < LoudnessAudioProcessorEditor::numFrameSteps; ++step)
        {
            stepsMs += profile.stepMs[(size_t) step] / n;
            std::printf ("%s %s %.2f ms", step == 0 ? "" : ",", LoudnessAudioProcessorEditor::getFrameStepName (step),
                         profile.stepMs[(size_t) step] / n);
        }
        std::printf ("\n  whole frame %.2f ms, of it the product's steps %.2f ms, the rest (the window's components, "
                     "their copy, the swap, waiting for the lock) %.2f ms\n", wholeMs, stepsMs, wholeMs - stepsMs);
        std::printf ("  per frame: %.1f full-size passes, %.1f raster draws covering %.2f target sizes, %.0f bytes of trace data uploaded\n",
                     (double) profile.fullSizePasses / n, (double) profile.rasterDraws / n,
                     profile.rasterPixels / n / std::max (1.0, (double) editor->getWidth() * editor->getHeight()),
                     (double) profile.bufferUploadBytes / n);
        const double size = std::max (1.0, (double) editor->getWidth() * editor->getHeight());
        std::printf ("  per frame: the panel pass draws %.3f target sizes, the threshold quads cover %.3f, the overlay pass "
                     "draws %.3f in %.1f boxes\n", profile.panelPixels / n / size, profile.thresholdPixels / n / size,
                     profile.overlayPixels / n / size, (double) profile.overlayPieces / n);
        std::fflush (stdout);
    };

    timeFrames();
    if (width != 1920 || height != 1080)
    {
        editor->setSize (1920, 1080);
        pump (300);
        timeFrames();
        editor->setSize (width, height);
        pump (300);
        for (int i = 0; i < 10; ++i)
            editor->renderFrameAndWait (2000);
    }
    signal.stop();
    std::printf ("audio thread while frames rendered: %d blocks, longest block %.3f ms, longest wait %.3f ms, "
                 "history updates skipped while the display held the history: %llu\n",
                 signal.blocks.load(), signal.longestBlockMs.load(), signal.longestWaitMs.load(),
                 (unsigned long long) (processor->getLoudness().getSkippedHistoryCalls() - skipped0));

    // Idle: the editor as a user leaves it, silence playing through the processor.
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    });

    // First while the view settles (the history fills with silence, the meters fall), then as
    // long again once it has settled.
    for (const bool settled : { false, true })
    {
        if (settled)
        {
            // Settled: the view has stood still for six seconds (a minute at most).
            const auto settle0 = juce::Time::getMillisecondCounterHiRes();
            double steadySince = settle0;
            for (double now = settle0; now - steadySince < 6000.0 && now - settle0 < 60000.0;
                 now = juce::Time::getMillisecondCounterHiRes())
            {
                pump (50);
                if (! editor->isViewSteady())
                    steadySince = juce::Time::getMillisecondCounterHiRes();
            }
        }

        const auto framesBefore = editor->getFrameCount();
        const double cpu0 = cpuSeconds();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        if (! settled && idleFramesDir != juce::File())
            grabIdleFrames (*editor, idleFramesDir, idleSeconds);
        else
            pump (idleSeconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;

        std::printf ("%s for %.1f s: %.1f %% of one core (process total, audio thread included), %.1f frames per second\n",
                     settled ? "idle after settling" : "idle", wall, 100.0 * cpu / wall, (double) (editor->getFrameCount() - framesBefore) / wall);
        std::fflush (stdout);
    }
    running = false;
    audio.join();

    // The message thread's answer while the view follows a live signal: a probe thread posts a
    // message every 20 ms and notes how long it waited to be handled (X events wait as long).
    {
        std::atomic<bool> live { true };
        std::thread liveSignal ([&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (5);
            auto next = std::chrono::steady_clock::now();
            for (int b = 0; live; ++b)
            {
                fillModulatedNoise (buffer, random, b);
                processor->processBlock (buffer, midi);
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
        });

        std::mutex answersMutex;
        std::vector<double> answers;
        std::atomic<int> outstanding { 0 };
        std::atomic<bool> probing { true };
        std::thread probe ([&]
        {
            while (probing)
            {
                if (outstanding.load() == 0)
                {
                    ++outstanding;
                    const double sent = juce::Time::getMillisecondCounterHiRes();
                    juce::MessageManager::callAsync ([&, sent]
                    {
                        const std::lock_guard<std::mutex> l (answersMutex);
                        answers.push_back (juce::Time::getMillisecondCounterHiRes() - sent);
                        --outstanding;
                    });
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

        const auto liveFrames0 = editor->getFrameCount();
        const auto liveWall0 = juce::Time::getMillisecondCounterHiRes();
        pump (idleSeconds * 1000);
        const double liveWall = (juce::Time::getMillisecondCounterHiRes() - liveWall0) / 1000.0;
        probing = false;
        probe.join();
        live = false;
        liveSignal.join();
        pump (200); // the last answer

        const std::lock_guard<std::mutex> l (answersMutex);
        std::sort (answers.begin(), answers.end());
        if (! answers.empty())
            std::printf ("message thread with a live signal for %.1f s: %d answers, median %.2f ms, worst %.2f ms, %.1f frames per second\n",
                         liveWall, (int) answers.size(), answers[answers.size() / 2], answers.back(),
                         (double) (editor->getFrameCount() - liveFrames0) / liveWall);
    }

    window.reset();
    processor.reset();
    return 0;
}
