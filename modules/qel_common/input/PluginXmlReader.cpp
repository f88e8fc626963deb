/*
 * Turns bounded UTF-8 text into a tree of JUCE XML elements, or refuses it with a reason. The
 * parsing entry points go through runReader, which settles size, end of text, encoding and
 * byte-order mark before XmlReader looks at any markup. XmlReader then moves one pointer forward
 * through the bytes and keeps open elements on its own stack; a finished element goes to its
 * parent's frame, or to root when no parent is open. The first failure stops the whole pass, and
 * the partly built elements are freed with the reader. The prefix check runs the same pass but
 * accepts an end of text that falls between tokens.
 */
namespace qel
{

namespace
{
    /** Decodes one UTF-8 sequence at p (p < end); -1 when it is not well formed. */
    int32_t decodeUtf8 (const unsigned char*& p, const unsigned char* end) noexcept
    {
        // p moves only on success, so after -1 it still points at the offending lead byte.
        const unsigned c = *p;

        if (c < 0x80)
        {
            ++p;
            return (int32_t) c;
        }

        int extra = 0;
        uint32_t value = 0, minimum = 0;

        // The lead byte gives the sequence length, its payload bits and the smallest value that
        // needs that length. For C3 A9, value starts as 3, then (3 << 6) | 0x29 gives U+00E9.
        if ((c & 0xe0) == 0xc0)      { extra = 1; value = c & 0x1f; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; value = c & 0x0f; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; value = c & 0x07; minimum = 0x10000; }
        else
            return -1;

        // The lead byte and all its continuation bytes must lie before end, so a sequence cut off
        // by the end of the text is refused before p[i] reads past it.
        if (end - p <= extra)
            return -1;

        for (int i = 1; i <= extra; ++i)
        {
            const unsigned next = p[i];
            if ((next & 0xc0) != 0x80)
                return -1;
            value = (value << 6) | (next & 0x3f);
        }

        // The minimum refuses overlong forms: C0 AF decodes to 0x2F, below 0x80. The upper bound
        // catches lead bytes such as F5, which pass the mask above but start at 0x140000 or more.
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return -1;

        p += extra + 1;
        return (int32_t) value;
    }

    void appendUtf8 (std::string& out, uint32_t c)
    {
        // JUCE's writer gives the same UTF-8 sequences.
        char bytes[4];
        juce::CharPointer_UTF8 writer (bytes);
        writer.write ((juce::juce_wchar) c);
        out.append (bytes, (size_t) (writer.getAddress() - bytes));
    }

    bool isSpace (unsigned char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    /** The reader proper: one pass over validated UTF-8, one frame per open element. */
    class XmlReader
    {
    public:
        XmlReader (const unsigned char* start, const unsigned char* finish, const PluginXmlReader::Limits& l)
            : p (start), end (finish), limits (l) {}

        /** Reads the document; false with error set when refused. When prefixOnly, running out
            of text between tokens is no fault. */
        bool read (bool prefixOnly)
        {
            const bool ok = readDocument();

            // Only an end of text that readDocument met between tokens is forgiven. "<a>te" passes
            // in prefix mode, while "<a" and "<a><!-- x" fail inside a token and leave the flag
            // unset. After a forgiven end root can still be null, so it must not be used then.
            if (! ok && prefixOnly && ranOutBetweenTokens)
                return true;

            return ok;
        }

        std::unique_ptr<juce::XmlElement> root;
        juce::String error;

    private:
        struct Frame
        {
            std::unique_ptr<juce::XmlElement> element;
            // Finished children wait here in document order until the end tag links them into
            // element.
            std::vector<std::unique_ptr<juce::XmlElement>> children;
            // The raw UTF-8 bytes of the name, kept so that the end tag can be compared byte for
            // byte.
            std::string tagName;
        };

        const unsigned char* p;
        const unsigned char* const end;
        // A reference, so the caller's limits must outlive the reader.
        const PluginXmlReader::Limits& limits;
        std::vector<Frame> stack;
        int elementCount = 0, attributeCount = 0;
        bool ranOutBetweenTokens = false;

        // Keeps the first message, and returns false so that callers can fail and return in one
        // statement.
        bool fail (const char* message)
        {
            if (error.isEmpty())
                error = message;
            return false;
        }

        bool startsWith (const char* text) const noexcept
        {
            const auto n = std::strlen (text);
            return (size_t) (end - p) >= n && std::memcmp (p, text, n) == 0;
        }

        void skipSpace() noexcept
        {
            while (p < end && isSpace (*p))
                ++p;
        }

        /** Skips past terminator; false when the text ends first. */
        bool skipPast (const char* terminator) noexcept
        {
            const auto n = std::strlen (terminator);

            // The remaining length is checked before each comparison, so memcmp stays inside the
            // text.
            for (; (size_t) (end - p) >= n; ++p)
            {
                if (std::memcmp (p, terminator, n) == 0)
                {
                    p += n;
                    return true;
                }
            }

            p = end;
            return false;
        }

        /** Comments, processing instructions and whitespace between elements. */
        bool skipMisc()
        {
            for (;;)
            {
                // Each round takes whitespace and at most one comment or instruction, and the loop
                // ends at the first byte that starts neither. A "<!DOCTYPE" therefore stops here
                // and is left for readDocument to refuse.
                skipSpace();

                if (startsWith ("<!--"))
                {
                    // The opening is stepped over first, so its own dashes cannot serve as part of
                    // the terminator: "<!-->" is still an open comment.
                    p += 4;
                    if (! skipPast ("-->"))
                        return fail ("unterminated comment");
                }
                else if (startsWith ("<?"))
                {
                    p += 2;
                    if (! skipPast ("?>"))
                        return fail ("unterminated processing instruction");
                }
                else
                    return true;
            }
        }

        static bool isNameChar (int32_t c) noexcept
        {
            if (c < 0x80)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                       || c == '_' || c == '-' || c == ':' || c == '.';

            return juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) c);
        }

