// The framework's common tests built so far, the pieces they check, and the frame of the
// product's own test suite.

#include "RunnerTestSupport.h"

#include <sqlite3.h>

#include <cmath>
#include <mutex>

using namespace qel;
using runnertest::TempFolder;

namespace
{
// Runs the framework's shared tests directly, then checks helpers they rest on and the order in
// which the product's suite fills a runner's queue. QueueRecorder keeps each queued category and
// name in a list guarded by a mutex, and can throw as a test starts so that no body runs. Tests
// with a runner follow one order: build it, queue the tests, mark the queue as complete, wait for
// the finish, and only then read names, results or exit code. The parsing, naming, averaging and
// fixture tests need no runner and compare return values with tables of cases.
class QueueRecorder : public PluginTests
{
public:
    using PluginTests::PluginTests;
    // Shutting down here, not in a base destructor, matters because the mutex, the list and the
    // overrides still exist. Once this body ends they are gone, and a virtual call from another
    // thread would no longer reach this class.
    ~QueueRecorder() override { shutdown(); }

    // Joins both parts as "category :: name", the form the expected lists use. The base version is
    // not called, so its own handling of a queued test does not run for this class.
    int testQueued (std::string category, std::string testName) override
    {
        // The same mutex guards the copy in getQueued, so a reader cannot meet the vector while
        // push_back is moving its storage.
        const std::lock_guard<std::mutex> lock (recordMutex);
        queued.push_back (category + " :: " + testName);
        return -1;
    }

    /** Only the order of the queue is looked at here: the tests themselves are run by the
        headless driver, so each one is stopped before its body runs. */
    void testStarted (std::string category, std::string testName, int id) override
    {
        // Throwing ahead of the base call skips the base class's start handling as well as the
        // body. The queue order test relies on the runner still reaching its finished state after
        // such a throw.
        if (skipBodies)
            throw std::runtime_error ("not run: only the queue order is checked");

        PluginTests::testStarted (std::move (category), std::move (testName), id);
    }

    // Off by default, so the null test run below executes its body for real. It is read without
    // the lock, so set it before queueing anything.
    bool skipBodies = false;

    // Returns a copy taken under the lock, so callers can compare it without holding the mutex.
    std::vector<std::string> getQueued()
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        return queued;
    }

private:
    std::mutex recordMutex;
    std::vector<std::string> queued;
};
} // namespace

TEST (CommonSuite, CommonTestsPass)
{
    // These calls run on the calling thread without a runner. A failed check leaves them as an
    // exception, so returning normally is the whole pass condition.
    EXPECT_NO_THROW (PluginTest::runSQLiteTest());
    EXPECT_NO_THROW (PluginTest::runUpdateFeedParsingTest());
    EXPECT_NO_THROW (PluginTest::runEditorInstancesTest());
}

TEST (CommonSuite, AFailingSQLiteStatementReportsSQLitesOwnMessage)
{
    sqlite3* database = nullptr;
    // An in-memory database starts empty and belongs to this connection alone, so table t cannot
    // be left over from an earlier run.
    ASSERT_EQ (sqlite3_open (":memory:", &database), SQLITE_OK);
    // This first create must succeed, as it is what makes the identical statement below fail. It
    // stands outside the try block, so an exception here fails the test instead of being compared
    // with the expected message.
    PluginTest::executeSQLiteStatement (database, "create table t (x)");

    try
    {
        PluginTest::executeSQLiteStatement (database, "create table t (x)");
        // Reached only when the repeated create did not throw. ADD_FAILURE records the failure
        // without returning, so the database is still closed below.
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "expected SQLite statement to execute: table t already exists");
    }

    sqlite3_close (database);
}

