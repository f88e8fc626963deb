/*
 * Screens an audio file before and after JUCE parses it, so that damaged sizes and counts end in
 * an error text instead of reaching the decoder. createReader first has checkStructure walk the
 * chunk headers of a WAV or AIFF file, filling a Layout with the container kind and the place and
 * size of the sample data. The stream is then rewound and handed to JUCE, and the resulting reader
 * is tested by checkFormat and, against the Layout, by checkLength. Other containers pass the walk
 * unexamined and have their length bounded by a compression ratio instead.
 */
namespace qel
{

namespace
{
    using Layout = PluginAudioFileGuard::Layout;

    // The first character goes into the lowest byte, which matches an identifier read with le32:
    // "RIFF" becomes 0x46464952. AIFF identifiers are read with le32 too, although the numbers in
    // that format are big-endian.
    constexpr juce::uint32 fourCC (const char (&id)[5]) noexcept
    {
        return (juce::uint32) (unsigned char) id[0] | ((juce::uint32) (unsigned char) id[1] << 8)
             | ((juce::uint32) (unsigned char) id[2] << 16) | ((juce::uint32) (unsigned char) id[3] << 24);
    }

    /** Reads fixed-size fields at absolute positions; every read must be complete. */
    class ChunkWalker
    {
    public:
        // The stream and the callback are held by reference, so both have to outlive the walker.
        ChunkWalker (juce::InputStream& s, juce::int64 size, const PluginAudioFileGuard::ShouldContinue& c)
            : stream (s), fileSize (size), shouldContinue (c) {}

        juce::InputStream& stream;
        const juce::int64 fileSize;
        const PluginAudioFileGuard::ShouldContinue& shouldContinue;
        juce::String error;

        // Keeps the first error and returns false, so it can end a return expression. When a
        // failed read is followed by a broader refusal in the caller, the text set by the read
        // survives.
        bool refuse (const juce::String& message)
        {
            if (error.isEmpty())
                error = message;
            return false;
        }

        bool keepGoing()
        {
            // An empty callback means the walk can't be cancelled. Otherwise a false answer
            // records the cancelled text as the error, so cancelling looks like any other failure
            // to the callers.
            return ! shouldContinue || shouldContinue() || refuse (PluginAudioFileGuard::cancelledText);
        }

        bool readAt (juce::int64 position, void* destination, int numBytes)
        {
            // Fields have to lie wholly inside the file: with a size of 100, four bytes at 96 are
            // accepted and four at 97 are refused.
            if (position < 0 || position + numBytes > fileSize || ! stream.setPosition (position))
                return refuse (PluginAudioFileGuard::damagedStructure);

            if (stream.read (destination, numBytes) != numBytes)
                return refuse (PluginAudioFileGuard::damagedStructure);

            return true;
        }

        bool readBytes (juce::int64 position, juce::MemoryBlock& block, juce::int64 numBytes)
        {
            // The length is allocated before anything is read and later narrowed to int, so
            // callers must have bounded it first; walkRiff does so with maximumMetadataChunkBytes.
            block.setSize ((size_t) numBytes);
            return numBytes == 0 || readAt (position, block.getData(), (int) numBytes);
        }

        bool le32 (juce::int64 position, juce::uint32& value)
        {
            char b[4];
            if (! readAt (position, b, 4))
                return false;
            value = juce::ByteOrder::littleEndianInt (b);
            return true;
        }

        bool be32 (juce::int64 position, juce::uint32& value)
        {
            char b[4];
            if (! readAt (position, b, 4))
                return false;
            value = juce::ByteOrder::bigEndianInt (b);
            return true;
        }

        bool be16 (juce::int64 position, juce::uint32& value)
        {
            unsigned char b[2];
            if (! readAt (position, b, 2))
                return false;
            value = ((juce::uint32) b[0] << 8) | b[1];
            return true;
        }

