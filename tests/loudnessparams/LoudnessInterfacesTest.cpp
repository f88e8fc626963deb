// Interface set: attach and detach order, duplicates, propagation, and the engine listener.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
using Log = std::vector<std::string>;

// Distinct fake addresses for the row; never dereferenced.
template <typename T>
T* fake (std::uintptr_t n) { return reinterpret_cast<T*> (n * 64); }

// Each callback appends "name.event" to a log that the manager writes to as well, so a single
// vector holds the order of calls across both sides and a test can compare it as a whole.
struct RecordingObserver : LoudnessInterfaceObserver
{
    RecordingObserver (const char* name, Log& l) : LoudnessInterfaceObserver (name), log (l) {}

    void interfacesChanging() override { log.push_back (std::string (name) + ".changing"); }
    void interfacesChanged() override { log.push_back (std::string (name) + ".changed"); }
    void managerAttached (LoudnessInterfaceManager*) override { log.push_back (std::string (name) + ".attached"); }
    void managerDetached (LoudnessInterfaceManager*) override { log.push_back (std::string (name) + ".detached"); }

    // Held by reference, so the tests declare the log before the objects that write to it and it
    // outlives them.
    Log& log;
};

// Logs only the two attach hooks. A row change is visible in the log through the observers' own
// entries.
struct RecordingManager : LoudnessInterfaceManager
{
    explicit RecordingManager (Log& l) : log (l) {}

    // Reads the name through the pointer, so the observer must still be alive when either hook
    // runs.
    void observerAttached (LoudnessInterfaceObserver* o) override { log.push_back (std::string ("manager.observerAttached:") + o->name); }
    void observerDetached (LoudnessInterfaceObserver* o) override { log.push_back (std::string ("manager.observerDetached:") + o->name); }

    // Replaces all eight pointers between the two notifications. Field n gets address (base + n) *
    // 64, so rows 10 and 20 share no pointer and a field that was not copied still shows its old
    // base.
    void setRow (std::uintptr_t base)
    {
        interfacesChanging();
        engine = fake<Loudness> (base);
        theme = fake<PluginTheme> (base + 1);
        processor = fake<LoudnessAudioProcessor> (base + 2);
        audioFile = fake<LoudnessAudioFile> (base + 3);
        editor = fake<LoudnessAudioProcessorEditor> (base + 4);
        guiStandard = fake<LoudnessGuiStandard> (base + 5);
        guiComponents = fake<LoudnessGuiComponents> (base + 6);
        guiRanges = fake<LoudnessGuiRanges> (base + 7);
        interfacesChanged();
    }

    Log& log;
};

// Uses the same offsets as setRow. One stale field is enough to make it false.
bool rowIs (const LoudnessInterfaceRow& row, std::uintptr_t base)
{
    return row.engine == fake<Loudness> (base) && row.theme == fake<PluginTheme> (base + 1)
        && row.processor == fake<LoudnessAudioProcessor> (base + 2) && row.audioFile == fake<LoudnessAudioFile> (base + 3)
        && row.editor == fake<LoudnessAudioProcessorEditor> (base + 4) && row.guiStandard == fake<LoudnessGuiStandard> (base + 5)
        && row.guiComponents == fake<LoudnessGuiComponents> (base + 6) && row.guiRanges == fake<LoudnessGuiRanges> (base + 7);
}

// True only when all eight pointers are null; a partly filled row does not count as empty.
bool rowIsEmpty (const LoudnessInterfaceRow& row)
{
    return row.engine == nullptr && row.theme == nullptr && row.processor == nullptr && row.audioFile == nullptr
        && row.editor == nullptr && row.guiStandard == nullptr && row.guiComponents == nullptr && row.guiRanges == nullptr;
}
} // namespace

// The static_asserts stop the build instead of failing at run time. The negated ones matter as
// much as the others: an engine holder must not convert to a processor row, nor a state writer to
// the full row.
TEST (LoudnessInterfaces, RowsCarryTheirLeadingPart)
{
    static_assert (std::is_base_of_v<LoudnessEngineInterfaceRow, LoudnessEngineInterfaces>);
    static_assert (! std::is_base_of_v<LoudnessProcessorInterfaceRow, LoudnessEngineInterfaces>);
    static_assert (std::is_base_of_v<LoudnessProcessorInterfaceRow, LoudnessStateWriterInterfaces>);
    static_assert (! std::is_base_of_v<LoudnessInterfaceRow, LoudnessStateWriterInterfaces>);
    static_assert (std::is_base_of_v<LoudnessProcessorInterfaceRow, LoudnessStateReaderInterfaces>);
    static_assert (! std::is_same_v<LoudnessStateReaderInterfaces, LoudnessStateWriterInterfaces>);
    static_assert (std::is_base_of_v<LoudnessInterfaceRow, LoudnessInterfaceObserver>);
    static_assert (std::is_base_of_v<LoudnessFullInterfaces, LoudnessInterfaceManager>);
    // Deleting a derived object through this base is only defined with a virtual destructor.
    static_assert (std::has_virtual_destructor_v<LoudnessEngineInterfaces>);

    // No initialiser is given, so the nulls have to come from the type itself.
    LoudnessEngineInterfaces small;
    EXPECT_EQ (small.engine, nullptr);
    EXPECT_EQ (small.theme, nullptr);
}

