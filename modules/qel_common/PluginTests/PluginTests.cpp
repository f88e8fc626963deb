/*
 * Runs named tests on a thread pool and turns their outcomes into a report and an exit code. A
 * registry calls its queue functions, which hand tests to queueTest; each test gets a key in
 * pendingTests and passes through runTask, which calls the start and finish hooks around it and
 * then removes the key. The run ends when the queue has been declared complete and no key is left,
 * so either setTestsQueued or the last runTask triggers the report. One mutex guards the results,
 * the pending keys and the run flags, and it is not recursive, which decides where hooks may be
 * called.
 */
namespace qel
{

namespace
{
    // A static inside the function is set up on first use, so it can be read at any time in the
    // process. It holds -1 until a run has finished.
    std::atomic<int>& lastFinishedExitCode()
    {
        static std::atomic<int> code { -1 };
        return code;
    }
}

int PluginTests::getLastFinishedExitCode() noexcept
{
    return lastFinishedExitCode().load();
}


//==============================================================================
std::string getTestReportTitle()
{
   #if defined (JucePlugin_Name) && defined (JucePlugin_VersionString)
    static const std::string title = std::string (JucePlugin_Name) + " v" + JucePlugin_VersionString;
   #else
    static const std::string title = "QEL Tervane v6.1.6";
   #endif
    return title;
}

// Totals belong in the opening tags, so the results are walked once for the root element and once
// more for each suite before its cases are written. Suite and case ids both start at 0, and case
// ids run on across suites: suites of two and one tests hold cases 0, 1 and 2.
std::string buildJunitReport (const TestResultMap& results, const std::string& title)
{
    // Adds the quotation marks and nothing else, so free text has to go through escapeXml first.
    const auto quoted = [] (const std::string& value) { return "\"" + value + "\""; };

    size_t totalTests = 0, totalFailures = 0;
    int64_t totalMs = 0;

    for (const auto& [category, tests] : results)
        for (const auto& [name, result] : tests)
        {
            ++totalTests;
            totalFailures += result.passed ? 0 : 1;
            totalMs += result.durationMs;
        }

    const auto t = escapeXml (title);

    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    xml += "<testsuites id=" + quoted (t) + " name=" + quoted (t)
         + " tests=" + quoted (std::to_string (totalTests))
         + " failures=" + quoted (std::to_string (totalFailures))
         + " time=" + quoted (formatSeconds (totalMs)) + ">\n";

    size_t suiteId = 0, caseId = 0;

    for (const auto& [category, tests] : results)
    {
        size_t suiteFailures = 0;
        int64_t suiteMs = 0;

        for (const auto& [name, result] : tests)
        {
            suiteFailures += result.passed ? 0 : 1;
            suiteMs += result.durationMs;
        }

        const auto u = escapeXml (title + " :: " + category);

        xml += "  <testsuite id=" + quoted (std::to_string (suiteId++)) + " name=" + quoted (u)
             + " tests=" + quoted (std::to_string (tests.size()))
             + " failures=" + quoted (std::to_string (suiteFailures))
             + " time=" + quoted (formatSeconds (suiteMs)) + ">\n";

        for (const auto& [name, result] : tests)
        {
            xml += "    <testcase id=" + quoted (std::to_string (caseId++)) + " classname=" + quoted (u)
                 + " name=" + quoted (escapeXml (name))
                 + " time=" + quoted (formatSeconds (result.durationMs)) + ">\n";

            if (! result.passed)
                xml += "      <failure message=\"Test Failed\" type=\"ERROR\">" + escapeXml (result.failureText) + "</failure>\n";

            xml += "    </testcase>\n";
        }

        xml += "  </testsuite>\n";
    }

    xml += "</testsuites>\n";
    return xml;
}

juce::StringArray getProcessArguments()
{
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);

    // Where /proc can't be read, JUCE's own list is used.
    if (! in.is_open())
        return juce::JUCEApplicationBase::getCommandLineParameterArray();

