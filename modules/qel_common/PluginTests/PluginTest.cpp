namespace qel
{

//==============================================================================
void PluginTest::queueCommonTests (PluginTests* runner)
{
    // The order of the common tests is fixed:
    //   SQLite (at once, on this thread), parameter reset exclusions, registered parameter
    //   reset coverage, audio processor state, running statistics, plugin window pool, ramp
    //   crossfade, update feed parsing, settings file sync, editor instances across threads.
    // Groups are added here, in that order, as the parts they test come into the framework.
    queueSQLiteTests (runner);
    queueUpdateTests (runner);
    queueEditorTests (runner);
}

void PluginTest::queueSQLiteTests (PluginTests* runner)
{
    runner->queueTest ("SQLite test", "SQLite", [] { runSQLiteTest(); }, true);
}

void PluginTest::queueUpdateTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common update feed parsing", [] { runUpdateFeedParsingTest(); }, false);
}

void PluginTest::queueEditorTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common editor instances across threads", [] { runEditorInstancesTest(); }, false);
}

//==============================================================================
namespace
{
    struct SQLiteDatabaseHolder
    {
        sqlite3* handle = nullptr;
        ~SQLiteDatabaseHolder() { sqlite3_close (handle); }
    };

    struct SQLiteStatementHolder
    {
        sqlite3_stmt* handle = nullptr;
        ~SQLiteStatementHolder() { sqlite3_finalize (handle); }
    };
} // namespace

void PluginTest::executeSQLiteStatement (sqlite3* database, const char* sql)
{
    char* errorMessage = nullptr;
    const auto result = sqlite3_exec (database, sql, nullptr, nullptr, &errorMessage);
    const std::string message = errorMessage != nullptr ? errorMessage : "";
    sqlite3_free (errorMessage);

    if (result != SQLITE_OK)
        throw std::runtime_error ("expected SQLite statement to execute: " + message);
}

void PluginTest::runSQLiteTest()
{
    SQLiteDatabaseHolder database;
    const auto openResult = sqlite3_open_v2 (":memory:", &database.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    checkOrThrow (openResult == SQLITE_OK, "expected SQLite in-memory database to open");
    checkOrThrow (database.handle != nullptr, "expected SQLite database handle to be populated");

    executeSQLiteStatement (database.handle, "create table plugin_test (id integer primary key, name text not null)");
    executeSQLiteStatement (database.handle, "insert into plugin_test (name) values ('qel')");

    SQLiteStatementHolder statement;
    const auto prepareResult = sqlite3_prepare_v2 (database.handle, "select name from plugin_test where id = 1", -1, &statement.handle, nullptr);
    checkOrThrow (prepareResult == SQLITE_OK, "expected SQLite select statement to prepare");

    checkOrThrow (sqlite3_step (statement.handle) == SQLITE_ROW, "expected SQLite row to be returned");

    const auto* text = sqlite3_column_text (statement.handle, 0);
    checkOrThrow (text != nullptr, "expected SQLite text column to be populated");
    const std::string name (reinterpret_cast<const char*> (text));
    checkOrThrow (name == "qel", "expected SQLite text column to round-trip");

    checkOrThrow (sqlite3_step (statement.handle) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

//==============================================================================
void PluginTest::runUpdateFeedParsingTest()
{
    static constexpr const char* downloadUrl = "https://www.example.com/downloads/corvid-deck-1.2.3.zip";

    const juce::String fixture = juce::String()
        + "{\n"
        + "  \"projects\": [\n"
        + "    { \"name\": \"Corvid Deck\", \"version\": \"1.2.3\", \"download\": \"" + downloadUrl + "\" },\n"
        + "    { \"name\": 42, \"version\": \"ignored\", \"download\": \"" + downloadUrl + "\" }\n"
        + "  ]\n"
        + "}\n";

    const auto feed = parseUpdateFeed (fixture);
    checkOrThrow (feed.error.empty(), "expected a valid update feed to parse");
    checkOrThrow (feed.entries.size() == 1, "expected malformed update entries to be ignored");
    checkOrThrow (feed.entries[0].name == "Corvid Deck", "expected the update product name to be retained");
    checkOrThrow (feed.entries[0].version == "1.2.3", "expected the update version to be retained");
    checkOrThrow (feed.entries[0].download == downloadUrl, "expected the update download URL to be retained");

    const auto notJson = parseUpdateFeed ("not json");
    const auto noProducts = parseUpdateFeed ("{}");
    checkOrThrow (! notJson.error.empty(), "expected invalid update JSON to fail");
    checkOrThrow (! noProducts.error.empty(), "expected an update feed without a product list to fail");
}

//==============================================================================
void PluginTest::runEditorInstancesTest()
{
    using FakeEditor = const std::atomic<char>;

    constexpr size_t transientEditorCount = 20000;
    constexpr int walkerCount = 3;

    EditorSet<FakeEditor> editors;
    std::vector<std::atomic<char>> destroyed (transientEditorCount);
    std::atomic<char> permanentEditor { 0 };

    std::atomic<bool> done { false };
    std::atomic<int> reached { 0 };
    std::atomic<int> reachedAfterRemoval { 0 };

    editors.insert (&permanentEditor);

    // Stops and joins the walkers on every way out, also when one of them cannot be started.
    struct Walkers
    {
        std::atomic<bool>& done;
        std::vector<std::thread> threads;

        void stop()
        {
            done.exchange (true);

            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }

        ~Walkers() { stop(); }
    } walkers { done, {} };

    for (int i = 0; i < walkerCount; ++i)
    {
        walkers.threads.emplace_back ([&]
        {
            while (! done.load())
            {
                editors.forEach ([&] (FakeEditor* editor)
                {
                    ++reached;

                    if (editor->load() != 0)
                        ++reachedAfterRemoval;
                });
            }
        });
    }

    for (auto& editor : destroyed)
    {
        editors.insert (&editor);
        std::this_thread::yield();
        editors.erase (&editor);
        editor.exchange (1);
    }

    walkers.stop();

    const auto reachedCount = reached.load();
    const auto reachedAfterRemovalCount = reachedAfterRemoval.load();
    throwTestFailure (reachedCount > 0 && reachedAfterRemovalCount == 0,
                      "editor walks across threads: reached=" + std::to_string (reachedCount)
                          + ", reached after removal=" + std::to_string (reachedAfterRemovalCount),
                      __FILE__, __LINE__, __func__);
}

} // namespace qel
