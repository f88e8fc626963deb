/*
 * Turns bounded JSON text into juce::var values, or only checks it, and converts single values to
 * int, float or bool. The parsing entry points meet in readJson, which limits the size, ends the
 * text at a zero byte, checks the encoding and skips a byte order mark before a JsonReader walks
 * the rest. Inside the reader, readValue runs one loop: finished values go through deliver into
 * the frame on top of the stack, and a closed container is delivered to its parent in the same
 * way. The first error text travels back as a juce::Result.
 */
namespace qel
{

namespace
{
    /** The iterative reader. Containers under construction live on an explicit stack. */
    class JsonReader
    {
    public:
        // The reader keeps raw pointers, so the text has to outlive it. One reader serves one
        // text, because p, error and names are not reset.
        JsonReader (const char* start, const char* finish, int depth, bool keep)
            : p (start), end (finish), maxDepth (depth), keepValue (keep) {}

        // result is assigned only once the whole text is accepted, so a failure half way leaves
        // the caller's value as it was. Blank text succeeds and leaves it untouched too.
        juce::Result read (juce::var& result)
        {
            skipSpace();

            if (p >= end)
                return juce::Result::ok();

            // A bare scalar such as 42 stops here, so readValue starts with a container and the
            // stack is not empty when a scalar is delivered.
            if (*p != '{' && *p != '[')
                return fail ("Expected '{' or '['");

            juce::var value;
            if (! readValue (value))
                return juce::Result::fail (error);

            skipSpace();
            if (p < end)
                return fail ("Text after the JSON value");

            result = value;
            return juce::Result::ok();
        }

    private:
        // One open array or object. The two flags give three states: just opened (expectingMember
        // only), after a comma (both set) and after a member (neither).
        struct Frame
        {
            juce::var container;
            bool isObject = false;
            bool expectingMember = true; // after '{' / '[' or ',': a member or element comes next
            bool afterComma = false;
            // Name of the member whose value is still pending; it has to survive while a nested
            // container is built in frames above this one.
            juce::Identifier key;
            int members = 0;
        };

        const char* p;
        const char* const end;
        const int maxDepth;
        const bool keepValue;
        juce::String error;
        std::vector<Frame> stack;
        std::unordered_set<std::string> names;

        juce::Result fail (const char* message)
        {
            return juce::Result::fail (message);
        }

        // Returns false so that callers can fail in one statement. The first message is kept, and
        // read passes it on.
        bool failed (const char* message)
        {
            if (error.isEmpty())
                error = message;
            return false;
        }

        void skipSpace() noexcept
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        // Consumes four hex digits, most significant first: "20ac" grows as 0x2, 0x20, 0x20a,
        // 0x20ac.
        bool readHex4 (uint32_t& value)
        {
            if (end - p < 4)
                return failed ("Unexpected end in a unicode escape");

            value = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p++);
                if (digit < 0)
                    return failed ("Syntax error in unicode escape sequence");
                value = (value << 4) | (uint32_t) digit;
            }
            return true;
        }

        // Four bytes are enough, because the highest code readString can build is 0x10000 + (0x3ff
        // << 10) + 0x3ff = 0x10ffff.
        static void appendUtf8 (std::string& out, uint32_t c)
        {
            // JUCE's writer gives the same UTF-8 sequences.
            char bytes[4];
            juce::CharPointer_UTF8 writer (bytes);
            writer.write ((juce::juce_wchar) c);
            out.append (bytes, (size_t) (writer.getAddress() - bytes));
        }