        bool readName (std::string& name)
        {
            const auto* start = p;

            while (p < end)
            {
                // Decoding works on a copy, so p stays in front of the first character that does
                // not belong to the name.
                auto* q = p;
                const auto c = decodeUtf8 (q, end);
                if (c < 0 || ! isNameChar (c))
                    break;
                p = q;
            }

            if (p == start)
                return p >= end ? fail ("unexpected end of text") : fail ("name expected");

            name.assign ((const char*) start, (size_t) (p - start));
            return true;
        }

        /** A reference after '&', appended as UTF-8. */
        bool readReference (std::string& out)
        {
            const auto* semicolon = p;
            // The search window is short, so a stray '&' fails nearby instead of scanning the rest
            // of a long text. The longest accepted form, "#x" with eight digits, is 10 characters
            // and fits.
            while (semicolon < end && semicolon - p < 12 && *semicolon != ';')
                ++semicolon;

            if (semicolon >= end)
                return fail ("unterminated reference");
            if (*semicolon != ';')
                return fail ("malformed reference");

            const auto name = juce::String::fromUTF8 ((const char*) p, (int) (semicolon - p));
            p = semicolon + 1;

            // The predefined names match in any case, so "&AMP;" also gives '&'.
            if (name.equalsIgnoreCase ("amp"))  { out += '&'; return true; }
            if (name.equalsIgnoreCase ("lt"))   { out += '<'; return true; }
            if (name.equalsIgnoreCase ("gt"))   { out += '>'; return true; }
            if (name.equalsIgnoreCase ("quot")) { out += '"'; return true; }
            if (name.equalsIgnoreCase ("apos")) { out += '\''; return true; }

            if (name.startsWithChar ('#') && name.length() > 1)
            {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const auto digits = name.substring (hex ? 2 : 1);

                // At most eight digits means the number cannot overflow 64 bits before the range
                // check. "&#x;" leaves no digits and is refused here, whereas "&#;" has nothing
                // after '#' and ends as an unknown entity.
                if (digits.isEmpty() || digits.length() > 8
                    || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
                    return fail ("malformed character reference");

                const auto code = hex ? (juce::int64) digits.getHexValue64() : digits.getLargeIntValue();

                // Zero, surrogates and values past the last code point are refused, so whatever is
                // appended stays valid UTF-8 without zero bytes. "&#x20AC;" passes and is appended
                // as E2 82 AC.
                if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                    return fail ("character reference out of range");

                appendUtf8 (out, (uint32_t) code);
                return true;
            }

            return fail ("unknown entity");
        }

        bool readAttributeValue (std::string& value)
        {
            if (p >= end)
                return fail ("unexpected end of text");

            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return fail ("attribute value must be quoted");
            ++p;

            for (;;)
            {
                if (p >= end)
                    return fail ("unterminated attribute value");

                const auto c = *p;

                if (c == quote)
                {
                    ++p;
                    return true;
                }

                if (c == '&')
                {
                    ++p;
                    if (! readReference (value))
                        return false;
                }
                else
                {
                    // Copying single bytes keeps multi-byte characters whole: the quotes and '&'
                    // are ASCII, and no byte of a longer UTF-8 sequence has an ASCII value.
                    value += (char) c;
                    ++p;
                }
            }
        }

        bool countElement()
        {
            // Start tags, text runs and CDATA sections share this one count. With a limit of
            // 16384, the 16384th passes and the next one fails.
            return ++elementCount <= limits.maximumElements || fail ("too many elements");
        }

        void addChild (std::unique_ptr<juce::XmlElement> child)
        {
            // Needs an open frame, since back() on an empty stack is undefined. Text and CDATA are
            // read only while the stack is not empty, and the tag readers check before calling.
            stack.back().children.push_back (std::move (child));
        }

        /** A start tag after its '<'. Opens a frame, or adds an empty element to the parent. */
        bool readStartTag()
        {
            Frame frame;

            // The element is counted before it is allocated, so a refused one costs no XmlElement.
            if (! readName (frame.tagName) || ! countElement())
                return false;

            frame.element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (frame.tagName.data(), (int) frame.tagName.size()));
            int attributes = 0;

            for (;;)
            {
                // Remembered to tell whether whitespace came before the next attribute: <a
                // b="1"c="2"> is refused at c because p has not moved.
                const auto* beforeSpace = p;
                skipSpace();

                if (p >= end)
                    return fail ("unterminated tag");

                // Testing p + 1 against end keeps a '/' in the last byte from reading p[1] past
                // the text; the next check reports that case.
                if (*p == '>' || (*p == '/' && p + 1 < end && p[1] == '>'))
                    break;

                if (*p == '/')
                    return p + 1 >= end ? fail ("unterminated tag") : fail ("malformed tag");

                if (p == beforeSpace)
                    return fail ("space expected between attributes");

                std::string name, value;
                if (! readName (name))
                    return false;

                skipSpace();
                if (p >= end)
                    return fail ("unterminated tag");
                if (*p != '=')
                    return fail ("'=' expected after an attribute name");
                ++p;
                skipSpace();

                if (! readAttributeValue (value))
                    return false;

                // Both limits are checked before the duplicate lookup and the insertion, so the
                // lookup only has to deal with a bounded attribute list.
                if (++attributes > limits.maximumAttributesPerElement || ++attributeCount > limits.maximumAttributes)
                    return fail ("too many attributes");

                const juce::String attributeName = juce::String::fromUTF8 (name.data(), (int) name.size());
                // setAttribute replaces the value of an existing name, so without this check the
                // last of two equal names would silently win.
                if (frame.element->hasAttribute (attributeName))
                    return fail ("repeated attribute");

                frame.element->setAttribute (juce::Identifier (attributeName), juce::String::fromUTF8 (value.data(), (int) value.size()));
            }

            if (*p == '/')
            {
                // The loop above left only on '>' or "/>", so both bytes are known to be there. An
                // empty element takes no frame; as the document element it becomes root at once
                // and readDocument's loop does not run.
                p += 2;
                if (stack.empty())
                    root = std::move (frame.element);
                else
                    addChild (std::move (frame.element));
                return true;
            }

            ++p;

            // The limit counts open frames. With 32 already open, a further start tag that needs a
            // frame of its own is refused.
            if ((int) stack.size() >= limits.maximumDepth)
                return fail ("elements nested too deeply");

            stack.push_back (std::move (frame));
            return true;
        }