TEST (CommonSuite, UpdateFeedParsing)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> names;
        std::string error;
    };

    // The first three texts are broken JSON or have no object at the top, the next two lack an
    // array under "projects", and an empty array is a valid feed without entries. In the last text
    // the 7 and the entry with the numeric version 3 are dropped, while the entry with empty
    // strings and an extra key stays. That leaves b, a, b: feed order is kept and duplicates are
    // not merged.
    const Case cases[] = {
        { "not json", {}, "The update service returned invalid data." },
        { "[{\"name\": \"a\", \"version\": \"1\", \"download\": \"d\"}]", {}, "The update service returned invalid data." },
        { "42", {}, "The update service returned invalid data." },
        { "{}", {}, "The update service did not return a product list." },
        { "{\"projects\": {\"name\": \"a\"}}", {}, "The update service did not return a product list." },
        { "{\"projects\": []}", {}, "" },
        { "{\"projects\": [{\"name\": \"b\", \"version\": \"2\", \"download\": \"x\"}, 7, {\"name\": \"c\", \"version\": 3, \"download\": \"x\"},"
          " {\"name\": \"a\", \"version\": \"\", \"download\": \"\", \"extra\": 1}, {\"name\": \"b\", \"version\": \"2\", \"download\": \"x\"}]}",
          { "b", "a", "b" }, "" },
    };

    for (const auto& c : cases)
    {
        const auto feed = parseUpdateFeed (c.text);
        EXPECT_EQ (feed.error, c.error) << c.text;

        std::vector<std::string> names;
        for (const auto& entry : feed.entries)
            names.push_back (entry.name);
        // Comparing whole vectors makes order and repeats count, not just which names are present.
        EXPECT_EQ (names, c.names) << c.text;
    }

    // fromUTF8 decodes the bytes c3 a9 as one character, whereas JUCE's plain constructor from a
    // char pointer is meant for ASCII. The name must come back as the same two bytes.
    const auto feed = parseUpdateFeed (juce::String::fromUTF8 ("{\"projects\": [{\"name\": \"Caf\xc3\xa9\", \"version\": \"1.2.3-beta\", \"download\": \"https://example.com/a?b=c\"}]}"));
    // An ASSERT, because indexing an empty entry list below would be undefined behaviour.
    ASSERT_EQ (feed.entries.size(), 1u);
    EXPECT_EQ (feed.entries[0].name, "Caf\xc3\xa9");
    EXPECT_EQ (feed.entries[0].version, "1.2.3-beta");
    EXPECT_EQ (feed.entries[0].download, "https://example.com/a?b=c");
}

TEST (CommonSuite, EditorSetKeepsEachEditorOnceInAddressOrder)
{
    // Elements of one array have a defined address order, so the first is certain to sort before
    // the third. Separate variables would give no such guarantee.
    int editors[3] {};
    EditorSet<int> set;
    set.insert (&editors[2]);
    set.insert (&editors[0]);
    set.insert (&editors[2]);
    // The inserts were third, first, third. The repeat adds nothing, so the size is 2, and the
    // first element leads although it was inserted second.
    EXPECT_EQ (set.size(), 2u);
    EXPECT_EQ (set.first(), &editors[0]);

    std::vector<int*> walked;
    set.forEach ([&] (int* editor) { walked.push_back (editor); });
    EXPECT_EQ (walked, (std::vector<int*> { &editors[0], &editors[2] }));

    // Both erased editors are present, yet the results differ: true while the third element
    // remains, false once the set is empty. The result therefore tells whether editors are left,
    // not whether one was found.
    EXPECT_TRUE (set.erase (&editors[0]));
    EXPECT_FALSE (set.erase (&editors[2]));
    EXPECT_TRUE (set.isEmpty());
    // An empty set answers with a null pointer, so callers must test the result of first() before
    // using it.
    EXPECT_EQ (set.first(), nullptr);
}

