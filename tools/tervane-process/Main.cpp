// tervane-process: runs an audio file through a Loudness engine prepared for the file's rate and
// channel count and writes the processed audio, with the engine's latency removed, as a 32-bit
// float WAV file of the input's length. Prints one JSON object with the latency, the processing
// time in seconds and the real-time factor.
//
//   tervane-process [--set IDENTIFIER=VALUE]... [--sidechain FILE] [--block N] IN OUT
//
// With --analyze it measures the whole file on worker threads instead (all hardware threads, or
// N with --threads) and prints one JSON object: "integratedLoudness" (linked integrated loudness
// of the file, null when not measured), "sourceRange" ([low, high]: 10th to 95th percentile of the
// current loudness type's block loudness over all channels), "targetRange" ([low, high]: the
// automatic distribution range the engine derives from it), "seconds" (analysis time) and
// "realtimeFactor".
//
//   tervane-process --analyze [--threads N] [--set IDENTIFIER=VALUE]... IN

#include <JuceHeader.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif
#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

using namespace qel;

namespace
{
struct Setting
{
    int kind = 0;   // 1 float, 2 integer, 3 boolean
    int id = -1;
    double value = 0.0;
    juce::String text;
};

const char* usage = "usage: tervane-process [--set IDENTIFIER=VALUE]... [--sidechain FILE] [--block N] IN OUT\n"
                    "       tervane-process --analyze [--threads N] [--set IDENTIFIER=VALUE]... IN";

bool findParameter (const juce::String& identifier, Setting& s)
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (identifier == getFloatParamId (id)) { s.kind = 1; s.id = id; return true; }
    for (int id = 0; id < PluginParams::numInts; ++id)
        if (identifier == getIntParamId (id)) { s.kind = 2; s.id = id; return true; }
    for (int id = 0; id < PluginParams::numBools; ++id)
        if (identifier == getBoolParamId (id)) { s.kind = 3; s.id = id; return true; }
    return false;
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const auto* start = t.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);
    return end != nullptr && *end == '\0' && std::isfinite (value);
}

/** Checks the value against the parameter's host range or choice list, and against whatever
    range a freshly reset store clamps it to. */
juce::String checkSetting (const Setting& s)
{
    PluginParams scratch;
    resetParameterDefaults (scratch, true, true, true);

    switch (s.kind)
    {
        case 1:
            if (const auto* info = getFloatParamInfo (s.id); info != nullptr && info->host != PluginParameterHost::never
                && info->range.maximum > info->range.minimum
                && (s.value < (double) info->range.minimum || s.value > (double) info->range.maximum))
                return "value out of range for " + s.text;
            scratch.setFloat (s.id, (float) s.value, true);
            if (scratch.getFloat (s.id) != (float) s.value)
                return "value out of range for " + s.text;
            return {};
        case 2:
            if (s.value != std::floor (s.value) || std::abs (s.value) > 1.0e9)
                return "value out of range for " + s.text;
            if (const auto* info = getIntParamInfo (s.id); info != nullptr && info->host != PluginParameterHost::never
                && (s.value < 0.0 || s.value > (double) info->hostMaximum))
                return "value out of range for " + s.text;
            if (const auto* info = getIntParamInfo (s.id); info != nullptr && ! info->labels.empty()
                && (s.value < 0.0 || s.value >= (double) info->labels.size()))
                return "value out of range for " + s.text;
            scratch.setInt (s.id, (int) s.value, true);
            if (scratch.getInt (s.id) != (int) s.value)
                return "value out of range for " + s.text;
            return {};
        case 3:
            if (s.value != 0.0 && s.value != 1.0)
                return "value out of range for " + s.text;
            return {};
        default:
            return "unknown parameter " + s.text;
    }
}

/** Opens an audio file through the audio-file guard; on failure error holds the reason. */
std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::String& path, juce::String& error)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (file.existsAsFile())
        reader = PluginAudioFileGuard::createReader (formats, file, error);
    else
        error = "The file does not exist.";

    // An engine for the file's rate and channel count must fit in memory, whatever its length.
    if (reader != nullptr)
    {
        if (const auto fits = Loudness::checkMemoryFor (reader->sampleRate, (int) reader->numChannels); fits.failed())
        {
            error = fits.getErrorMessage();
            reader = nullptr;
        }
    }

    if (reader == nullptr)
        error = "cannot read audio file " + path + ": " + error;
    else if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
    {
        error = "audio file too long: " + path;
        reader = nullptr;
    }

    return reader;
}

