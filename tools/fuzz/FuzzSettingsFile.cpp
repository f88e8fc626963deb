// The global settings file as the program reads it at start-up: the file through the strict
// reader, then every value as the product reads its JSON documents.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzsupport::initialiseJuce();

    const auto file = fuzzsupport::writeScratch ("QEL Tervane.global.settings", data, size);
    juce::StringPairArray values (false);

    if (qel::PluginSettingsFile::read (file, values) == qel::PluginSettingsFile::ReadResult::loaded)
    {
        qel::PluginSettingsFile settings (file);
        settings.reload();

        for (const auto& value : values.getAllValues())
            qel::PluginJson::parse (value);

        // What was read is written back and must read again the same.
        if (! settings.save())
            return 0;

        juce::StringPairArray again (false);
        if (qel::PluginSettingsFile::read (file, again) != qel::PluginSettingsFile::ReadResult::loaded || again != values)
            fuzzsupport::fail ("a settings file written from what was read does not read back the same");
    }

    return 0;
}