TEST (ProductSuite, QueuesTheNullTestThenTheCommonTestsThenTheProductGroupsInOrder)
{
    TempFolder folder;
    QueueRecorder runner (runnertest::reportArguments (folder));
    // Set before queueTests, so that no test can start while the flag still has its default.
    runner.skipBodies = true;
    LoudnessTest::queueTests (&runner);
    runner.setTestsQueued();

    // A steady clock is not moved by changes to the system time. The limit of 60 seconds turns a
    // stuck run into a failed assertion instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    // Dispatches messages in slices of 5 ms, so work posted to the message thread is delivered
    // while waiting and the finished state is looked at again after each slice. Simply sleeping
    // here would hold such work back.
    while (! runner.isFinished() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    ASSERT_TRUE (runner.isFinished());

    // The fixed head of the queue. The loops below append the rest in queue order, so moving one
    // of them changes the expected order.
    std::vector<std::string> expected {
        "Null test :: Null",
        "SQLite test :: SQLite",
        "QEL Common :: Common parameter reset exclusions",
        "QEL Common :: Common registered parameter reset coverage",
        "QEL Common :: Common audio processor state",
        "QEL Common :: Common running statistics",
        "QEL Common :: Common plugin window pool",
        "QEL Common :: Common ramp crossfade",
        "QEL Common :: Common update feed parsing",
        "QEL Common :: Common settings file sync",
        "QEL Common :: Common editor instances across threads",
        "Look-ahead budget test :: LookaheadBudget-base",
        "Look-ahead budget test (ms) :: LookaheadBudget-ms",
        "Look-ahead budget test (beats) :: LookaheadBudget-beats",
    };

    // Gives 2 x 2 x 12 = 48 names, with the type changing fastest and the block size slowest. Type
    // 10 comes after 1 and type 11 after 6, so sorting the list by number would break the match.
    for (const char* blockSize : { "32.00", "16384.00" })
        for (const char* threshold : { "20.00", "-70.00" })
            for (int type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
                expected.push_back (std::string ("Pass-through :: Pass-through (blockSize: ") + blockSize + ", threshold: " + threshold
                                    + ", ratio: 1.00, loudnessType: " + std::to_string (type) + ")");

    expected.push_back ("Compression curve test :: Compressor gain compensation");
    expected.push_back ("Compression curve test :: Sidechain companion");
    expected.push_back ("Compression curve test :: Sidechain low-level hold");
    expected.push_back ("Compression curve test :: Sidechain low-level learning");

    // Uses the same twelve types in the same order as the pass-through names, unlike the plain
    // count from 0 to 9 in perType.
    for (int type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
        expected.push_back ("Compression curve test :: Compression-curve (loudnessTypeActive: " + std::to_string (type) + ")");

    // Appends ten names, for types 0 to 9 in numeric order and without 10 and 11. The closing
    // parenthesis is added here, so each prefix has to leave its own open.
    auto perType = [&expected] (const std::string& prefix)
    {
        for (int type = 0; type <= 9; ++type)
            expected.push_back (prefix + std::to_string (type) + ")");
    };

    perType ("Atmos test :: Atmos (loudnessTypeActive: ");
    perType ("Attack test (instant) :: Attack-instant (loudnessTypeActive: ");
    perType ("Attack test (traditional) :: Attack-ms (loudnessTypeActive: ");
    // The beats and lookahead variants are queued once each, not per type, and so carry no
    // parameter in their names.
    expected.push_back ("Attack test (beats) :: Attack-beats");
    expected.push_back ("Attack test (lookahead) :: Attack-lookahead");
    perType ("Release test (instant) :: Release-instant (loudnessTypeActive: ");
    perType ("Release test (traditional) :: Release-ms (loudnessTypeActive: ");
    expected.push_back ("Release test (beats) :: Release-beats");
    expected.push_back ("Release test (lookahead) :: Release-lookahead");
    perType ("Rate test :: Rate (loudnessTypeActive: ");

    // Gives 3 x 9 x 3 x 2 = 162 names, with negativeLookahead changing fastest. The texts "false"
    // and "true" are the form testName gives to a bool.
    for (int blocks : { 3, 5, 7 })
        for (const char* mode : { "OFF", "Offset", "Avg", "Peak", "Floor", "Pctile", "TrMean", "WtdAvg", "Trend" })
            for (int trigger : { -1, 0, 1 })
                for (const char* negative : { "false", "true" })
                    expected.push_back ("Look-ahead (ms) :: Lookahead (lookaheadBlocks: " + std::to_string (blocks)
                                        + ", Lookahead-mode: Look-ahead: " + mode + ", trigger: " + std::to_string (trigger)
                                        + ", negativeLookahead: " + negative + ")");

    // Ten names: five attack times for each ballistics text. The times are written without
    // decimals, as testName prints a plain float such as 1000.0f.
    for (const char* ballistics : { "Inertial: direct", "Inertial: dithered" })
        for (const char* attackMs : { "0", "1", "10", "100", "1000" })
            expected.push_back (std::string ("Soft Limiting :: Soft Limiting (ballisticsType: ") + ballistics + ", attackMs: " + attackMs + ")");

    expected.push_back ("True Peak Limiting :: True peak ceiling across block boundaries (blockSizeMs: 1)");
    expected.push_back ("True Peak Limiting :: True peak ceiling across block boundaries (blockSizeMs: 5)");
    expected.push_back ("True Peak Limiting :: Limiter lookahead follows the lookahead budget");

    expected.push_back ("EBUR128 Library :: Ebur128Test");
    expected.push_back ("LoudnessMeter :: LoudnessChannelLayoutTest");
    expected.push_back ("LoudnessMeter :: LoudnessMeterTest");
    expected.push_back ("LoudnessTimeline :: LoudnessTimeline");
    expected.push_back ("Blocksize test :: Blocksize-base");
    expected.push_back ("Blocksize test (ms) :: Blocksize-ms");
    expected.push_back ("Blocksize test (beats) :: Blocksize-beats");

    // The sizes stand in queue order, which is not ascending.
    for (int blockSize : { 44, 32, 16384 })
        expected.push_back ("RampProcessor :: RampProcessorTest (blockSize: " + std::to_string (blockSize) + ")");

    for (const char* name : { "Latency :: Latency", "Latency :: Playback stream length follows the latency", "Discontinuity :: Discontinuity", "Discontinuity :: Startup bypass",
                              "Discontinuity :: Startup bypass (delayed signal)", "Discontinuity :: Streams with contexts of their own" })
        expected.push_back (name);

    expected.push_back ("AudioProcessorState :: AudioProcessorState");

    // Compares whole lists, so a missing, extra, repeated or swapped test fails here. A test added
    // to the product suite needs its name at the matching place above.
    EXPECT_EQ (runner.getQueued(), expected);
    // The exit code is not checked here: the suites that read audio fixtures need the suites'
    // working folder and a self-test run ("--unit-tests"), which tervane_unit_tests provides.
}

TEST (ProductSuite, NullUnitTestsRunsTheNullTestAlone)
{
    TempFolder folder;
    // With --null-unit-tests the same registered suite queues just the null test. skipBodies stays
    // false, so the result and exit code below come from a body that really ran.
    QueueRecorder runner (runnertest::reportArguments (folder, { "--unit-tests", "--null-unit-tests" }));
    PluginUnitTestRegistry registry;
    registerLoudnessTests (registry);
    registerLoudnessTests (registry);
    // The same function was registered twice and is held once, so a repeated registration cannot
    // queue the suite a second time.
    EXPECT_EQ (registry.getQueueFunctions().size(), 1u);

    registry.startAllTests (&runner);
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));

    EXPECT_EQ (runner.getQueued(), (std::vector<std::string> { "Null test :: Null" }));
    const auto results = runner.getResults();
    // Checked before the lookups below, because at() throws on a key that is not there.
    ASSERT_EQ (results.size(), 1u);
    EXPECT_TRUE (results.at ("Null test").at ("Null").passed);
    EXPECT_EQ (runner.getExitCode(), 0);
}

TEST (ProductSuite, FixtureTestsBuildAFreshFixtureOfTheirKind)
{
    TempFolder folder;
    PluginTests runner (runnertest::reportArguments (folder, { "--test-thread-count=2" }));
    // Atomic because two worker threads may run the bodies at the same time.
    std::atomic<int> kindsSeen { 0 };

    // The lambda takes kind by value, since the loop variable may be gone by the time the body
    // runs. It takes kindsSeen by reference, so both bodies add to the same counter.
    for (int kind : { 7, 8 })
        LoudnessTest::queueFixtureTest (&runner, "Kinds", "kind " + std::to_string (kind), kind,
                                        [kind, &kindsSeen] (LoudnessTest& fixture)
                                        {
                                            QEL_EXPECT(fixture.m_testKind == kind);
                                            kindsSeen += kind;
                                        });

    runner.setTestsQueued();
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));
    // 7 + 8 = 15 shows that both bodies ran. If one had been skipped, the sum would stop at 7 or
    // 8.
    EXPECT_EQ (kindsSeen.load(), 15);
    EXPECT_EQ (runner.getExitCode(), 0);
}

