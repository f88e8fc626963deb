// Host and store synchronisation, state tree mirroring, undo grouping, restore, concurrency.

#include "HostBridgeFixtures.h"

using namespace qel;
using namespace hostbridge;

namespace
{
// Float 18 "attackMs" [0, 3000], int 3 "historyLengthUnitsV2" [0, 3], bool 10 "showThresholds".
constexpr int attackMs = 18;
// Defaults to 1, so the tests write 0, 2 or 3 when they need a real change.
constexpr int historyUnits = 3;
// On by default, so writing false is a change and writing true to a fresh processor is not.
constexpr int showThresholds = 10;

// Reads from a copy of the tree, so a value kept from an earlier call is not altered by later
// changes.
juce::var treeValue (TestProcessor& p, const char* id)
{
    return p.copyStateTree().getProperty (id);
}

// Plays the host's part: it speaks in 0..1, so the plain value goes through the parameter's own
// skewed range before it is sent with a notification.
void setHostPlain (juce::AudioParameterFloat& p, float plain)
{
    p.setValueNotifyingHost (p.getNormalisableRange().convertTo0to1 (plain));
}

// Time that moves only when a test adds to it. The function holds a pointer to this object and
// reads now at each call, so later additions are seen without setting the clock again.
struct ManualClock
{
    juce::uint32 now = 1000;
    std::function<juce::uint32()> function() { return [this] { return now; }; }
};
} // namespace

// The thread decides what a host change touches: off the message thread it reaches the store but
// neither the tree nor the undo history.
TEST (HostSync, AutomationOffTheMessageThreadWritesTheStoreOnly)
{
    TestProcessor processor;
    StoreCounter store (processor.getParams());
    auto& host = processor.getFloatParameter (attackMs);
    const auto before = treeValue (processor, "attackMs");

    // join() makes the thread's writes visible here, which the plain field lastSilent needs before
    // it is read below.
    std::thread automation ([&] { setHostPlain (host, 120.0f); });
    automation.join();

    EXPECT_EQ (store.floats.load(), 1);
    EXPECT_EQ (processor.getParams().getFloat (attackMs), 120.0f);
    EXPECT_FALSE (store.lastSilent);
    EXPECT_EQ (treeValue (processor, "attackMs"), before);
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // The same change on the message thread is mirrored and undoable.
    setHostPlain (host, 130.0f);
    EXPECT_EQ (store.floats.load(), 2);
    EXPECT_EQ ((double) treeValue (processor, "attackMs"), 130.0);
    EXPECT_TRUE (processor.getUndoManager().canUndo());
}

// Follows a change made in the store out to the host and checks that it does not come back as a
// second store write.
TEST (HostSync, StoreChangesReachTheHostOnceWithoutEcho)
{
    TestProcessor processor;
    auto& params = processor.getParams();
    StoreCounter store (params);
    HostCounter host (processor.getFloatParameter (attackMs));

    params.setFloat (attackMs, 250.0f);
    EXPECT_EQ (host.changes.load(), 1);
    EXPECT_EQ (store.floats.load(), 1); // not written back
    EXPECT_EQ (processor.getFloatParameter (attackMs).get(), 250.0f);
    EXPECT_EQ ((double) treeValue (processor, "attackMs"), 250.0);
    EXPECT_TRUE (processor.getUndoManager().canUndo());

    // Emptied so that canUndo() below speaks of the silent change alone.
    processor.getUndoManager().clearUndoHistory();
    // Silent keeps the change out of the tree and the undo history, but the host and the store's
    // listeners still hear of it.
    params.setFloat (attackMs, 260.0f, true);
    EXPECT_EQ (host.changes.load(), 2);
    EXPECT_EQ (store.floats.load(), 2);
    EXPECT_EQ (processor.getFloatParameter (attackMs).get(), 260.0f);
    EXPECT_EQ ((double) treeValue (processor, "attackMs"), 250.0); // silent: not recorded
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // The same value again (after snapping) tells nobody and still answers true.
    EXPECT_TRUE (processor.setHostFloat (attackMs, 260.001f, false));
    EXPECT_EQ (host.changes.load(), 2);
    // False means that no such host parameter exists, as against the true above for a value that
    // was already in place.
    EXPECT_FALSE (processor.setHostFloat (68, 1.0f, false));
    EXPECT_FALSE (processor.setHostInt (-1, 1, false));
    EXPECT_FALSE (processor.setHostBool (87, true, false));

    HostCounter intHost (processor.getIntParameter (historyUnits));
    HostCounter boolHost (processor.getBoolParameter (showThresholds));
    params.setInt (historyUnits, 2);
    params.setBool (showThresholds, false);
    EXPECT_EQ (intHost.changes.load(), 1);
    EXPECT_EQ (boolHost.changes.load(), 1);
    EXPECT_EQ (processor.getIntParameter (historyUnits).get(), 2);
    EXPECT_FALSE (processor.getBoolParameter (showThresholds).get());
    EXPECT_EQ ((int) treeValue (processor, "historyLengthUnitsV2"), 2);
    EXPECT_FALSE ((bool) treeValue (processor, "showThresholds"));
    EXPECT_EQ (store.ints.load(), 1);
    EXPECT_EQ (store.bools.load(), 1);
}

