// Options of the test runner, read from the argument list in the form option=value.

#include "RunnerTestSupport.h"

using namespace qel;

// Builds runners from argument lists and reads the parsed options back through their getters. An
// option's value is the text after its first equals sign, numbers are read in the lenient manner
// of atoi, and a missing or unusable thread count falls back to a default.
TEST (RunnerOptions, AtoiLikeParsing)
{
    // Leading blanks and a sign are accepted and reading stops at the first non-digit, so "7
    // threads" gives 7 and "x7" gives 0. Values out of range stop at the int limits instead of
    // overflowing.
    const std::pair<const char*, int> cases[] = {
        { "4", 4 }, { "  12", 12 }, { "+3", 3 }, { "-2", -2 }, { "7 threads", 7 }, { "x7", 0 }, { "", 0 },
        { "99999999999999", std::numeric_limits<int>::max() }, { "-99999999999999", std::numeric_limits<int>::min() },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseDecimalLikeAtoi (text), expected) << text;
}

TEST (RunnerOptions, AbsentOptionsGiveTheDefaults)
{
    PluginTests runner (juce::StringArray { "--unit-tests" });
    EXPECT_EQ (runner.getTestSubstr(), "");
    // Half the physical cores, but at least one: 8 cores give 4, and a single core gives 1 because
    // 1 / 2 is 0.
    EXPECT_EQ (runner.getThreadCount(), std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2));
    EXPECT_GE (runner.getThreadCount(), 1);
    EXPECT_FALSE (runner.getAutoClose());
    EXPECT_EQ (runner.getJunitPath(), "");
    EXPECT_EQ (runner.getLogPath(), "");
}

TEST (RunnerOptions, ValuesFollowTheFirstEqualsSign)
{
    runnertest::TempFolder folder;
    // The equals sign inside the file name shows that only the first one in an argument separates
    // name from value.
    const auto junit = folder.path ("out=1.xml");
    PluginTests runner (juce::StringArray { "--test-substr=Common = x", "--test-thread-count=3", "--test-auto-close=no",
                                            juce::String ("--test-junit-path=") + junit });
    EXPECT_EQ (runner.getTestSubstr(), "Common = x");
    EXPECT_EQ (runner.getThreadCount(), 3);
    EXPECT_TRUE (runner.getAutoClose()); // a switch: any value is ignored
    EXPECT_EQ (runner.getJunitPath(), junit);
    EXPECT_EQ (runner.getLogPath(), junit + ".log");
    EXPECT_TRUE (juce::File (junit + ".log").existsAsFile()); // created empty by the constructor
}

TEST (RunnerOptions, AValueGivenAsASeparateArgumentIsNotSeen)
{
    PluginTests runner (juce::StringArray { "--test-substr", "Common", "--test-junit-path", "/tmp/x.xml" });
    EXPECT_EQ (runner.getTestSubstr(), "");
    EXPECT_EQ (runner.getJunitPath(), "");
}

TEST (RunnerOptions, WholeSwitchesOnlyAreMatched)
{
    PluginTests runner (juce::StringArray { "--test-substr=x", "--test-auto-closed", "--null-unit-tests=1" });
    EXPECT_FALSE (runner.getAutoClose());
    // "--test" merely begins one of the given options, so it must not count as present.
    EXPECT_FALSE (runner.hasOption ("--test"));
    EXPECT_TRUE (runner.hasOption ("--test-substr"));
    // Present although it was given with a value, since the name is compared up to the equals
    // sign.
    EXPECT_TRUE (runner.hasOption ("--null-unit-tests"));
}

TEST (RunnerOptions, ThreadCountsBelowOneFallBackToTheDefault)
{
    // "abc" and the empty text both parse to 0, so they take the same path as a literal "0".
    for (const char* value : { "0", "-4", "abc", "" })
    {
        runnertest::TempFolder folder;
        PluginTests runner (runnertest::reportArguments (folder, juce::StringArray { juce::String ("--test-thread-count=") + value }));
        EXPECT_EQ (runner.getThreadCount(), PluginTests::getDefaultThreadCount()) << value;

        // and the run still finishes
        runner.queueTest ("C", "pooled", [] {}, false);
        // A pooled test is queued first, so finishing shows that the fallback count yields a
        // worker able to run it.
        runner.setTestsQueued();
        EXPECT_TRUE (runnertest::waitUntilFinished (runner)) << value;
    }
}

TEST (RunnerOptions, ProcessArgumentsComeFromTheProcessCommandLine)
{
    // The test binary's own arguments (gtest flags may be among them) without its name.
    const auto arguments = getProcessArguments();
    // Linux ends each argument in this file with a zero byte, so counting zero bytes counts
    // arguments. The program name is one of them, hence the minus one: three zero bytes mean two
    // arguments.
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::string all ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto expectedCount = (int) std::count (all.begin(), all.end(), '\0') - 1;
    EXPECT_EQ (arguments.size(), expectedCount);
}
