// Preset and theme exchange files and the JSON texts of the settings file: the one bounded JSON
// reader. What it accepts is written with the product's JSON writer and must read back.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzsupport::initialiseJuce();

    juce::Result result = juce::Result::ok();
    const auto value = qel::PluginJson::parseUtf8 (reinterpret_cast<const char*> (data), size, &result);

    if (result.wasOk() && ! value.isVoid())
    {
        juce::Result again = juce::Result::ok();
        const auto text = qel::PluginJson::toText (value);
        qel::PluginJson::parse (text, &again);

        if (again.failed())
            fuzzsupport::fail ("JSON written from an accepted value does not read back");
    }

    if (value.isArray())
        for (const auto& record : *value.getArray())
            qel::LoudnessGlobalDocuments::getList (record, "presets");

    return 0;
}