int fail (const juce::String& message)
{
    std::cerr << "tervane-process: " << message << std::endl;
    return 1;
}

/** Whether buffers of channels x length floats, count of them, fit in half the machine's memory. */
bool fitsInMemory (int channels, juce::int64 length, int count)
{
    const auto bytes = (double) channels * (double) length * (double) sizeof (float) * count;
    return bytes <= (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0 * 0.5;
}
/** Reads and checks one --set argument. */
juce::String parseSetting (const juce::String& value, Setting& s)
{
    if (! value.contains ("="))
        return "--set expects IDENTIFIER=VALUE, got " + value;
    s.text = value;
    const auto identifier = value.upToFirstOccurrenceOf ("=", false, false).trim();
    if (! findParameter (identifier, s))
        return "unknown parameter " + identifier;
    if (! parseNumber (value.fromFirstOccurrenceOf ("=", false, false), s.value))
        return "not a number: " + value;
    return checkSetting (s);
}

void applySettings (Loudness& engine, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
    {
        if (s.kind == 1) engine.setFloat (s.id, (float) s.value);
        else if (s.kind == 2) engine.setInt (s.id, (int) s.value);
        else engine.setBool (s.id, s.value != 0.0);
    }
}

/** Reads a WAV file's sample data in large blocks straight into float channel buffers, one
    conversion loop per block, giving the samples JUCE's WAV reader gives (16-, 24- and 32-bit
    integer and 32-bit float). It takes a file only when its first frames read alike both ways;
    otherwise create() returns nothing and the caller reads through JUCE. */
class BlockWavReader
{
public:
    static std::unique_ptr<BlockWavReader> create (const juce::File& file, juce::AudioFormatReader& reader)
    {
        const int bits = (int) reader.bitsPerSample;
        const int channels = (int) reader.numChannels;
        if (reader.getFormatName() != "WAV file" || channels < 1
            || ! (bits == 16 || bits == 24 || (bits == 32)))
            return {};

        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->failedToOpen())
            return {};
        PluginAudioFileGuard::Layout layout;
        if (PluginAudioFileGuard::checkStructure (*stream, layout).failed() || layout.dataStart < 0
            || (layout.container != PluginAudioFileGuard::Layout::Container::riff
                && layout.container != PluginAudioFileGuard::Layout::Container::rf64))
            return {};

        std::unique_ptr<BlockWavReader> r (new BlockWavReader (std::move (stream), layout.dataStart, channels, bits,
                                                               reader.usesFloatingPointData, reader.lengthInSamples));

        // The first frames both ways, bit for bit.
        const int probe = (int) std::min<juce::int64> (reader.lengthInSamples, 4096);
        if (probe > 0)
        {
            juce::AudioBuffer<float> viaJuce (channels, probe), direct (channels, probe);
            if (! reader.read (&viaJuce, 0, probe, 0, true, true) || ! r->read (direct, 0, probe, 0))
                return {};
            for (int ch = 0; ch < channels; ++ch)
                if (std::memcmp (viaJuce.getReadPointer (ch), direct.getReadPointer (ch), sizeof (float) * (size_t) probe) != 0)
                    return {};
        }
        return r;
    }

    /** Reads frames [start, start + count) of the file into dest's channels from offset on. */
    bool read (juce::AudioBuffer<float>& dest, int offset, int count, juce::int64 start)
    {
        if (count <= 0)
            return true;
        if (start < 0 || start + count > length || dest.getNumChannels() != channels)
            return false;

        const size_t bytes = (size_t) count * (size_t) frameBytes;
        if (scratch.size() < bytes)
            scratch.resize (bytes);
        if (position != start)
        {
            if (! stream->setPosition (dataStart + start * frameBytes))
                return false;
            position = start;
        }
        const auto got = stream->read (scratch.data(), bytes);
        if (got < 0)
            return false;
        // Bytes the file no longer holds read as zeros, as they do through JUCE.
        if ((size_t) got < bytes)
            std::memset (scratch.data() + got, 0, bytes - (size_t) got);
        position = start + count;

        if (bits == 32 && isFloat && channels == 2)
            splitStereoWords (dest, offset, count);
        else if (bits == 32 && isFloat)
            deinterleave<std::uint32_t> (dest, offset, count, [] (const std::uint8_t* p) { std::uint32_t v; std::memcpy (&v, p, 4); return v; });
        else if (bits == 32)
            deinterleave<float> (dest, offset, count, [] (const std::uint8_t* p) { std::int32_t v; std::memcpy (&v, p, 4); return toFloat (v); });
        else if (bits == 24)
            deinterleave<float> (dest, offset, count, [] (const std::uint8_t* p)
                                 { return toFloat ((std::int32_t) (((std::uint32_t) p[0] << 8) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 24))); });
        else
            deinterleave<float> (dest, offset, count, [] (const std::uint8_t* p)
                                 { return toFloat ((std::int32_t) (((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 24))); });
        return true;
    }

private:
    BlockWavReader (std::unique_ptr<juce::FileInputStream> s, juce::int64 start, int numChannels, int numBits, bool floats, juce::int64 frames)
        : stream (std::move (s)), dataStart (start), length (frames), channels (numChannels), bits (numBits),
          frameBytes (numChannels * numBits / 8), isFloat (floats) {}

    /** An integer sample scaled as JUCE's fixed-to-float conversion scales it. */
    static float toFloat (std::int32_t v) noexcept
    {
        constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);
        return (float) v * scale;
    }

    /** Stereo 32-bit float: the words are moved, never converted, so every bit pattern stays. */
    void splitStereoWords (juce::AudioBuffer<float>& dest, int offset, int count)
    {
        const auto* src = scratch.data();
        auto* l = dest.getWritePointer (0, offset);
        auto* r = dest.getWritePointer (1, offset);
        int i = 0;
       #if defined (__SSE2__)
        for (; i + 4 <= count; i += 4, src += 32)
        {
            const auto a = _mm_castsi128_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (src)));
            const auto b = _mm_castsi128_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 16)));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (l + i), _mm_castps_si128 (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0))));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (r + i), _mm_castps_si128 (_mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1))));
        }
       #endif
        for (; i < count; ++i, src += 8)
        {
            std::memcpy (l + i, src, 4);
            std::memcpy (r + i, src + 4, 4);
        }
    }

    template <typename Word, typename Convert>
    void deinterleave (juce::AudioBuffer<float>& dest, int offset, int count, Convert convert)
    {
        const int sampleBytes = bits / 8;
        const auto* src = scratch.data();
        if (channels == 2)
        {
            auto* l = reinterpret_cast<Word*> (dest.getWritePointer (0, offset));
            auto* r = reinterpret_cast<Word*> (dest.getWritePointer (1, offset));
            for (int i = 0; i < count; ++i, src += 2 * sampleBytes)
            {
                l[i] = convert (src);
                r[i] = convert (src + sampleBytes);
            }
            return;
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* d = reinterpret_cast<Word*> (dest.getWritePointer (ch, offset));
            const auto* p = src + ch * sampleBytes;
            for (int i = 0; i < count; ++i, p += frameBytes)
                d[i] = convert (p);
        }
    }

    std::unique_ptr<juce::FileInputStream> stream;
    std::vector<std::uint8_t> scratch;
    juce::int64 dataStart = 0, length = 0, position = -1;
    int channels = 0, bits = 0, frameBytes = 0;
    bool isFloat = false;
};

