#pragma once

namespace qel
{

/** True when the calling thread is the message thread that JUCE runs for itself inside a
    plug-in: on Linux a VST3 plug-in's JUCE messages (timers, asynchronous updates) are served by
    a thread of JUCE's own ("JUCE Plugin Message Thread") until the host offers its run loop,
    which it does only while an editor is open. The host never gave the plug-in that thread, so
    nothing on it may call into the host. False on a host's or an application's message thread
    and on every other thread. */
bool isPluginOwnMessageThread();

/** The host's VST3 component handler (IComponentHandler), as the wrapper hands it to the
    processor, for the one call the plug-in makes itself: telling the host that the latency
    changed. JUCE 7.0.5's wrapper sends that message from its own message thread whenever the
    processor's latency changes (juce_VST3_Wrapper.cpp, JuceVST3EditController::audioProcessorChanged
    and ComponentRestarter in juce_VST3Common.h), which on Linux without a host run loop is a
    thread the host did not give the plug-in. The processor therefore keeps its latency away
    from the wrapper and calls the host itself, on a thread of the host's.

    Holds a reference to the handler; the calls are the caller's to place on a host thread. */
class PluginHostComponentHandler
{
public:
    PluginHostComponentHandler() = default;
    ~PluginHostComponentHandler();

    /** Takes the handler the host set (an FUnknown that answers for IComponentHandler); null or
        an object without that interface clears it. */
    void set (Steinberg::FUnknown* handler);

    bool isSet() const noexcept { return handler.load() != nullptr; }

    /** restartComponent (kLatencyChanged); false when there is no handler or the host refused. */
    bool restartForLatencyChange();

private:
    std::mutex mutex;
    std::atomic<Steinberg::FUnknown*> handler { nullptr };

    JUCE_DECLARE_NON_COPYABLE (PluginHostComponentHandler)
};

} // namespace qel