// Changes share a transaction while each follows the one before by at most 500 ms.
TEST (HostSync, ChangesGroupIntoTransactionsByTime)
{
    TestProcessor processor;
    ManualClock clock;
    processor.setMillisecondClock (clock.function());
    auto& params = processor.getParams();
    auto& um = processor.getUndoManager();

    params.setFloat (attackMs, 100.0f);
    clock.now += 300;
    params.setFloat (attackMs, 110.0f);
    // Exactly 500 ms after the last change still joins, although the first lies 800 ms back: the
    // gap is measured from the latest change, not from the start of the transaction.
    clock.now += 500;
    params.setInt (historyUnits, 2);
    EXPECT_EQ (um.getUndoDescriptions().size(), 1);
    // The transaction keeps the name of its first change, even though an int changed in it later.
    EXPECT_EQ (um.getUndoDescription(), processor.getFloatParameter (attackMs).getName (64));

    // One millisecond over the limit opens the second transaction.
    clock.now += 501;
    params.setBool (showThresholds, false);
    EXPECT_EQ (um.getUndoDescriptions().size(), 2);
    EXPECT_EQ (um.getUndoDescription(), processor.getBoolParameter (showThresholds).getName (64));

    // The first transaction holds all three changes: undoing both goes back to the start.
    const float startAttack = processor.getHostFloatDefault (attackMs, 0.0f);
    // The newest transaction goes first, so the bool returns alone; the next undo takes back the
    // int and both float changes in one step.
    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (params.getBool (showThresholds));
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (params.getFloat (attackMs), startAttack);
    EXPECT_EQ (params.getInt (historyUnits), 1);
    EXPECT_FALSE (processor.undo());
}