        bool le16 (juce::int64 position, juce::uint32& value)
        {
            unsigned char b[2];
            if (! readAt (position, b, 2))
                return false;
            value = b[0] | ((juce::uint32) b[1] << 8);
            return true;
        }

        bool le64 (juce::int64 position, juce::uint64& value)
        {
            char b[8];
            if (! readAt (position, b, 8))
                return false;
            value = juce::ByteOrder::littleEndianInt64 (b);
            return true;
        }

        bool byteAt (juce::int64 position, juce::uint32& value)
        {
            unsigned char b = 0;
            if (! readAt (position, &b, 1))
                return false;
            value = b;
            return true;
        }

        /** The XML of an "iXML" or "axml" chunk: empty or blank text, or text the strict reader accepts. */
        bool checkXmlMetadata (juce::int64 start, juce::int64 length)
        {
            if (length == 0)
                return true;

            juce::MemoryBlock block;
            if (! readBytes (start, block, length))
                return false;

            // The text ends at the first zero byte, so zero padding after the XML isn't handed to
            // the strict parser.
            const auto* text = static_cast<const char*> (block.getData());
            size_t n = block.getSize();
            if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, n)))
                n = (size_t) (zero - text);

            bool blank = true;
            for (size_t i = 0; i < n && blank; ++i)
                blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r';

            if (blank)
                return true;

