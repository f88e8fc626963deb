JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wunused-parameter", "-Wextra-semi")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace qel
{

bool isPluginOwnMessageThread()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    // A host's or an application's message thread is not a juce::Thread; the thread JUCE starts
    // for a plug-in is.
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == "JUCE Plugin Message Thread";
}

//==============================================================================
namespace
{
    // IComponentHandler's interface id, spelled out: the SDK's iid objects are defined only in
    // the VST3 wrapper's translation unit, which the other deliverables do not link.
    const Steinberg::TUID componentHandlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
} // namespace

PluginHostComponentHandler::~PluginHostComponentHandler()
{
    set (nullptr);
}

void PluginHostComponentHandler::set (Steinberg::FUnknown* newHandler)
{
    Steinberg::FUnknown* queried = nullptr;

    if (newHandler != nullptr)
    {
        void* object = nullptr;
        if (newHandler->queryInterface (componentHandlerIid, &object) == Steinberg::kResultOk && object != nullptr)
            queried = static_cast<Steinberg::Vst::IComponentHandler*> (object); // holds the reference the query added
    }

    const std::lock_guard lock (mutex);
    if (auto* old = handler.exchange (queried))
        old->release();
}

bool PluginHostComponentHandler::restartForLatencyChange()
{
    Steinberg::Vst::IComponentHandler* current = nullptr;
    {
        // A reference of the call's own: the host may answer by calling back into the plug-in,
        // which may set another handler meanwhile.
        const std::lock_guard lock (mutex);
        current = static_cast<Steinberg::Vst::IComponentHandler*> (handler.load());
        if (current == nullptr)
            return false;
        current->addRef();
    }

    const bool accepted = current->restartComponent (Steinberg::Vst::kLatencyChanged) == Steinberg::kResultOk;
    current->release();
    return accepted;
}

} // namespace qel
