/*
 * Turns the bytes of a state block into XML, the XML into a tree, and loosely typed tree values
 * into numbers. A block must pass a header check before its text goes to PluginXmlReader. The tree
 * conversion keeps attributes as text, so whoever reads the tree needs the value conversions to
 * get numbers back. Those to float and int build on the one to double, and a refused value leaves
 * the caller's result untouched.
 */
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
    // The range is checked before the cast, since converting a double beyond the float range is
    // undefined: 1e39 is refused, the largest float being about 3.4e38.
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

    // Truncating before the range check lets 2147483647.9 pass as 2147483647, while 2147483648 is
    // refused. Both int limits are exact as doubles, so the comparison does not round.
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
    // One non-zero digit settles the answer, so no number is built up: "-07" is true, while "000"
    // and "0.5" are false because the scan stops at the first non-digit.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0')
            return true;
    return false;
}

//==============================================================================
PluginXmlReader::Limits PluginStateBlock::getLimits()
{
    PluginXmlReader::Limits limits;
    limits.maximumBytes = maximumTextSize;
    limits.maximumDepth = maximumDepth;
    return limits;
}

bool PluginStateBlock::isSafeXmlText (const char* text, size_t numBytes)
{
    return PluginXmlReader::isSafePrefix (text, numBytes, getLimits());
}

std::unique_ptr<juce::XmlElement> PluginStateBlock::parse (const void* data, size_t sizeInBytes)
{
    // Eight header bytes, the magic and the length, must be followed by at least one byte of text.
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const size_t length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The header is subtracted from the data size, which is above 8 here and cannot wrap, rather
    // than added to the untrusted length. A block of 100 bytes may claim up to 92; bytes past the
    // claimed length are ignored.
    if (length == 0 || length > sizeInBytes - 8 || length > maximumTextSize)
        return {};

    // The strict reader is the only parser a state block meets: what it refuses never reaches
    // JUCE's recursive XML parser.
    return PluginXmlReader::parse (bytes + 8, length, getLimits());
}

namespace
{
    juce::ValueTree convertElement (const juce::XmlElement& xml, int depth,
                                    const std::function<juce::ValueTree (const juce::XmlElement&)>* childConverter)
    {
        juce::ValueTree tree (xml.getTagName());

        for (int i = 0; i < xml.getNumAttributes(); ++i)
            tree.setProperty (juce::Identifier (xml.getAttributeName (i)), xml.getAttributeValue (i), nullptr);

        // The root has depth 0, so an element at depth 32 keeps its attributes but loses its
        // children, which bounds the recursion.
        if (depth >= PluginStateBlock::maximumDepth)
            return tree;

        for (auto* child : xml.getChildIterator())
        {
            if (! child->isTextElement() && child->getTagName().isNotEmpty())
            {
                juce::ValueTree converted;
                if (childConverter != nullptr && *childConverter)
                    converted = (*childConverter) (*child);
                // Passing no converter down keeps every deeper level on the plain conversion.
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
    // A text node has no tag that could name the tree's type, so the answer is an invalid tree.
    if (xml.isTextElement() || xml.getTagName().isEmpty())
        return {};

    return convertElement (xml, 0, &childConverter);
}

} // namespace qel