            // The parser's byte limit is set to the chunk cap, so a chunk that passed the size
            // check isn't turned down by a different limit here.
            PluginXmlReader::Limits limits;
            limits.maximumBytes = (size_t) PluginAudioFileGuard::maximumMetadataChunkBytes;
            return PluginXmlReader::parse (text, n, limits) != nullptr || refuse (PluginAudioFileGuard::malformedXmlMetadata);
        }

        bool countEntries (juce::int64 count)
        {
            // Takes a running total, not the size of one chunk; a total exactly at the maximum
            // still passes.
            return count <= PluginAudioFileGuard::maximumMetadataEntries || refuse (PluginAudioFileGuard::tooMuchMetadata);
        }

        //==============================================================================
        /** Sub-chunks of a RIFF "LIST" chunk body [start, end). */
        int adtlEntries = 0, infoEntries = 0, chunks = 0;

        /** Top-level chunks: a real file has a handful; a file of millions is refused. */
        bool countChunk()
        {
            return ++chunks <= 4 * PluginAudioFileGuard::maximumMetadataEntries || refuse (PluginAudioFileGuard::tooMuchMetadata);
        }

        bool walkListBody (juce::uint32 listType, juce::int64 start, juce::int64 end)
        {
            // The counters belong to the walker, so entries spread over several LIST chunks add up
            // to one total per kind instead of starting again at zero.
            auto& entries = listType == fourCC ("adtl") ? adtlEntries : infoEntries;

            for (auto pos = start; pos < end;)
            {
                if (! keepGoing())
                    return false;

                if (end - pos < 8)
                {
                    // JUCE's "INFO" reader stops at a short tail; an "adtl" reader would read past it.
                    if (listType == fourCC ("adtl"))
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    break;
                }

                juce::uint32 type = 0, length = 0;
                if (! le32 (pos, type) || ! le32 (pos + 4, length))
                    return false;

                const auto body = pos + 8;
                // The length is compared with the space left in the list, not in the file, so a
                // sub-chunk can't reach into the chunk that follows its parent.
                if ((juce::int64) length > end - body)
                    return refuse (PluginAudioFileGuard::damagedMetadata);

                if (listType == fourCC ("adtl"))
                {
                    // These sub-chunks begin with fixed fields, a 4-byte cue identifier for "labl"
                    // and "note" and 20 bytes for "ltxt"; a shorter one would leave a negative
                    // text length.
                    if ((type == fourCC ("labl") || type == fourCC ("note")) && length < 4)
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    if (type == fourCC ("ltxt") && length < 20)
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                }

                if (! countEntries (++entries))
                    return false;

                // Chunk bodies are padded to an even size: a length of 5 advances by 6. A missing
                // pad byte at the end of the list just takes pos one past end, which stops the
                // loop.
                pos = body + length + (length & 1);
            }

            return true;
        }

        bool walkRiff (Layout& layout)
        {
            juce::uint32 id = 0, riffSize = 0, wave = 0;
            if (! le32 (0, id) || ! le32 (4, riffSize) || ! le32 (8, wave) || wave != fourCC ("WAVE"))
                return refuse (PluginAudioFileGuard::notRecognised);

            const bool rf64 = id == fourCC ("RF64");
            layout.container = rf64 ? Layout::Container::rf64 : Layout::Container::riff;
            // The RIFF size leaves out the 8 bytes of identifier and size field, so a stored 36
            // means the container ends at 44.
            juce::int64 end = (juce::int64) riffSize + 8;
            juce::int64 pos = 12;
            juce::int64 rf64DataLength = -1;

            if (rf64)
            {
                juce::uint32 ds64 = 0, length = 0;
                if (! le32 (12, ds64) || ds64 != fourCC ("ds64"))
                    return true; // JUCE reads no chunk of such a file

                juce::uint64 size64 = 0, data64 = 0;
                // The "ds64" body starts at 20 and holds the RIFF size at 20 and the data size at
                // 28. Its 28 fixed bytes are three 64-bit sizes and a 32-bit table count.
                if (! le32 (16, length) || length < 28 || (juce::int64) length > fileSize - 20
                    || ! le64 (20, size64) || ! le64 (28, data64))
                    return refuse (PluginAudioFileGuard::damagedStructure);

                // Sizes past any real file would overflow the reader's arithmetic.
                constexpr juce::uint64 limit = (juce::uint64) 1 << 48;
                if (size64 >= limit || data64 >= limit)
                    return refuse (PluginAudioFileGuard::damagedStructure);

                end = (juce::int64) size64 + 8;
                rf64DataLength = (juce::int64) data64;
                // The chunk walk starts after "ds64" and its optional table; with the minimum
                // length of 28 that is position 48.
                pos = 20 + length + (length & 1);
            }

            // A container size larger than the file is tolerated and clipped here, so the loop
            // ends at whichever limit comes first.
            end = std::min (end, fileSize);
            int cuePoints = 0, loops = 0;
            bool dataFound = false;

            while (pos < end)
            {
                if (! keepGoing())
                    return false;

                // Fewer than 8 trailing bytes can't hold a chunk header, so they are ignored
                // instead of failing the file.
                if (fileSize - pos < 8)
                    break;

                juce::uint32 type = 0, length = 0;
                if (! countChunk() || ! le32 (pos, type) || ! le32 (pos + 4, length))
                    return false;

                const auto body = pos + 8;

                if (type == fourCC ("data"))
                {
                    // RF64 keeps the real data size in "ds64", since the 32-bit field can't
                    // express it; the chunk's own length is used when the 64-bit value is zero.
                    const juce::int64 declared = (rf64 && rf64DataLength > 0) ? rf64DataLength : (juce::int64) length;
                    dataFound = true;
                    layout.dataStart = body;
                    // The size is clipped to the bytes present and the shortfall flagged: 1000
                    // declared with 600 left gives 600 and true. checkLength later uses the flag
                    // to choose its error text.
                    layout.dataBytes = std::min (declared, fileSize - body);
                    layout.dataRunsPastEnd = declared > fileSize - body;

                    if (layout.dataRunsPastEnd)
                        return true; // nothing after it can be found

                    pos = body + declared + (declared & 1);
                    continue;
                }

                // Sample data may run past the end of the file, but other chunks may not: their
                // fields are read below at offsets that rely on this test.
                if ((juce::int64) length > fileSize - body)
                    return refuse (PluginAudioFileGuard::damagedStructure);

                const bool readWhole = type == fourCC ("bext") || type == fourCC ("smpl") || type == fourCC ("inst")
                                    || type == fourCC ("INST") || type == fourCC ("cue ") || type == fourCC ("axml")
                                    || type == fourCC ("iXML") || type == fourCC ("LIST") || type == fourCC ("acid")
                                    || type == fourCC ("Trkn");

                // The cap comes before the branches below, so checkXmlMetadata never allocates a
                // block of a size the file chose freely.
                if (readWhole && (juce::int64) length > PluginAudioFileGuard::maximumMetadataChunkBytes)
                    return refuse (PluginAudioFileGuard::tooMuchMetadata);

                if (type == fourCC ("fmt "))
                {
                    // The basic format fields take 16 bytes; the channel count read below is the
                    // second of them, at offset 2.
                    if (length < 16)
                        return refuse (PluginAudioFileGuard::damagedMetadata);

                    // JUCE's reader builds a channel layout from the count as it parses the
                    // header (an extensible file's layout names one type per channel, beyond
                    // the types there are for a large count): the count is checked first.
                    juce::uint32 channelCount = 0;
                    if (! le16 (body + 2, channelCount))
                        return false;
                    if (channelCount < 1 || channelCount > (juce::uint32) PluginAudioFileGuard::maximumChannels)
                        return refuse (PluginAudioFileGuard::unsupportedChannelCount ((int) channelCount));
                }

                if (type == fourCC ("cue "))
                {
                    juce::uint32 count = 0;
                    if (length < 4 || ! le32 (body, count))
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    // Each cue point takes 24 bytes after the 4-byte count, so a length of 52
                    // holds two. The product is formed in 64 bits, because a count near the 32-bit
                    // maximum would otherwise wrap to a small number and pass.
                    if ((juce::int64) count * 24 > (juce::int64) length - 4)
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    // The count has just been bounded by the chunk length, which is capped, so the
                    // cast to int keeps its value.
                    cuePoints += (int) count;
                    if (! countEntries (cuePoints))
                        return false;
                }
                else if (type == fourCC ("smpl"))
                {
                    juce::uint32 count = 0;
                    if (length < 36 || ! le32 (body + 28, count))
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    // Loops are 24 bytes each after a 36-byte header that has their count at
                    // offset 28; a length of 60 has room for one.
                    if ((juce::int64) count * 24 > (juce::int64) length - 36)
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    loops += (int) count;
                    if (! countEntries (loops))
                        return false;
                }
                else if (type == fourCC ("LIST"))
                {
                    juce::uint32 listType = 0;
                    if (length < 4 || ! le32 (body, listType))
                        return refuse (PluginAudioFileGuard::damagedMetadata);
                    // Both spellings of the info list are walked under the "INFO" rules and share
                    // its counter. Lists of other types are stepped over, with just their outer
                    // length checked. The body starts 4 bytes in, after the list type.
                    if (listType == fourCC ("adtl") || listType == fourCC ("info") || listType == fourCC ("INFO"))
                        if (! walkListBody (listType == fourCC ("adtl") ? listType : fourCC ("INFO"), body + 4, body + length))
                            return false;
                }
                else if (type == fourCC ("iXML") || type == fourCC ("axml"))
                {
                    if (! checkXmlMetadata (body, length))
                        return false;
                }

                pos = body + length + (length & 1);
            }

            // JUCE's reader looks for the sample data inside the container only: a container
            // that ends before its data chunk (or has none) would read as a file of no audio.
            if (! dataFound)
                return refuse (PluginAudioFileGuard::damagedStructure);

            return true;
        }

        //==============================================================================
        bool walkAiff (Layout& layout)
        {
            // Sizes in AIFF are big-endian, while the form kind is an identifier and is read with
            // le32 to match fourCC.
            juce::uint32 formSize = 0, kind = 0;
            if (! be32 (4, formSize) || ! le32 (8, kind) || (kind != fourCC ("AIFF") && kind != fourCC ("AIFC")))
                return refuse (PluginAudioFileGuard::notRecognised);

            layout.container = Layout::Container::aiff;

            // JUCE reads the size as a signed number: a negative one makes it read no chunk.
            if ((juce::int32) formSize < 0)
                return true;

            const juce::int64 end = std::min ((juce::int64) formSize + 8, fileSize);
            int markers = 0, comments = 0;

            for (juce::int64 pos = 12; pos < end;)
            {
                if (! keepGoing())
                    return false;

                // As in walkRiff, a tail too short for a chunk header ends the walk without an
                // error.
                if (fileSize - pos < 8)
                    break;

                juce::uint32 type = 0, length = 0;
                if (! countChunk() || ! le32 (pos, type) || ! be32 (pos + 4, length))
                    return false;

                const auto body = pos + 8;
                const auto chunkEnd = body + (juce::int64) length;

                if (type == fourCC ("SSND"))
                {
                    juce::uint32 offset = 0;
                    // The sound chunk opens with an offset and a block size, 4 bytes each, which
                    // is why 8 is taken off the length before the offset is compared with it. An
                    // offset with the top bit set counts as negative and is refused.
                    if (length < 8 || ! be32 (body, offset) || (juce::int32) offset < 0
                        || (juce::int64) offset > (juce::int64) length - 8)
                        return refuse (PluginAudioFileGuard::damagedMetadata);

                    // The samples begin after the two header fields and the offset: with a length
                    // of 1008 and an offset of 8, they start at body + 16 and 992 bytes are
                    // declared.
                    layout.dataStart = body + 8 + offset;
                    const juce::int64 declared = (juce::int64) length - 8 - offset;
                    // A large offset can put dataStart beyond the end of the file, making the
                    // space left negative; the size then becomes zero and the data counts as
                    // running past the end.
                    layout.dataBytes = std::max ((juce::int64) 0, std::min (declared, fileSize - layout.dataStart));
                    layout.dataRunsPastEnd = declared > fileSize - layout.dataStart;

                    if (layout.dataRunsPastEnd)
                        return true;
                }
                else
                {
                    if (chunkEnd > fileSize)
                        return refuse (PluginAudioFileGuard::damagedStructure);

                    if ((type == fourCC ("INST") || type == fourCC ("cate") || type == fourCC ("basc"))
                        && (juce::int64) length > PluginAudioFileGuard::maximumMetadataChunkBytes)
                        return refuse (PluginAudioFileGuard::tooMuchMetadata);

                    // The common chunk needs 18 bytes: channels 2, frame count 4, sample size 2
                    // and an 80-bit sample rate of 10.
                    if (type == fourCC ("COMM") && length < 18)
                        return refuse (PluginAudioFileGuard::damagedMetadata);

                    if (type == fourCC ("MARK"))
                    {
                        juce::uint32 count = 0;
                        if (length < 2 || ! be16 (body, count))
                            return refuse (PluginAudioFileGuard::damagedMetadata);

                        markers += (int) count;
                        // The total is tested before the markers are visited, which bounds the
                        // loop below as well.
                        if (! countEntries (markers))
                            return false;

                        auto p = body + 2;
                        for (juce::uint32 i = 0; i < count; ++i)
                        {
                            juce::uint32 textLength = 0;
                            // A marker has a 2-byte identifier, a 4-byte position and a text
                            // length byte at offset 6, so 7 bytes must be left before that length
                            // can be read.
                            if (chunkEnd - p < 7 || ! byteAt (p + 6, textLength))
                                return refuse (PluginAudioFileGuard::damagedMetadata);
                            // The length byte and the text together are padded to an even size, so
                            // an even text length gets the pad: lengths 4 and 5 both advance by
                            // 12.
                            p += 7 + textLength + ((textLength & 1) == 0 ? 1 : 0);
                            if (p > chunkEnd)
                                return refuse (PluginAudioFileGuard::damagedMetadata);
                        }
                    }
                    else if (type == fourCC ("COMT"))
                    {
                        juce::uint32 count = 0;
                        if (length < 2 || ! be16 (body, count))
                            return refuse (PluginAudioFileGuard::damagedMetadata);

                        comments += (int) count;
                        if (! countEntries (comments))
                            return false;

                        auto p = body + 2;
                        for (juce::uint32 i = 0; i < count; ++i)
                        {
                            juce::uint32 textLength = 0;
                            // A comment has a 4-byte time stamp, a 2-byte marker identifier and a
                            // 2-byte text length at offset 6, making 8 fixed bytes.
                            if (chunkEnd - p < 8 || ! be16 (p + 6, textLength))
                                return refuse (PluginAudioFileGuard::damagedMetadata);
                            // Here the fixed part is already even, so an odd text length gets the
                            // pad, the reverse of the marker rule: 5 characters advance by 14.
                            p += 8 + textLength + (textLength & 1);
                            if (p > chunkEnd)
                                return refuse (PluginAudioFileGuard::damagedMetadata);
                        }
                    }
                }

                // Chunks start at even positions, the first at 12, so the parity of chunkEnd
                // equals that of the length: a 5-byte body at 20 ends at 25 and the next chunk
                // starts at 26.
                pos = chunkEnd + (chunkEnd & 1);
            }

            return true;
        }
    };

    // True while the layout still names no WAV or AIFF container; the two walkers set their own
    // kind once they recognise the header. In this case there is no sample-data size to compare a
    // length with.
    bool isCompressedContainer (const Layout& layout) noexcept
    {
        return layout.container == Layout::Container::other;
    }
} // namespace