    const std::string all ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    juce::StringArray arguments;
    size_t start = 0;
    bool first = true;

    // The arguments are separated by zero bytes, and the first is the program name, which is
    // dropped: "app", zero, "--test-auto-close", zero gives one argument. An empty argument
    // between two zero bytes is kept.
    while (start < all.size())
    {
        auto end = all.find ('\0', start);

        if (end == std::string::npos)
            end = all.size();

        if (! first)
            arguments.add (juce::String::fromUTF8 (all.data() + start, (int) (end - start)));

        first = false;
        start = end + 1;
    }

    return arguments;
}

int parseDecimalLikeAtoi (const std::string& text)
{
    size_t pos = 0;

    // isspace is undefined for negative values, hence the cast to unsigned char for bytes above
    // 127.
    while (pos < text.size() && std::isspace ((unsigned char) text[pos]))
        ++pos;

    bool negative = false;

    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';

    int64_t value = 0;

    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
    {
        // Capped in each step at 2147483648, one above the largest int, so long digit strings
        // can't overflow the 64-bit value while the lowest int stays reachable. "-2147483648"
        // gives exactly that, the same digits without the sign give 2147483647, and " -12x" gives
        // -12.
        value = std::min<int64_t> (value * 10 + (text[pos] - '0'), (int64_t) std::numeric_limits<int>::max() + 1);
        ++pos;
    }

    if (negative)
        return (int) std::max<int64_t> (-value, std::numeric_limits<int>::min());

    return (int) std::min<int64_t> (value, std::numeric_limits<int>::max());
}

void runOnMessageThread (std::function<void()> function)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        function();
        return;
    }

    // The lambda captures nothing because JUCE takes a plain function pointer; the function
    // travels as its data argument. A pointer to the local parameter is valid since the call
    // blocks until it has run. The caller must therefore not hold a lock that the message thread
    // is waiting for.
    messageManager->callFunctionOnMessageThread ([] (void* data) -> void*
                                                 {
                                                     (*static_cast<std::function<void()>*> (data)) ();
                                                     return nullptr;
                                                 },
                                                 &function);
}

//==============================================================================
PluginTests::PluginTests() : PluginTests (getProcessArguments())
{
}

PluginTests::PluginTests (const juce::StringArray& argumentsToUse)
    : arguments (argumentsToUse)
{
    // The default is set first because readOptions keeps it when the option is absent or unusable.
    // Options are read before the crash context and the pool are made, as those need the paths and
    // the thread count.
    threadCount = getDefaultThreadCount();
    readOptions();

    crashContext = std::make_unique<PluginTestCrashContext>();
    crashContext->setPaths (junitPath, logPath);
    crashContext->makeCurrent();

    pool = std::make_unique<boost::asio::thread_pool> ((size_t) threadCount);

    threadCrashRecord().clear();
    ensureAlternateSignalStack();

    // Opening for writing empties a log left by an earlier run. A failure to open it is ignored
    // here and does not stop the run.
    if (! logPath.empty())
        if (auto* file = std::fopen (logPath.c_str(), "wbe"))
            std::fclose (file);

    crashContext->installFilter();
}

PluginTests::~PluginTests()
{
    shutdown();
}

void PluginTests::shutdown()
{
    if (pool != nullptr)
    {
        // stop comes before join: join alone would wait for the queued tests as well. Don't call
        // this from a test, since the pool would then wait for its own thread.
        pool->stop();
        pool->join();
    }
}

int PluginTests::getDefaultThreadCount()
{
    // Eight cores give four threads; a single core gives 1 / 2 = 0, which is raised to one.
    return std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2);
}

