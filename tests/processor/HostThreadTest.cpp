// Calls into the host happen on the host's threads only: the latency a host reads when it
// activates the processor is never announced through the wrapper (its layout queries prepare
// nothing), a later change reaches the host's component handler on a thread of the host's, and
// values published on the plug-in's own message thread reach the host from the next audio block.

#include "ProcessorFixtures.h"
#include <CountingAllocator.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wunused-parameter", "-Wextra-semi")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <thread>

using namespace processortest;

namespace
{
    /** Stands in for the VST3 wrapper's controller: what the processor tells its listeners. */
    struct WrapperListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++latencyNotices;
        }

        std::atomic<int> latencyNotices { 0 };
    };

    /** A host's IComponentHandler that records its restart requests and their threads. */
    struct FakeComponentHandler : Steinberg::Vst::IComponentHandler
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
        {
            static const Steinberg::TUID handlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
            static const Steinberg::TUID unknownIid = INLINE_UID (0x00000000, 0x00000000, 0xC0000000, 0x00000046);

            if (std::memcmp (iid, handlerIid, sizeof (Steinberg::TUID)) == 0 || std::memcmp (iid, unknownIid, sizeof (Steinberg::TUID)) == 0)
            {
                addRef();
                *object = this;
                return Steinberg::kResultOk;
            }
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
        Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

        Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }

        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
        {
            const std::lock_guard lock (mutex);
            restarts.push_back ({ flags, std::this_thread::get_id() });
            return Steinberg::kResultOk;
        }

        struct Restart
        {
            Steinberg::int32 flags;
            std::thread::id thread;
        };

        std::vector<Restart> getRestarts()
        {
            const std::lock_guard lock (mutex);
            return restarts;
        }

        std::atomic<int> references { 1 };
        std::mutex mutex;
        std::vector<Restart> restarts;
    };

    /** Runs a function on a thread that is, for the time of the call, JUCE's message thread and
        named as the one JUCE starts inside a plug-in; the calling thread is the message thread
        again afterwards. */
    void runOnPluginOwnMessageThread (std::function<void()> work)
    {
        struct PluginMessageThread : juce::Thread
        {
            explicit PluginMessageThread (std::function<void()> w) : juce::Thread ("JUCE Plugin Message Thread"), work (std::move (w)) {}

            void run() override
            {
                juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
                ownThreadSeen = qel::isPluginOwnMessageThread();
                work();
            }

            std::function<void()> work;
            bool ownThreadSeen = false;
        };

        PluginMessageThread thread (std::move (work));
        thread.startThread();
        thread.stopThread (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        EXPECT_TRUE (thread.ownThreadSeen);
    }

    /** Stands in for the wrapper's listener on one host parameter. */
    struct ParameterWatcher : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override
        {
            const std::lock_guard lock (mutex);
            notices.push_back ({ value, std::this_thread::get_id() });
        }

        void parameterGestureChanged (int, bool) override { ++gestures; }

        struct Notice
        {
            float value;
            std::thread::id thread;
        };

        std::vector<Notice> getNotices()
        {
            const std::lock_guard lock (mutex);
            return notices;
        }

        std::mutex mutex;
        std::vector<Notice> notices;
        std::atomic<int> gestures { 0 };
    };
} // namespace

TEST (HostThreads, TheLatencyFoundWhenTheHostActivatesIsReadNotAnnounced)
{
    auto processor = makeVst3Processor();
    WrapperListener wrapper;
    processor->addListener (&wrapper);

    processor->setRateAndBufferSizeDetails (48000.0, 1024);
    processor->prepareToPlay (48000.0, 1024);

    EXPECT_GT (processor->getLatencySamples(), 0);
    EXPECT_EQ (wrapper.latencyNotices.load(), 0) << "the wrapper would send a restart request from its own thread";

    processor->releaseResources();
    processor->removeListener (&wrapper);
}