juce::Result PluginAudioFileGuard::checkStructure (juce::InputStream& stream, Layout& layout, const ShouldContinue& shouldContinue)
{
    layout = {};
    layout.fileSize = stream.getTotalLength();

    // A stream that can't tell its length reports a negative one, and without a size none of the
    // bounds checks would mean anything.
    if (layout.fileSize < 0)
        return juce::Result::fail (notRecognised);

    ChunkWalker walker (stream, layout.fileSize, shouldContinue);
    bool ok = true;

    // The 12 bytes cover the identifier, the size and the form type that both walkers read first.
    // Shorter files and unknown identifiers succeed here and are left for JUCE's formats to accept
    // or reject.
    if (layout.fileSize >= 12)
    {
        juce::uint32 id = 0;
        ok = walker.le32 (0, id);

        if (ok && (id == fourCC ("RIFF") || id == fourCC ("RF64")))
            ok = walker.walkRiff (layout);
        else if (ok && id == fourCC ("FORM"))
            ok = walker.walkAiff (layout);
    }

    // The walk leaves the stream at an arbitrary position, and the format readers expect to start
    // at the header. This also happens after a failed walk.
    stream.setPosition (0);
    return ok ? juce::Result::ok() : juce::Result::fail (walker.error);
}

juce::String PluginAudioFileGuard::unsupportedChannelCount (int channels)
{
    return "Unsupported channel count: " + juce::String (channels) + " (1 to " + juce::String (maximumChannels)
           + " channels are supported).";
}

