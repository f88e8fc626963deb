/*
 * Queues the framework's common tests and implements the SQLite, running statistics, window pool,
 * ramp crossfade, update feed and editor set tests among them. Each group function here hands
 * PluginTests::queueTest a captureless lambda, so a queued test needs no object and keeps its
 * state in local variables. The bodies drive a component and compare it with an expected value
 * worked out separately in the test. A mismatch leaves the body as an exception, so the first
 * failed check ends the test and cleanup has to happen in destructors.
 */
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
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueRunningStatisticsTests (runner);
    queueWindowPoolTests (runner);
    queueRampCrossfadeTests (runner);
    queueUpdateTests (runner);
    queueGlobalsTests (runner);
    queueEditorTests (runner);
}

void PluginTest::queueSQLiteTests (PluginTests* runner)
{
    runner->queueTest ("SQLite test", "SQLite", [] { runSQLiteTest(); }, true);
}

void PluginTest::queueRunningStatisticsTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common running statistics", [] { runRunningStatisticsTest(); }, false);
}

void PluginTest::queueWindowPoolTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common plugin window pool", [] { runWindowPoolTest(); }, false);
}

void PluginTest::queueRampCrossfadeTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common ramp crossfade", [] { runRampCrossfadeTest(); }, false);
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
    // Closes the connection on every way out of the test, including a throwing check. Closing a
    // null handle does nothing, so no test for it is needed.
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
    // The message belongs to SQLite and must go back through sqlite3_free, so it is copied first
    // and freed before the throw. Without an error it stays null, which is why the copy tests the
    // pointer.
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
    // No id is given: SQLite assigns 1 to the first row of an empty table with an integer primary
    // key, and the select below depends on that.
    executeSQLiteStatement (database.handle, "insert into plugin_test (name) values ('qel')");

    // Declared after the database so that it is destroyed first: sqlite3_close refuses a
    // connection that still has an unfinalized statement.
    SQLiteStatementHolder statement;
    const auto prepareResult = sqlite3_prepare_v2 (database.handle, "select name from plugin_test where id = 1", -1, &statement.handle, nullptr);
    checkOrThrow (prepareResult == SQLITE_OK, "expected SQLite select statement to prepare");

    checkOrThrow (sqlite3_step (statement.handle) == SQLITE_ROW, "expected SQLite row to be returned");

    // The pointer belongs to the statement and becomes invalid at the next step, so the text is
    // copied into a string before the row is left.
    const auto* text = sqlite3_column_text (statement.handle, 0);
    checkOrThrow (text != nullptr, "expected SQLite text column to be populated");
    const std::string name (reinterpret_cast<const char*> (text));
    checkOrThrow (name == "qel", "expected SQLite text column to round-trip");

    checkOrThrow (sqlite3_step (statement.handle) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

//==============================================================================
namespace
{
    constexpr int statisticsChannelCount = 3;
    // One value more than is pushed: x[4410] never reaches a tracker. It still advances the shared
    // generator, so changing this count changes the values that later parts draw.
    constexpr int statisticsDrawnCount = 4411;   // values drawn per channel
    constexpr int statisticsPushedCount = 4410;  // of which pushed

    // The exact comparison comes first because two equal infinities differ by NaN, which would
    // fail the tolerance test.
    bool equalOrWithin (double value, double expected, double tolerance)
    {
        return value == expected || std::abs (value - expected) <= tolerance;
    }

    /** The maximum, or with isMaximum false the minimum, of x[first .. last]. */
    float directExtremum (const std::vector<float>& x, int first, int last, bool isMaximum)
    {
        auto extremum = isMaximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();

        // While a window is still filling, first is negative and is raised to 0: with window 4 and
        // i = 1 the range -2 .. 1 becomes 0 .. 1.
        for (int i = std::max (0, first); i <= last; ++i)
            extremum = isMaximum ? std::max (extremum, x[(size_t) i]) : std::min (extremum, x[(size_t) i]);

        return extremum;
    }

    // Prepares the tracker once and reuses it for each window length, so nothing may remain from
    // the previous length. Per length it pushes the same values twice, then shrinks and regrows
    // the window without pushing.
    void runRunningExtremumTest (const std::vector<int>& windowLengths, juce::Random& random,
                                 PluginRunningExtremum& tracker, bool isMaximum)
    {
        constexpr int capacity = 16384;

        if (isMaximum)
            tracker.prepareMax (capacity, statisticsChannelCount);
        else
            tracker.prepareMin (capacity, statisticsChannelCount);

        std::vector<std::vector<float>> x ((size_t) statisticsChannelCount, std::vector<float> ((size_t) statisticsDrawnCount));

        for (const int window : windowLengths)
        {
            for (auto& channel : x)
                for (auto& value : channel)
                    value = random.nextFloat();

            for (int pass = 0; pass < 2; ++pass)
            {
                // The first pass may follow another window length, the second follows a full run
                // of the same values. Stale samples from either would show in the first checks,
                // where the window is still filling.
                tracker.setWindow (window);
                tracker.reset();

                for (int i = 0; i < statisticsPushedCount; ++i)
                {
                    for (int c = 0; c < statisticsChannelCount; ++c)
                    {
                        const auto& channel = x[(size_t) c];

                        if (isMaximum)
                            tracker.pushMax (channel[(size_t) i], c);
                        else
                            tracker.pushMin (channel[(size_t) i], c);

                        // The newest sample must come back unchanged, so it is compared exactly.
                        // Each channel is checked right after its own push, while later channels
                        // still stand at the previous sample, which exposes channels that share
                        // state.
                        checkOrThrow (tracker.getNewest (c) == channel[(size_t) i],
                                      "expected running extremum to retain its latest sample");
                        checkOrThrow (equalOrWithin (tracker.getWindowExtremum (c), directExtremum (channel, i - window + 1, i, isMaximum), 1e-5),
                                      "expected running extremum to match direct calculation");
                    }
                }
            }

            // The change has to take effect at once, without another push. With window 7 the
            // shrunk window is 3 and the direct range is x[4407] .. x[4409], the last three values
            // pushed.
            const int shrunk = window / 2;
            tracker.setWindow (shrunk);

            for (int c = 0; c < statisticsChannelCount; ++c)
                checkOrThrow (equalOrWithin (tracker.getWindowExtremum (c),
                                             directExtremum (x[(size_t) c], statisticsPushedCount - shrunk, statisticsPushedCount - 1, isMaximum), 1e-5),
                              "expected shrinking a running extremum to expire old samples");

            // Remembers the answers of the shrunk window. They must stay the same after growing,
            // even where an expired sample inside the larger window is more extreme.
            std::vector<float> beforeGrowing;

            for (int c = 0; c < statisticsChannelCount; ++c)
                beforeGrowing.push_back (tracker.getWindowExtremum (c));

            tracker.setWindow (window);

            for (int c = 0; c < statisticsChannelCount; ++c)
                checkOrThrow (equalOrWithin (tracker.getWindowExtremum (c), beforeGrowing[(size_t) c], 1e-5),
                              "expected growing a running extremum to preserve retained samples");
        }
    }
} // namespace

void PluginTest::runRunningStatisticsTest()
{
    const std::vector<int> windowLengths { 2, 4, 7, 441, 882 };
    juce::Random random (0x51454C);

    {
        PluginRunningExtremum maximum;
        runRunningMaximumTest (windowLengths, random, maximum);
    }

    {
        PluginRunningExtremum minimum;
        runRunningMinimumTest (windowLengths, random, minimum);
    }

    std::vector<std::vector<double>> x ((size_t) statisticsChannelCount, std::vector<double> ((size_t) statisticsDrawnCount));

    for (const int window : windowLengths)
    {
        PluginRunningSum sum;
        sum.prepare (window, statisticsChannelCount);

        for (auto& channel : x)
            for (auto& value : channel)
                value = random.nextDouble();

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < statisticsPushedCount; ++i)
            {
                for (int c = 0; c < statisticsChannelCount; ++c)
                {
                    const auto& channel = x[(size_t) c];
                    sum.push (channel[(size_t) i], c);

                    double direct = 0.0;

                    for (int j = std::max (0, i - window + 1); j <= i; ++j)
                        direct += channel[(size_t) j];

                    checkOrThrow (equalOrWithin (sum.getSum (c), direct, 1e-5), "expected running sum to match direct calculation");
                }
            }

            // Empties the sums for the second pass, which expects partly filled windows again:
            // after its first push the sum must be x[0] alone.
            sum.restart (0);
        }
    }
}

