// A run of the test runner: queueing, the name filter, results, hooks and the end of the run.

#include "RunnerTestSupport.h"

#include <atomic>
#include <mutex>
#include <vector>

using namespace qel;
using runnertest::TempFolder;

namespace
{
/** Counts and records the hooks; the report still goes to the temporary folder. */
class RecordingRunner : public PluginTests
{
public:
    using PluginTests::PluginTests;
    // The base destructor runs after recordMutex and the vectors are gone and no longer reaches
    // these overrides, so the run is shut down here, while the whole object still exists.
    ~RecordingRunner() override { shutdown(); }

    // Records the pair in the "category :: name" form the expectations use, then hands back the
    // base class's id. The lock stays held during the base call, and std::mutex is not recursive,
    // so that call must not lead back into a hook or getter that locks it.
    int testQueued (std::string category, std::string testName) override
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        queued.push_back (category + " :: " + testName);
        return PluginTests::testQueued (category, testName);
    }

    void testStarted (std::string category, std::string testName, int id) override
    {
        {
            // Name and id go in under one lock, so the same index in both vectors belongs to the
            // same test. The block ends before the base call, which then runs without the lock.
            const std::lock_guard<std::mutex> lock (recordMutex);
            started.push_back (testName);
            ids.push_back (id);
        }
        PluginTests::testStarted (category, testName, id);
    }

    void testsFinished() override
    {
        // Counted before the base class does its part, so a call is on record even while the base
        // is still at work.
        ++finishedCount;
        PluginTests::testsFinished();
    }

    // The getters copy under the lock, so a test can go through the result while workers still add
    // entries.
    std::vector<std::string> getQueued() { const std::lock_guard<std::mutex> lock (recordMutex); return queued; }
    std::vector<std::string> getStarted() { const std::lock_guard<std::mutex> lock (recordMutex); return started; }
    std::vector<int> getIds() { const std::lock_guard<std::mutex> lock (recordMutex); return ids; }

    // Atomic because the end of the run may come on a worker while the test thread reads the
    // count.
    std::atomic<int> finishedCount { 0 };

private:
    std::mutex recordMutex;
    std::vector<std::string> queued, started;
    std::vector<int> ids;
};

// Splits a log into its lines and drops empty ones, so the newline at the end of the file adds no
// entry: "a\nb\n" gives two lines.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    juce::StringArray parts;
    parts.addLines (text);
    for (auto& part : parts)
        if (part.isNotEmpty())
            result.push_back (part.toStdString());
    return result;
}
} // namespace

TEST (RunnerRun, TestsFinishedRunsExactlyOnceForOneAndManyWorkersAndAnEmptyQueue)
{
    for (const int threads : { 1, 8 })
    {
        TempFolder folder;
        RecordingRunner runner (runnertest::reportArguments (folder, { juce::String ("--test-thread-count=") + juce::String (threads) }));

        // Fifty sleeps of 200 microseconds take at least 10 ms on a single worker, so the queue
        // can still hold work when it is declared complete below. With eight workers, several
        // tests end close together.
        for (int i = 0; i < 50; ++i)
            runner.queueTest ("Count", "test " + std::to_string (i), [] { std::this_thread::sleep_for (std::chrono::microseconds (200)); }, false);

        runner.setTestsQueued();
        ASSERT_TRUE (runnertest::waitUntilFinished (runner));
        // The wait above returns as soon as the run counts as finished. This pause gives a wrong
        // second call of testsFinished time to show up in the count.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_EQ (runner.finishedCount.load(), 1) << threads;
        EXPECT_EQ (runner.getResults()["Count"].size(), 50u);
        EXPECT_EQ (runner.getExitCode(), 0);
    }

    TempFolder folder;
    RecordingRunner empty (runnertest::reportArguments (folder));
    empty.setTestsQueued();
    EXPECT_EQ (empty.finishedCount.load(), 1); // at once, inside setTestsQueued
    // Declaring the queue complete a second time must not end the run again.
    empty.setTestsQueued();
    EXPECT_EQ (empty.finishedCount.load(), 1);
    EXPECT_EQ (empty.getExitCode(), 1); // a run without tests proves nothing
}

