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
#include <iostream>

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
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        // A temporary file left by an interrupted run is replaced, never appended to.
        temp.deleteFile();
        std::unique_ptr<juce::FileOutputStream> stream (temp.createOutputStream());
        if (stream != nullptr && stream->getPosition() != 0 && (! stream->setPosition (0) || stream->truncate().failed()))
            stream.reset();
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
        temp.deleteFile();
        return fail (message);
    };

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
        if (fromInput > 0 && ! reader->read (&audio, 0, fromInput, pieceStart, true, true))
            return abandon ("cannot read audio file " + inPath);
        for (int ch = 0; ch < channels && fromInput < n; ++ch)
            audio.clear (ch, fromInput, n - fromInput);

        if (useSidechain)
        {
            const int fromSidechain = (int) juce::jlimit<juce::int64> (0, n, scLength - pieceStart);
            if (fromSidechain > 0 && ! scReader->read (&*scRead, 0, fromSidechain, pieceStart, true, true))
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
        if (count > 0 && ! writer->writeFromAudioSampleBuffer (audio, skip, count))
            return abandon ("cannot write " + outPath);
    }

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