        /** A string after its opening quote, as UTF-8. */
        bool readString (std::string& out)
        {
            for (;;)
            {
                if (p >= end)
                    return failed ("Unexpected end in a string");

                // Taken as unsigned so that UTF-8 bytes from 0x80 up do not compare below 0x20 and
                // get refused as control characters where char is signed.
                const auto c = (unsigned char) *p++;

                if (c == '"')
                    return true;

                if (c < 0x20)
                    return failed ("Control character in a string");

                // Other bytes are copied as they are; readJson has already checked the encoding,
                // so multi-byte sequences need no decoding here.
                if (c != '\\')
                {
                    out += (char) c;
                    continue;
                }

                if (p >= end)
                    return failed ("Unexpected end in a string");

                switch (*p++)
                {
                    case '"':  out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/':  out += '/'; break;
                    case '\'': out += '\''; break;
                    case 'a':  out += '\a'; break;
                    case 'b':  out += '\b'; break;
                    case 'f':  out += '\f'; break;
                    case 'n':  out += '\n'; break;
                    case 'r':  out += '\r'; break;
                    case 't':  out += '\t'; break;
                    case 'u':
                    {
                        uint32_t code = 0;
                        if (! readHex4 (code))
                            return false;

                        if (code >= 0xdc00 && code <= 0xdfff)
                            return failed ("Unpaired surrogate in a string");

                        if (code >= 0xd800 && code <= 0xdbff)
                        {
                            uint32_t low = 0;
                            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                                return failed ("Unpaired surrogate in a string");
                            p += 2;
                            if (! readHex4 (low))
                                return false;
                            if (low < 0xdc00 || low > 0xdfff)
                                return failed ("Unpaired surrogate in a string");
                            // Joins the two halves, ten bits from each: d83d and de00 give 0x10000
                            // + (0x3d << 10) + 0x200 = 0x1f600.
                            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                        }

                        // A juce::String ends at its first zero character, so an escaped one would
                        // cut the text short.
                        if (code == 0)
                            return failed ("NUL in a string");

                        appendUtf8 (out, code);
                        break;
                    }
                    default:
                        return failed ("Unknown escape in a string");
                }
            }
        }

        static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