TEST (LoudnessInterfaces, AttachToAnEmptyManagerRunsEveryStepInOrder)
{
    Log log;
    RecordingManager manager (log);
    RecordingObserver observer ("A", log);
    observer.engine = fake<Loudness> (99); // overwritten by the empty row

    manager.attachObserver (&observer);
    // The row is in place before managerAttached runs, and the manager's own hook comes last.
    // Detaching goes the other way round: the manager hears of it first.
    EXPECT_EQ (log, (Log { "A.changing", "A.changed", "A.attached", "manager.observerAttached:A" }));
    EXPECT_TRUE (rowIsEmpty (observer));

    log.clear();
    manager.detachObserver (&observer);
    EXPECT_EQ (log, (Log { "manager.observerDetached:A", "A.detached" }));
}

TEST (LoudnessInterfaces, RowChangesPropagateInAttachOrderAndDetachedObserversKeepTheOldRow)
{
    Log log;
    RecordingManager manager (log);
    RecordingObserver a ("A", log), b ("B", log);

    manager.setRow (10);
    manager.attachObserver (&a);
    manager.attachObserver (&b);
    EXPECT_TRUE (rowIs (a, 10));
    EXPECT_TRUE (rowIs (b, 10));

    log.clear();
    manager.setRow (20);
    // Every observer gets its complete pair before the next one starts; the pairs are not
    // interleaved.
    EXPECT_EQ (log, (Log { "A.changing", "A.changed", "B.changing", "B.changed" }));
    EXPECT_TRUE (rowIs (a, 20));
    EXPECT_TRUE (rowIs (b, 20));

    manager.detachObserver (&a);
    EXPECT_TRUE (rowIs (a, 20)); // detaching clears nothing

    log.clear();
    manager.setRow (30);
    EXPECT_EQ (log, (Log { "B.changing", "B.changed" }));
    EXPECT_TRUE (rowIs (a, 20));
    EXPECT_TRUE (rowIs (b, 30));
    EXPECT_TRUE (rowIs (manager.getInterfaceRow(), 30));

    // Taken out before the scope ends, because b is destroyed ahead of the manager that would
    // still list it.
    manager.detachObserver (&b);
}

// Attaching does not filter repeats: the same pointer is listed twice and hears one setRow twice.
// Detaching removes every entry for it, so the later setRow(6) reaches nobody.
TEST (LoudnessInterfaces, DuplicatesAreNotifiedTwiceAndOneDetachRemovesBoth)
{
    Log log;
    RecordingManager manager (log);
    RecordingObserver a ("A", log);

    manager.attachObserver (&a);
    manager.attachObserver (&a);
    log.clear();
    manager.setRow (5);
    EXPECT_EQ (log, (Log { "A.changing", "A.changed", "A.changing", "A.changed" }));

    manager.detachObserver (&a);
    log.clear();
    manager.setRow (6);
    EXPECT_TRUE (log.empty());
}

TEST (LoudnessInterfaces, DetachingAStrangerOnlyCallsTheTwoHooks)
{
    Log log;
    RecordingManager manager (log);
    RecordingObserver a ("A", log), stranger ("S", log);
    manager.attachObserver (&a);
    manager.setRow (40);
    log.clear();

    manager.detachObserver (&stranger);
    EXPECT_EQ (log, (Log { "manager.observerDetached:S", "S.detached" }));
    // The manager holds row 40 at this point, so an empty stranger shows that detaching copies
    // nothing into the observer.
    EXPECT_TRUE (rowIsEmpty (stranger));

    log.clear();
    // The observer that was really attached must still be listed after the stranger's detach.
    manager.setRow (50);
    EXPECT_EQ (log, (Log { "A.changing", "A.changed" }));
    manager.detachObserver (&a);
}

// Overrides a single event. The struct compiles only because the other events have bodies in the
// base class, so a listener can pick what it needs.
TEST (LoudnessInterfaces, ListenerKeepsEmptyDefaultsForEventsItIgnores)
{
    struct LatencyOnly : LoudnessListener
    {
        // Starts at -1 so that a reported latency of 0 would still be told apart from no call.
        int latency = -1;
        int calls = 0;
        void latencyChanged (int samples) override { latency = samples; ++calls; }
    } listener;

    // Calls go through the base reference, as from code that knows only the interface, so the
    // override is reached by virtual dispatch.
    LoudnessListener& l = listener;
    l.paramsAboutToReset (true, true, false);
    l.paramsReset (true, false, true);
    l.channelLayoutChanged (juce::AudioChannelSet::stereo());
    l.channelLayoutChanged (std::nullopt);
    l.parametersChanged();
    l.visualsChanged();
    l.streamConfigurationChanged (2, 2, 48000.0, true);
    l.optimizationStateChanged (0, 2);
    l.playbackStateChanged (1, 2);
    EXPECT_EQ (listener.calls, 0);

    l.latencyChanged (512);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.latency, 512);
}
