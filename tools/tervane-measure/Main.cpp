// tervane-measure [--json] FILE
//
// Measures an audio file (WAV, FLAC, AIFF, Ogg Vorbis, MP3) with the product's loudness
// meter at EBU settings (400 ms momentary, 3 s short-term, K-weighting) and prints the
// integrated loudness, loudness range, maximum momentary and short-term loudness, sample
// peak and true peak, and the time the measurement took. 5.0 and 5.1 files are measured
// with their layout (the LFE channel takes no part in loudness).

#include <JuceHeader.h>

#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <iostream>

namespace
{
struct Results
{
    double integrated, range, momentaryMax, shortTermMax, samplePeak, truePeak;
    double seconds, realtimeFactor;
};

constexpr int usageError = 2;
constexpr int readError = 1;

int fail (int code, const juce::String& message)
{
    std::fprintf (stderr, "tervane-measure: %s\n", message.replace ("\n", " ").toRawUTF8());
    return code;
}

// The layout to measure with: the file's own when it names loudspeaker positions, none
// (the meter's default channel map) for discrete channels.
std::optional<juce::AudioChannelSet> layoutOf (juce::AudioFormatReader& reader)
{
    const auto layout = reader.getChannelLayout();

    if (layout.size() != (int) reader.numChannels || layout.isDiscreteLayout())
        return std::nullopt;

    for (int i = 0; i < layout.size(); ++i)
        if (layout.getTypeOfChannel (i) >= juce::AudioChannelSet::discreteChannel0)
            return std::nullopt;

    return layout;
}

// A WAV file of 32-bit float samples (format tag 3) in a plain RIFF container, as the reader
// describes it: where its sample data starts. Such samples need no conversion, so the file is
// read in large blocks and only split into channels; every other file goes through the reader.
std::optional<juce::int64> floatWavData (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (juce::ByteOrder::isBigEndian() || ! reader.usesFloatingPointData || reader.bitsPerSample != 32
        || reader.getFormatName() != juce::WavAudioFormat().getFormatName())
        return std::nullopt;

    juce::FileInputStream in (file);
    char id[4];

    if (in.failedToOpen() || in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return std::nullopt;

    in.readInt();

    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return std::nullopt;

    bool floatFormat = false;
    const auto frameBytes = (juce::int64) reader.numChannels * 4;

    while (! in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return std::nullopt;

        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto start = in.getPosition();

        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            if (size < 16)
                return std::nullopt;

            const int tag = (juce::uint16) in.readShort();
            const int channels = (juce::uint16) in.readShort();
            in.readInt();   // sample rate
            in.readInt();   // bytes per second
            const int blockAlign = (juce::uint16) in.readShort();
            const int bits = (juce::uint16) in.readShort();
            floatFormat = tag == 3 && channels == (int) reader.numChannels && bits == 32 && blockAlign == frameBytes;
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            if (floatFormat && reader.lengthInSamples * frameBytes <= size)
                return start;

            return std::nullopt;
        }

        if (! in.setPosition (start + size + (size & 1)))
            return std::nullopt;
    }

    return std::nullopt;
}

// The whole file mapped into memory with every page entered at once (one call instead of a
// fault every few pages as the measurement walks through it).
struct FileMapping
{
    const unsigned char* data = nullptr;
    size_t size = 0;

    explicit FileMapping (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        struct stat st {};

        if (fd < 0)
            return;

        if (::fstat (fd, &st) == 0 && st.st_size > 0)
        {
            void* p = ::mmap (nullptr, (size_t) st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);

            if (p != MAP_FAILED)
            {
                data = static_cast<const unsigned char*> (p);
                size = (size_t) st.st_size;
            }
        }

        ::close (fd);
    }

    ~FileMapping()
    {
        if (data != nullptr)
            ::munmap (const_cast<unsigned char*> (data), size);
    }

    FileMapping (const FileMapping&) = delete;
    FileMapping& operator= (const FileMapping&) = delete;
};

// Reads frames [pos, pos + n) of the file into the buffer: float samples straight from the
// mapped file when their data start is known (frames missing from a short file read as
// silence), else through the reader.
struct Source
{
    juce::AudioFormatReader& reader;
    std::unique_ptr<FileMapping> floatData;
    juce::int64 dataStart = 0;

