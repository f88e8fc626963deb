// Mode switches: whole-switch matching and option values.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

// A switch matches when an argument, once trimmed and unquoted, equals it or continues with "=".
// "--test-substr=Meter" begins with "--test", but a "-" follows, so it does not match; letter case
// counts too.
TEST (RunModes, OptionsMatchWholeSwitchesOnly)
{
    struct Case
    {
        juce::StringArray args;
        const char* option;
        bool expected;
    };

    // Many rows pair names that contain one another: "--capture" begins "--captureName", and
    // "--null-unit-tests" ends like "--unit-tests". A plain prefix or substring search would turn
    // on the wrong mode.
    const std::vector<Case> cases {
        { { "--test" }, "--test", true },
        { { "--test-substr=Meter" }, "--test", false },
        { { "--test-thread-count=2", "--test-auto-close", "--test-junit-path=x.xml" }, "--test", false },
        { { "--Test" }, "--test", false },
        { { "--testing" }, "--test", false },
        { { "--test=1" }, "--test", true },
        { { "  --test  " }, "--test", true },
        { { "\"--test\"" }, "--test", true },
        { { "-test" }, "--test", false },
        { { "--capture" }, "--capture", true },
        { { "--capture=anything" }, "--capture", true },
        { { "--captureName=demo" }, "--capture", false },
        { { "--captureName=demo" }, "--captureName", true },
        { { "--captureName" }, "--captureName", true },
        { { "--unit-tests" }, "--unit-tests", true },
        { { "--null-unit-tests" }, "--unit-tests", false },
        { { "--null-unit-tests" }, "--null-unit-tests", true },
        { { "file.wav", "--dump-param-traits" }, "--dump-param-traits", true },
        { { "--dump-param-traits-path=out/t.json" }, "--dump-param-traits", false },
        { {}, "--test", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hasCommandLineOption (c.option, c.args), c.expected) << c.args.joinIntoString (" ") << " / " << c.option;
}

// The value is the text after "=", trimmed first and then unquoted, so "= 'my run' " gives "my
// run". A switch without "=" gives an empty value.
TEST (RunModes, OptionValuesAreTrimmedAndUnquoted)
{
    EXPECT_EQ (getCommandLineOptionValue ("--captureName", { "--captureName=demo" }), "demo");
    EXPECT_EQ (getCommandLineOptionValue ("--captureName", { "--captureName" }), "");
    EXPECT_EQ (getCommandLineOptionValue ("--captureName", { "--captureName= 'my run' " }), "my run");
    // Only the first "=" separates name and value; the later one belongs to the value.
    EXPECT_EQ (getCommandLineOptionValue ("--captureName", { "--captureName=\"a=b\"" }), "a=b");
    EXPECT_EQ (getCommandLineOptionValue ("--captureName", { "--captureName", "next" }), ""); // no separate value
    // The shorter switch comes first and is a prefix of the wanted one, so it must be passed over
    // rather than end the search with an empty value.
    EXPECT_EQ (getCommandLineOptionValue ("--dump-param-traits-path", { "--dump-param-traits", "--dump-param-traits-path=out/t.json" }), "out/t.json");
    EXPECT_EQ (getCommandLineOptionValue ("--dump-param-traits-path", { "--dump-param-traits" }), "");
}

TEST (RunModes, ProcessCommandLineExcludesTheProgram)
{
    // The test binary runs without any mode switch.
    const auto args = getProcessCommandLineArguments();
    // A program path left in the list would be taken for an argument. An empty list passes too.
    for (const auto& a : args)
        EXPECT_FALSE (a.endsWith ("test_hostbridge")) << a;
    EXPECT_FALSE (isTestMode());
    EXPECT_FALSE (isUnitTestMode());
    EXPECT_FALSE (isCaptureMode());
    // Compares the characters, not the pointers; a null pointer would fail against an empty
    // string.
    EXPECT_STREQ (getCaptureName(), "");
}
