/*
 * Answers which mode the process was started in by looking for switches on its command line.
 * getProcessCommandLineArguments supplies the arguments, the option helpers search them through
 * juce::ArgumentList, and the mode functions keep their first answer in a static for the rest of
 * the process.
 */
namespace qel
{

juce::StringArray getProcessCommandLineArguments()
{
   #if JUCE_LINUX || JUCE_BSD
    // A plug-in gets no argv from JUCE here, so read the process's own argument vector. The
    // entries are NUL-terminated; the first one is the program.
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string raw ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    // When nothing could be read, control falls through to JUCE's own list below.
    if (! raw.empty())
    {
        juce::StringArray result;
        const char* data = raw.data();
        const size_t size = raw.size();
        size_t start = 0;

        for (size_t i = 0; i < size; ++i)
        {
            // "app\0--test\0" gives "app" and "--test"; an empty argument is kept as an empty
            // string.
            if (data[i] == '\0')
            {
                result.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
                start = i + 1;
            }
        }

        // Keeps a last argument that has no closing NUL.
        if (start < size)
            result.add (juce::String::fromUTF8 (data + start, (int) (size - start)));

        result.remove (0); // the program itself
        return result;
    }
   #endif

    return juce::JUCEApplicationBase::getCommandLineParameterArray();
}

bool hasCommandLineOption (const juce::String& option, const juce::StringArray& arguments)
{
    return juce::ArgumentList ({}, arguments).indexOfOption (option) >= 0;
}

bool hasCommandLineOption (const juce::String& option)
{
    return hasCommandLineOption (option, getProcessCommandLineArguments());
}

juce::String getCommandLineOptionValue (const juce::String& option, const juce::StringArray& arguments)
{
    return juce::ArgumentList ({}, arguments).getValueForOption (option).trim().unquoted();
}

bool isUnitTestMode()
{
    static const bool value = hasCommandLineOption ("--unit-tests");
    return value;
}

bool isTestMode()
{
    static const bool value = hasCommandLineOption ("--test");
    return value;
}

bool isCaptureMode()
{
    static const bool value = hasCommandLineOption ("--capture") || hasCommandLineOption ("--captureName");
    return value;
}

const char* getCaptureName()
{
    // The static string owns the characters, so the returned pointer stays valid after the call.
    static const std::string name = getCommandLineOptionValue ("--captureName", getProcessCommandLineArguments()).toStdString();
    return name.c_str();
}

} // namespace qel