TEST (ProductSuite, TestNamesFollowTheNamingRules)
{
    using F2 = LoudnessTest::Fixed2;

    // Values wrapped in F2 get exactly two decimals, so 32.0f becomes "32.00", while the plain
    // integer 11 is printed as it is. These texts must match the names expected from the queue.
    EXPECT_EQ (LoudnessTest::testName ("Pass-through (blockSize: ", F2 { 32.0f }, ", threshold: ", F2 { -70.0f }, ", ratio: ",
                                       F2 { 1.0f }, ", loudnessType: ", 11, ")"),
               "Pass-through (blockSize: 32.00, threshold: -70.00, ratio: 1.00, loudnessType: 11)");
    // A plain float prints without trailing zeros: 1000.0f becomes "1000", not "1000.00" or an
    // exponent form.
    EXPECT_EQ (LoudnessTest::testName ("Soft Limiting (ballisticsType: ", "Inertial: direct", ", attackMs: ", 1000.0f, ")"),
               "Soft Limiting (ballisticsType: Inertial: direct, attackMs: 1000)");
    EXPECT_EQ (LoudnessTest::testName ("True peak ceiling across block boundaries (blockSizeMs: ", 5.0f, ")"),
               "True peak ceiling across block boundaries (blockSizeMs: 5)");
    // A bool prints as a word, not as 0 or 1, and a negative integer keeps its sign.
    EXPECT_EQ (LoudnessTest::testName ("Lookahead (lookaheadBlocks: ", 3, ", Lookahead-mode: ", "Look-ahead: OFF", ", trigger: ", -1,
                                       ", negativeLookahead: ", false, ")"),
               "Lookahead (lookaheadBlocks: 3, Lookahead-mode: Look-ahead: OFF, trigger: -1, negativeLookahead: false)");
    // Two decimals do not leak into later values.
    EXPECT_EQ (LoudnessTest::testName (F2 { 0.126 }, " ", 0.1f), "0.13 0.1");
}