        // Checks the form first and converts afterwards. The caller has seen '-' or a digit at p,
        // so the first read needs no bounds test.
        bool readNumber (juce::var& value)
        {
            const bool negative = *p == '-';
            if (negative)
                ++p;

            const char* digits = p;
            int integerDigits = 0;
            juce::int64 integer = 0;

            if (p >= end || ! isDigit (*p))
                return failed ("Syntax error in number");

            // A leading zero stands alone: in "012" the 1 is left over and the check after the
            // exponent refuses it.
            if (*p == '0')
            {
                ++p;
                integerDigits = 1;
            }
            else
            {
                while (p < end && isDigit (*p))
                {
                    // Eighteen digits reach at most 999999999999999999, which fits int64, so the
                    // multiplication below cannot overflow.
                    if (++integerDigits > 18)
                        return failed ("JSON number too long");
                    integer = integer * 10 + (*p++ - '0');
                }
            }

            bool isDouble = false;

            if (p < end && *p == '.')
            {
                ++p;
                isDouble = true;
                if (p >= end || ! isDigit (*p))
                    return failed ("Syntax error in number");
                while (p < end && isDigit (*p))
                    ++p;
            }

            if (p < end && (*p == 'e' || *p == 'E'))
            {
                ++p;
                isDouble = true;
                if (p < end && (*p == '+' || *p == '-'))
                    ++p;
                int exponentDigits = 0;
                while (p < end && isDigit (*p))
                {
                    ++p;
                    if (++exponentDigits > 5)
                        return failed ("JSON number too long");
                }
                if (exponentDigits == 0)
                    return failed ("Syntax error in number");
            }

            // Refuses tokens that run on, such as 1.2.3 or 1-2. Other stray characters are left
            // for readValue, which wants a comma or bracket next.
            if (p < end && (isDigit (*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-'))
                return failed ("Syntax error in number");

            if (isDouble)
            {
                // Read as JUCE's reader does, from the checked digits (the sign is applied after).
                const std::string token (digits, (size_t) (p - digits));
                // readDoubleValue is given no end pointer, so it works on the zero-terminated copy
                // rather than on the text itself.
                auto t = juce::CharPointer_UTF8 (token.c_str());
                const double d = juce::CharacterFunctions::readDoubleValue (t);
                value = negative ? -d : d;
            }
            else
            {
                const auto corrected = negative ? -integer : integer;
                // A set bit from 31 up means the magnitude is above 2147483647, so 2147483647
                // stays an int and 2147483648 becomes int64. The sign is not considered, so
                // -2147483648 becomes int64 as well.
                value = (integer >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
            }

            return true;
        }

        // The length is compared first to keep memcmp inside the text. What follows the word is
        // not checked here: in [truex] the x fails on the next pass of readValue.
        bool matchWord (const char* word)
        {
            const auto n = std::strlen (word);
            if ((size_t) (end - p) < n || std::memcmp (p, word, n) != 0)
                return failed ("Syntax error");
            p += n;
            return true;
        }

        /** Hands a finished value to the innermost open container (or makes it the result). */
        bool deliver (juce::var&& value, juce::var& result)
        {
            if (stack.empty())
            {
                result = std::move (value);
                return true;
            }

            auto& frame = stack.back();

            // While screening, the frames hold void containers, so this return has to come before
            // getDynamicObject() or getArray() is used.
            if (! keepValue)
                return true;

            if (frame.isObject)
                frame.container.getDynamicObject()->setProperty (frame.key, std::move (value));
            else
                frame.container.getArray()->add (std::move (value));

            return true;
        }

        // Each pass takes one step for the innermost frame: a comma, a closing bracket, an opening
        // bracket or a scalar, the last two after a name inside objects. For {"a":[1]} the passes
        // open the object, read the name and open the array, deliver 1, close the array into "a",
        // and close the object into result.
        bool readValue (juce::var& result)
        {
            for (;;)
            {
                skipSpace();

                if (! stack.empty())
                {
                    auto& frame = stack.back();

                    if (p >= end)
                        return failed (frame.isObject ? "Unexpected EOF in object declaration"
                                                      : "Unexpected EOF in array declaration");

                    if (! frame.expectingMember)
                    {
                        // After a member: ',' or the closing bracket.
                        if (*p == ',')
                        {
                            ++p;
                            frame.expectingMember = true;
                            frame.afterComma = true;
                            continue;
                        }

                        if (*p != (frame.isObject ? '}' : ']'))
                            return failed (frame.isObject ? "Expected ',' or '}'" : "Expected ',' or ']'");

                        ++p;
                        // The container is moved out before pop_back destroys the frame. The frame
                        // reference must not be used after that, and deliver then finds the parent
                        // on top.
                        auto finished = std::move (frame.container);
                        stack.pop_back();
                        if (! deliver (std::move (finished), result))
                            return false;
                        if (stack.empty())
                            return true;
                        continue;
                    }

                    // Only a container that was just opened may close here, which admits {} and
                    // []. After a comma the bracket falls through and is refused, as in [1,].
                    if (! frame.afterComma && *p == (frame.isObject ? '}' : ']'))
                    {
                        ++p;
                        auto finished = std::move (frame.container);
                        stack.pop_back();
                        if (! deliver (std::move (finished), result))
                            return false;
                        if (stack.empty())
                            return true;
                        continue;
                    }

                    // Set before the value is read, so that the frame already waits for a comma or
                    // bracket when a nested container has been delivered to it.
                    frame.expectingMember = false;
                    frame.afterComma = false;

                    // Array elements are counted too, but the limit applies to objects alone. A
                    // repeated name counts each time, and member 1025 fails.
                    if (++frame.members > PluginJson::maxObjectMembers && frame.isObject)
                        return failed ("Too many members in an object");

                    if (frame.isObject)
                    {
                        if (*p != '"')
                            return failed ("Expected a property name in double-quotes");
                        ++p;

                        std::string name;
                        if (! readString (name))
                            return false;
                        if (name.empty())
                            return failed ("Invalid property name");

                        // insert reports true only for a new name, so repeats do not use up the
                        // limit, which spans the whole document. The test precedes the Identifier
                        // because JUCE keeps identifier texts in a pool shared by the program.
                        if (names.insert (name).second && (int) names.size() > PluginJson::maxDistinctNames)
                            return failed ("Too many property names");

                        frame.key = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));

                        skipSpace();
                        if (p >= end || *p != ':')
                            return failed ("Expected ':'");
                        ++p;
                        skipSpace();
                    }
                }

                if (p >= end)
                    return failed ("Unexpected end of text");

                const char c = *p;

                if (c == '{' || c == '[')
                {
                    ++p;
                    // The stack size is the number of containers already open: with maxDepth 2,
                    // [[1]] passes and [[[1]]] fails at its third bracket.
                    if ((int) stack.size() >= maxDepth)
                        return failed ("JSON nested too deeply");

                    Frame frame;
                    frame.isObject = c == '{';
                    if (keepValue)
                        frame.container = frame.isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>());
                    // push_back may move the frames in memory, so a reference taken earlier is
                    // invalid from here; the next pass takes a new one.
                    stack.push_back (std::move (frame));
                    continue;
                }

                juce::var value;

                if (c == '"')
                {
                    ++p;
                    std::string text;
                    if (! readString (text))
                        return false;
                    value = juce::String::fromUTF8 (text.data(), (int) text.size());
                }
                else if (c == '-' || isDigit (c))
                {
                    if (! readNumber (value))
                        return false;
                }
                else if (c == 't')
                {
                    if (! matchWord ("true"))
                        return false;
                    value = true;
                }
                else if (c == 'f')
                {
                    if (! matchWord ("false"))
                        return false;
                    value = false;
                }
                else if (c == 'n')
                {
                    // value stays void, which is how a JSON null is stored.
                    if (! matchWord ("null"))
                        return false;
                }
                else
                    return failed ("Syntax error");

                if (! deliver (std::move (value), result))
                    return false;

                if (stack.empty())
                    return true;
            }
        }
    };

