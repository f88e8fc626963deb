#pragma once

namespace qel
{

/** The arguments of the running process, without the program name. Inside a plug-in this is the
    host's command line: on Linux it is read from /proc/self/cmdline, elsewhere it comes from the
    application object. */
juce::StringArray getProcessCommandLineArguments();

/** True when the argument list holds the option as a whole switch: an argument matches when its
    text up to the first "=" equals the option exactly (case-sensitive), so "--test" does not match
    "--test-substr=x" and "--capture" does not match "--captureName". */
bool hasCommandLineOption (const juce::String& option, const juce::StringArray& arguments);

/** The same test on the process's own command line; re-reads it on every call. */
bool hasCommandLineOption (const juce::String& option);

/** The value of a long option ("--name=value"): the text after the first "=", trimmed and with one
    pair of surrounding quotes removed; empty when the option is absent or has no value. */
juce::String getCommandLineOptionValue (const juce::String& option, const juce::StringArray& arguments);

/** "--unit-tests" on the process command line; evaluated once per process. */
bool isUnitTestMode();

/** "--test" on the process command line; evaluated once per process. */
bool isTestMode();

/** "--capture" or "--captureName" on the process command line; evaluated once per process. */
bool isCaptureMode();

/** The value of "--captureName" as UTF-8, valid for the life of the process; empty when absent. */
const char* getCaptureName();

} // namespace qel