void PluginTest::runRunningMaximumTest (const std::vector<int>& windowLengths, juce::Random& random, PluginRunningExtremum& tracker)
{
    runRunningExtremumTest (windowLengths, random, tracker, true);
}

void PluginTest::runRunningMinimumTest (const std::vector<int>& windowLengths, juce::Random& random, PluginRunningExtremum& tracker)
{
    runRunningExtremumTest (windowLengths, random, tracker, false);
}

//==============================================================================
void PluginTest::runWindowPoolTest()
{
    for (const int interval : { 128, 256 })
    {
        for (const int blockSize : { 1, 2, 3, 7 })
        {
            for (const int windowCount : { 5, 10, 16 })
            {
                for (const int channelCount : { 1, 2, 3 })
                {
                    const std::string label = "interval=" + std::to_string (interval) + ", blockSize=" + std::to_string (blockSize)
                                            + ", windowCount=" + std::to_string (windowCount) + ", channelCount=" + std::to_string (channelCount);

                    PluginWindowPool pool;
                    pool.prepare (interval, blockSize, windowCount, channelCount);

                    // window (k, channel) at windows[k * channelCount + channel]
                    std::vector<float*> windows;
                    std::vector<float> block ((size_t) blockSize);

                    for (int k = 0; k < windowCount; ++k)
                    {
                        // Block k holds the value k throughout, so a sample read back later tells
                        // which push it came from.
                        std::fill (block.begin(), block.end(), (float) k);

                        for (int channel = 0; channel < channelCount; ++channel)
                        {
                            pool.push (channel, block.data());
                            // The windows are kept without release while more blocks are pushed,
                            // up to windowCount per channel at the same time. A pool that reused
                            // or shifted a window in place would corrupt the earlier ones, which
                            // the loops below would find.
                            windows.push_back (pool.getCurrent (channel));
                        }
                    }

                    for (int k = 0; k < windowCount; ++k)
                    {
                        for (int channel = 0; channel < channelCount; ++channel)
                        {
                            const float* window = windows[(size_t) (k * channelCount + channel)];
                            checkOrThrow (window != nullptr, "expected window allocation: " + label);
                            checkOrThrow (reinterpret_cast<std::uintptr_t> (window) % 32 == 0, "expected aligned window allocation: " + label);

                            for (int s = 0; s < interval; ++s)
                            {
                                // After push k a channel has received (k + 1) * blockSize samples,
                                // and its window ends with the newest. With interval 128,
                                // blockSize 3 and k = 4 that is 15 samples: s = 113 is position 0
                                // and expects 0, s = 127 is position 14 and expects 14 / 3 = 4.
                                const int position = (k + 1) * blockSize - interval + s;
                                // Positions before the first sample must read as silence. They are
                                // tested separately because the division alone would give -1 for
                                // position -4 with blocks of 3.
                                const float expected = position < 0 ? 0.0f : (float) (position / blockSize);
                                checkOrThrow (window[s] == expected, "expected isolated window samples: " + label);
                            }

                            pool.release (channel, window);
                        }
                    }
                }
            }
        }
    }
}