    // A null text reads as empty. The order matters: the size limit applies to the count passed
    // in, before the cut at a zero byte, and the encoding is checked before JsonReader copies
    // bytes without looking at it.
    juce::Result readJson (const char* text, size_t numBytes, int maxDepth, size_t maxBytes, bool keep, juce::var& value)
    {
        if (numBytes > maxBytes)
            return juce::Result::fail ("JSON text too large");

        if (text == nullptr)
            numBytes = 0;
        else if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes)))
            numBytes = (size_t) (zero - text);

        if (! PluginXmlReader::isValidUtf8 (text, numBytes))
            return juce::Result::fail ("JSON text is not UTF-8");

        // The byte order mark is valid UTF-8 and passes the check above, but the reader would
        // refuse it for not being a bracket.
        if (numBytes >= 3 && (unsigned char) text[0] == 0xef && (unsigned char) text[1] == 0xbb && (unsigned char) text[2] == 0xbf)
        {
            text += 3;
            numBytes -= 3;
        }

        JsonReader reader (text, text + numBytes, maxDepth, keep);
        return reader.read (value);
    }
} // namespace

// With keep false no containers are built, so ignored stays void and only the Result carries
// information.
juce::Result PluginJson::screen (const juce::String& text, int maxDepth, size_t maxBytes)
{
    juce::var ignored;
    const char* utf8 = text.toRawUTF8();
    return readJson (utf8, std::strlen (utf8), maxDepth, maxBytes, false, ignored);
}

juce::var PluginJson::parseUtf8 (const char* text, size_t numBytes, juce::Result* result, int maxDepth, size_t maxBytes)
{
    juce::var value;
    const auto parsed = readJson (text, numBytes, maxDepth, maxBytes, true, value);

    if (result != nullptr)
        *result = parsed;

    return parsed.wasOk() ? value : juce::var();
}

juce::var PluginJson::parse (const juce::String& text, juce::Result* result, int maxDepth, size_t maxBytes)
{
    const char* utf8 = text.toRawUTF8();
    return parseUtf8 (utf8, std::strlen (utf8), result, maxDepth, maxBytes);
}

juce::var PluginJson::parseFile (const juce::File& file, juce::Result* result, int maxDepth, size_t maxBytes)
{
    auto refuse = [result] (const juce::String& message)
    {
        if (result != nullptr)
            *result = juce::Result::fail (message);
        return juce::var();
    };

    if (! file.existsAsFile())
        return refuse ("File does not exist");

    if (file.getSize() > (juce::int64) maxBytes)
        return refuse ("JSON text too large");

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return refuse ("File cannot be opened");

    juce::MemoryBlock data;
    // Asks for one byte more than allowed, so a file that grew after the size check arrives as
    // maxBytes + 1 bytes and readJson refuses it instead of parsing a shortened text.
    stream.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    return parseUtf8 (static_cast<const char*> (data.getData()), data.getSize(), result, maxDepth, maxBytes);
}

juce::String PluginJson::toText (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}

// Bools and ints pass straight through. Other values go through double and are cut toward zero:
// 2.9 gives 2, -2.9 gives -2, and 3e9 gives 2147483647.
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
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined.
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

    // Clamped while still a double, since narrowing a value beyond float's range is undefined;
    // 1e300 gives the largest float.
    const auto f = (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                         (double) std::numeric_limits<float>::max(), d);
    return f;
}

bool PluginJson::toBool (const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = (double) value;
        // NaN compares unequal to 0.0, so without the second test it would count as true.
        return d != 0.0 && ! std::isnan (d);
    }

    return (bool) value;
}

} // namespace qel
