#pragma once

namespace qel
{

/** Conversions of state-tree values that never produce a value the store cannot hold: text that
    does not read as a finite number in range is refused, so the caller keeps its current value. */
struct PluginStateValues
{
    /** A number or numeric text as a double; false for void, objects, binary data and text that
        reads as not-a-number or infinity. */
    static bool toDouble (const juce::var& value, double& result);
    /** toDouble, narrowed to float; false when the value lies outside the float range. */
    static bool toFloat (const juce::var& value, float& result);
    /** toDouble, truncated toward zero; false when the value lies outside the int range. */
    static bool toInt (const juce::var& value, int& result);
    /** JUCE's truth of a value: a non-zero number, or text whose leading integer is not zero or
        that reads "true" or "yes". False for void. */
    static bool toBool (const juce::var& value);
};

/** JUCE's XML-in-binary state block, read defensively. A state block comes from a host project
    or a file, which may be damaged or made to harm: the block is refused when it is too large,
    when its length field runs past the data, or when its text is refused by PluginXmlReader (not
    UTF-8, a document type or entity declaration, malformed or unfinished markup, elements nested
    deeper than any state does, too many elements or attributes). */
struct PluginStateBlock
{
    static constexpr juce::uint32 magic = 0x21324356;
    static constexpr size_t maximumTextSize = 64u << 20;
    static constexpr int maximumDepth = 32;

    /** The XML of a state block, or null when the block is refused or does not parse. */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t sizeInBytes);

    /** Whether XML text holds nothing that the state reader refuses (it may end before its
        elements are closed). */
    static bool isSafeXmlText (const char* text, size_t numBytes);

    /** The reader's bounds for state text. */
    static PluginXmlReader::Limits getLimits();

    /** Converts XML into a tree: attributes become text properties (nothing is decoded), children
        are converted in order. childConverter, when given, may convert a direct child itself by
        returning a valid tree; an invalid answer falls back to the plain conversion. */
    static juce::ValueTree treeFromXml (const juce::XmlElement& xml,
                                        const std::function<juce::ValueTree (const juce::XmlElement&)>& childConverter = {});
};

} // namespace qel
