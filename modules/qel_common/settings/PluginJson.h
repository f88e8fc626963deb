#pragma once

namespace qel
{

/** JSON parsing for text that may come from outside the program (exchange files, settings values).
    JUCE's parser is recursive and reads integers into a 64-bit value without an overflow check, so
    the text is screened first: it is refused when it is larger than maxBytes, nests arrays and
    objects deeper than maxDepth, or holds an integer part longer than 18 digits. */
struct PluginJson
{
    static constexpr int defaultMaxDepth = 64;
    static constexpr size_t defaultMaxBytes = (size_t) 16 * 1024 * 1024;

    /** Checks the limits above without parsing. */
    static juce::Result screen (const juce::String& text, int maxDepth = defaultMaxDepth, size_t maxBytes = defaultMaxBytes);

    /** Screens and parses (top level object or array). Returns a void var and fills the optional
        result on any failure. */
    static juce::var parse (const juce::String& text, juce::Result* result = nullptr,
                            int maxDepth = defaultMaxDepth, size_t maxBytes = defaultMaxBytes);

    /** Multi-line JSON text with at most 15 decimal places. */
    static juce::String toText (const juce::var& value);

    /** Saturating conversions of a JSON value; non-finite numbers give std::nullopt. */
    static std::optional<int> toInt (const juce::var& value);
    static std::optional<float> toFloat (const juce::var& value);
    static bool toBool (const juce::var& value);
};

} // namespace qel
