// vst3-host: loads a VST3 bundle as a host would and reports or checks what a host sees.
// Usage: vst3-host COMMAND BUNDLE [ARGS...]; "vst3-host help" lists the commands.

#include "HostHarness.h"
#include "ScreenGrab.h"
#include "XClick.h"

#include <thread>

using namespace vst3host;

namespace
{
    int failures = 0;

    void expect (bool condition, const juce::String& what)
    {
        if (! condition)
        {
            ++failures;
            std::cerr << "FAIL: " << what << std::endl;
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = loadPlugin (bundle, rate, block, error);
        if (instance == nullptr)
            std::cerr << "cannot load " << bundle.getFullPathName() << ": " << error << std::endl;
        return instance;
    }

    void prepare (juce::AudioPluginInstance& instance, double rate = 48000.0, int block = 512)
    {
        instance.setRateAndBufferSizeDetails (rate, block);
        instance.prepareToPlay (rate, block);
        pumpMessages (100);
    }

    juce::var resultJson (const ProcessResult& r)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("finite", r.finite);
        o->setProperty ("equalsDelayedInput", r.equalsDelayedInput);
        o->setProperty ("firstMismatch", r.firstMismatch);
        o->setProperty ("maxError", r.maxError);
        o->setProperty ("latency", r.latency);
        o->setProperty ("seconds", r.seconds);
        return o;
    }

    //==============================================================================
    int info (const juce::File& bundle, const juce::StringArray& args)
    {
        const double rate = args.size() > 0 ? args[0].getDoubleValue() : 48000.0;
        const int block = args.size() > 1 ? args[1].getIntValue() : 512;
        auto instance = load (bundle, rate, block);
        if (instance == nullptr)
            return 1;
        prepare (*instance, rate, block);
        printJson (describe (*instance));
        return 0;
    }

    int checkIdentity (const juce::File& bundle, const juce::StringArray&)
    {
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;

        const auto d = instance->getPluginDescription();
        expect (d.name == "QEL Tervane", "name " + d.name);
        expect (d.manufacturerName == "QEL Software", "vendor " + d.manufacturerName);
        expect (d.version == "6.1.6", "version " + d.version);
        expect (instance->supportsDoublePrecisionProcessing(), "double precision");

        // Buses: stereo Input and Sidechain, stereo Output.
        expect (instance->getBusCount (true) == 2 && instance->getBusCount (false) == 1, "bus counts");
        if (instance->getBusCount (true) == 2 && instance->getBusCount (false) == 1)
        {
            expect (instance->getBus (true, 0)->getName() == "Input", "input bus name");
            expect (instance->getBus (true, 1)->getName() == "Sidechain", "sidechain bus name " + instance->getBus (true, 1)->getName());
            expect (instance->getBus (false, 0)->getName() == "Output", "output bus name");
            expect (instance->getBus (true, 0)->getDefaultLayout() == juce::AudioChannelSet::stereo(), "stereo input");
            expect (instance->getBus (true, 1)->getDefaultLayout() == juce::AudioChannelSet::stereo(), "stereo sidechain");
            expect (instance->getBus (false, 0)->getDefaultLayout() == juce::AudioChannelSet::stereo(), "stereo output");
        }

        // Layout rules: equal non-empty main layouts are accepted, whatever the sidechain.
        using Set = juce::AudioChannelSet;
        struct Case { Set in, out, sidechain; bool accepted; const char* label; };
        const Case cases[] {
            { Set::stereo(), Set::stereo(), Set::stereo(), true, "stereo/stereo" },
            { Set::mono(), Set::mono(), Set::stereo(), true, "mono/mono" },
            { Set::mono(), Set::stereo(), Set::stereo(), false, "mono/stereo" },
            { Set::stereo(), Set::mono(), Set::stereo(), false, "stereo/mono" },
            { Set::create5point1(), Set::create5point1(), Set::stereo(), true, "5.1/5.1" },
        };
        for (const auto& c : cases)
            expect (acceptsLayout (*instance, c.in, c.out, c.sidechain) == c.accepted, juce::String ("layout ") + c.label);

        // A JUCE host expresses an empty main layout by deactivating the bus, which JUCE's VST3
        // client accepts for any bus by design; the processor's own rule is tested in-process.
        std::cout << "deactivated main buses accepted by the client: "
                  << (acceptsLayout (*instance, Set::disabled(), Set::disabled(), Set::stereo()) ? "yes" : "no") << std::endl;

        // The product's parameters plus JUCE's program parameter; the bypass is the product's own.
        int programParameters = 0;
        for (auto* parameter : instance->getParameters())
            programParameters += parameter->getName (64) == "Program" ? 1 : 0;
        const int count = instance->getParameters().size();
        expect (count - programParameters == 183, "product parameters " + juce::String (count - programParameters));
        expect (programParameters == 1, "program parameters " + juce::String (programParameters));
        auto* bypass = instance->getBypassParameter();
        expect (bypass != nullptr && bypass->getName (64) == "Bypass", "bypass parameter");

        // The reported latency is the delay the audio actually has.
        const auto result = processNoise (*instance, 48000.0, 512, false, 2.0, false);
        expect (result.latency > 0, "latency " + juce::String (result.latency));
        expect (result.equalsDelayedInput, "output equals the input delayed by the reported latency");

        printJson (describe (*instance));
        return failures == 0 ? 0 : 1;
    }

