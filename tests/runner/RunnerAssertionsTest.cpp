// The two kinds of check inside a test and the failure texts they leave.

#include "RunnerTestSupport.h"

using namespace qel;

// Checks what a failed check throws and what it leaves in the text returned by lastFailureText().
// Expectations throw TestFailure and also write condition, file, line and function there, while
// checkOrThrow throws a plain runtime_error and leaves the text alone. That text outlives a single
// test, so tests clear it before they read it and after they dirty it.
TEST (RunnerAssertions, FailedExpectationLeavesTheFourLineText)
{
    lastFailureText().clear();

    try
    {
        throwTestFailure (false, "std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001", "/src/x/LoudnessTest.cpp", 1349, "runEburTest");
        FAIL() << "no exception";
    }
    catch (const TestFailure& e)
    {
        EXPECT_STREQ (e.what(), "std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001");
    }

    // The exception carries the bare condition; place and function are found only in this text,
    // which ends with a newline.
    EXPECT_EQ (lastFailureText(),
               "Test failure: std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001\n"
               "  File: /src/x/LoudnessTest.cpp\n"
               "  Line: 1349\n"
               "  Func: runEburTest\n");
}

TEST (RunnerAssertions, PassingChecksChangeNothing)
{
    // A marker value, so that even a passing check that merely cleared the text would be noticed.
    lastFailureText() = "earlier";
    EXPECT_NO_THROW (throwTestFailure (true, "x", "f", 1, "g"));
    EXPECT_NO_THROW (checkOrThrow (true, "m"));
    EXPECT_EQ (lastFailureText(), "earlier");
    lastFailureText().clear();
}

TEST (RunnerAssertions, MessageCheckThrowsItsMessageOnly)
{
    lastFailureText().clear();
    EXPECT_THROW ({
        try { checkOrThrow (false, "expected at least one registered parameter to be dirtied"); }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "expected at least one registered parameter to be dirtied");
            // Rethrown so that the surrounding EXPECT_THROW still sees the exception after its
            // message was compared.
            throw;
        }
    }, std::runtime_error);
    EXPECT_EQ (lastFailureText(), "");
}

TEST (RunnerAssertions, MacroNamesConditionFileLineAndLambdaCallOperator)
{
    lastFailureText().clear();
    const int value = 2;
    // Holds the number of the line that follows, so the lambda must stay directly below it.
    const int line = __LINE__ + 1;
    // The doubled spaces are deliberate: turning a macro argument into text reduces them to one,
    // giving "value == 3".
    auto check = [&] { QEL_EXPECT(value  ==  3); };
    EXPECT_THROW (check(), TestFailure);

    const auto text = lastFailureText();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ (text.rfind ("Test failure: value == 3\n  File: ", 0), 0u) << text;
    EXPECT_NE (text.find ("tests/runner/RunnerAssertionsTest.cpp\n  Line: " + std::to_string (line) + "\n  Func: operator ()\n"), std::string::npos) << text;
}

namespace
{
void failThroughExpectation() { QEL_EXPECT(1 + 1 == 3); }
void returnNormally() {}
void failWithOtherException() { throw std::out_of_range ("index 7"); }
} // namespace

TEST (RunnerAssertions, ExpectedThrowAcceptsOnlyAFailedExpectation)
{
    lastFailureText().clear();
    EXPECT_NO_THROW (QEL_EXPECT_THROWS(failThroughExpectation()));
    EXPECT_EQ (lastFailureText(), ""); // the expected failure's text does not survive

    try
    {
        // Returning normally is itself a failed expectation, so the macro throws a TestFailure and
        // FAIL is not reached.
        QEL_EXPECT_THROWS(returnNormally());
        FAIL() << "no exception";
    }
    catch (const TestFailure& e)
    {
        EXPECT_STREQ (e.what(), "expected to throw: returnNormally()");
    }

    // Anything else is not the expected failure: it leaves the check and fails the test.
    EXPECT_THROW (QEL_EXPECT_THROWS(failWithOtherException()), std::out_of_range);
    lastFailureText().clear();
}
