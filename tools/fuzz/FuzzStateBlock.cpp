// State blocks as a host hands them over: the input is the XML text of a block; the driver wraps
// it in the block header and runs the product's reading of a block (the strict reader and the
// conversion to a state tree), and the framework processor's restore. Text the strict reader
// accepts must read the same through JUCE's parser, which it stands in front of.

#include "FuzzSupport.h"

namespace
{
/** Plain ASCII text without processing instructions past its start: there the two readers are
    meant to agree exactly (JUCE ends an element at a processing instruction inside it). */
bool comparable (const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        const auto c = data[i];
        if (c >= 0x7f || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            return false;
        if (c == '?' && i > 1 && data[i - 1] == '<')
            return false;
    }
    return true;
}
} // namespace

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

        if (comparable (data, size))
        {
            const auto theirs = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
            if (theirs == nullptr || ! xml->isEquivalentTo (theirs.get(), false))
                fuzzsupport::fail ("the strict reader and JUCE's parser read accepted text differently");
        }
    }

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return 0;
}