juce::Result PluginAudioFileGuard::checkFormat (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1 || reader.numChannels > (unsigned int) maximumChannels)
        return juce::Result::fail (unsupportedChannelCount ((int) reader.numChannels));

    const double rate = reader.sampleRate;
    // The range test is written as a negated acceptance so that NaN, which fails both comparisons,
    // is refused. Fractional rates such as 44100.5 are refused as well.
    if (! (rate >= minimumSampleRate && rate <= maximumSampleRate) || rate != std::floor (rate))
    {
        // Only a finite whole rate below 1e15 is converted to an integer for the message, since
        // casting NaN or a value outside the integer's range is undefined; other rates are printed
        // as floating point.
        const auto rateText = (std::isfinite (rate) && rate == std::floor (rate) && std::abs (rate) < 1.0e15)
                                  ? juce::String ((juce::int64) rate) : juce::String (rate);
        return juce::Result::fail ("Unsupported sample rate: " + rateText + " Hz (8 kHz to 384 kHz are supported).");
    }

    return juce::Result::ok();
}

// The layout has to come from checkStructure on the same stream, because the reader's claimed
// length is judged against the bytes found there. An empty file passes; a negative length is
// refused.
juce::Result PluginAudioFileGuard::checkLength (const juce::AudioFormatReader& reader, const Layout& layout)
{
    const auto length = reader.lengthInSamples;

    if (length < 0)
        return juce::Result::fail (lengthTooLarge);

    if (length == 0)
        return juce::Result::ok();

    // createReader evaluates this check even when checkFormat has failed, so the channel count may
    // still be zero here.
    const juce::int64 channels = juce::jmax (1, (int) reader.numChannels);

    if (isCompressedContainer (layout))
    {
        // Dividing the length avoids the overflow that multiplying the file size by the ratio
        // could cause. Integer division rounds down, which leaves a little slack in favour of the
        // file.
        if (length / maximumCompressionRatio > layout.fileSize)
            return juce::Result::fail (lengthTooLarge);
        return juce::Result::ok();
    }

    // The frame size as JUCE's WAV and AIFF readers compute it.
    const juce::int64 frameBytes = juce::jmax ((juce::int64) 1, channels * (juce::int64) reader.bitsPerSample / 8);

    // The first test limits the length by the file size, so the product in the last one can't
    // overflow. For 24-bit stereo a frame is 6 bytes: with 6000 data bytes in a 6044-byte file the
    // first limit is 1008 frames, and the last test accepts 1000 frames (6000 bytes) but refuses
    // 1001 (6006).
    if (length > layout.fileSize / frameBytes + 1 || layout.dataStart < 0 || length * frameBytes > layout.dataBytes)
        return juce::Result::fail (layout.dataRunsPastEnd ? dataPastEnd : lengthTooLarge);

    return juce::Result::ok();
}

