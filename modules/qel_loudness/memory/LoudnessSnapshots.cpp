/*
 * Keeps, for each series, pointers to the live histogram counts and owned frozen copies of them,
 * and converts the copies to and from a tree. Saved counts enter through setBuckets alone: a live
 * publication is copied only if its channel is pending, while an import or a series copy is stored
 * at once. The channels must be sized by prepare beforehand, or setBuckets drops them. A file
 * passes through treeFromXml, which decodes the binary attributes, and then fromValueTree, which
 * checks counts and sizes before it hands each channel to setBuckets.
 */
namespace qel
{

using namespace loudness_memory;

const juce::Identifier LoudnessSnapshots::typeSnapshots ("Snapshots");
const juce::Identifier LoudnessSnapshots::propChannelCount ("channelCount");
const juce::Identifier LoudnessSnapshots::propMeasurementType ("measurementType");
const juce::Identifier LoudnessSnapshots::propBinCount ("binCount");

namespace
{
    // The characters of JUCE's own base64 text, which differs from the standard alphabet;
    // treeFromXml counts them to detect a blob that was cut short.
    const juce::String base64Alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    // The larger histogram sets the limit: 14002 bins of 4 bytes are 56008 bytes.
    constexpr juce::int64 maxBlobBytes = (juce::int64) LoudnessSnapshots::deltaBinCount * (juce::int64) sizeof (LoudnessSnapshots::Bucket);

    /** A decimal integer property, read strictly: a number, or a text of an optional sign and at
        most nine digits. Anything else gives fallback and clears ok. */
    juce::int64 readInt (const juce::var& v, juce::int64 fallback, bool& ok)
    {
        ok = true;
        // A missing property is not an error: the caller gets the fallback with ok still true.
        if (v.isVoid())
            return fallback;
        if (v.isInt() || v.isInt64() || v.isBool())
            return (juce::int64) v;
        if (v.isString())
        {
            const auto text = v.toString().trim();
            const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
            // Nine digits keep the value within an int. Only a minus counts as a sign: "-12" is
            // checked as "12" and passes, while "+12" fails.
            if (digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789"))
                return text.getLargeIntValue();
        }
        ok = false;
        return fallback;
    }
} // namespace

LoudnessSnapshots::LoudnessSnapshots() = default;
LoudnessSnapshots::~LoudnessSnapshots() = default;

juce::Identifier LoudnessSnapshots::channelProperty (int channel)
{
    return juce::Identifier ("channel_" + juce::String (channel) + "_buckets");
}

void LoudnessSnapshots::prepare (int channelCount)
{
    const auto n = (size_t) juce::jlimit (0, maxChannels, channelCount);

    for (auto& d : data)
    {
        // The four arrays of a series must keep the same length, because setBuckets checks a
        // channel against pending alone and then indexes the others.
        d.pending.resize (n, 0);
        d.live.channels.resize (n, nullptr);
        d.saved.channels.resize (n, nullptr);
        d.storage.resize (n); // the remaining arrays keep their buffers, so saved pointers stay valid
    }
}

void LoudnessSnapshots::setSnapshotEnabled (int series, bool enabled)
{
    if (! loudness_memory::isValidSeries (series))
        return;

    auto& d = data[(size_t) series];
    if (enabled)
    {
        std::fill (d.pending.begin(), d.pending.end(), 1);
        return;
    }

    std::fill (d.saved.channels.begin(), d.saved.channels.end(), nullptr);
    d.saved.binCount = 0;
    // Swapping with an empty vector gives the memory back, which clear would not do. The saved
    // pointers into it were set to null just before.
    for (auto& s : d.storage)
        std::vector<Bucket>().swap (s);
    std::fill (d.pending.begin(), d.pending.end(), 0);
}

void LoudnessSnapshots::setBuckets (int series, int channel, int binCount, const Bucket* buckets, bool copy)
{
    if (! loudness_memory::isValidSeries (series))
        return;

    auto& d = data[(size_t) series];
    if (channel < 0 || channel >= (int) d.pending.size())
        return;

    // A live publication keeps the caller's pointer without copying, so those counts must stay
    // alive for as long as the live data is read.
    if (! copy)
    {
        d.live.channels[(size_t) channel] = buckets;
        d.live.binCount = binCount;
        if (! d.pending[(size_t) channel])
            return;
    }

    // A null publication leaves pending set, so the capture waits for the next one that brings
    // counts. Data saved earlier stays as it is.
    if (buckets == nullptr || binCount < 0)
        return;

    auto& store = d.storage[(size_t) channel];
    // The assign may reallocate, so the saved pointer is taken again after it. The new bin count
    // applies to the whole series: channels stored at another length keep their arrays, and
    // readers recognise them by comparing the array size with binCount.
    store.assign (buckets, buckets + binCount);
    d.saved.channels[(size_t) channel] = store.data();
    d.saved.binCount = (int) store.size();
    d.pending[(size_t) channel] = 0;
}

juce::ValueTree LoudnessSnapshots::toValueTree (juce::ValueTree& tree, int channelCount, Selection selection) const
{
    tree = juce::ValueTree (typeSnapshots);
    tree.setProperty (propChannelCount, channelCount, nullptr);

    const auto writeSeries = [&] (int series) {
        auto& d = data[(size_t) series];
        juce::ValueTree child (loudness_memory::seriesName (series));
        child.setProperty (propBinCount, d.saved.binCount, nullptr);

        bool any = false;
        for (int i = 0; i < channelCount && i < (int) d.saved.channels.size(); ++i)
        {
            if (d.saved.channels[(size_t) i] == nullptr || (int) d.storage[(size_t) i].size() != d.saved.binCount)
                continue;

            juce::MemoryBlock block ((size_t) d.saved.binCount * sizeof (Bucket));
            auto* bytes = static_cast<char*> (block.getData());
            for (int k = 0; k < d.saved.binCount; ++k)
            {
                // Counts are stored little-endian, so a file reads the same on any platform. The
                // memcpy avoids assuming that the byte buffer is aligned for 32-bit access.
                const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) d.saved.channels[(size_t) i][k]);
                std::memcpy (bytes + (size_t) k * sizeof (Bucket), &le, sizeof (le));
            }
            child.setProperty (channelProperty (i), juce::var (std::move (block)), nullptr);
            any = true;
        }

