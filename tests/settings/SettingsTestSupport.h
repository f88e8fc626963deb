#pragma once

#include <JuceHeader.h>
#include "TestTempFolder.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace settingstest
{

/** A fresh folder, removed afterwards. */
struct TempFolder : testsupport::TempFolder
{
    TempFolder() : testsupport::TempFolder ("qel-settings-test-") {}
};

/** Globals with two free keys, standing in for any component that keeps settings. */
struct KeyGlobals : qel::PluginGlobals
{
    using qel::PluginGlobals::PluginGlobals;

    void readSettings (juce::PropertySet& set) override
    {
        first = set.getValue ("first", "default");
        second = set.getValue ("second", "default");
    }

    void writeSettings (juce::PropertySet& set) override
    {
        set.setValue ("first", first);
        set.setValue ("second", second);
    }

    juce::String first, second;
};

/** Reads one key of a settings file as it is on disk. */
inline juce::String readKey (const juce::File& file, const juce::String& key)
{
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile props (file, options);
    return props.getValue (key, "<absent>");
}

/** The settings-writer tool built next to the tests. */
inline juce::File settingsWriter()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory().getParentDirectory()
        .getChildFile ("tools/settings-writer/settings-writer");
}

/** Runs the tool with HOME and XDG_CONFIG_HOME inside home; returns its output. */
inline std::unique_ptr<juce::ChildProcess> startWriter (const juce::File& home, const juce::StringArray& args)
{
    juce::StringArray command { "/usr/bin/env",
                                "HOME=" + home.getFullPathName(),
                                "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                settingsWriter().getFullPathName() };
    command.addArray (args);
    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (command))
        return nullptr;
    return process;
}

inline juce::String runWriter (const juce::File& home, const juce::StringArray& args)
{
    auto process = startWriter (home, args);
    if (process == nullptr)
        return "<failed to start>";
    auto output = process->readAllProcessOutput();
    process->waitForProcessToFinish (20000);
    return output;
}

inline juce::File defaultSettingsFile (const juce::File& home)
{
    return home.getChildFile (".config/QEL Tervane/QEL Tervane.global.settings");
}

} // namespace settingstest
