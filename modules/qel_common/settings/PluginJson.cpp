namespace qel
{

juce::Result PluginJson::screen (const juce::String& text, int maxDepth, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() > maxBytes)
        return juce::Result::fail ("JSON text too large");

    int depth = 0;
    int digitRun = 0;
    bool inString = false;
    juce::juce_wchar quote = 0;
    bool inNumberFraction = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (inString)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                inString = false;
            }
            continue;
        }

        if (c >= '0' && c <= '9')
        {
            if (! inNumberFraction && ++digitRun > 18)
                return juce::Result::fail ("JSON number too long");
            continue;
        }

        if (c == '.' || c == 'e' || c == 'E')
        {
            if (digitRun > 0 || inNumberFraction)
                inNumberFraction = true;
            digitRun = 0;
            continue;
        }

        if (c == '+' || c == '-')
        {
            digitRun = 0;
            continue;
        }

        digitRun = 0;
        inNumberFraction = false;

        if (c == '"' || c == '\'')
        {
            inString = true;
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return juce::Result::fail ("JSON nested too deeply");
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return juce::Result::ok();
}

juce::var PluginJson::parse (const juce::String& text, juce::Result* result, int maxDepth, size_t maxBytes)
{
    auto screened = screen (text, maxDepth, maxBytes);

    if (screened.failed())
    {
        if (result != nullptr)
            *result = screened;
        return {};
    }

    juce::var value;
    auto parsed = juce::JSON::parse (text, value);

    if (result != nullptr)
        *result = parsed;

    return parsed.wasOk() ? value : juce::var();
}

juce::String PluginJson::toText (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}

std::optional<int> PluginJson::toInt (const juce::var& value)
{
    if (value.isBool())
        return (bool) value ? 1 : 0;

    if (value.isInt())
        return (int) value;

    const double d = value.isInt64() ? (double) (juce::int64) value : (double) value;

    if (! std::isfinite (d))
        return std::nullopt;

    const double t = std::trunc (d);
    if (t >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (t <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) t;
}

std::optional<float> PluginJson::toFloat (const juce::var& value)
{
    const double d = value.isInt64() ? (double) (juce::int64) value : (double) value;

    if (! std::isfinite (d))
        return std::nullopt;

    const auto f = (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                         (double) std::numeric_limits<float>::max(), d);
    return f;
}

bool PluginJson::toBool (const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = (double) value;
        return d != 0.0 && ! std::isnan (d);
    }

    return (bool) value;
}

} // namespace qel