        // A series without a usable channel adds no child, so the tree of a single series has
        // either one child or none.
        if (any)
            tree.appendChild (child, nullptr);
    };

    if (selection.single)
    {
        if (loudness_memory::isValidSeries (selection.series))
        {
            writeSeries (selection.series);
            tree.setProperty (propMeasurementType, juce::String (loudness_memory::seriesName (selection.series)), nullptr);
        }
    }
    else
    {
        for (int s = 0; s < loudness_memory::seriesCount; ++s)
            writeSeries (s);
    }

    return tree;
}

void LoudnessSnapshots::fromValueTree (const juce::ValueTree& tree, Selection selection)
{
    if (! tree.isValid() || ! tree.hasType (typeSnapshots))
        return;

    bool ok = true;
    // A missing channel count reads as 0, and then no channel is imported, though a full restore
    // still runs prepare with the current count.
    const auto fileChannels = readInt (tree.getProperty (propChannelCount), 0, ok);
    if (! ok || fileChannels < 0 || fileChannels > maxChannels)
        return;

    const auto readElement = [&] (const juce::ValueTree& element, int destination, int n) {
        if (! element.isValid())
            return;

        bool binOk = true;
        const auto binCount = readInt (element.getProperty (propBinCount), 0, binOk);
        if (! binOk || binCount <= 0 || ! isAcceptedBinCount (binCount))
            return;

        // One buffer serves all channels, since setBuckets takes its own copy each time.
        std::vector<Bucket> buckets ((size_t) binCount);
        for (int i = 0; i < n; ++i)
        {
            auto* block = element.getProperty (channelProperty (i)).getBinaryData();
            // The size must match exactly: 9002 bins need 36008 bytes. A channel that fails keeps
            // what it had saved, and the others still load.
            if (block == nullptr || (juce::int64) block->getSize() != binCount * (juce::int64) sizeof (Bucket))
                continue;

            auto* bytes = static_cast<const char*> (block->getData());
            for (size_t k = 0; k < buckets.size(); ++k)
            {
                juce::uint32 le;
                std::memcpy (&le, bytes + k * sizeof (Bucket), sizeof (le));
                buckets[k] = (Bucket) juce::ByteOrder::swapIfBigEndian (le);
            }
            setBuckets (destination, i, (int) binCount, buckets.data(), true);
        }
    };

    if (selection.single)
    {
        if (! loudness_memory::isValidSeries (selection.series) || tree.getNumChildren() == 0)
            return;

        // The first child is taken whatever its series name, so a snapshot exported from Source
        // can go into Target. The channel count is capped because this path does not call prepare:
        // a file of 6 channels with 2 prepared fills channels 0 and 1.
        const int n = std::min ((int) fileChannels, getPreparedChannelCount());
        readElement (tree.getChild (0), selection.series, n);
        return;
    }

    // A restore may add channels but never drops those the engine has prepared.
    prepare (std::max ((int) fileChannels, getPreparedChannelCount()));
    // A series without a child in the tree gives an invalid element, which readElement skips, so
    // its saved data stays.
    for (int s = 0; s < loudness_memory::seriesCount; ++s)
        readElement (tree.getChildWithName (loudness_memory::seriesName (s)), s, (int) fileChannels);
}