TEST (HostThreads, LayoutQueriesPrepareNothingTheActivationPreparesOnce)
{
    // What the activation finds, for comparison.
    auto reference = makeVst3Processor();
    reference->setRateAndBufferSizeDetails (48000.0, 1024);
    reference->prepareToPlay (48000.0, 1024);
    const int activated = reference->getLatencySamples();
    reference->releaseResources();

    auto processor = makeVst3Processor();
    WrapperListener wrapper;
    processor->addListener (&wrapper);

    // The VST3 wrapper's setupProcessing sets rate and block size, then setBusArrangements and
    // activateBus ask about layouts, any number of them: the answers come from the layouts alone.
    using Set = juce::AudioChannelSet;
    std::vector<juce::AudioProcessor::BusesLayout> layouts;
    for (const auto& set : { Set::mono(), Set::stereo(), Set::create5point1(), Set::create7point1point4() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.inputBuses.add (Set::stereo());
        layout.outputBuses.add (set);
        layouts.push_back (layout);
    }

    processor->setRateAndBufferSizeDetails (48000.0, 1024);
    const auto preparesBefore = qel::Loudness::getPreparesInProcess();
    long allocations = 0;
    {
        const testsupport::CountAllocations counting;
        for (const auto& layout : layouts)
            EXPECT_TRUE (processor->checkBusesLayoutSupported (layout));
        allocations = counting.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (qel::Loudness::getPreparesInProcess(), preparesBefore);
    EXPECT_EQ (processor->getLatencySamples(), activated) << "a host may read it before it activates the processor";

    // The activation gives the same latency; nothing is announced.
    processor->prepareToPlay (48000.0, 1024);
    EXPECT_EQ (qel::Loudness::getPreparesInProcess(), preparesBefore + 1);
    EXPECT_EQ (processor->getLatencySamples(), activated);
    EXPECT_EQ (wrapper.latencyNotices.load(), 0);

    processor->releaseResources();
    processor->removeListener (&wrapper);
}

TEST (HostThreads, ALaterLatencyChangeReachesTheHostOnItsOwnThreadOnly)
{
    auto processor = makeVst3Processor();
    WrapperListener wrapper;
    processor->addListener (&wrapper);
    FakeComponentHandler handler;
    processor->setIComponentHandler (&handler);

    processor->setRateAndBufferSizeDetails (48000.0, 1024);
    processor->prepareToPlay (48000.0, 1024);
    const int activated = processor->getLatencySamples();
    ASSERT_TRUE (handler.getRestarts().empty());

    // A change on a thread the host did not give the plug-in waits.
    std::thread worker ([&] { processor->reportLatency (activated + 100); });
    worker.join();
    runOnPluginOwnMessageThread ([&] { processor->reportLatency (activated + 200); });
    EXPECT_EQ (processor->getLatencySamples(), activated + 200);
    EXPECT_TRUE (handler.getRestarts().empty());
    EXPECT_TRUE (processor->isLatencyChangePending());

    // The next host call on the host's thread (a state save) delivers it, on that thread.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    auto restarts = handler.getRestarts();
    ASSERT_EQ (restarts.size(), 1u);
    EXPECT_EQ (restarts[0].flags, (Steinberg::int32) Steinberg::Vst::kLatencyChanged);
    EXPECT_EQ (restarts[0].thread, std::this_thread::get_id());
    EXPECT_FALSE (processor->isLatencyChangePending());

    // A change while the host re-activates the processor is read by the host: no request.
    processor->releaseResources();
    processor->reportLatency (activated + 300);
    processor->prepareToPlay (48000.0, 1024);
    EXPECT_EQ (handler.getRestarts().size(), 1u);
    EXPECT_EQ (processor->getLatencySamples(), activated + 300);

    EXPECT_EQ (wrapper.latencyNotices.load(), 0);
    processor->setIComponentHandler (nullptr);
    EXPECT_EQ (handler.references.load(), 1);
    processor->releaseResources();
    processor->removeListener (&wrapper);
}

TEST (HostThreads, ValuesPublishedOnThePluginsOwnMessageThreadReachTheHostFromTheAudioThread)
{
    auto processor = makeVst3Processor();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);

    ASSERT_TRUE (processor->hasFloatParameter (101)); // "gainReduction"
    auto& meter = processor->getFloatParameter (101);
    ParameterWatcher watcher;
    meter.addListener (&watcher);

    const float published = meter.getNormalisableRange().snapToLegalValue (-3.0f);
    const float normalised = meter.getNormalisableRange().convertTo0to1 (published);
    bool gestureOpened = true;

    runOnPluginOwnMessageThread ([&]
    {
        processor->getLoudness().setFloat (101, published, true);
        gestureOpened = processor->beginHostGesture (meter);
    });

    EXPECT_EQ (meter.get(), published) << "the host parameter holds the value at once";
    EXPECT_TRUE (watcher.getNotices().empty()) << "nothing reaches the host from the plug-in's own thread";
    EXPECT_FALSE (gestureOpened);
    EXPECT_EQ (watcher.gestures.load(), 0);

    // The next audio block tells the host (the wrapper reports it as an output parameter change).
    auto buffer = makeNoise<float> (processor->getTotalNumInputChannels(), 512, 7);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    const auto notices = watcher.getNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_FLOAT_EQ (notices[0].value, normalised);
    EXPECT_EQ (notices[0].thread, std::this_thread::get_id());
    EXPECT_EQ (processor->getLoudness().getFloat (101), published) << "nothing came back into the store";

    // On a host's message thread (its run loop) the notice is immediate.
    const float later = meter.getNormalisableRange().snapToLegalValue (-6.0f);
    processor->getLoudness().setFloat (101, later, true);
    EXPECT_EQ (watcher.getNotices().size(), 2u);

    meter.removeListener (&watcher);
    processor->releaseResources();
}
