/*
 * Converts slider values to text with snprintf and back with sscanf. The ratio functions share two
 * helpers and differ only in the side on which the fixed 1 stands.
 */
namespace qel
{

namespace
{
    juce::String fixedTwo (double value)
    {
        // Sized first: a huge value prints hundreds of digits.
        const int length = std::snprintf (nullptr, 0, "%.2f", value);
        if (length <= 0)
            return "0.00";
        // One extra character holds the terminating zero that snprintf writes; the resize below
        // drops it again.
        std::string text ((size_t) length + 1, '\0');
        std::snprintf (text.data(), text.size(), "%.2f", value);
        text.resize ((size_t) length);
        return juce::String (text);
    }

    /** sscanf with one "%lf": the number read, or nothing when the pattern converted none. */
    std::optional<double> scanNumber (const juce::String& text, const char* pattern)
    {
        double value = 0.0;
        // sscanf counts conversions, not the literal text after them, so "3.5" satisfies "%lf:1"
        // as well.
        if (std::sscanf (text.toRawUTF8(), pattern, &value) == 1)
            return value;
        return std::nullopt;
    }
}

juce::String formatPlainNumber (double value)
{
    if (std::isnan (value))
        return "0";

    const double truncated = std::trunc (value);
    // Limited before the cast, since converting a double outside the integer's range is undefined.
    // 3e9 gives 2147483647, and -2.7 gives -2.
    const double limited = std::clamp (truncated, (double) std::numeric_limits<juce::int32>::min(),
                                                  (double) std::numeric_limits<juce::int32>::max());
    return juce::String ((juce::int32) limited);
}

juce::String formatRatio (double value)
{
    return fixedTwo (value) + ":1";
}

juce::String formatInverseRatio (double value)
{
    return "1:" + fixedTwo (value);
}

double parseRatio (const juce::String& text)
{
    if (auto v = scanNumber (text, "%lf:1"))
        return *v;
    return scanNumber (text, "%lf").value_or (0.0);
}

double parseInverseRatio (const juce::String& text)
{
    // Here the literal comes first and has to match: "1.5" fails at the colon and is then read as
    // a plain 1.5.
    if (auto v = scanNumber (text, "1:%lf"))
        return *v;
    return scanNumber (text, "%lf").value_or (0.0);
}

} // namespace qel