juce::ValueTree LoudnessSnapshots::treeFromXml (const juce::XmlElement& xml)
{
    const auto convert = [] (const juce::XmlElement& e) {
        juce::ValueTree tree (e.getTagName());

        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            const auto name = e.getAttributeName (i);
            const auto& value = e.getAttributeValue (i);

            if (name.startsWith ("base64:"))
            {
                // The value is a decimal byte count, a dot and the encoded characters. Only the
                // first dot separates, as the dot is also a character of the alphabet.
                const int dot = value.indexOfChar ('.');
                if (dot >= 0)
                {
                    // The declared size is allocated before decoding: accept only what a snapshot can hold.
                    const auto prefix = value.substring (0, dot);
                    if (prefix.isEmpty() || prefix.length() > 9 || ! prefix.containsOnly ("0123456789")
                        || prefix.getLargeIntValue() > maxBlobBytes)
                        continue;

                    // A truncated blob would decode to zeros past its end: leave it out.
                    const auto bytes = prefix.getLargeIntValue();
                    juce::int64 chars = 0;
                    // Only characters of the alphabet count, so spaces or line breaks cannot make
                    // up for lost data.
                    for (auto p = value.getCharPointer() + dot + 1; ! p.isEmpty(); ++p)
                        if (base64Alphabet.indexOfChar (*p) >= 0)
                            ++chars;
                    // Each character carries six bits, rounded up to whole characters: 36008 bytes
                    // are 288064 bits and need 48011 characters.
                    if (chars < (bytes * 8 + 5) / 6)
                        continue;

                    juce::MemoryBlock block;
                    if (block.fromBase64Encoding (value))
                    {
                        // Removing the seven characters of "base64:" leaves the name that
                        // channelProperty builds and fromValueTree looks up.
                        tree.setProperty (name.substring (7), juce::var (std::move (block)), nullptr);
                        continue;
                    }
                }
            }

            // Ordinary attributes stay text, which is why readInt accepts strings as well as
            // numbers.
            tree.setProperty (name, value, nullptr);
        }

        return tree;
    };

    auto root = convert (xml);
    // One level of children is enough, since toValueTree puts the series directly under the root
    // and nothing below them.
    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            root.appendChild (convert (*child), nullptr);
    return root;
}

} // namespace qel