void PluginTests::readOptions()
{
    const juce::ArgumentList list ("tervane", arguments);
    const auto valueOf = [&list] (const char* option) { return list.getValueForOption (option).toStdString(); };

    testSubstr = valueOf ("--test-substr");

    // Asked separately from the value, so that an absent option keeps the default silently while
    // one without a value parses as 0 and prints the message. Text such as "4x" counts as 4.
    if (list.containsOption ("--test-thread-count"))
    {
        const auto text = valueOf ("--test-thread-count");
        const auto requested = parseDecimalLikeAtoi (text);

        // A pool without workers would never run a test, and a negative size cannot be made:
        // both fall back to the default instead of hanging or failing the run.
        if (requested >= 1)
            threadCount = requested;
        else
            std::fprintf (stderr, "[PluginTests] --test-thread-count=%s is not a positive number; using %d worker threads\n",
                          text.c_str(), threadCount);
    }

    autoClose = list.containsOption ("--test-auto-close");
    junitPath = valueOf ("--test-junit-path");
    // The log lies next to the report: "out.xml" gives "out.xml.log". Without a report path there
    // is no log path either.
    logPath = junitPath.empty() ? std::string() : junitPath + ".log";
}

bool PluginTests::hasOption (const juce::String& option) const
{
    return juce::ArgumentList ("tervane", arguments).containsOption (option);
}

//==============================================================================
int PluginTests::testQueued (std::string, std::string)
{
    return -1;
}

void PluginTests::testStarted (std::string category, std::string testName, int)
{
    // An alternate signal stack belongs to a single thread, so it is requested on the thread that
    // runs the test and not just in the constructor.
    ensureAlternateSignalStack();

    const auto tag = threadTag();
    writeReportLine ("TEST START   " + tag + " " + fullTestName (category, testName) + "\n");

    // Both texts are complete before the test body starts, so nothing about the test has to be
    // gathered after a crash.
    const auto crashLine = buildCrashLine (tag, category, testName);
    const auto crashJunit = junitPath.empty() ? std::string() : buildCrashJunitReport (getTestReportTitle(), category, testName);
    threadCrashRecord().arm (crashLine, crashJunit);
}

void PluginTests::testFinished (std::string category, std::string testName, int, bool passed, int64_t durationMs, std::string failureText)
{
    // Takes the mutex itself, so it must be called without it. The lock also covers the result
    // line, which keeps the lines in the order in which results are recorded.
    const std::lock_guard<std::mutex> lock (mutex);

    auto& tests = results[category];
    auto [entry, inserted] = tests.try_emplace (testName);
    auto& result = entry->second;

    if (inserted)
    {
        result = { passed, durationMs, std::move (failureText) };
    }
    else
    {
        // The same category and name reported twice (two tests of one name, or a test whose
        // success could not be reported): a failure is never overwritten by a later pass.
        if (! passed)
        {
            // A failure after a pass replaces the text; a failure after a failure is appended on a
            // new line, so "a" and then "b" give "a", line break, "b".
            if (result.passed)
                result.failureText = std::move (failureText);
            else if (! failureText.empty())
                result.failureText += (result.failureText.empty() || result.failureText.back() == '\n' ? "" : "\n") + failureText;

            result.passed = false;
        }

        // Keeps the longer time, not the sum: 20 ms and 50 ms are reported as 50 ms.
        result.durationMs = std::max (result.durationMs, durationMs);
    }

    writeReportLine (std::string ("TEST ") + (passed ? "PASS    " : "FAIL    ") + threadTag() + " "
                     + fullTestName (category, testName) + " (" + formatSeconds (durationMs) + "s)\n");
}

