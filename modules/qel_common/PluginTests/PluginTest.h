#pragma once

namespace qel
{

/**
    The framework's test suite: its common tests and the base of every product's test
    fixture.  It has no data and no virtual operations.

    The common tests are queued by queueCommonTests in a fixed order; each group function
    queues its tests through PluginTests::queueTest in the category "QEL Common" (the SQLite
    test in "SQLite test", run at once on the queueing thread).
*/
class PluginTest
{
public:
    /** Queues the framework's common tests, in order. */
    static void queueCommonTests (PluginTests* runner);

    static void queueSQLiteTests (PluginTests* runner);
    static void queueRunningStatisticsTests (PluginTests* runner);
    static void queueWindowPoolTests (PluginTests* runner);
    static void queueRampCrossfadeTests (PluginTests* runner);
    static void queueUpdateTests (PluginTests* runner);
    static void queueEditorTests (PluginTests* runner);
    static void queueGlobalsTests (PluginTests* runner);
    static void queueParameterTests (PluginTests* runner);
    static void queueAudioProcessorStateTests (PluginTests* runner);

    /** Opens an in-memory database, writes a row and reads it back. */
    static void runSQLiteTest();

    /** Runs one SQL text; throws "expected SQLite statement to execute: " and SQLite's own
        message when it fails.
    */
    static void executeSQLiteStatement (sqlite3* database, const char* sql);

    /** The sliding maximum, the sliding minimum and the running window sum against direct
        calculations over the same random values (one generator, seeded with 0x51454C, shared
        by the three parts in this order).
    */
    static void runRunningStatisticsTest();

    /** The sliding maximum (minimum) of `tracker` for each window length: every value pushed
        is the newest, the extremum matches the direct one, shrinking the window expires old
        values and growing it brings none back.
    */
    static void runRunningMaximumTest (const std::vector<int>& windowLengths, juce::Random& random, PluginRunningExtremum& tracker);
    static void runRunningMinimumTest (const std::vector<int>& windowLengths, juce::Random& random, PluginRunningExtremum& tracker);

    /** Every window handed out by the pool is aligned and keeps the samples it was taken with. */
    static void runWindowPoolTest();

    /** Constant crossfades and linear ramps land on their ratios sample by sample. */
    static void runRampCrossfadeTest();

    /** Parses a fixed update manifest and two texts that must fail. */
    static void runUpdateFeedParsingTest();

    /** Editors come and go on one thread while three threads walk the set: no walker may
        reach an editor after it was removed.
    */
    static void runEditorInstancesTest();

    /** Several settings objects over private storages on one file in a fresh temporary folder:
        changes merge, a stale object picks others' values up, a synchronisation without changes
        leaves the file alone, an unreadable path is left alone and a corrupt file is healed.
    */
    static void runGlobalsStorageTest();

    /** A reset with an exclusion keeps exactly the excluded parameter at its moved value. */
    static void runParameterResetExclusionTest();

    /** Every host-registered parameter: the store's range record mirrors and clamps to the
        host range, the parameter can be moved off its default, and the reset brings every
        moved parameter back with a change notification.
    */
    static void runParameterResetCoverageTest();

    /** The generic processor's state carries every host parameter: in memory, through a state
        file, and into a freshly built processor.
    */
    static void runCommonAudioProcessorStateTest();

    static constexpr const char* commonCategory = "QEL Common";
};

} // namespace qel