//==============================================================================
void PluginTest::runRampCrossfadeTest()
{
    for (const int n : { 44, 32, 16384 })
    {
        // Fading from 0 to 1 makes each output sample equal the ratio applied to it, so the output
        // can be compared with the ratio directly.
        const std::vector<float> from ((size_t) n, 0.0f);
        const std::vector<float> to ((size_t) n, 1.0f);
        std::vector<float> out ((size_t) n);
        const PluginRampProcessor::Buffers buffers { out.data(), from.data(), to.data() };

        for (const float ratio : { 0.0f, 0.5f, 1.0f })
        {
            // Start and target are the same and the step is 0. The three ratios are exact in
            // binary, so the checks need no tolerance.
            const float reached = PluginRampProcessor::process (ratio, ratio, 0.0f, n, buffers);
            checkOrThrow (reached == ratio, "expected constant crossfade ratio");
            checkOrThrow (std::all_of (out.begin(), out.end(), [ratio] (float sample) { return sample == ratio; }),
                          "expected constant crossfade samples");
        }

        const float unit = 1.0f / (float) n;

        // For n = 32 unit is 1/32: it arrives with the last sample, twice the step arrives at
        // sample 16 and has to hold there, and half the step gets only to 0.5. Negative steps
        // start from 1 and fall to 0.
        for (const float step : { unit, unit * 2.0f, unit * 0.5f, -unit, -unit * 2.0f })
        {
            const float start = step >= 0.0f ? 0.0f : 1.0f;
            const float target = std::clamp (start + (float) n * step, 0.0f, 1.0f);
            const float reached = PluginRampProcessor::process (start, target, step, n, buffers);
            checkOrThrow (equalOrWithin (reached, target, 1e-6), "expected crossfade to reach its target ratio");

            for (int i = 0; i < n; ++i)
            {
                // The first output sample is already one step away from the start, hence i + 1; an
                // unclamped ramp therefore ends at start + n * step with i = n - 1.
                float expected = start + (float) (i + 1) * step;
                expected = step > 0.0f ? std::min (expected, target) : std::max (expected, target);
                expected = std::clamp (expected, 0.0f, 1.0f);
                checkOrThrow (equalOrWithin (out[(size_t) i], expected, 1e-6),
                              "expected crossfade samples to follow the requested ramp");
            }
        }
    }
}

