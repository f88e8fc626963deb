#pragma once

#include <JuceHeader.h>
#include <unistd.h>

namespace testsupport
{

/** A fresh folder in the temporary directory, removed afterwards. Parallel test processes never
    share one: the name holds the process id and a per-process counter. */
struct TempFolder
{
    explicit TempFolder (const juce::String& prefix = "qel-test-")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + juce::String ((int) ::getpid()) + "-" + juce::String (++counter())))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    static int& counter()
    {
        static int n = 0;
        return n;
    }

    juce::File folder;
};

} // namespace testsupport