// Returns null with the error set on failure. On success the error string is left as it was, so
// callers must test the pointer and not the text.
std::unique_ptr<juce::AudioFormatReader> PluginAudioFileGuard::createReader (juce::AudioFormatManager& formats,
                                                                            std::unique_ptr<juce::InputStream> stream,
                                                                            juce::String& error,
                                                                            const ShouldContinue& shouldContinue)
{
    if (stream == nullptr)
    {
        error = notRecognised;
        return {};
    }

    Layout layout;
    // This has to come before createReaderFor, because JUCE's readers parse the header and
    // metadata as they are constructed.
    if (const auto walked = checkStructure (*stream, layout, shouldContinue); walked.failed())
    {
        error = walked.getErrorMessage();
        return {};
    }

    // Ownership of the stream passes on here, so it can't be used afterwards, whether or not a
    // reader comes back.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = notRecognised;
        return {};
    }

    // Both results are computed when the list is built, before the loop starts; the order decides
    // which error is reported, with the format's first.
    for (const auto& check : { checkFormat (*reader), checkLength (*reader, layout) })
    {
        if (check.failed())
        {
            error = check.getErrorMessage();
            return {};
        }
    }

    return reader;
}

std::unique_ptr<juce::AudioFormatReader> PluginAudioFileGuard::createReader (juce::AudioFormatManager& formats,
                                                                            const juce::File& file,
                                                                            juce::String& error,
                                                                            const ShouldContinue& shouldContinue)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    // A path that isn't an existing regular file, such as a directory, gets the same text as one
    // that fails to open.
    if (! file.existsAsFile() || stream->failedToOpen())
    {
        error = "The file cannot be opened.";
        return {};
    }

    // The stream overload does the checking, so files and other streams follow the same rules.
    return createReader (formats, std::move (stream), error, shouldContinue);
}

} // namespace qel