// Undo and redo write to host, store and tree themselves. If those writes were recorded as new
// changes, the history would grow and the redo step would be lost.
TEST (HostSync, UndoAndRedoRestoreHostAndStoreAndRecordNothingNew)
{
    TestProcessor processor;
    ManualClock clock;
    processor.setMillisecondClock (clock.function());
    auto& params = processor.getParams();
    auto& um = processor.getUndoManager();
    StoreCounter store (params);
    auto& host = processor.getFloatParameter (attackMs);

    params.setFloat (attackMs, 100.0f);
    // Longer than the grouping time, so the two values land in separate transactions.
    clock.now += 1000;
    params.setFloat (attackMs, 200.0f);
    ASSERT_EQ (um.getUndoDescriptions().size(), 2);

    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (host.get(), 100.0f);
    EXPECT_EQ (params.getFloat (attackMs), 100.0f);
    EXPECT_EQ ((double) treeValue (processor, "attackMs"), 100.0);
    EXPECT_EQ (um.getUndoDescriptions().size(), 1);
    EXPECT_TRUE (um.canRedo());
    // Undo reaches the store as an ordinary change, not a silent one.
    EXPECT_FALSE (store.lastSilent);

    ASSERT_TRUE (processor.redo());
    EXPECT_EQ (host.get(), 200.0f);
    EXPECT_EQ (params.getFloat (attackMs), 200.0f);
    EXPECT_EQ (um.getUndoDescriptions().size(), 2);
    EXPECT_FALSE (um.canRedo());
    EXPECT_FALSE (processor.redo());

    // The next change after an undo or redo opens a transaction of its own, even at once.
    ASSERT_TRUE (processor.undo());
    // The clock has not moved since the 200 was written, so by time alone this change could join
    // an earlier transaction. The history then holds 100 and 300, and undoing returns to 100.
    params.setFloat (attackMs, 300.0f);
    EXPECT_EQ (um.getUndoDescriptions().size(), 2);
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (params.getFloat (attackMs), 100.0f);
}

// Transient parameters work between host and store as usual, but the tree and the undo history
// take no note of them.
TEST (HostSync, TransientAndMeterParametersStayOutOfTheTree)
{
    TestProcessor processor;
    auto& params = processor.getParams();
    auto& um = processor.getUndoManager();

    params.setFloat (196, 5.0f);  // gainChangeWrite: transient
    params.setFloat (101, -3.0f); // gainReduction: transient and a meter
    EXPECT_FALSE (um.canUndo());
    // The tree does have the property, but it still holds 0 after the store was set to 5.
    EXPECT_EQ ((double) treeValue (processor, "gainChangeWrite"), 0.0);
    EXPECT_EQ (processor.getFloatParameter (196).get(), 5.0f);

    // True says that the name is known, although a transient parameter ignores the value; false is
    // kept for names that belong to no parameter.
    EXPECT_TRUE (processor.applyTreeProperty ("gainChangeWrite", 9.0));
    EXPECT_EQ (processor.getFloatParameter (196).get(), 5.0f);
    EXPECT_FALSE (processor.applyTreeProperty ("noSuchParameter", 1.0));
}

