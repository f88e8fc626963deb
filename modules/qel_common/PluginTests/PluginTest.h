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
    static void queueUpdateTests (PluginTests* runner);
    static void queueEditorTests (PluginTests* runner);

    /** Opens an in-memory database, writes a row and reads it back. */
    static void runSQLiteTest();

    /** Runs one SQL text; throws "expected SQLite statement to execute: " and SQLite's own
        message when it fails.
    */
    static void executeSQLiteStatement (sqlite3* database, const char* sql);

    /** Parses a fixed update manifest and two texts that must fail. */
    static void runUpdateFeedParsingTest();

    /** Editors come and go on one thread while three threads walk the set: no walker may
        reach an editor after it was removed.
    */
    static void runEditorInstancesTest();

    static constexpr const char* commonCategory = "QEL Common";
};

} // namespace qel