/** Writes a 32-bit float WAV file of a known length whose bytes are those JUCE's WAV writer gives:
    its header, built by JUCE for one frame and given the whole length, then the frames
    interleaved in large blocks. create() returns nothing where that header can't be had (files
    past 2 GB: JUCE then writes RF64); the caller then writes through JUCE. */
class BlockWavWriter
{
public:
    static std::unique_ptr<BlockWavWriter> create (std::unique_ptr<juce::FileOutputStream> stream, double rate, int channels, juce::int64 frames)
    {
        const juce::int64 frameBytes = (juce::int64) channels * 4;
        if (stream == nullptr || channels < 1 || frames < 0 || frames * frameBytes > (juce::int64) 0x70000000)
            return {};

        // JUCE's header for one and for two frames: only the RIFF and data sizes may differ.
        const auto headerFor = [&] (int n)
        {
            juce::MemoryBlock block;
            {
                auto* out = new juce::MemoryOutputStream (block, false);
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (out, rate, (unsigned) channels, 32, {}, 0));
                if (w == nullptr)
                {
                    delete out;
                    return juce::MemoryBlock();
                }
                juce::AudioBuffer<float> zeros (channels, n);
                zeros.clear();
                if (! w->writeFromAudioSampleBuffer (zeros, 0, n))
                    return juce::MemoryBlock();
            }
            return block;
        };
        const auto one = headerFor (1), two = headerFor (2);
        const auto headerBytes = (juce::int64) one.getSize() - frameBytes;
        if (headerBytes < 12 || (juce::int64) two.getSize() != headerBytes + 2 * frameBytes)
            return {};