TEST (RunnerRun, TestsFinishedRunsOnceWhenTheLastTestEndsWhileTheQueueIsDeclaredComplete)
{
    // The tests do nothing, so the last one may end before, during or after setTestsQueued. Both
    // the worker and the calling thread could then see the end of the run, and only one may report
    // it. A hundred rounds give different timings a chance.
    for (int round = 0; round < 100; ++round)
    {
        TempFolder folder;
        RecordingRunner runner (runnertest::reportArguments (folder, { "--test-thread-count=8" }));

        for (int i = 0; i < 8; ++i)
            runner.queueTest ("Race", "t" + std::to_string (i), [] {}, false);

        runner.setTestsQueued();
        ASSERT_TRUE (runnertest::waitUntilFinished (runner));
        // Shorter than the 20 ms above because it is paid in each round: 100 ms in all instead of
        // 2 s.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_EQ (runner.finishedCount.load(), 1) << round;
    }
}

TEST (RunnerRun, OneWorkerRunsPooledTestsInQueueOrder)
{
    TempFolder folder;
    // With a single worker the start order is fixed; with more it would depend on the scheduler
    // and could not be compared with the queue order.
    RecordingRunner runner (runnertest::reportArguments (folder, { "--test-thread-count=1" }));
    std::vector<std::string> expected;

    for (int i = 0; i < 20; ++i)
    {
        expected.push_back ("t" + std::to_string (i));
        runner.queueTest ("Order", expected.back(), [] {}, false);
    }

    runner.setTestsQueued();
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));
    EXPECT_EQ (runner.getStarted(), expected);
}

TEST (RunnerRun, WithoutAWindowEveryTestGetsItsOwnId)
{
    TempFolder folder;
    RecordingRunner runner (runnertest::reportArguments (folder, { "--test-thread-count=4" }));

    // Every fifth test (0, 5, 10, 15, 20 and 25) is a run-now test and the other 24 are pooled, so
    // the ids of both routes are checked against each other.
    for (int i = 0; i < 30; ++i)
        runner.queueTest ("Ids", "t" + std::to_string (i), [] {}, i % 5 == 0);

    runner.setTestsQueued();
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));

    auto ids = runner.getIds();
    ASSERT_EQ (ids.size(), 30u);
    // Sorting puts equal ids side by side, where adjacent_find would see them, and brings the
    // smallest to the front, so one comparison shows that no id is negative.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (std::adjacent_find (ids.begin(), ids.end()), ids.end());
    EXPECT_GE (ids.front(), 0);
}

TEST (RunnerRun, NameFilterIsACaseSensitiveSubstringOfTheNameAndSparesRunNowTests)
{
    struct Case
    {
        const char* filter;
        std::vector<std::string> expected;
    };

    // "Common" occurs in the name "Common ramp crossfade", while "common" does not, because case
    // counts. "SQLite" is in each list since it is queued as a run-now test, although none of the
    // non-empty filters match it. An empty filter lets everything through. The lists are in
    // ascending order of category, as the comparisons below need.
    const Case cases[] = {
        { "--test-substr=Common", { "QEL Common :: Common ramp crossfade", "SQLite test :: SQLite" } },
        { "--test-substr=common", { "SQLite test :: SQLite" } },
        { "--test-substr=QEL", { "SQLite test :: SQLite" } }, // the category is not looked at
        { "--test-substr=", { "Null test :: Null", "QEL Common :: Common ramp crossfade", "SQLite test :: SQLite" } },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        RecordingRunner runner (runnertest::reportArguments (folder, { c.filter }));
        runner.queueTest ("Null test", "Null", [] {}, false);
        runner.queueTest ("SQLite test", "SQLite", [] {}, true);
        runner.queueTest ("QEL Common", "Common ramp crossfade", [] {}, false);
        runner.setTestsQueued();
        ASSERT_TRUE (runnertest::waitUntilFinished (runner));

        // The hook records in queue order (Null, SQLite, Common), so the copy is sorted to match
        // the expected lists. A test the filter drops must not reach testQueued at all.
        auto queued = runner.getQueued();
        std::sort (queued.begin(), queued.end());
        EXPECT_EQ (queued, c.expected) << c.filter;

        // Taken in the order in which getResults hands them out and not sorted here, so the
        // comparison also checks that results are ordered by category.
        std::vector<std::string> reported;
        for (const auto& [category, tests] : runner.getResults())
            for (const auto& [name, result] : tests)
                reported.push_back (category + " :: " + name);
        EXPECT_EQ (reported, c.expected) << c.filter;
    }
}

