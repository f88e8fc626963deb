// State blocks as a host hands them over: the input is the XML text of a block; the driver wraps
// it in the block header and runs the product's reading of a block (the strict reader and the
// conversion to a state tree), and the framework processor's restore.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzsupport::initialiseJuce();
    static auto& processor = *new qel::PluginParameterHostProcessor ("QELTervane");

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) qel::PluginStateBlock::magic);
    out.writeInt ((int) size);
    out.write (data, size);
    out.writeByte (0);
    out.flush();

    if (auto xml = qel::PluginStateBlock::parse (block.getData(), block.getSize()))
    {
        const auto tree = qel::PluginStateBlock::treeFromXml (*xml);
        if (tree.isValid() && tree.createXml() == nullptr)
            fuzzsupport::fail ("a tree read from a block cannot be written back");
    }

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return 0;
}
