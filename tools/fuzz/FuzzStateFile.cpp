// State files as "--loadPreset" reads them: the input is the whole file, header included.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzsupport::initialiseJuce();
    static auto& processor = *new qel::PluginParameterHostProcessor ("QELTervane");

    const auto file = fuzzsupport::writeScratch ("state.bin", data, size);
    const auto error = qel::loadPresetOption (&processor, file.getFullPathName());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (qel::PluginStateBlock::parse (saved.getData(), saved.getSize()) == nullptr)
        fuzzsupport::fail ("the processor's own state no longer reads back");

    juce::ignoreUnused (error);
    return 0;
}