TEST (RunnerRun, FailureTextsComeFromTheFailedCheckOfThatTestOnly)
{
    TempFolder folder;
    // One worker runs the four tests one after another on the same thread, so a failure text left
    // over from one test would turn up in the next. The passing test at the end must have an empty
    // text.
    PluginTests runner (runnertest::reportArguments (folder, { "--test-thread-count=1" }));

    runner.queueTest ("F", "1 expectation", [] { QEL_EXPECT(1 == 2); }, false);
    runner.queueTest ("F", "2 plain error", [] { throw std::runtime_error ("expected SQLite row to be returned"); }, false);
    // An int has no what(), so the runner has to report it with a fixed text.
    runner.queueTest ("F", "3 not a std::exception", [] { throw 42; }, false);
    runner.queueTest ("F", "4 passes", [] {}, false);
    runner.setTestsQueued();
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));

    auto results = runner.getResults()["F"];
    // The size is checked first because operator[] below would add an entry for a name that is not
    // there.
    ASSERT_EQ (results.size(), 4u);
    EXPECT_FALSE (results["1 expectation"].passed);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The file path that follows differs between machines and is left out.
    EXPECT_EQ (results["1 expectation"].failureText.rfind ("Test failure: 1 == 2\n  File: ", 0), 0u);
    EXPECT_FALSE (results["2 plain error"].passed);
    EXPECT_EQ (results["2 plain error"].failureText, "expected SQLite row to be returned");
    EXPECT_FALSE (results["3 not a std::exception"].passed);
    EXPECT_EQ (results["3 not a std::exception"].failureText, "unknown exception (not derived from std::exception)");
    EXPECT_TRUE (results["4 passes"].passed);
    EXPECT_EQ (results["4 passes"].failureText, "");
    EXPECT_EQ (runner.getExitCode(), 1);
}

TEST (RunnerRun, ALaterPassOfTheSameNameNeverHidesAFailure)
{
    TempFolder folder;
    // One worker makes sure the failing run comes first and the passing one second, the order in
    // which a plain overwrite would lose the failure.
    PluginTests runner (runnertest::reportArguments (folder, { "--test-thread-count=1" }));

    runner.queueTest ("Dup", "same", [] { throw std::runtime_error ("first run failed"); }, false);
    runner.queueTest ("Dup", "same", [] {}, false);
    runner.setTestsQueued();
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));

    const auto results = runner.getResults();
    ASSERT_EQ (results.at ("Dup").size(), 1u); // the pair counts once
    EXPECT_FALSE (results.at ("Dup").at ("same").passed);
    EXPECT_EQ (results.at ("Dup").at ("same").failureText, "first run failed");
    EXPECT_EQ (runner.getExitCode(), 1);

    const auto report = runnertest::readFile (folder.path ("report.xml"));
    // The report must count the merged pair as well: one test with one failure, not two tests.
    EXPECT_NE (report.find ("tests=\"1\" failures=\"1\""), std::string::npos) << report;
}

