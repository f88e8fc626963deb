/*
 * Turns a failed check into an exception; the expectation check also leaves a detailed report in a
 * string of the calling thread, so tests on different threads cannot overwrite each other's.
 */
namespace qel
{

std::string& lastFailureText()
{
    thread_local std::string text;
    return text;
}

void throwTestFailure (bool passed, const std::string& expression, const std::string& file, int line, const std::string& function)
{
    if (passed)
        return;

    // Inside a lambda GCC names the call operator "operator()"; reports spell it "operator ()".
    const std::string functionName = function == "operator()" ? std::string ("operator ()") : function;

    std::string text;
    text += "Test failure: " + expression + "\n";
    text += "  File: " + file + "\n";
    text += "  Line: " + std::to_string (line) + "\n";
    text += "  Func: " + functionName + "\n";
    // Stored before the throw, so whoever catches the failure finds the text in place.
    lastFailureText() = std::move (text);

    throw TestFailure (expression);
}

void checkOrThrow (bool passed, const std::string& message)
{
    if (! passed)
        throw std::runtime_error (message);
}

} // namespace qel