void PluginTests::testsFinished()
{
    // The caller already holds the mutex, so results is read directly. Calling getResults or
    // isFinished from here, or from an override, would lock the same mutex twice.
    size_t tests = 0, failures = 0;
    int64_t totalMs = 0;

    for (const auto& [category, byName] : results)
        for (const auto& [name, result] : byName)
        {
            ++tests;
            failures += result.passed ? 0 : 1;
            totalMs += result.durationMs;
        }

    const auto report = buildJunitReport (results, getTestReportTitle());
    // Three outcomes: without a path the report goes to stdout and the exit code is unaffected; a
    // complete file sets written; a failed write sends the report to stdout too, but makes the run
    // fail.
    bool written = false, writeFailed = false;

    if (! junitPath.empty())
    {
        std::ofstream out (junitPath, std::ios::binary | std::ios::trunc);

        if (out.is_open())
        {
            out << report;
            // Flushed before the state is tested, because a full disk may show up only when the
            // buffer is written out.
            out.flush();
        }

        if (out.is_open() && out.good())
        {
            written = true;
            writeReportLine ("TEST JUNIT   " + junitPath + "\n");
        }
        else
        {
            writeFailed = true;
            std::fprintf (stderr, "[PluginTests] Failed to write JUnit XML: %s\n", junitPath.c_str());
        }
    }

    if (! written)
    {
        std::fwrite (report.data(), 1, report.size(), stdout);
        std::fflush (stdout);
    }

    writeReportLine ("TEST SUMMARY tests=" + std::to_string (tests) + " failures=" + std::to_string (failures)
                     + " time=" + formatSeconds (totalMs) + "s\n");

    if (tests == 0)
        std::fprintf (stderr, "[PluginTests] No test ran\n");

    // A run without any test, or whose report is missing or incomplete, is no proof of
    // success and fails like a run with a failed test.
    const int code = (failures > 0 || tests == 0 || writeFailed || reportIncomplete) ? 1 : 0;
    exitCode.store (code);

    // A process without a JUCE application object has just the runner's own exit code to go by.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue (code);
}

//==============================================================================
void PluginTests::queueTest (std::string category, std::string testName, Test test, bool runNow)
{
    // A plain, case-sensitive search in the test name; the category isn't looked at. It comes
    // before testQueued, so a dropped test never reaches the hooks.
    if (! runNow && ! testSubstr.empty() && testName.find (testSubstr) == std::string::npos)
        return;

    // Called before the mutex is taken, so an override may use functions that lock it.
    int id = testQueued (category, testName);

    std::unique_lock<std::mutex> lock (mutex);

    // Tests are tracked by a number of the runner's own, so that ids that are not distinct
    // (a runner without a window answers -1 for every test) cannot end the run early or never.
    const int key = nextKey++;

    if (id < 0)
        id = key;

    // Entered before the task can start. Otherwise a fast worker could erase the key before it was
    // inserted, and the run would wait for it forever.
    pendingTests.insert (key);
    TestTask task { this, std::move (category), std::move (testName), id, key, std::move (test) };

    if (! runNow)
    {
        // post never runs the task inside the call, so holding the mutex here can't block it
        // against itself.
        boost::asio::post (*pool, std::move (task));
        return;
    }

    // The task runs on this thread and locks the mutex in testFinished and runTask, so it has to
    // be released first.
    lock.unlock();
    task();
}

void PluginTests::setTestsQueued()
{
    // Until this flag is set, an empty pending set just means that the workers are faster than the
    // queueing. If the tests have already ended by now, this call writes the report itself.
    std::unique_lock<std::mutex> lock (mutex);
    testsQueued = true;
    finishRunIfComplete (lock);
}

bool PluginTests::isFinished() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return finished;
}

TestResultMap PluginTests::getResults() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return results;
}

void PluginTests::writeReportLine (const std::string& line)
{
    crashContext->writeReportLine (line);
}

void PluginTests::finishRunIfComplete (std::unique_lock<std::mutex>& lock)
{
    if (! testsQueued || ! pendingTests.empty() || finished)
        return;

    // Set before the report is written, so a report that throws isn't attempted a second time.
    finished = true;

    try
    {
        testsFinished();
    }
    catch (...)
    {
        exitCode.store (1);
        std::fprintf (stderr, "[PluginTests] Failed to write the test report\n");
    }

    // Stored after the catch block, so a run whose report threw is passed on as 1.
    lastFinishedExitCode().store (exitCode.load());

    // autoClose is copied under the lock, and the lock is released so that closeAfterRun may call
    // isFinished or getResults. The caller gets its lock back unlocked on this path and still
    // locked on the early return.
    const bool close = autoClose;
    lock.unlock();

    if (close)
        closeAfterRun();
}