    int checkProcess (const juce::File& bundle, const juce::StringArray& args)
    {
        if (args.size() < 4)
        {
            std::cerr << "check-process BUNDLE RATE BLOCK float|double SECONDS" << std::endl;
            return 2;
        }

        const double rate = args[0].getDoubleValue();
        const int block = args[1].getIntValue();
        const bool useDouble = args[2] == "double";
        const double seconds = args[3].getDoubleValue();

        auto instance = load (bundle, rate, std::max (1, block));
        if (instance == nullptr)
            return 1;

        for (const bool bypassed : { false, true })
        {
            const auto r = processNoise (*instance, rate, std::max (1, block), useDouble, seconds, bypassed);
            auto json = resultJson (r);
            json.getDynamicObject()->setProperty ("bypassed", bypassed);
            printJson (json);
            const juce::String label = juce::String (rate) + " Hz, block " + juce::String (block) + ", " + args[2] + (bypassed ? ", bypassed" : "");
            expect (r.finite, "finite output: " + label);
            expect (r.equalsDelayedInput, "output equals the delayed input: " + label + " (first mismatch " + juce::String (r.firstMismatch) + ")");
            expect (r.latency > 0, "latency: " + label);
        }
        return failures == 0 ? 0 : 1;
    }

    int checkPrograms (const juce::File& bundle, const juce::StringArray& args)
    {
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        prepare (*instance);

        if (args.size() > 0)
        {
            const auto document = juce::JSON::parse (juce::File (args[0]));
            const auto* records = document.getProperty ("presets", document).getArray();
            expect (records != nullptr, "presets document " + args[0]);
            if (records != nullptr)
            {
                expect (instance->getNumPrograms() == records->size(), "program count " + juce::String (instance->getNumPrograms()));
                for (int i = 0; i < std::min (records->size(), instance->getNumPrograms()); ++i)
                {
                    const auto name = (*records)[i].getProperty ("name", {}).toString();
                    expect (instance->getProgramName (i) == name, "program " + juce::String (i) + ": " + instance->getProgramName (i) + " != " + name);
                }
            }
        }
        expect (instance->getNumPrograms() == 36, "36 programs");

        const int index = selectProgram (*instance, "Mastering - Spotify Reference (Stereo)");
        expect (index >= 0, "the Spotify program exists");
        auto* low = findParameter (*instance, "Target range min (LUFS)");
        auto* high = findParameter (*instance, "Target range max (LUFS)");
        expect (low != nullptr && high != nullptr, "target range parameters");
        if (low != nullptr && high != nullptr)
        {
            expect (std::abs (parameterNumber (*low) + 15.0) < 1e-6, "target minimum " + low->getCurrentValueAsText());
            expect (std::abs (parameterNumber (*high) + 13.0) < 1e-6, "target maximum " + high->getCurrentValueAsText());
        }
        expect (instance->getCurrentProgram() == index, "current program " + juce::String (instance->getCurrentProgram()));

        printJson (describe (*instance));
        return failures == 0 ? 0 : 1;
    }

