#pragma once

namespace qel
{

//==============================================================================
/** The record of one finished test. */
struct TestResult
{
    bool passed = false;
    int64_t durationMs = 0;
    std::string failureText;
};

/** Results by category, then by test name, both in byte order. */
using TestResultMap = std::map<std::string, std::map<std::string, TestResult>>;

/** The title that names the JUnit report and prefixes every suite name. */
std::string getTestReportTitle();

/** The whole JUnit XML report of a run. */
std::string buildJunitReport (const TestResultMap& results, const std::string& title);

/** The process's own command-line arguments, without the program name (read from
    /proc/self/cmdline, so a plug-in sees its host's arguments too).
*/
juce::StringArray getProcessArguments();

/** Reads a decimal integer the way C's atoi does (leading blanks, optional sign, digits up
    to the first other character, 0 without digits), saturating instead of overflowing.
*/
int parseDecimalLikeAtoi (const std::string& text);

/** Runs a function on the JUCE message thread and returns once it has run; on the message
    thread itself (or when there is no message manager) it runs at once.
*/
void runOnMessageThread (std::function<void()> function);

//==============================================================================
/**
    The test runner: takes named tests into a queue, runs them on a pool of worker threads,
    times each one, records its result and, once the queue is complete and the last test
    has ended, writes the report (report lines, JUnit XML, exit code).

    Options, from the argument list given (by default the process's command line), in the
    form option=value: "--test-substr", "--test-thread-count", "--test-auto-close",
    "--test-junit-path".

    A class that overrides the hooks must call shutdown() at the start of its destructor, so
    that no worker calls a hook of an object that is partly destroyed.
*/
class PluginTests
{
public:
    using Test = std::function<void()>;

    PluginTests();
    explicit PluginTests (const juce::StringArray& arguments);
    virtual ~PluginTests();

    /** Called when a test is queued; returns the id handed to the other hooks.  A negative
        id (this version returns -1) makes the runner number the test itself.
    */
    virtual int testQueued (std::string category, std::string testName);

    /** Called on the test's thread just before it runs: writes the start line and prepares
        the crash report of the test.
    */
    virtual void testStarted (std::string category, std::string testName, int id);

    /** Called on the test's thread when it has ended: records the result and writes the
        result line.
    */
    virtual void testFinished (std::string category, std::string testName, int id, bool passed, int64_t durationMs, std::string failureText);

    /** Called exactly once per run, with the runner's mutex held, when the queue is complete
        and no test is pending: writes the JUnit report and the summary and sets the exit code.
    */
    virtual void testsFinished();

    /** The close action of "--test-auto-close", run once after the report has been written:
        stops the message loop of the process (the standalone application then ends). A
        runner inside a plug-in must not stop the message loop, which is the host's: its
        window closes itself instead (PluginTestGuiStandard).
    */
    virtual void closeAfterRun();

    /** Whether this code runs inside a plug-in that a host loaded (not the standalone program
        and not a program of its own). */
    static bool isLoadedAsPlugin() noexcept;

    /** Queues one test.  Unless runNow is set, a test whose name does not contain the
        "--test-substr" text is dropped, and the test is posted to the pool; with runNow it
        runs at once on the calling thread and this returns after it.
    */
    void queueTest (std::string category, std::string testName, Test test, bool runNow);

    /** Declares the queue complete: no further test will be queued. */
    void setTestsQueued();

    /** True once testsFinished() has run. */
    bool isFinished() const;

    /** 0 when every test passed, 1 when a test failed, no test ran or the report could
        not be written; -1 while the run has not finished.
    */
    int getExitCode() const noexcept { return exitCode.load(); }

    /** The exit code of the last run of this process that finished, or -1 when none has. The
        standalone returns it when it ends a "--unit-tests" run. */
    static int getLastFinishedExitCode() noexcept;

    /** A copy of the results recorded so far. */
    TestResultMap getResults() const;

    /** The arguments that the runner read its options from. */
    const juce::StringArray& getArguments() const noexcept { return arguments; }

    /** True when the arguments hold the option: an argument equal to it, or beginning with
        it followed by "=".
    */
    bool hasOption (const juce::String& option) const;

    const std::string& getTestSubstr() const noexcept { return testSubstr; }
    int getThreadCount() const noexcept { return threadCount; }
    bool getAutoClose() const noexcept { return autoClose; }
    const std::string& getJunitPath() const noexcept { return junitPath; }
    const std::string& getLogPath() const noexcept { return logPath; }

    /** Half the physical processor cores, at least one. */
    static int getDefaultThreadCount();

protected:
    /** Stops the pool (tests that have not started are dropped) and waits for the running
        ones.  Idempotent.
    */
    void shutdown();

    /** Writes one report line through the crash context's writer. */
    void writeReportLine (const std::string& line);

    /** Ends the run when nothing is pending; called with the mutex held (through lock). */
    void finishRunIfComplete (std::unique_lock<std::mutex>& lock);

    std::unique_ptr<PluginTestCrashContext> crashContext;
    mutable std::mutex mutex;

private:
    struct TestTask
    {
        PluginTests* runner;
        std::string category;
        std::string testName;
        int id;
        int key;
        Test test;

        void operator()();
    };

    void runTask (TestTask& task);
    void readOptions();

    juce::StringArray arguments;
    std::unique_ptr<boost::asio::thread_pool> pool;
    std::set<int> pendingTests;
    bool testsQueued = false;
    bool finished = false;
    bool reportIncomplete = false;
    int nextKey = 0;
    TestResultMap results;

    std::string testSubstr;
    int threadCount = 1;
    bool autoClose = false;
    std::string junitPath;
    std::string logPath;

    std::atomic<int> exitCode { -1 };

    JUCE_DECLARE_NON_COPYABLE (PluginTests)
};

//==============================================================================
/** The ordered list of queue functions that make up a run. */
class PluginUnitTestRegistry
{
public:
    using QueueFunction = void (*) (PluginTests*);

    /** Appends the function unless the list already holds it. */
    void addQueueFunction (QueueFunction function);

    /** Calls every queue function with the runner, in order of registration, then declares
        the queue complete.  With no queue function, a failing placeholder test is queued, so
        that an empty run never counts as a pass.
    */
    void startAllTests (PluginTests* runner);

    const std::vector<QueueFunction>& getQueueFunctions() const noexcept { return queueFunctions; }

private:
    std::vector<QueueFunction> queueFunctions;
};

} // namespace qel
