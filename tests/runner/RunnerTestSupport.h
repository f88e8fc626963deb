#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <stdlib.h>

namespace runnertest
{
/** A private temporary folder for one test's report files. */
class TempFolder
{
public:
    TempFolder() : folder (makePrivateFolder()) {}

    ~TempFolder() { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File folder;

private:
    // A folder of this process alone (test processes run in parallel).
    static juce::File makePrivateFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("qel-runner-test-XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder");

        return juce::File (pattern);
    }
};

inline std::string readFile (const std::string& path)
{
    return juce::File (path).loadFileAsString().toStdString();
}

/** Arguments of a runner that writes its report into the folder (so nothing reaches the console). */
inline juce::StringArray reportArguments (const TempFolder& folder, juce::StringArray extra = {})
{
    extra.add (juce::String ("--test-junit-path=") + folder.path ("report.xml"));
    return extra;
}

/** Waits until the run has ended (at most 60 s). */
inline bool waitUntilFinished (const qel::PluginTests& runner)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (! runner.isFinished())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
} // namespace runnertest