TEST (ProductSuite, AveragesUnchangedFailsOnNaNAndMissingEntries)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        LoudnessAveragesMap input, output;
        int channels;
        float tolerance, offset;
        bool expected;
    };

    // Each row holds input, output, channel count, tolerance, offset and expected result. A change
    // from -23 to -22.9 is 0.1 and passes a tolerance of 0.2, while -22.5 is 0.5 away and fails.
    // With offset 3, -23 is expected to become -20. Two equal negative infinities must pass
    // although their difference is not a number. Empty maps fail for one channel but pass for
    // none.
    const Case cases[] = {
        { { { 0, { { 0, -23.0f }, { 1, -24.0f } } } }, { { 0, { { 0, -23.0f }, { 1, -24.0f } } } }, 2, 0.0f, 0.0f, true },
        { { { 0, { { 0, -23.0f } } } }, { { 0, { { 0, -22.9f } } } }, 1, 0.2f, 0.0f, true },
        { { { 0, { { 0, -23.0f } } } }, { { 0, { { 0, -22.5f } } } }, 1, 0.2f, 0.0f, false },
        { { { 0, { { 0, -23.0f } } } }, { { 0, { { 0, -20.0f } } } }, 1, 0.01f, 3.0f, true },       // offset
        { { { 0, { { 0, -inf } } } }, { { 0, { { 0, -inf } } } }, 1, 0.0f, 0.0f, true },           // silence both sides
        { { { 0, { { 0, -inf } } } }, { { 0, { { 0, -23.0f } } } }, 1, 0.1f, 0.0f, false },
        { { { 0, { { 0, nan } } } }, { { 0, { { 0, nan } } } }, 1, 0.1f, 0.0f, false },             // not a number
        { { { 0, { { 0, -23.0f } } } }, { { 0, { { 0, nan } } } }, 1, 0.1f, 0.0f, false },
        { {}, {}, 1, 0.1f, 0.0f, false },                                                              // nothing recorded
        { { { 0, { { 0, -23.0f } } } }, { { 0, { { 0, -23.0f } } } }, 2, 0.1f, 0.0f, false },       // channel 1 missing
        { {}, {}, 0, 0.0f, 0.0f, true },                                                               // no channel to compare
    };

    int index = 0;
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessTest::averagesUnchanged (c.input, c.output, 0, c.channels, c.tolerance, c.offset), c.expected) << "case " << index++;
}

