namespace qel
{

//==============================================================================
bool PluginStateValues::toDouble (const juce::var& value, double& result)
{
    double d = 0.0;

    if (value.isString())
        d = value.toString().getDoubleValue();
    else if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        d = (double) value;
    else
        return false;

    if (! std::isfinite (d))
        return false;

    result = d;
    return true;
}

bool PluginStateValues::toFloat (const juce::var& value, float& result)
{
    double d = 0.0;
    if (! toDouble (value, d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        return false;

    result = (float) d;
    return true;
}

bool PluginStateValues::toInt (const juce::var& value, int& result)
{
    if (value.isInt() || value.isBool())
    {
        result = (int) value;
        return true;
    }

    double d = 0.0;
    if (! toDouble (value, d))
        return false;

    d = std::trunc (d);
    if (d < (double) std::numeric_limits<int>::min() || d > (double) std::numeric_limits<int>::max())
        return false;

    result = (int) d;
    return true;
}

bool PluginStateValues::toBool (const juce::var& value)
{
    if (! value.isString())
        return (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()) && (double) value != 0.0;

    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes"))
        return true;

    // The leading integer, as JUCE reads it, without its overflow.
    auto p = text.getCharPointer();
    if (*p == '-')
        ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0')
            return true;
    return false;
}

//==============================================================================
namespace
{
    bool startsWith (const char* p, const char* end, const char* prefix) noexcept
    {
        for (; *prefix != 0; ++p, ++prefix)
            if (p >= end || *p != *prefix)
                return false;
        return true;
    }

    // Position just past the first occurrence of terminator at or after p, or null.
    const char* skipPast (const char* p, const char* end, const char* terminator) noexcept
    {
        const size_t n = std::strlen (terminator);
        for (; p + n <= end; ++p)
            if (std::memcmp (p, terminator, n) == 0)
                return p + n;
        return nullptr;
    }
} // namespace

bool PluginStateBlock::isSafeXmlText (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return false;

    const char* p = text;
    const char* const end = text + numBytes;
    int depth = 0;

    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<!"))
            return false; // document type, entity or other declarations: never part of a state
        else if (startsWith (p, end, "<?"))
            p = skipPast (p + 2, end, "?>");
        else if (startsWith (p, end, "</"))
        {
            --depth;
            p = skipPast (p + 2, end, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q)
            {
                if (quote != 0)
                {
                    if (*q == quote)
                        quote = 0;
                }
                else if (*q == '"' || *q == '\'')
                    quote = *q;
                else if (*q == '>')
                    break;
            }

            if (q >= end)
                return false;

            if (q[-1] != '/' && ++depth > maximumDepth)
                return false;

            p = q + 1;
        }

        if (p == nullptr)
            return false; // an unterminated construct: the text does not parse anyway
    }

    return true;
}

std::unique_ptr<juce::XmlElement> PluginStateBlock::parse (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const size_t length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > sizeInBytes - 8 || length > maximumTextSize)
        return {};

    const char* text = bytes + 8;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) length) || ! isSafeXmlText (text, length))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
}

namespace
{
    juce::ValueTree convertElement (const juce::XmlElement& xml, int depth,
                                    const std::function<juce::ValueTree (const juce::XmlElement&)>* childConverter)
    {
        juce::ValueTree tree (xml.getTagName());

        for (int i = 0; i < xml.getNumAttributes(); ++i)
            tree.setProperty (juce::Identifier (xml.getAttributeName (i)), xml.getAttributeValue (i), nullptr);

        if (depth >= PluginStateBlock::maximumDepth)
            return tree;

        for (auto* child : xml.getChildIterator())
        {
            if (! child->isTextElement() && child->getTagName().isNotEmpty())
            {
                juce::ValueTree converted;
                if (childConverter != nullptr && *childConverter)
                    converted = (*childConverter) (*child);
                if (! converted.isValid())
                    converted = convertElement (*child, depth + 1, nullptr);
                tree.appendChild (converted, nullptr);
            }
        }

        return tree;
    }
} // namespace

juce::ValueTree PluginStateBlock::treeFromXml (const juce::XmlElement& xml,
                                               const std::function<juce::ValueTree (const juce::XmlElement&)>& childConverter)
{
    if (xml.isTextElement() || xml.getTagName().isEmpty())
        return {};

    return convertElement (xml, 0, &childConverter);
}

} // namespace qel
