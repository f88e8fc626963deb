#pragma once

namespace qel
{

/** JSON parsing for text that may come from outside the program: exchange files, settings values,
    the update feed. Every such parse goes through here.

    The reader is iterative (no recursion) and strict: the text must be UTF-8, the top level an
    object or an array followed by nothing but whitespace, strings double-quoted with complete
    escapes (lone surrogates and NUL refused), numbers in JSON's form with at most 18 digits
    before the point. It is bounded: text size (maxBytes), nesting of arrays and objects
    (maxDepth), members of one object and distinct member names of the document. Values come out
    as JUCE's JSON reader makes them: integers as int (or int64 when they need it), other numbers
    as double, objects as DynamicObject with members in text order (a repeated name keeps its
    first place and its last value). */
struct PluginJson
{
    static constexpr int defaultMaxDepth = 64;
    static constexpr size_t defaultMaxBytes = (size_t) 16 * 1024 * 1024;
    static constexpr int maxObjectMembers = 1024;
    static constexpr int maxDistinctNames = 16384;

    /** Checks the text against the rules above without keeping a value. */
    static juce::Result screen (const juce::String& text, int maxDepth = defaultMaxDepth, size_t maxBytes = defaultMaxBytes);

    /** Parses (top level object or array; empty or blank text gives a void value and success).
        Returns a void var and fills the optional result on any failure. */
    static juce::var parse (const juce::String& text, juce::Result* result = nullptr,
                            int maxDepth = defaultMaxDepth, size_t maxBytes = defaultMaxBytes);

    /** The same for UTF-8 bytes; the text ends at numBytes or its first zero byte. */
    static juce::var parseUtf8 (const char* text, size_t numBytes, juce::Result* result = nullptr,
                                int maxDepth = defaultMaxDepth, size_t maxBytes = defaultMaxBytes);

    /** Reads a whole file (refused when larger than maxBytes or unreadable) and parses it. */
    static juce::var parseFile (const juce::File& file, juce::Result* result = nullptr,
                                int maxDepth = defaultMaxDepth, size_t maxBytes = defaultMaxBytes);

    /** Multi-line JSON text with at most 15 decimal places. */
    static juce::String toText (const juce::var& value);

    /** Saturating conversions of a JSON value; non-finite numbers give std::nullopt. */
    static std::optional<int> toInt (const juce::var& value);
    static std::optional<float> toFloat (const juce::var& value);
    static bool toBool (const juce::var& value);
};

} // namespace qel