    int program (const juce::File& bundle, const juce::StringArray& args)
    {
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        prepare (*instance);
        const int index = selectProgram (*instance, args[0]);
        if (index < 0)
        {
            std::cerr << "no program " << args[0] << std::endl;
            return 1;
        }
        printJson (parameterValues (*instance));
        return 0;
    }

    int params (const juce::File& bundle, const juce::StringArray&)
    {
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        prepare (*instance);
        printJson (parameterValues (*instance));
        return 0;
    }

    int saveStateCommand (const juce::File& bundle, const juce::StringArray& args)
    {
        auto instance = load (bundle);
        if (instance == nullptr || args.isEmpty())
            return 1;
        prepare (*instance);
        const auto state = saveState (*instance);
        return juce::File (args[0]).replaceWithData (state.getData(), state.getSize()) ? 0 : 1;
    }

    int loadStateCommand (const juce::File& bundle, const juce::StringArray& args)
    {
        auto instance = load (bundle);
        if (instance == nullptr || args.isEmpty())
            return 1;
        prepare (*instance);
        juce::MemoryBlock state;
        if (! juce::File (args[0]).loadFileAsData (state))
        {
            std::cerr << "cannot read " << args[0] << std::endl;
            return 1;
        }
        restoreState (*instance, state);
        printJson (parameterValues (*instance));
        return 0;
    }

    int checkStateRoundTrip (const juce::File& bundle, const juce::StringArray&)
    {
        auto a = load (bundle);
        auto b = load (bundle);
        if (a == nullptr || b == nullptr)
            return 1;
        prepare (*a);
        prepare (*b);
        selectProgram (*a, "Mastering - Spotify Reference (Stereo)");
        const auto state = saveState (*a);
        expect (state.getSize() > 0, "a state block");
        restoreState (*b, state);

        // The plug-in applies a restore partly on its own message thread: on a loaded machine
        // that can take longer than the first turns of the loop.
        for (int waited = 0; waited < 10000 && saveState (*b) != state; waited += 50)
            pumpMessages (50);

        const auto& pa = a->getParameters();
        const auto& pb = b->getParameters();
        expect (pa.size() == pb.size(), "parameter counts");
        // JUCE's "Program" is the host's program selector: the state carries the preset hints,
        // not the selector, so a restored instance keeps its own.
        for (int i = 0; i < std::min (pa.size(), pb.size()); ++i)
            if (pa[i]->getName (64) != "Program")
                expect (pa[i]->getCurrentValueAsText() == pb[i]->getCurrentValueAsText(),
                        "restored " + pa[i]->getName (64) + ": " + pb[i]->getCurrentValueAsText() + " != " + pa[i]->getCurrentValueAsText());

        expect (saveState (*b) == state, "the restored instance saves the same state");
        return failures == 0 ? 0 : 1;
    }