        const auto* a = static_cast<const std::uint8_t*> (one.getData());
        const auto* b = static_cast<const std::uint8_t*> (two.getData());
        const auto u32 = [] (const std::uint8_t* p) { return (juce::int64) juce::ByteOrder::littleEndianInt (p); };
        const auto dataSize = (size_t) headerBytes - 4;
        for (juce::int64 i = 0; i < headerBytes; ++i)
            if (a[i] != b[i] && ! (i >= 4 && i < 8) && ! (i >= (juce::int64) dataSize && i < headerBytes))
                return {};
        if (u32 (b + 4) - u32 (a + 4) != frameBytes || u32 (a + dataSize) != frameBytes || u32 (b + dataSize) != 2 * frameBytes)
            return {};

        juce::MemoryBlock header (a, (size_t) headerBytes);
        auto* h = static_cast<std::uint8_t*> (header.getData());
        const auto put = [] (std::uint8_t* p, juce::int64 v)
        {
            const auto w = juce::ByteOrder::swapIfBigEndian ((juce::uint32) v);
            std::memcpy (p, &w, 4);
        };
        put (h + 4, u32 (a + 4) + (frames - 1) * frameBytes);
        put (h + dataSize, frames * frameBytes);

        if (! stream->write (header.getData(), header.getSize()))
            return {};

        // The file's blocks are taken at once rather than page by page as the data arrives.
       #if JUCE_LINUX
        if (const int fd = ::open (stream->getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC); fd >= 0)
        {
            ::fallocate (fd, FALLOC_FL_KEEP_SIZE, 0, (off_t) (headerBytes + frames * frameBytes));
            ::close (fd);
        }
       #endif
        return std::unique_ptr<BlockWavWriter> (new BlockWavWriter (std::move (stream), channels));
    }

    /** Appends count frames of source from offset on. */
    bool write (const juce::AudioBuffer<float>& source, int offset, int count)
    {
        if (count <= 0)
            return true;
        const size_t words = (size_t) count * (size_t) channels;
        if (scratch.size() < words)
            scratch.resize (words);
        auto* d = scratch.data();
        if (channels == 2)
        {
            const auto* l = reinterpret_cast<const std::uint32_t*> (source.getReadPointer (0, offset));
            const auto* r = reinterpret_cast<const std::uint32_t*> (source.getReadPointer (1, offset));
            int i = 0;
           #if defined (__SSE2__) && JUCE_LITTLE_ENDIAN
            for (; i + 4 <= count; i += 4)
            {
                const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (l + i));
                const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (r + i));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + 2 * i), _mm_unpacklo_epi32 (a, b));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + 2 * i + 4), _mm_unpackhi_epi32 (a, b));
            }
           #endif
            for (; i < count; ++i)
            {
                d[2 * i] = juce::ByteOrder::swapIfBigEndian (l[i]);
                d[2 * i + 1] = juce::ByteOrder::swapIfBigEndian (r[i]);
            }
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* s = reinterpret_cast<const std::uint32_t*> (source.getReadPointer (ch, offset));
                for (int i = 0; i < count; ++i)
                    d[(size_t) i * (size_t) channels + (size_t) ch] = juce::ByteOrder::swapIfBigEndian (s[i]);
            }
        }
        return stream->write (d, words * sizeof (std::uint32_t));
    }

    /** Writes out what is buffered; false when any write failed. */
    bool finish()
    {
        stream->flush();
        return stream->getStatus().wasOk();
    }

private:
    BlockWavWriter (std::unique_ptr<juce::FileOutputStream> s, int numChannels) : stream (std::move (s)), channels (numChannels) {}

    std::unique_ptr<juce::FileOutputStream> stream;
    std::vector<std::uint32_t> scratch;
    int channels = 0;
};

