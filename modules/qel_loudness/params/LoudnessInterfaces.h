#pragma once

namespace qel
{

class Loudness;
class PluginTheme;
class LoudnessAudioProcessor;
class LoudnessAudioFile;
class LoudnessAudioProcessorEditor;
class LoudnessGuiStandard;
class LoudnessGuiComponents;
class LoudnessGuiRanges;
class LoudnessInterfaceManager;

/** The leading part of the interface row that every interface set carries: the engine and its
    theme (null when there is no engine). All pointers are non-owning. */
struct LoudnessEngineInterfaceRow
{
    Loudness* engine = nullptr;
    PluginTheme* theme = nullptr;
};

/** The row with the processor added. */
struct LoudnessProcessorInterfaceRow : LoudnessEngineInterfaceRow
{
    LoudnessAudioProcessor* processor = nullptr;
};

/** The full row: engine, theme, processor, audio-file player, editor and the three GUI parts. */
struct LoudnessInterfaceRow : LoudnessProcessorInterfaceRow
{
    LoudnessAudioFile* audioFile = nullptr;
    LoudnessAudioProcessorEditor* editor = nullptr;
    LoudnessGuiStandard* guiStandard = nullptr;
    LoudnessGuiComponents* guiComponents = nullptr;
    LoudnessGuiRanges* guiRanges = nullptr;
};

/** An interface set: how much of the row it carries is fixed by the flags. The first adds the
    processor; the second and third (used together) add the audio-file player, the editor and the
    GUI parts; the fourth changes nothing in the row but keeps the set a type of its own. */
template <bool withProcessor, bool withAudioFileAndEditor, bool withGui, bool distinct>
class LoudnessInterfaces : public std::conditional_t<withAudioFileAndEditor && withGui,
                                                     LoudnessInterfaceRow,
                                                     std::conditional_t<withProcessor,
                                                                        LoudnessProcessorInterfaceRow,
                                                                        LoudnessEngineInterfaceRow>>
{
public:
    static_assert (withAudioFileAndEditor == withGui, "the audio file, editor and GUI parts come together");
    static_assert (! withAudioFileAndEditor || withProcessor, "a full row includes the processor");

    /** Called before the row is replaced. */
    virtual void interfacesChanging() {}
    /** Called after the row was replaced. */
    virtual void interfacesChanged() {}
    virtual ~LoudnessInterfaces() = default;
};

using LoudnessEngineInterfaces = LoudnessInterfaces<false, false, false, false>;
using LoudnessStateWriterInterfaces = LoudnessInterfaces<true, false, false, false>;
using LoudnessStateReaderInterfaces = LoudnessInterfaces<true, false, false, true>;
using LoudnessFullInterfaces = LoudnessInterfaces<true, true, true, false>;

//==============================================================================
/** Something that needs the objects of the row: an interface manager attaches it, copies its row
    into it and tells it whenever the row changes. It must detach before it is destroyed. */
class LoudnessInterfaceObserver : public LoudnessFullInterfaces
{
public:
    explicit LoudnessInterfaceObserver (const char* observerName) noexcept : name (observerName != nullptr ? observerName : "") {}

    /** Called once the observer is in the manager's list. */
    virtual void managerAttached (LoudnessInterfaceManager* manager) { juce::ignoreUnused (manager); }
    /** Called before the observer is taken out of the manager's list. Stop using the row here: the
        observer keeps the old pointers, but what they name may be going away. */
    virtual void managerDetached (LoudnessInterfaceManager* manager) { juce::ignoreUnused (manager); }

    /** Names the observer's class in trace lines. */
    const char* const name;
};

//==============================================================================
/** Holds a row and hands it to every attached observer, before and after each change. The owner
    changes the row by calling interfacesChanging(), writing the pointers and calling
    interfacesChanged(), which propagates the new row to the observers. */
class LoudnessInterfaceManager : public LoudnessFullInterfaces
{
public:
    LoudnessInterfaceManager() = default;
    ~LoudnessInterfaceManager() override;

    void attachObserver (LoudnessInterfaceObserver* observer);
    void detachObserver (LoudnessInterfaceObserver* observer);

    /** Propagates the row: for every attached observer in attach order, interfacesChanging, copy
        of the row, interfacesChanged. Observers must not attach or detach from inside it. */
    void interfacesChanged() override;

    virtual void observerAttached (LoudnessInterfaceObserver* observer) { juce::ignoreUnused (observer); }
    virtual void observerDetached (LoudnessInterfaceObserver* observer) { juce::ignoreUnused (observer); }

    /** The row as it stands. */
    const LoudnessInterfaceRow& getInterfaceRow() const noexcept { return *this; }

private:
    void copyRowInto (LoudnessInterfaceObserver& observer) const noexcept;

    std::shared_mutex observerLock;
    std::vector<LoudnessInterfaceObserver*> observers;

    JUCE_DECLARE_NON_COPYABLE (LoudnessInterfaceManager)
};

//==============================================================================
/** Events the engine broadcasts to its listeners, on the thread that caused them, in
    registration order. Every event has an empty default. */
class LoudnessListener
{
public:
    virtual ~LoudnessListener() = default;
    virtual void paramsAboutToReset (bool resetMain, bool resetStructural, bool silent) { juce::ignoreUnused (resetMain, resetStructural, silent); }
    virtual void paramsReset (bool resetMain, bool resetStructural, bool silent) { juce::ignoreUnused (resetMain, resetStructural, silent); }
    virtual void channelLayoutChanged (std::optional<juce::AudioChannelSet> layout) { juce::ignoreUnused (layout); }
    virtual void latencyChanged (int latencySamples) { juce::ignoreUnused (latencySamples); }
    virtual void parametersChanged() {}
    virtual void visualsChanged() {}
    virtual void streamConfigurationChanged (int inputChannels, int outputChannels, double sampleRate, bool force) { juce::ignoreUnused (inputChannels, outputChannels, sampleRate, force); }
    virtual void optimizationStateChanged (int oldState, int newState) { juce::ignoreUnused (oldState, newState); }
    virtual void playbackStateChanged (int oldState, int newState) { juce::ignoreUnused (oldState, newState); }
};

} // namespace qel