    void read (juce::AudioBuffer<float>& buffer, int n, juce::int64 pos)
    {
        if (floatData == nullptr)
        {
            reader.read (&buffer, 0, n, pos, true, true);
            return;
        }

        const int channels = buffer.getNumChannels();
        const auto frameBytes = (juce::int64) channels * (juce::int64) sizeof (float);
        const auto first = dataStart + pos * frameBytes;
        const auto available = juce::jlimit ((juce::int64) 0, (juce::int64) n,
                                             ((juce::int64) floatData->size - first) / frameBytes);
        const auto* src = floatData->data + first;

        for (int c = 0; c < channels; ++c)
        {
            float* dest = buffer.getWritePointer (c);

            for (juce::int64 i = 0; i < available; ++i)
                std::memcpy (dest + i, src + (i * channels + c) * (juce::int64) sizeof (float), sizeof (float));

            std::fill (dest + available, dest + n, 0.0f);
        }
    }
};

Results measure (Source& source, const std::optional<juce::AudioChannelSet>& layout)
{
    auto& reader = source.reader;
    const auto start = std::chrono::steady_clock::now();
    const int channels = (int) reader.numChannels;
    const double rate = reader.sampleRate;
    const int block = std::max (1, (int) std::lround (rate / 100.0));   // 10 ms
    const int chunk = block * 100;

    qel::LoudnessMeter meter;
    meter.lraEnabled = true;
    meter.prepare (channels, rate, 5, block, true, layout);
    meter.setMomentaryWindowMs (400.0f);
    meter.setShortTermWindowMs (3000.0f);
    meter.contourType = 0;   // K-weighting
    meter.contourChanged = true;
    meter.adaptiveEdges = false;
    // Momentary, short term, true peak, peak and integrated, all channels linked.
    meter.typeMask = (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 11);

    juce::AudioBuffer<float> buffer (channels, chunk);

    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += chunk)
    {
        const int n = (int) std::min<juce::int64> (chunk, reader.lengthInSamples - pos);
        source.read (buffer, n, pos);

        for (int offset = 0; offset < n; offset += block)
        {
            const int count = std::min (block, n - offset);

            for (int ch = 0; ch < channels; ++ch)
                meter.processChannel (ch, buffer.getReadPointer (ch, offset), count);
        }
    }

    meter.updateLRA();
    const auto& linked = meter.getLinkedState();

    Results r {};
    r.integrated = linked.latest[5];
    r.range = meter.getLRA();
    r.momentaryMax = linked.max[0];
    r.shortTermMax = linked.max[1];
    r.samplePeak = linked.max[4];
    r.truePeak = linked.max[3];
    r.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double duration = (double) reader.lengthInSamples / rate;
    r.realtimeFactor = r.seconds > 0.0 ? duration / r.seconds : 0.0;
    return r;
}

juce::var valueOrNull (double v)
{
    return std::isfinite (v) ? juce::var (v) : juce::var();
}

juce::String text (double v, const char* unit)
{
    return (std::isfinite (v) ? juce::String (v, 1) : juce::String ("-inf")) + " " + unit;
}
} // namespace

int main (int argc, char** argv)
{
    bool json = false;
    juce::String path;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));

        if (arg == "--json")
            json = true;
        else if (arg.startsWith ("--") || path.isNotEmpty())
            return fail (usageError, "usage: tervane-measure [--json] FILE");
        else
            path = arg;
    }

    if (path.isEmpty())
        return fail (usageError, "usage: tervane-measure [--json] FILE");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (! file.existsAsFile())
        return fail (readError, "cannot read \"" + path + "\": no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return fail (readError, "cannot read \"" + path + "\": not an audio file in a supported format");

    if (reader->numChannels < 1 || reader->numChannels > 64)
        return fail (readError, "cannot measure \"" + path + "\": " + juce::String (reader->numChannels)
                                    + " channels (1 to 64 are supported)");

    if (! (reader->sampleRate >= 16.0 && reader->sampleRate <= 2822400.0) || reader->lengthInSamples < 0)
        return fail (readError, "cannot measure \"" + path + "\": unsupported sample rate "
                                    + juce::String (reader->sampleRate));

    // Other WAV and AIFF files are read from a mapping of the whole file where the system gives one:
    // the same samples, without copying them through a read buffer first.
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped;

    if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()))
        if (format->getFormatName() == reader->getFormatName())
            if (mapped.reset (format->createMemoryMappedReader (file)); mapped != nullptr
                && (! mapped->mapEntireFile() || mapped->getMappedSection().getLength() != mapped->lengthInSamples
                    || mapped->numChannels != reader->numChannels || mapped->sampleRate != reader->sampleRate))
                mapped.reset();

    Source source { mapped != nullptr ? *mapped : *reader, nullptr, 0 };

    if (const auto start = floatWavData (file, *reader))
    {
        source.floatData = std::make_unique<FileMapping> (file);
        source.dataStart = *start;

        if (source.floatData->data == nullptr)
            source.floatData.reset();
    }

    const auto r = measure (source, layoutOf (*reader));

    if (json)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("integrated", valueOrNull (r.integrated));
        obj->setProperty ("range", valueOrNull (r.range));
        obj->setProperty ("momentaryMax", valueOrNull (r.momentaryMax));
        obj->setProperty ("shortTermMax", valueOrNull (r.shortTermMax));
        obj->setProperty ("samplePeak", valueOrNull (r.samplePeak));
        obj->setProperty ("truePeak", valueOrNull (r.truePeak));
        obj->setProperty ("seconds", r.seconds);
        obj->setProperty ("realtimeFactor", r.realtimeFactor);
        std::cout << juce::JSON::toString (juce::var (obj), true).toStdString() << std::endl;
    }
    else
    {
        std::cout << "Integrated loudness:  " << text (r.integrated, "LUFS") << "\n"
                  << "Loudness range:       " << text (r.range, "LU") << "\n"
                  << "Momentary maximum:    " << text (r.momentaryMax, "LUFS") << "\n"
                  << "Short-term maximum:   " << text (r.shortTermMax, "LUFS") << "\n"
                  << "Sample peak:          " << text (r.samplePeak, "dBFS") << "\n"
                  << "True peak:            " << text (r.truePeak, "dBTP") << "\n"
                  << "Time:                 " << juce::String (r.seconds, 3) << " s ("
                  << juce::String (r.realtimeFactor, 1) << " x real time)" << std::endl;
    }

    return 0;
}