        /** An end tag after its "</": closes the innermost frame. */
        bool readEndTag()
        {
            std::string name;
            if (! readName (name))
                return false;

            skipSpace();
            if (p >= end)
                return fail ("unterminated tag");
            if (*p != '>')
                return fail ("malformed end tag");
            ++p;

            // Names are compared exactly, so "<A></a>" is refused.
            if (stack.empty() || name != stack.back().tagName)
                return fail ("end tag does not match");

            // The frame is moved out before the pop, so that stack.back() below means the parent.
            auto frame = std::move (stack.back());
            stack.pop_back();

            // Prepending in reverse keeps adding each child a constant-time step.
            for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it)
                frame.element->prependChildElement (it->release());

            if (stack.empty())
                root = std::move (frame.element);
            else
                addChild (std::move (frame.element));

            return true;
        }

        /** Character data up to the next markup other than a comment or processing instruction. */
        bool readText()
        {
            // Comments and instructions do not split a run: "a<!-- x -->b" becomes one text
            // element "ab". The loop stops at other markup or at the end of the text, which
            // readDocument then handles.
            std::string text;
            bool meaningful = false;

            while (p < end)
            {
                const auto c = *p;

                if (c == '<')
                {
                    if (startsWith ("<!--"))
                    {
                        p += 4;
                        if (! skipPast ("-->"))
                            return fail ("unterminated comment");
                        continue;
                    }

                    if (startsWith ("<?"))
                    {
                        p += 2;
                        if (! skipPast ("?>"))
                            return fail ("unterminated processing instruction");
                        continue;
                    }

                    break;
                }

                if (c == '&')
                {
                    ++p;
                    const auto before = text.size();
                    if (! readReference (text))
                        return false;
                    // Only the bytes that the reference added are looked at. A run made of "&#32;"
                    // alone is still whitespace and is dropped.
                    for (auto i = before; i < text.size(); ++i)
                        meaningful = meaningful || ! isSpace ((unsigned char) text[i]);
                    continue;
                }

                // Both "\r\n" and a lone '\r' become one '\n'. A carriage return written as
                // "&#13;" goes through readReference and is kept.
                if (c == '\r')
                {
                    ++p;
                    if (p < end && *p == '\n')
                        ++p;
                    text += '\n';
                    continue;
                }

                meaningful = meaningful || ! isSpace (c);
                text += (char) c;
                ++p;
            }

            // Whitespace-only runs are neither counted nor stored, so indentation does not use up
            // the element limit. A meaningful run keeps its leading and trailing whitespace.
            if (meaningful)
            {
                if (! countElement())
                    return false;
                addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size()))));
            }

            return true;
        }

        bool readCData()
        {
            const auto* start = p;
            if (! skipPast ("]]>"))
                return fail ("unterminated CDATA section");

            if (! countElement())
                return false;

            // p already stands after "]]>", so three bytes are taken off: for "ab]]>" the length
            // is 5 - 3 = 2. Unlike plain text, an empty or whitespace-only section still makes an
            // element.
            addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (juce::String::fromUTF8 ((const char*) start, (int) (p - 3 - start)))));
            return true;
        }

        bool readDocument()
        {
            if (! skipMisc())
                return false;

            if (p >= end)
            {
                // This and the unclosed-elements case are the two places where the end of the text
                // falls between tokens, so only they set the flag that read looks at.
                ranOutBetweenTokens = true;
                return fail ("no document element");
            }

            if (startsWith ("<!"))
                return fail ("declarations are not accepted");

            if (*p != '<')
                return fail ("document element expected");

            ++p;
            if (! readStartTag())
                return false;

            // Each round consumes at least one byte or fails, so the loop ends. The more specific
            // openings must be tested first: comments and CDATA before "<!", and "</" before the
            // plain start tag.
            while (! stack.empty())
            {
                if (p >= end)
                {
                    ranOutBetweenTokens = true;
                    return fail ("unclosed elements");
                }

                if (*p != '<')
                {
                    if (! readText())
                        return false;
                    continue;
                }

                // readText takes these rather than skipMisc, because skipMisc would also swallow
                // whitespace that belongs to the text after the comment.
                if (startsWith ("<!--") || startsWith ("<?"))
                {
                    if (! readText())
                        return false;
                    continue;
                }

                if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (! readCData())
                        return false;
                    continue;
                }

                if (startsWith ("<!"))
                    return fail ("declarations are not accepted");

                if (startsWith ("</"))
                {
                    p += 2;
                    if (! readEndTag())
                        return false;
                    continue;
                }

                ++p;
                if (! readStartTag())
                    return false;
            }

            if (! skipMisc())
                return false;

            // One document element only: in "<a/><b/>" the second tag is refused here, so root is
            // assigned just once in an accepted document.
            if (p < end)
                return fail ("text after the document element");

            return true;
        }
    };

    size_t lengthUpToZero (const char* text, size_t numBytes) noexcept
    {
        const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes));
        return zero != nullptr ? (size_t) (zero - text) : numBytes;
    }

    /** Runs the reader over the text; null reader result when the bytes are refused up front. */
    bool runReader (XmlReader*& reader, std::optional<XmlReader>& storage, const char* text, size_t numBytes,
                    const PluginXmlReader::Limits& limits, bool prefixOnly, juce::String* error)
    {
        auto setError = [error] (const juce::String& e) { if (error != nullptr) *error = e; };

        if (text == nullptr)
        {
            setError ("no text");
            return false;
        }

        // The limit applies to the given size, not to the length up to the first zero byte, and it
        // is checked before the bytes are scanned.
        if (numBytes > limits.maximumBytes)
        {
            setError ("text too large");
            return false;
        }

        numBytes = lengthUpToZero (text, numBytes);

        // XmlReader copies bytes into JUCE strings without checking them again, so the whole text
        // must be validated first. Prefixes are no exception: one cut in the middle of a character
        // is refused.
        if (! PluginXmlReader::isValidUtf8 (text, numBytes))
        {
            setError ("text is not UTF-8");
            return false;
        }

        auto* start = reinterpret_cast<const unsigned char*> (text);
        const auto* finish = start + numBytes;

        // The mark is itself valid UTF-8 and so passes the check above. Left in place it would be
        // refused as content before the document element.
        if (numBytes >= 3 && start[0] == 0xef && start[1] == 0xbb && start[2] == 0xbf)
            start += 3;

        storage.emplace (start, finish, limits);
        reader = &*storage;
        const bool ok = reader->read (prefixOnly);
        if (! ok)
            setError (reader->error);
        return ok;
    }
} // namespace