    // A host change made on another thread than the message thread just before a state restore
    // (as pluginval's state test makes one) never survives the restore: for each parameter the
    // plug-in applies later on its own message thread, and for the program, the instance reads
    // back the restored state every time.
    int checkRestoreWins (const juce::File& bundle, const juce::StringArray& args)
    {
        const int repetitions = args.size() > 0 ? std::max (1, args[0].getIntValue()) : 100;
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        prepare (*instance);

        // The state to restore, and the form the instance saves once it restored it.
        const auto saved = saveState (*instance);
        restoreState (*instance, saved);
        const auto restored = saveState (*instance);

        auto* results = new juce::DynamicObject();
        for (const juce::String name : { "Loudness Type", "Loudness Type V1", "Enable Gain Correction", "Program" })
        {
            auto* parameter = findParameter (*instance, name);
            expect (parameter != nullptr, "a parameter \"" + name + "\"");
            if (parameter == nullptr)
                continue;

            const auto restoredText = parameter->getCurrentValueAsText();
            const int steps = std::max (2, parameter->getNumSteps());
            int lost = 0;

            for (int i = 0; i < repetitions; ++i)
            {
                // Another value than the restored one, a different one each time where there are more.
                float value = parameter->getValue();
                for (int k = 1; k <= steps && parameter->getText (value, 64) == restoredText; ++k)
                    value = (float) ((i + k) % steps) / (float) (steps - 1);

                std::thread ([parameter, value] { parameter->setValue (value); }).join();
                instance->setStateInformation (saved.getData(), (int) saved.getSize());
                pumpMessages (80); // longer than two ticks of the plug-in's 16 ms timer, which runs on its own thread

                const bool stateDiffers = saveState (*instance) != restored;
                const auto text = parameter->getCurrentValueAsText();
                if (stateDiffers || text != restoredText)
                {
                    ++lost;
                    std::cerr << "\"" << name << "\" round " << i << ": " << (stateDiffers ? "the saved state differs, " : "")
                              << "the host reads " << text << std::endl;
                    restoreState (*instance, saved); // the next round starts from the restored state
                }
            }

            results->setProperty (name, lost);
            expect (lost == 0, "\"" + name + "\": the restored state was overwritten " + juce::String (lost)
                                   + " of " + juce::String (repetitions) + " times");
        }

        printJson (results);
        return failures == 0 ? 0 : 1;
    }

    // Walks every layout a host may ask about at each sample rate (default 44.1, 48, 96 and
    // 192 kHz), activating the instance once per rate first, then activates it once more on
    // stereo. With the plug-in's own count of engine preparations: the layout queries prepare
    // nothing, each activation prepares once.
    int checkLayoutWalk (const juce::File& bundle, const juce::StringArray& args)
    {
        juce::Array<double> rates;
        for (const auto& a : args)
            rates.add (a.getDoubleValue());
        if (rates.isEmpty())
            rates = { 44100.0, 48000.0, 96000.0, 192000.0 };

        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;

        const auto count = [&bundle]
        {
            const auto prepares = enginePrepares (bundle);
            expect (prepares.has_value(), "the plug-in's count of engine preparations");
            return prepares.value_or (0);
        };

        juce::int64 walkPrepares = 0, activationPrepares = 0, queries = 0, accepted = 0;
        double walkSeconds = 0.0;
        for (const double rate : rates)
        {
            auto before = count();
            prepare (*instance, rate, 512);
            instance->releaseResources();
            activationPrepares += (juce::int64) (count() - before);

            before = count();
            const auto walk = walkLayouts (*instance);
            walkPrepares += (juce::int64) (count() - before);
            queries += walk.asked;
            accepted += walk.accepted;
            walkSeconds += walk.seconds;
            expect (walk.applied == walk.accepted, "every accepted layout applies at " + juce::String (rate) + " Hz");
        }

        const auto before = count();
        prepare (*instance);
        activationPrepares += (juce::int64) (count() - before);
        instance->releaseResources();

        auto* result = new juce::DynamicObject();
        result->setProperty ("queries", queries);
        result->setProperty ("accepted", accepted);
        result->setProperty ("walkSeconds", walkSeconds);
        result->setProperty ("walkPrepares", walkPrepares);
        result->setProperty ("activations", rates.size() + 1);
        result->setProperty ("activationPrepares", activationPrepares);
        printJson (result);

        expect (accepted > 0, "layouts accepted");
        expect (walkPrepares == 0, "the layout queries prepared the engine " + juce::String (walkPrepares) + " times");
        expect (activationPrepares == rates.size() + 1,
                "activations prepared the engine " + juce::String (activationPrepares) + " times for " + juce::String (rates.size() + 1));
        return failures == 0 ? 0 : 1;
    }