TEST (RunnerRun, ATestWhoseSuccessCannotBeReportedIsReportedAsFailed)
{
    class ThrowingOnSuccess : public PluginTests
    {
    public:
        using PluginTests::PluginTests;
        // Needed for the same reason as in RecordingRunner: testFinished must still be this
        // class's version while tests can end.
        ~ThrowingOnSuccess() override { shutdown(); }

        // The base class records the pass before the exception leaves the hook, so the runner has
        // to replace a result it already holds. The report of the failure arrives with passed
        // false and does not throw again.
        void testFinished (std::string category, std::string testName, int id, bool passed, int64_t durationMs, std::string text) override
        {
            PluginTests::testFinished (category, testName, id, passed, durationMs, text);
            if (passed)
                throw std::runtime_error ("could not show the result");
        }
    };

    TempFolder folder;
    ThrowingOnSuccess runner (runnertest::reportArguments (folder));
    // A run-now test, so the results can be read after setTestsQueued without waiting.
    runner.queueTest ("Hook", "passes", [] {}, true);
    runner.setTestsQueued();

    const auto result = runner.getResults().at ("Hook").at ("passes");
    EXPECT_FALSE (result.passed);
    EXPECT_EQ (result.failureText, "could not show the result");

    const auto log = lines (runnertest::readFile (folder.path ("report.xml.log")));
    // The five lines are start, pass, fail, report path and summary. The pass line stays in the
    // log and the failure follows it; only the stored result is replaced.
    ASSERT_EQ (log.size(), 5u);
    EXPECT_EQ (log[1].substr (0, 13), "TEST PASS    ");
    EXPECT_EQ (log[2].substr (0, 13), "TEST FAIL    ");
}

TEST (RunnerRun, ReportLinesAndFilesOfARun)
{
    TempFolder folder;
    PluginTests runner (runnertest::reportArguments (folder));
    // The hooks are called directly on this thread below, so the log lines carry this thread's
    // tag.
    const auto tag = threadTag();

    runner.testStarted ("QEL Common", "Common ramp crossfade", 0);
    // Passing the duration by hand makes the log exact: 1234 ms is written as 1.234s, 61005 ms as
    // 61.005s, and the summary adds them up to 62.239s.
    runner.testFinished ("QEL Common", "Common ramp crossfade", 0, true, 1234, {});
    runner.testStarted ("Cat", "a < b & c", 1);
    runner.testFinished ("Cat", "a < b & c", 1, false, 61005, "boom");

    // Nothing went through the queue, so the run ends inside this call and needs no wait.
    runner.setTestsQueued();
    EXPECT_TRUE (runner.isFinished());
    EXPECT_EQ (runner.getExitCode(), 1);

    const auto log = runnertest::readFile (folder.path ("report.xml.log"));
    EXPECT_EQ (log,
               "TEST START   " + tag + " QEL Common :: Common ramp crossfade\n"
               "TEST PASS    " + tag + " QEL Common :: Common ramp crossfade (1.234s)\n"
               "TEST START   " + tag + " Cat :: a < b & c\n"
               "TEST FAIL    " + tag + " Cat :: a < b & c (61.005s)\n"
               "TEST JUNIT   " + folder.path ("report.xml") + "\n"
               "TEST SUMMARY tests=2 failures=1 time=62.239s\n");

    const auto report = runnertest::readFile (folder.path ("report.xml"));
    // Names are escaped in the XML report, while the log above holds them as they are.
    EXPECT_NE (report.find ("name=\"a &lt; b &amp; c\""), std::string::npos);
    EXPECT_NE (report.find ("<failure message=\"Test Failed\" type=\"ERROR\">boom</failure>"), std::string::npos);
    EXPECT_NE (juce::parseXML (juce::String (report)), nullptr);
}

TEST (RunnerRun, AnUnwritableReportFailsTheRun)
{
    TempFolder folder;
    // The JUnit path is a folder: the report cannot be written there.
    folder.folder.getChildFile ("report.xml").createDirectory();
    PluginTests runner (runnertest::reportArguments (folder));
    runner.queueTest ("W", "passes", [] {}, true);

    // The run ends inside setTestsQueued, so capturing around that one call is enough to get both
    // the error message and the report.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runner.setTestsQueued();
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();

    EXPECT_NE (err.find ("[PluginTests] Failed to write JUnit XML: " + folder.path ("report.xml")), std::string::npos);
    EXPECT_NE (out.find ("<testsuites"), std::string::npos); // the report went to standard output instead
    // The only test passed, so the exit code can come only from the report that was not written.
    EXPECT_EQ (runner.getExitCode(), 1);
}