TEST (HostSync, RestoreStateRoundTripsAndRejectsForeignBlocks)
{
    TestProcessor processor;
    auto& params = processor.getParams();

    params.setFloat (attackMs, 321.0f);
    params.setInt (historyUnits, 3);
    params.setBool (showThresholds, false);
    // Written as 7 before saving and 1 afterwards, so a restored value would give itself away.
    params.setFloat (196, 7.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // Each value is moved away from the saved one, so the checks after the restore cannot pass by
    // themselves.
    params.setFloat (attackMs, 10.0f);
    params.setInt (historyUnits, 0);
    params.setBool (showThresholds, true);
    params.setFloat (196, 1.0f);
    // Makes sure there is history to lose; the check after the restore then shows that restoring
    // clears it.
    ASSERT_TRUE (processor.getUndoManager().canUndo());

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (params.getFloat (attackMs), 321.0f);
    EXPECT_EQ (processor.getFloatParameter (attackMs).get(), 321.0f);
    EXPECT_EQ (params.getInt (historyUnits), 3);
    EXPECT_FALSE (params.getBool (showThresholds));
    EXPECT_EQ (params.getFloat (196), 1.0f); // transient: never restored
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // Every registered, non-transient parameter survives the round trip.
    TestProcessor other;
    // A fresh processor starts from the defaults, so what it shares with the first one beyond
    // those came through the saved block.
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    for (auto* p : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // Left out because it is not restored: it is 1 in the first processor and still at its
        // default in the other.
        if (withId->paramID == "gainChangeWrite")
            continue;
        EXPECT_EQ (p->getValue(), other.getParameters()[p->getParameterIndex()]->getValue()) << withId->paramID;
    }

    // Wraps the XML in JUCE's binary state format, the form in which setStateInformation receives
    // it from a host.
    auto blockOf = [] (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    };

    // Another root type changes nothing.
    const auto foreign = blockOf ("<Other attackMs=\"5\"/>");
    processor.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_EQ (params.getFloat (attackMs), 321.0f);

    // Unknown properties are ignored, missing ones keep their value, ints clamp to the range,
    // floats that are not finite are ignored.
    const auto partial = blockOf ("<QELTervane unknownThing=\"1\" historyLengthUnitsV2=\"9\" attackMs=\"nan\" knee=\"inf\"/>");
    const float knee = params.getFloat (37);
    // The 9 ends at the maximum of 3. showThresholds is absent from the block and keeps its false.
    processor.setStateInformation (partial.getData(), (int) partial.getSize());
    EXPECT_EQ (params.getInt (historyUnits), 3);
    EXPECT_EQ (params.getFloat (attackMs), 321.0f);
    EXPECT_EQ (params.getFloat (37), knee);
    EXPECT_FALSE (params.getBool (showThresholds));

    // The other end of the clamp, -4 to 0, and a bool given as 1, which turns the false from
    // before into true.
    const auto low = blockOf ("<QELTervane historyLengthUnitsV2=\"-4\" showThresholds=\"1\"/>");
    processor.setStateInformation (low.getData(), (int) low.getSize());
    EXPECT_EQ (params.getInt (historyUnits), 0);
    EXPECT_TRUE (params.getBool (showThresholds));

    // Has no valid state header, so there is nothing to decode and the values from the block
    // before remain.
    const char garbage[] = "not a state";
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (params.getInt (historyUnits), 0);
}

// The outcome of the race is not fixed, so the test only asks that it gets through and that host
// and store agree at the end.
TEST (HostSync, AutomationWhileTheMessageThreadEditsAndSaves)
{
    TestProcessor processor;
    auto& params = processor.getParams();
    std::atomic<bool> stop { false };

    // Host automation on two non-message threads, store writes from a worker, state saves from a
    // fourth, while the message thread edits, undoes and restores.
    std::thread automation ([&]
    {
        // Stays within the parameter's range of 0 to 3000, so clamping plays no part.
        auto& host = processor.getFloatParameter (attackMs);
        for (int i = 0; ! stop; ++i)
            setHostPlain (host, (float) (i % 3000));
    });
    std::thread automation2 ([&]
    {
        auto& host = processor.getBoolParameter (showThresholds);
        for (int i = 0; ! stop; ++i)
            host.setValueNotifyingHost ((i & 1) ? 1.0f : 0.0f);
    });
    std::thread worker ([&]
    {
        // Every second write is silent, so both the recorded and the unrecorded path run off the
        // message thread.
        for (int i = 0; ! stop; ++i)
            params.setFloat (37, (float) (i % 12), (i & 1) != 0);
    });
    std::thread saver ([&]
    {
        while (! stop)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
        }
    });

    // Taken while the other threads already run, so its contents differ from run to run; it only
    // feeds the restores below.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // The periods of 7, 11 and 50 make undo, redo and restore fall at changing points between the
    // edits; in round 0 all three run.
    for (int i = 0; i < 400; ++i)
    {
        params.setInt (historyUnits, i % 4);
        params.setFloat (39, (float) (i % 100));
        if (i % 7 == 0)
            processor.undo();
        if (i % 11 == 0)
            processor.redo();
        if (i % 50 == 0)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
    }

    // All four threads must have ended before the comparison, since a write between reading the
    // host and reading the store would look like a mismatch.
    stop = true;
    automation.join();
    automation2.join();
    worker.join();
    saver.join();

    // Host and store agree once the traffic stops.
    EXPECT_EQ (processor.getIntParameter (historyUnits).get(), params.getInt (historyUnits));
    // Only int 3 and float 39 are compared, the two that no other thread writes directly.
    EXPECT_EQ (processor.getFloatParameter (39).get(), params.getFloat (39));
}