    // The normalised value the plug-in gives a parameter's text, e.g. "Output gain" "-6 dB":
    // what a host stores when a user types that text.
    int valueForText (const juce::File& bundle, const juce::StringArray& args)
    {
        if (args.size() < 2)
        {
            std::cerr << "value-for-text BUNDLE PARAMETER TEXT" << std::endl;
            return 2;
        }
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        auto* parameter = findParameter (*instance, args[0]);
        if (parameter == nullptr)
        {
            std::cerr << "no parameter " << args[0] << std::endl;
            return 1;
        }
        const float value = parameter->getValueForText (args[1]);
        std::cout << juce::String (value, 9) << " " << parameter->getText (value, 64) << std::endl;
        return 0;
    }

    juce::Image toImage (const screengrab::Pixels& pixels)
    {
        juce::Image image (juce::Image::RGB, std::max (1, pixels.width), std::max (1, pixels.height), false);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                image.setPixelAt (x, y, juce::Colour (pixels.argb[(size_t) (y * pixels.width + x)]));
        return image;
    }

    void writePng (const juce::Image& image, const juce::String& path)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** The share of pixels that differ noticeably between two grabs of the same area. */
    double shareChanged (const screengrab::Pixels& a, const screengrab::Pixels& b)
    {
        if (a.argb.size() != b.argb.size() || a.argb.empty())
            return 1.0;
        size_t changed = 0;
        for (size_t i = 0; i < a.argb.size(); ++i)
        {
            const juce::Colour p (a.argb[i]), q (b.argb[i]);
            if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 60)
                ++changed;
        }
        return (double) changed / (double) a.argb.size();
    }

    /** Whether something is drawn in an area of an image: enough pixels differ from its most
        common one (a caption over a frame line, say). */
    bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        std::map<juce::uint32, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        if (counts.empty())
            return false;
        const juce::Colour common (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);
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

    /** Opens the main tab of the given index by clicking along the tab bar from the left, as a user
        would: the host sees nothing of the plug-in's components. The tab bar (the editor's top 27
        pixels) looks the same while the pointer stays on one tab and changes when a click reaches
        the next one. Returns the number of tabs passed, which is the index reached. */
    int clickToTab (juce::Component& editor, int index)
    {
        const auto area = editor.getScreenBounds();
        const auto grabBar = [&] { return screengrab::grab (area.getX(), area.getY(), area.getWidth(), 26); };

        // The pointer on the current tab first: its hover look is the starting picture.
        if (! xclick::clickAt (area.getX() + 6, area.getY() + 13))
            return -1;
        pumpMessages (300);
        auto previous = grabBar();

        int reached = 0;
        for (int x = 12; x < area.getWidth() - 6 && reached < index; x += 6)
        {
            xclick::clickAt (area.getX() + x, area.getY() + 13);
            pumpMessages (150);
            auto current = grabBar();
            if (shareChanged (previous, current) * (double) current.argb.size() > 20.0)
            {
                ++reached;
                previous = std::move (current);
            }
        }
        return reached;
    }

    // Opens the plug-in's editor in a window twice (open, render, close, reopen), grabs the screen
    // of the editor's area into a PNG and checks the dark style: the frame's panel around the
    // controls, and the darker view. With --tab=N and a second PNG, the first round also opens the
    // main tab N (only the Settings tab, 5, has its captions checked). Needs an X display (Xvfb
    // under CTest) with the XTest extension.
    int checkEditor (const juce::File& bundle, const juce::StringArray& args)
    {
        if (args.size() < 1 || (args.size() >= 2 && (! args[1].startsWith ("--tab=") || args.size() < 3)))
        {
            std::cerr << "check-editor BUNDLE OUTPUT.png [--tab=INDEX TAB.png]" << std::endl;
            return 2;
        }
        const int tab = args.size() >= 3 ? args[1].fromFirstOccurrenceOf ("=", false, false).getIntValue() : -1;
        screengrab::ignoreXErrors();
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        prepare (*instance);

        for (int round = 0; round < 2; ++round)
        {
            auto window = std::make_unique<juce::DocumentWindow> ("QEL Tervane", juce::Colours::black, 0, true);
            window->setUsingNativeTitleBar (false);
            auto* editor = instance->createEditorIfNeeded();
            expect (editor != nullptr, "an editor");
            if (editor == nullptr)
                return 1;
            window->setContentOwned (editor, true);
            window->setTopLeftPosition (30, 30);
            window->setVisible (true);
            pumpMessages (3000);

            expect (editor->getWidth() >= 1024 && editor->getHeight() >= 576,
                    "editor size " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));

            // The first picture is shown once the software renderer has drawn it, which a loaded
            // machine can delay past the wait above: grab until the frame's panel and the view
            // both show something, for up to 30 s.
            const auto area = editor->getScreenBounds();
            const auto shown = [] (const screengrab::Pixels& p)
            {
                const auto at = [&p] (int x, int y) { return (p.argb[(size_t) (y * p.width + x)] & 0xffffffu) != 0; };
                return p.width > 700 && p.height > 145 && at (560, 14) && at (700, 145);
            };
            auto pixels = screengrab::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight());
            for (int waited = 0; pixels.width > 0 && ! shown (pixels) && waited < 30000; waited += 250)
            {
                pumpMessages (250);
                pixels = screengrab::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight());
            }
            expect (pixels.width > 0, "a screen to grab");
            if (pixels.width > 0 && round == 0)
            {
                const auto image = toImage (pixels);
                writePng (image, args[0]);

                // The dark style: the frame's panel around the controls and the view below it.
                const auto panel = image.getPixelAt (560, 14);
                const auto view = image.getPixelAt (700, 145); // inside the view, above the bands and clear of its lines
                expect (panel.getBrightness() < 0.4f && view.getBrightness() < panel.getBrightness(),
                        "dark panel and view " + panel.toDisplayString (false) + " " + view.toDisplayString (false));
            }

            if (pixels.width > 0 && round == 0 && tab >= 0)
            {
                const int reached = clickToTab (*editor, tab);
                expect (reached == tab, "tab " + juce::String (tab) + " reached by clicks: " + juce::String (reached));
                pumpMessages (1000);
                const auto shot = toImage (screengrab::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight()));
                writePng (shot, args[2]);

                // The Settings page: its "Latency" (136.5 high) and "General" (104 high) frames
                // stand at the bottom of the page, 2 px margins each, captions centred on their
                // top edges.
                if (tab == 5)
                {
                    const int latencyTop = shot.getHeight() - 2 - 137;
                    const int generalTop = latencyTop - 4 - 104;
                    const int centre = shot.getWidth() / 2;
                    expect (hasInk (shot, { centre - 30, latencyTop - 7, 60, 14 }), "the \"Latency\" caption");
                    expect (hasInk (shot, { centre - 30, generalTop - 7, 60, 14 }), "the \"General\" caption");
                }
            }

            window.reset();
            pumpMessages (200);
        }

        instance->releaseResources();
        return failures == 0 ? 0 : 1;
    }

    // "--unit-tests" inside a host: with that switch on the host's command line the plug-in's
    // editor is the test window, which runs the product suites. Opens the editor and waits for
    // the runner's JUnit report (given to the plug-in with "--test-junit-path=" on this command
    // line too), then reports whether it records no failure.
    int runUnitTests (const juce::File& bundle, const juce::StringArray& args)
    {
        const auto reportOption = args.indexOf ("--unit-tests") >= 0 ? args.joinIntoString (" ") : juce::String();
        juce::String reportPath;
        for (const auto& a : args)
            if (a.startsWith ("--test-junit-path="))
                reportPath = a.fromFirstOccurrenceOf ("=", false, false);

        if (reportOption.isEmpty() || reportPath.isEmpty())
        {
            std::cerr << "run-unit-tests BUNDLE --unit-tests --test-junit-path=REPORT [runner options]" << std::endl;
            return 2;
        }

        const auto report = juce::File::getCurrentWorkingDirectory().getChildFile (reportPath);
        report.deleteFile();

        screengrab::ignoreXErrors();
        auto instance = load (bundle);
        if (instance == nullptr)
            return 1;
        prepare (*instance);

        auto window = std::make_unique<juce::DocumentWindow> ("QEL Tervane tests", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        auto* editor = instance->createEditorIfNeeded();
        expect (editor != nullptr, "an editor");
        if (editor == nullptr)
            return 1;
        window->setContentOwned (editor, true);
        window->setVisible (true);

        // The report is written once the run has ended (file and its log); allow 10 minutes.
        for (int waited = 0; waited < 600000 && ! report.existsAsFile(); waited += 100)
            pumpMessages (100);
        pumpMessages (500);

        expect (report.existsAsFile(), "a JUnit report at " + report.getFullPathName());
        const auto text = report.loadFileAsString();
        expect (text.contains ("<testsuites"), "the report is JUnit XML");
        expect (! text.contains ("<failure"), "no test failed");

        // "--test-auto-close" inside a host closes the test window and leaves the host's message
        // loop running: a message posted now is delivered, and the editor's area no longer shows
        // the test window's grey table. With SHOT.png given (--shot=) the area is written there.
        if (args.contains ("--test-auto-close"))
        {
            pumpMessages (1000);
            bool delivered = false;
            juce::MessageManager::callAsync ([&delivered] { delivered = true; });
            for (int waited = 0; waited < 2000 && ! delivered; waited += 50)
                pumpMessages (50);
            expect (delivered, "the host's message loop still runs after the tests closed");

            const auto area = editor->getScreenBounds();
            const auto pixels = screengrab::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight());
            if (pixels.width > 0)
            {
                const auto image = toImage (pixels);
                for (const auto& a : args)
                    if (a.startsWith ("--shot="))
                        writePng (image, juce::File::getCurrentWorkingDirectory().getChildFile (a.fromFirstOccurrenceOf ("=", false, false)).getFullPathName());
                // The test window's table has a header row and rows of text; without it the area
                // is one plain colour but for the corner resizer.
                const auto plain = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
                int other = 0, total = 0;
                for (int y = 0; y < image.getHeight(); y += 2)
                    for (int x = 0; x < image.getWidth(); x += 2, ++total)
                        if (image.getPixelAt (x, y) != plain)
                            ++other;
                expect (other * 100 < total, "the test window still shows (" + juce::String (other) + " of "
                                                 + juce::String (total) + " pixels differ from the plain background)");
            }
        }

        window.reset();
        instance->releaseResources();
        return failures == 0 ? 0 : 1;
    }

    void registerCommands()
    {
        auto& table = commands();
        table["info"] = info;
        table["check-identity"] = checkIdentity;
        table["check-process"] = checkProcess;
        table["check-programs"] = checkPrograms;
        table["check-state-roundtrip"] = checkStateRoundTrip;
        table["check-restore-wins"] = checkRestoreWins;
        table["check-layout-walk"] = checkLayoutWalk;
        table["check-editor"] = checkEditor;
        table["run-unit-tests"] = runUnitTests;
        table["program"] = program;
        table["params"] = params;
        table["save-state"] = saveStateCommand;
        table["load-state"] = loadStateCommand;
        table["value-for-text"] = valueForText;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    registerCommands();

    if (argc < 3 || commands().count (argv[1]) == 0)
    {
        std::cerr << "usage: vst3-host COMMAND BUNDLE [ARGS...]\ncommands:";
        for (const auto& [name, command] : commands())
            std::cerr << " " << name;
        std::cerr << std::endl;
        return 2;
    }

    juce::StringArray args;
    for (int i = 3; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto bundle = findBundle (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));
    const int code = commands()[argv[1]] (bundle, args);
    pumpMessages (50);
    return code;
}