/** The --analyze mode. */
int analyzeFile (int argc, char** argv)
{
    std::vector<Setting> settings;
    std::vector<juce::String> positional;
    int threads = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if (arg == "--analyze")
            continue;
        if (arg == "--set" || arg == "--threads")
        {
            if (i + 1 >= argc)
                return fail (arg + " needs a value; " + usage);
            const juce::String value (juce::CharPointer_UTF8 (argv[++i]));
            if (arg == "--set")
            {
                Setting s;
                if (auto error = parseSetting (value, s); error.isNotEmpty())
                    return fail (error);
                settings.push_back (s);
            }
            else
            {
                double n = 0.0;
                if (! parseNumber (value, n) || n != std::floor (n) || n < 1.0 || n > 1024.0)
                    return fail ("--threads expects a whole number from 1 to 1024, got " + value);
                threads = (int) n;
            }
        }
        else if (arg.startsWith ("--"))
            return fail ("unknown option " + arg + "; " + usage);
        else
            positional.push_back (arg);
    }
    if (positional.size() != 1)
        return fail (usage);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::String error;
    auto reader = openReader (formats, positional[0], error);
    if (reader == nullptr)
        return fail (error);

    const int channels = (int) reader->numChannels;
    const int length = (int) reader->lengthInSamples;
    const double rate = reader->sampleRate;
    if (! fitsInMemory (channels, length, 1))
        return fail ("audio file too long to hold in memory: " + positional[0]);
    juce::AudioBuffer<float> input (channels, length);
    if (! reader->read (&input, 0, length, 0, true, true))
        return fail ("cannot read audio file " + positional[0]);

    Loudness engine;
    applySettings (engine, settings);
    engine.prepare (rate, 512, channels, channels);
    engine.setAnalysisWorkers (threads);

    const auto start = std::chrono::steady_clock::now();
    engine.enterOptimizationState2();
    const bool complete = engine.analyze (input, {});
    engine.enterOptimizationState3();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    if (! complete)
        return fail ("the analysis did not complete");

    // The measured range of the current type, then the automatic ranges derived from it.
    const int type = engine.getInt (paramIds::ints::loudnessTypeV2);
    float low = 0.0f, high = -70.0f;
    engine.getPercentileRange (low, high, 0.1f, 0.95f, type, -1);
    for (int c = 0; c < engine.getTypeChannelCount (type); ++c)
    {
        float l = 0.0f, h = -70.0f;
        engine.getPercentileRange (l, h, 0.1f, 0.95f, type, c);
        engine.measuredRanges.setLow (l, type, c);
        engine.measuredRanges.setHigh (h, type, c);
    }
    engine.updateAutoRanges (13);

    juce::var integrated;
    {
        std::lock_guard l (engine.getTimelineMutex());
        const auto& timeline = engine.getEngineTimeline();
        const int lastBlock = (int) ((length + engine.getBlocksize() - 1) / juce::jmax (1, engine.getBlocksize())) - 1;
        if (const auto entry = timeline.find (lastBlock, 11, 0); entry != nullptr && std::isfinite ((*entry)[Source]))
            integrated = (double) (*entry)[Source];
    }

    const auto range = [] (float a, float b)
    {
        juce::Array<juce::var> pair;
        pair.add ((double) a);
        pair.add ((double) b);
        return juce::var (pair);
    };

    const double audioSeconds = (double) length / rate;
    auto* json = new juce::DynamicObject();
    json->setProperty ("integratedLoudness", integrated);
    json->setProperty ("sourceRange", range (low, high));
    json->setProperty ("targetRange", range (engine.distributionRanges.getLow (type, -1), engine.distributionRanges.getHigh (type, -1)));
    json->setProperty ("seconds", seconds);
    json->setProperty ("realtimeFactor", seconds > 0.0 ? audioSeconds / seconds : 0.0);
    std::cout << juce::JSON::toString (juce::var (json), true) << std::endl;
    return 0;
}
} // namespace