//==============================================================================
void PluginTest::runUpdateFeedParsingTest()
{
    static constexpr const char* downloadUrl = "https://www.example.com/downloads/corvid-deck-1.2.3.zip";

    // The second entry has a number where its name should be text and is otherwise well-formed, so
    // the name alone makes it malformed.
    const juce::String fixture = juce::String()
        + "{\n"
        + "  \"projects\": [\n"
        + "    { \"name\": \"Corvid Deck\", \"version\": \"1.2.3\", \"download\": \"" + downloadUrl + "\" },\n"
        + "    { \"name\": 42, \"version\": \"ignored\", \"download\": \"" + downloadUrl + "\" }\n"
        + "  ]\n"
        + "}\n";

    const auto feed = parseUpdateFeed (fixture);
    checkOrThrow (feed.error.empty(), "expected a valid update feed to parse");
    // Checked before entries[0] is read. It also shows that one bad entry does not make the whole
    // feed fail.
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
    // Each editor is just a flag: 0 while it may be visited, 1 once it was removed. The vector
    // gets its full size here and never grows, so the addresses handed to the set stay valid.
    std::vector<std::atomic<char>> destroyed (transientEditorCount);
    std::atomic<char> permanentEditor { 0 };

    std::atomic<bool> done { false };
    // 64-bit: under load the walkers spin long enough to overflow a 32-bit count.
    std::atomic<int64_t> reached { 0 };
    std::atomic<int64_t> reachedAfterRemoval { 0 };

    editors.insert (&permanentEditor);

    // Stops and joins the walkers on every way out, also when one of them cannot be started.
    struct Walkers
    {
        std::atomic<bool>& done;
        std::vector<std::thread> threads;

        void stop()
        {
            // Can run twice, from the test and from the destructor: joined threads are no longer
            // joinable and are skipped.
            done.exchange (true);

            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }

        // The walkers are declared after the set, flags and counters their threads refer to, so
        // they are destroyed first and the threads are joined while those still exist.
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
        // The flag goes up after erase returns, never before, or a permitted visit would count as
        // an error. The test therefore also requires erase to wait for a visit in progress: one
        // that read the flag after the exchange would be counted.
        editors.erase (&editor);
        editor.exchange (1);
    }

    walkers.stop();

    const auto reachedCount = reached.load();
    const auto reachedAfterRemovalCount = reachedAfterRemoval.load();
    // Without a single visit the zero would prove nothing, so at least one is required. The
    // expectation check is used here so that the report carries both counts with the file and
    // line.
    throwTestFailure (reachedCount > 0 && reachedAfterRemovalCount == 0,
                      "editor walks across threads: reached=" + std::to_string (reachedCount)
                          + ", reached after removal=" + std::to_string (reachedAfterRemovalCount),
                      __FILE__, __LINE__, __func__);
}

} // namespace qel
