// The crash path: a test that brings the process down leaves its crash line in the log and
// the one-case report at the JUnit path, and the process still dies of its signal.

#include "RunnerTestSupport.h"

#include <csignal>
#include <sys/wait.h>

using namespace qel;
using runnertest::TempFolder;

namespace
{
#if defined (__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

void segfault()
{
    if (sanitized)
    {
        // The sanitizers turn a real fault into their own report and exit; the signal itself
        // still reaches the crash handler first.
        std::raise (SIGSEGV);
        return;
    }

    static int* volatile nowhere = nullptr;
    *nowhere = 42;
}

void terminateInsideTest()
{
    std::terminate();
}

/** Died of the signal (or, with the sanitizers, through their report of it). */
struct DiedOfSignal
{
    int signal;

    bool operator() (int status) const
    {
        if (WIFSIGNALED (status))
            return WTERMSIG (status) == signal;

        return sanitized && WIFEXITED (status) && WEXITSTATUS (status) != 0;
    }
};

std::vector<std::string> logLines (const std::string& path)
{
    std::vector<std::string> result;
    std::istringstream in (runnertest::readFile (path));
    for (std::string line; std::getline (in, line);)
        result.push_back (line);
    return result;
}
} // namespace

TEST (RunnerCrash, ACrashingTestLeavesItsCrashLineAndTheOneCaseReport)
{
    struct Case
    {
        const char* testName;
        void (*body)();
        int signal;
    };

    const Case cases[] = {
        { "Segfault <in> test", segfault, SIGSEGV },
        { "Terminate in test", terminateInsideTest, SIGABRT },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto junit = folder.path ("crash.xml");

        EXPECT_EXIT ({
            PluginTests runner (juce::StringArray { juce::String ("--test-junit-path=") + junit, "--test-thread-count=2" });
            runner.queueTest ("Before", "passes", [] {}, true);
            runner.queueTest ("Crash test", c.testName, c.body, false);
            runner.setTestsQueued();
            std::this_thread::sleep_for (std::chrono::seconds (30));
            std::_Exit (0);
        }, DiedOfSignal { c.signal }, "");

        const auto lines = logLines (junit + ".log");
        ASSERT_GE (lines.size(), 4u) << c.testName;

        // The crash line is the last one, with the tag and name of the crashed test's start line.
        const auto& crash = lines.back();
        const std::string startPrefix = "TEST START   ";
        const std::string crashPrefix = "TEST CRASH   ";
        ASSERT_EQ (crash.rfind (crashPrefix, 0), 0u) << crash;
        const auto crashedTest = crash.substr (crashPrefix.size());
        EXPECT_NE (std::find (lines.begin(), lines.end(), startPrefix + crashedTest), lines.end()) << crash;
        EXPECT_EQ (crashedTest.substr (crashedTest.find (']') + 2), std::string ("Crash test :: ") + c.testName);
        EXPECT_EQ (runnertest::readFile (junit + ".log").back(), '\n');

        // The JUnit path holds the one-case crash report instead of the run's report.
        const auto report = runnertest::readFile (junit);
        EXPECT_EQ (report, buildCrashJunitReport (getTestReportTitle(), "Crash test", c.testName));
        const auto xml = juce::parseXML (juce::String::fromUTF8 (report.data(), (int) report.size()));
        ASSERT_NE (xml, nullptr);
        auto* failure = xml->getChildByName ("testsuite")->getChildByName ("testcase")->getChildByName ("failure");
        ASSERT_NE (failure, nullptr);
        EXPECT_EQ (failure->getStringAttribute ("message"), "Crash");
        EXPECT_EQ (failure->getStringAttribute ("type"), "CRASH");
        EXPECT_EQ (failure->getAllSubText(), juce::String ("Crash while running Crash test :: ") + c.testName);
    }
}

TEST (RunnerCrash, ACrashOutsideAnyTestIsUnattributedAndLeavesTheReportAlone)
{
    TempFolder folder;
    const auto junit = folder.path ("crash.xml");

    EXPECT_EXIT ({
        PluginTests runner (juce::StringArray { juce::String ("--test-junit-path=") + junit });
        runner.queueTest ("Before", "passes", [] {}, true);
        juce::File (junit).replaceWithText ("earlier report");
        segfault();
        std::_Exit (0);
    }, DiedOfSignal { SIGSEGV }, "");

    const auto lines = logLines (junit + ".log");
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.back(), "TEST CRASH   [unattributed]");
    EXPECT_EQ (runnertest::readFile (junit), "earlier report");
}

TEST (RunnerCrash, OnlyTheFirstOfTwoCrashesIsReported)
{
    TempFolder folder;
    const auto junit = folder.path ("crash.xml");

    EXPECT_EXIT ({
        PluginTests runner (juce::StringArray { juce::String ("--test-junit-path=") + junit, "--test-thread-count=2" });
        static std::atomic<int> started { 0 };

        for (const char* name : { "first", "second" })
            runner.queueTest ("Crash test", name, []
            {
                // Both tests are running (and armed) before either crashes.
                ++started;
                while (started.load() < 2)
                    std::this_thread::yield();
                segfault();
            }, false);

        runner.setTestsQueued();
        std::this_thread::sleep_for (std::chrono::seconds (30));
        std::_Exit (0);
    }, DiedOfSignal { SIGSEGV }, "");

    const auto lines = logLines (junit + ".log");
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("TEST CRASH", 0) == 0; }), 1);
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("TEST START", 0) == 0; }), 2);
    EXPECT_NE (runnertest::readFile (junit).find ("<failure message=\"Crash\" type=\"CRASH\">"), std::string::npos);
}