TEST (ProductSuite, ExitReportPrintsKeysWithANonZeroSecondValue)
{
    EXPECT_EQ (formatExitReport ({}, {}), "");
    // A key present in both maps gives one line with both values at four decimals.
    EXPECT_EQ (formatExitReport ({ { "a", 1.5f } }, { { "a", 2.0f } }), "a: 1.5000, 2.0000\n");
    EXPECT_EQ (formatExitReport ({ { "a", 1.5f } }, { { "a", 0.0f } }), "");
    // A key found only in the second map prints nothing, even with a non-zero value, so both maps
    // must hold it.
    EXPECT_EQ (formatExitReport ({}, { { "a", 2.0f } }), "");
    // Lines come in key order, not in the order given. A zero first value is still printed, and
    // NaN counts as non-zero because it compares unequal to 0.
    EXPECT_EQ (formatExitReport ({ { "b", 1.0f }, { "a", 0.0f } }, { { "a", -1.0f }, { "b", std::nanf ("") } }),
               "a: 0.0000, -1.0000\nb: 1.0000, nan\n");
}

TEST (ProductSuite, FixtureStartsFromTheTestConfiguration)
{
    LoudnessTest fixture (0);
    // Refers to the fixture's own parameters, so the type set through p in the last loop is the
    // one compressLoudness works with.
    LoudnessParams& p = fixture;

    EXPECT_EQ (p.getSampleRate(), 44100.0f);
    EXPECT_EQ (fixture.getPlaybackState(), 2);
    // The fixture answers false to both questions; the qualified calls below show that for a reset
    // this differs from the engine class.
    EXPECT_FALSE (fixture.jumpOnReset());
    EXPECT_FALSE (fixture.jumpOnDiscontinuity());
    EXPECT_EQ (fixture.m_reader, nullptr);
    EXPECT_GT (fixture.m_formatManager.getNumKnownFormats(), 0);

    // The engine class itself jumps after a reset but not at a discontinuity.
    EXPECT_TRUE (fixture.Loudness::jumpOnReset());
    // Naming the class in the call bypasses virtual dispatch, so this asks Loudness itself and not
    // the fixture's override.
    EXPECT_FALSE (fixture.Loudness::jumpOnDiscontinuity());

    // Only the first element of the list below names its type. The bare braces after it convert to
    // that type, and without it the compiler could not deduce the list.
    struct IntCase { int id, value; };
    for (const auto [id, value] : { IntCase { 10, 0 }, { 0, 0 }, { 4, 0 }, { 5, 0 }, { 8, 1 }, { 15, 7 }, { 17, 0 },
                                    { 26, 0 }, { 27, 0 }, { 39, 0 }, { 67, 1 }, { 68, 0 } })
        EXPECT_EQ (p.getInt (id), value) << getIntParamId (id);

    // Ids 18 and 24 hold 1000 divided by the sample rate checked above, about 0.0227. The expected
    // value uses the same float division, which is why an exact comparison works.
    struct FloatCase { int id; float value; };
    for (const auto [id, value] : { FloatCase { 0, 1024.0f }, { 17, 1.0f }, { 18, 1000.0f / 44100.0f }, { 23, 1.0f },
                                    { 24, 1000.0f / 44100.0f }, { 39, 0.0f }, { 104, 300.0f }, { 105, 400.0f },
                                    { 106, 3000.0f }, { 107, -70.0f }, { 108, 0.0f } })
        EXPECT_EQ (p.getFloat (id), value) << getFloatParamId (id);

    // Identity ranges from -70 to 0, in the LUFS and in the DBFS set (the peak types).
    for (int id = 29; id <= 36; ++id)
        EXPECT_EQ (p.getFloat (id), (id % 2 == 1) ? -70.0f : 0.0f) << getFloatParamId (id);

    for (int id : { 31, 32, 54, 55, 56, 57, 58, 59 })
        EXPECT_FALSE (p.getBool (id)) << getBoolParamId (id);

    // The identity curve: every loudness type passes its source loudness on.
    for (int type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
    {
        // The type stays set on the fixture from one round to the next, so it has to be set before
        // each call.
        p.setInt (10, type);
        // Input and result are both -23, inside the range from -70 to 0. The tolerance of 1e-4
        // leaves room for float rounding along the curve.
        EXPECT_NEAR (fixture.compressLoudness (-23.0f, -23.0f, nullptr, 0.0f), -23.0f, 1e-4f) << "type " << type;
    }
}