bool PluginXmlReader::isValidUtf8 (const char* text, size_t numBytes) noexcept
{
    if (text == nullptr)
        return numBytes == 0;

    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* end = p + numBytes;

    while (p < end)
    {
        // ASCII is stepped over directly. Zero bytes count as valid here; runReader has already
        // cut the text at the first one.
        if (*p < 0x80)
        {
            ++p;
            continue;
        }

        if (decodeUtf8 (p, end) < 0)
            return false;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> PluginXmlReader::parse (const char* text, size_t numBytes, const Limits& limits, juce::String* error)
{
    std::optional<XmlReader> storage;
    XmlReader* reader = nullptr;

    if (! runReader (reader, storage, text, numBytes, limits, false, error))
        return {};

    // A successful full read has closed every element, so root is set. It is moved out because the
    // reader is destroyed on return.
    return std::move (reader->root);
}

bool PluginXmlReader::isSafePrefix (const char* text, size_t numBytes, const Limits& limits)
{
    std::optional<XmlReader> storage;
    XmlReader* reader = nullptr;
    // Empty text passes here, although parse refuses it for want of a document element.
    return runReader (reader, storage, text, numBytes, limits, true, nullptr);
}

std::unique_ptr<juce::XmlElement> PluginXmlReader::parseFile (const juce::File& file, const Limits& limits, juce::String* error)
{
    auto setError = [error] (const juce::String& e) { if (error != nullptr) *error = e; };

    if (! file.existsAsFile())
    {
        setError ("file does not exist");
        return {};
    }

    // Refuses an oversized file by its reported size, before any of it is read into memory.
    if (file.getSize() > (juce::int64) limits.maximumBytes)
    {
        setError ("file too large");
        return {};
    }

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        setError ("file cannot be opened");
        return {};
    }

    // Read at most one byte past the limit, so a file that grows meanwhile is still refused.
    juce::MemoryBlock data;
    // If the extra byte does arrive, data is larger than maximumBytes and parse refuses it as too
    // large instead of parsing a cut-off document.
    stream.readIntoMemoryBlock (data, (ssize_t) limits.maximumBytes + 1);

    return parse (static_cast<const char*> (data.getData()), data.getSize(), limits, error);
}

} // namespace qel