void PluginTests::closeAfterRun()
{
    // Stopping the message loop only posts a quit message, so the worker never waits for the
    // message thread (which may itself be waiting for the workers while it tears down).
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->stopDispatchLoop();
}

bool PluginTests::isLoadedAsPlugin() noexcept
{
    const auto type = juce::PluginHostType::getPluginLoadedAs();
    return type != juce::AudioProcessor::wrapperType_Undefined && type != juce::AudioProcessor::wrapperType_Standalone;
}

void PluginTests::TestTask::operator()()
{
    runner->runTask (*this);
}

void PluginTests::runTask (TestTask& task)
{
    using Clock = std::chrono::steady_clock;

    // Text left by an earlier test must not be taken as the reason for this one.
    lastFailureText().clear();
    auto start = Clock::now();

    const auto elapsedMs = [&start]
    {
        return (int64_t) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    };

    // Prefers lastFailureText over the exception's message when it isn't empty. If recording the
    // failure throws too, the exception stops here and reportIncomplete makes the run fail, so the
    // key is still erased below.
    const auto reportFailure = [&] (const char* message)
    {
        std::string text = lastFailureText().empty() ? std::string (message) : lastFailureText();

        try
        {
            testFinished (task.category, task.testName, task.id, false, elapsedMs(), std::move (text));
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            reportIncomplete = true;
        }
    };

    try
    {
        testStarted (task.category, task.testName, task.id);
        // The clock is restarted so that the start hook doesn't count towards the test. The
        // earlier start value serves when the hook itself throws.
        start = Clock::now();
        task.test();
        // Inside the try block on purpose: if reporting a pass throws, the test is reported again
        // as failed.
        testFinished (task.category, task.testName, task.id, true, elapsedMs(), {});
    }
    catch (const std::exception& e)
    {
        reportFailure (e.what());
    }
    catch (...)
    {
        reportFailure ("unknown exception (not derived from std::exception)");
    }

    // Reached after a pass and after a failure, so a later crash on this thread isn't put down to
    // this test.
    threadCrashRecord().clear();

    // The key goes last, after the result has been recorded, so the report can't be written
    // without it. The thread that erases the final key writes the report.
    std::unique_lock<std::mutex> lock (mutex);
    pendingTests.erase (task.key);
    finishRunIfComplete (lock);
}

//==============================================================================
void PluginUnitTestRegistry::addQueueFunction (QueueFunction function)
{
    if (function != nullptr && std::find (queueFunctions.begin(), queueFunctions.end(), function) == queueFunctions.end())
        queueFunctions.push_back (function);
}

void PluginUnitTestRegistry::startAllTests (PluginTests* runner)
{
    for (auto* queueFunction : queueFunctions)
    {
        try
        {
            queueFunction (runner);
        }
        catch (const std::exception& e)
        {
            // A suite that cannot even queue its tests fails the run instead of stopping it.
            const std::string message = std::string ("queueing a test suite failed: ") + e.what();
            // Runs at once, which also bypasses the "--test-substr" filter, so this failure can't
            // be filtered away. Two failing suites share this name, and testFinished joins their
            // messages. Tests that the suite queued before it threw still run.
            runner->queueTest ("Tervane", "Queueing test suites", [message] { throw std::runtime_error (message); }, true);
        }
    }

    if (queueFunctions.empty())
        runner->queueTest ("Tervane", "No unit test suites registered",
                           [] { throw std::runtime_error ("No unit test suites registered"); }, true);

    // Has to stay last: the run may end inside this call, and a test queued afterwards would be
    // missing from the report.
    runner->setTestsQueued();
}

} // namespace qel