int processFile (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (juce::String (juce::CharPointer_UTF8 (argv[i])) == "--analyze")
            return analyzeFile (argc, argv);

    std::vector<Setting> settings;
    juce::String sidechainPath, inPath, outPath;
    int blockSize = 512;
    std::vector<juce::String> positional;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if (arg == "--set" || arg == "--sidechain" || arg == "--block")
        {
            if (i + 1 >= argc)
                return fail (arg + " needs a value; " + usage);
            const juce::String value (juce::CharPointer_UTF8 (argv[++i]));

            if (arg == "--set")
            {
                if (! value.contains ("="))
                    return fail ("--set expects IDENTIFIER=VALUE, got " + value);
                Setting s;
                s.text = value;
                const auto identifier = value.upToFirstOccurrenceOf ("=", false, false).trim();
                if (! findParameter (identifier, s))
                    return fail ("unknown parameter " + identifier);
                if (! parseNumber (value.fromFirstOccurrenceOf ("=", false, false), s.value))
                    return fail ("not a number: " + value);
                if (auto error = checkSetting (s); error.isNotEmpty())
                    return fail (error);
                settings.push_back (s);
            }
            else if (arg == "--sidechain")
                sidechainPath = value;
            else
            {
                double n = 0.0;
                if (! parseNumber (value, n) || n != std::floor (n) || n < 1.0 || n > 1048576.0)
                    return fail ("--block expects a whole number from 1 to 1048576, got " + value);
                blockSize = (int) n;
            }
        }
        else if (arg.startsWith ("--"))
            return fail ("unknown option " + arg + "; " + usage);
        else
            positional.push_back (arg);
    }

    if (positional.size() != 2)
        return fail (usage);
    inPath = positional[0];
    outPath = positional[1];

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::String error;
    auto reader = openReader (formats, inPath, error);
    if (reader == nullptr)
        return fail (error);

    const int channels = (int) reader->numChannels;
    const int length = (int) reader->lengthInSamples;
    const double rate = reader->sampleRate;

    std::unique_ptr<juce::AudioFormatReader> scReader;
    if (sidechainPath.isNotEmpty())
        if (scReader = openReader (formats, sidechainPath, error); scReader == nullptr)
            return fail (error);

    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    if (outFile.isDirectory() || ! outFile.getParentDirectory().isDirectory())
        return fail ("cannot write " + outPath);

    Loudness engine;
    bool sidechainSet = false;
    for (const auto& s : settings)
    {
        if (s.kind == 1) engine.setFloat (s.id, (float) s.value);
        else if (s.kind == 2) engine.setInt (s.id, (int) s.value);
        else { engine.setBool (s.id, s.value != 0.0); sidechainSet = sidechainSet || s.id == 0; }
    }
    if (scReader != nullptr && ! sidechainSet)
        engine.setSidechain (true);

    engine.prepare (rate, blockSize, channels, channels);
    engine.setPlaybackState (2);
    const int latency = engine.getStreamLatency();

    // Write to a temporary file next to the target, then move it into place.
    const juce::File temp = outFile.getSiblingFile ("." + outFile.getFileName() + ".tmp");
    // A temporary file left by an interrupted run is replaced, never appended to.
    const auto openTemp = [&temp]() -> std::unique_ptr<juce::FileOutputStream>
    {
        temp.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (temp, 1 << 16);
        if (stream->failedToOpen() || (stream->getPosition() != 0 && (! stream->setPosition (0) || stream->truncate().failed())))
            return {};
        return stream;
    };
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    auto blockWriter = BlockWavWriter::create (openTemp(), rate, channels, length);
    if (blockWriter == nullptr)
    {
        auto stream = openTemp();
        if (stream != nullptr)
            writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temp.deleteFile();
            return fail ("cannot write " + outPath);
        }
        stream.release(); // the writer owns it now
    }
    const auto abandon = [&] (const juce::String& message)
    {
        writer.reset();
        blockWriter.reset();
        temp.deleteFile();
        return fail (message);
    };
    const auto writeOut = [&] (const juce::AudioBuffer<float>& source, int offset, int count)
    {
        return blockWriter != nullptr ? blockWriter->write (source, offset, count)
                                      : writer->writeFromAudioSampleBuffer (source, offset, count);
    };

    // The input (and sidechain) read in whole pieces straight into the piece's buffers.
    const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (inPath);
    auto blockReader = BlockWavReader::create (inFile, *reader);
    std::unique_ptr<BlockWavReader> scBlockReader;
    if (scReader != nullptr)
        scBlockReader = BlockWavReader::create (juce::File::getCurrentWorkingDirectory().getChildFile (sidechainPath), *scReader);

    // The file followed by the latency in silence streams through the engine piece by piece, so
    // that the audio stays in the caches and no copy of the whole file is ever held. A piece is
    // whole blocks, processed in place: sample j of a piece's output belongs to input sample
    // pieceStart + j - latency, and the first latency samples (the pipeline's fill) are dropped.
    const int piece = blockSize * juce::jmax (1, 32768 / blockSize);
    const bool useSidechain = engine.getSidechain() && scReader != nullptr;
    const int scLength = scReader != nullptr ? (int) std::min<juce::int64> (scReader->lengthInSamples, length) : 0;
    juce::AudioBuffer<float> audio (channels, piece);
    std::optional<juce::AudioBuffer<float>> scAudio, scRead;
    if (useSidechain)
    {
        scAudio.emplace (channels, piece);
        scRead.emplace ((int) scReader->numChannels, piece);
    }
    // Every block refers to a stretch of its piece: no copying in or out.
    std::vector<float*> blockChannels ((size_t) channels), scChannels ((size_t) channels);

    const juce::int64 total = (juce::int64) length + latency;
    double seconds = 0.0;
    for (juce::int64 pieceStart = 0; pieceStart < total; pieceStart += piece)
    {
        const int n = (int) std::min<juce::int64> (piece, total - pieceStart);
        const int fromInput = (int) juce::jlimit<juce::int64> (0, n, length - pieceStart);
        if (fromInput > 0 && ! (blockReader != nullptr ? blockReader->read (audio, 0, fromInput, pieceStart)
                                                         : reader->read (&audio, 0, fromInput, pieceStart, true, true)))
            return abandon ("cannot read audio file " + inPath);
        for (int ch = 0; ch < channels && fromInput < n; ++ch)
            audio.clear (ch, fromInput, n - fromInput);

        if (useSidechain)
        {
            const int fromSidechain = (int) juce::jlimit<juce::int64> (0, n, scLength - pieceStart);
            if (fromSidechain > 0 && ! (scBlockReader != nullptr ? scBlockReader->read (*scRead, 0, fromSidechain, pieceStart)
                                                                 : scReader->read (&*scRead, 0, fromSidechain, pieceStart, true, true)))
                return abandon ("cannot read audio file " + sidechainPath);
            for (int ch = 0; ch < channels; ++ch)
            {
                if (ch < scRead->getNumChannels() && fromSidechain > 0)
                    scAudio->copyFrom (ch, 0, *scRead, ch, 0, fromSidechain);
                else
                    scAudio->clear (ch, 0, fromSidechain);
                scAudio->clear (ch, fromSidechain, n - fromSidechain);
            }
        }

        const auto started = std::chrono::steady_clock::now();
        for (int offset = 0; offset < n; offset += blockSize)
        {
            const int count = std::min (blockSize, n - offset);
            for (int ch = 0; ch < channels; ++ch)
            {
                blockChannels[(size_t) ch] = audio.getWritePointer (ch, offset);
                if (useSidechain)
                    scChannels[(size_t) ch] = scAudio->getWritePointer (ch, offset);
            }
            juce::AudioBuffer<float> block (blockChannels.data(), channels, count);
            if (useSidechain)
            {
                juce::AudioBuffer<float> scBlock (scChannels.data(), channels, count);
                engine.processBlock (block, scBlock, block, pieceStart + offset, false);
            }
            else
                engine.processBlock (block, block, block, pieceStart + offset, false);
        }
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - pieceStart);
        const int count = (int) juce::jlimit<juce::int64> (0, n - skip, (juce::int64) length + latency - (pieceStart + skip));
        if (count > 0 && ! writeOut (audio, skip, count))
            return abandon ("cannot write " + outPath);
    }

    if (blockWriter != nullptr && ! blockWriter->finish())
        return abandon ("cannot write " + outPath);
    blockWriter.reset();
    writer.reset();
    if (! temp.moveFileTo (outFile))
    {
        temp.deleteFile();
        return fail ("cannot write " + outPath);
    }

    const double audioSeconds = (double) length / rate;
    auto* json = new juce::DynamicObject();
    json->setProperty ("latency", latency);
    json->setProperty ("seconds", seconds);
    json->setProperty ("realtimeFactor", seconds > 0.0 ? audioSeconds / seconds : 0.0);
    std::cout << juce::JSON::toString (juce::var (json), true) << std::endl;
    return 0;
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // A file whose figures pass the guard may still need more memory than there is: that is
    // an error like any other, never an abort.
    try
    {
        return processFile (argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory to process the file");
    }
    catch (const std::system_error& e)
    {
        // The system refused a thread or another resource that the run needs.
        return fail (juce::String ("not enough system resources to process the file (") + e.what() + ")");
    }
}