TEST (RunnerRun, RegistryRunsQueueFunctionsOnceEachInOrder)
{
    // Static, so the lambdas below can use it without a capture. It is cleared first because it
    // keeps its content when the test is repeated in one process.
    static std::vector<int> calls;
    calls.clear();

    PluginUnitTestRegistry registry;
    const PluginUnitTestRegistry::QueueFunction first = [] (PluginTests* r) { calls.push_back (1); r->queueTest ("R", "one", [] {}, true); };
    const PluginUnitTestRegistry::QueueFunction second = [] (PluginTests* r) { calls.push_back (2); r->queueTest ("R", "two", [] {}, false); };
    registry.addQueueFunction (first);
    registry.addQueueFunction (second);
    // Adding the same function again must have no effect: the calls below are 1 and 2, not 1, 2,
    // 1.
    registry.addQueueFunction (first);

    TempFolder folder;
    PluginTests runner (runnertest::reportArguments (folder));
    // The test does not call setTestsQueued itself; startAllTests has to declare the queue
    // complete, or the wait below would time out.
    registry.startAllTests (&runner);
    ASSERT_TRUE (runnertest::waitUntilFinished (runner));
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (runner.getResults().at ("R").size(), 2u);
    EXPECT_EQ (runner.getExitCode(), 0);
}

TEST (RunnerRun, AnEmptyRegistryFailsTheRun)
{
    TempFolder folder;
    PluginTests runner (runnertest::reportArguments (folder));
    PluginUnitTestRegistry().startAllTests (&runner);

    ASSERT_TRUE (runner.isFinished());
    // Kept in a local variable because the placeholder reference below points into it.
    const auto results = runner.getResults();
    ASSERT_EQ (results.size(), 1u);
    const auto& placeholder = results.at ("Tervane").at ("No unit test suites registered");
    EXPECT_FALSE (placeholder.passed);
    EXPECT_EQ (runner.getExitCode(), 1);
}

TEST (RunnerRun, AutoCloseStopsTheMessageLoopAfterTheSummary)
{
    // Stopping the message loop is final for a process, so the run happens in a child.
    TempFolder folder;

    // The pooled test lasts 50 ms, so it is normally still running when the message loop starts.
    // Left alone, the loop would go on for 20 s; coming back within 10 s shows that the runner
    // stopped it. The log is read straight afterwards, so the summary must already be there. _Exit
    // skips the destructors in the child, and the parent's TempFolder deletes the folder.
    EXPECT_EXIT ({
        PluginTests runner (runnertest::reportArguments (folder, { "--test-auto-close" }));
        runner.queueTest ("Close", "pooled", [] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); }, false);
        runner.setTestsQueued();

        const auto start = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20000);
        const bool stoppedByRunner = std::chrono::steady_clock::now() - start < std::chrono::seconds (10);
        const bool summaryWritten = runnertest::readFile (folder.path ("report.xml.log")).find ("TEST SUMMARY tests=1 failures=0") != std::string::npos;
        std::_Exit (runner.isFinished() && stoppedByRunner && summaryWritten ? 0 : 1);
    }, testing::ExitedWithCode (0), "");
}

TEST (RunnerRun, RunOnMessageThreadWaitsForTheFunction)
{
    int value = 0;
    // Posting the function and waiting for it here would block forever, because this thread is the
    // one that would have to deliver it.
    runOnMessageThread ([&] { value = 1; }); // on the message thread itself: at once
    EXPECT_EQ (value, 1);

    std::atomic<bool> ran { false }, onMessageThread { false };
    std::thread worker ([&]
    {
        // The call must not return before the function has run; otherwise ran could become true
        // while onMessageThread is still false.
        runOnMessageThread ([&] { onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
        ran = true;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // This thread is the message thread, so it has to keep dispatching in short slices, or the
    // worker's function would never run.
    while (! ran && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    worker.join();
    EXPECT_TRUE (ran.load());
    EXPECT_TRUE (onMessageThread.load());
}
