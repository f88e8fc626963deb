#pragma once

namespace qel
{

//==============================================================================
/** The failure text that the last failed expectation check left on the calling thread.
    The runner empties it when a test starts and prefers it over the exception's own
    message when the test fails.
*/
std::string& lastFailureText();

/** Thrown by a failed expectation check; its message is the checked expression alone.
    It has a type of its own so that an expected-throw check can accept exactly this
    failure and let every other exception fail the test.
*/
class TestFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** The expectation check: does nothing when passed is true, otherwise stores the four-line
    failure text ("Test failure: ", "  File: ", "  Line: ", "  Func: ") in lastFailureText()
    and throws a TestFailure carrying the expression.
*/
void throwTestFailure (bool passed, const std::string& expression, const std::string& file, int line, const std::string& function);

/** The message check: throws a std::runtime_error with the message when passed is false. */
void checkOrThrow (bool passed, const std::string& message);

} // namespace qel

/** Checks a condition inside a test; a false condition ends the test with a failure that
    names the condition as written, the file, the line and the function.
*/
#define QEL_EXPECT(condition) \
    ::qel::throwTestFailure (static_cast<bool> (condition), #condition, __FILE__, __LINE__, __func__)

/** Checks that an expression fails through an expectation check.  Only that failure counts:
    any other exception leaves the expression and fails the test with its own message.
*/
#define QEL_EXPECT_THROWS(expression) QEL_EXPECT_THROWS_AS (expression, ::qel::TestFailure)

/** As QEL_EXPECT_THROWS, for a check that fails with a failure type of its own, so that no
    other failed check (a harness's, say) can meet the expectation.
*/
#define QEL_EXPECT_THROWS_AS(expression, FailureType)                                              \
    do                                                                                             \
    {                                                                                              \
        bool qelExpectedFailureSeen = false;                                                       \
        try                                                                                        \
        {                                                                                          \
            (void) (expression);                                                                   \
        }                                                                                          \
        catch (const FailureType&)                                                                 \
        {                                                                                          \
            ::qel::lastFailureText().clear();                                                      \
            qelExpectedFailureSeen = true;                                                         \
        }                                                                                          \
        ::qel::throwTestFailure (qelExpectedFailureSeen, "expected to throw: " #expression,        \
                                 __FILE__, __LINE__, __func__);                                     \
    } while (false)
