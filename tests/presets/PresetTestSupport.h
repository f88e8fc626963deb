#pragma once

#include <JuceHeader.h>
#include "TestTempFolder.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace presettest
{

inline int floatId (const char* identifier) { return qel::LoudnessPresetParams::findId (1, identifier); }
inline int intId (const char* identifier)   { return qel::LoudnessPresetParams::findId (0, identifier); }
inline int boolId (const char* identifier)  { return qel::LoudnessPresetParams::findId (2, identifier); }

inline juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

/** A store at its defaults with the settings and collections an engine carries. storage: null
    for an in-memory storage (no file). */
struct Engine
{
    struct Defaults
    {
        explicit Defaults (qel::PluginParams& p) { qel::resetParameterDefaults (p, true, true, false); }
    };

    explicit Engine (qel::PluginGlobalsStorage* storageToUse = nullptr)
        : defaults (params),
          memoryStorage (juce::File(), "QEL-settings-test", true),
          engine (params, storageToUse != nullptr ? storageToUse : &memoryStorage)
    {
    }

    qel::PluginParams params;
    Defaults defaults;
    qel::PluginGlobalsStorage memoryStorage;
    qel::LoudnessPresetEngine engine;

    qel::LoudnessPresets<0>& presets() { return engine.presets; }
    qel::LoudnessPresets<1>& themes() { return engine.themes; }
    qel::LoudnessGlobals& globals() { return engine.globals; }
};

/** Sets the three preset-load preferences for the process. */
inline void setFilters (bool resetOnLoad, bool visuals, bool ranges)
{
    auto& u = qel::getLoudnessUserSettings();
    const std::lock_guard<std::mutex> guard (u.mutex);
    u.resetOnPresetLoad = resetOnLoad;
    u.loadPresetVisuals = visuals;
    u.loadPresetRanges = ranges;
}

/** A fresh folder, removed afterwards. */
struct TempFolder : testsupport::TempFolder
{
    TempFolder() : testsupport::TempFolder ("qel-presets-test-") {}
};

} // namespace presettest
