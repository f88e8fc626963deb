#pragma once

namespace qel
{

/** The bounds of PluginXmlReader. */
struct PluginXmlLimits
{
    size_t maximumBytes = (size_t) 64 << 20;
    int maximumDepth = 32;
    int maximumElements = 16384;          ///< elements and text elements of the document
    int maximumAttributesPerElement = 2048;
    int maximumAttributes = 16384;        ///< of the whole document
};

/** The one reader of XML text that comes from outside the program: state blocks, state files,
    snapshot files and settings files.

    It walks the text with an explicit stack (no recursion), so nesting cannot exhaust the call
    stack, and it reads a strict form of XML: the text must be UTF-8; document type, entity and
    other declarations are refused; every tag and attribute must be complete and well formed;
    end tags must match; references are the five predefined entities and character references;
    and size, nesting depth, element and attribute counts are bounded. Anything else refuses the
    whole document instead of being repaired, so what is accepted reads the same everywhere.

    The elements it makes are JUCE's: attributes in document order, character data as text
    elements (whitespace-only data between elements is dropped, line ends become "\n"), CDATA
    sections as text elements, comments and processing instructions skipped. */
struct PluginXmlReader
{
    using Limits = PluginXmlLimits;

    /** The document element of the text, or null (with the reason in error) when it is refused.
        The text ends at numBytes or at its first zero byte, whichever comes first; a leading
        UTF-8 byte-order mark is skipped. */
    static std::unique_ptr<juce::XmlElement> parse (const char* text, size_t numBytes,
                                                    const Limits& limits = {}, juce::String* error = nullptr);

    /** Reads a whole file (refused unreadable or larger than the limit) and parses it. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const Limits& limits = {},
                                                        juce::String* error = nullptr);

    /** Whether the text holds nothing that the reader refuses, although it may end before its
        elements are closed or before it has any. An unfinished tag, comment or section counts
        as refused. */
    static bool isSafePrefix (const char* text, size_t numBytes, const Limits& limits = {});

    /** Whether the bytes are UTF-8 (no overlong forms, surrogates or code points past U+10FFFF). */
    static bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
};

} // namespace qel
