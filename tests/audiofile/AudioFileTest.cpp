/*
 * Loads generated audio files through the plugin processor and checks what is held afterwards:
 * samples, state, settings and loudness. Each format is analysed by the engine and compared with a
 * separate measuring program run on the same file. Loading changes some engine settings, and the
 * tests follow these through failed loads, an unload and a second unload. The last tests need no
 * processor: they check the window title and the reading of samples, with a reader that only
 * pretends to have data.
 */
#include "AudioFileTestSupport.h"

using namespace qel;
using namespace audiofiletest;

namespace
{
/** The integrated loudness tervane-measure reports for a file. */
std::optional<double> measureTool (const juce::File& file)
{
    juce::String out;
    if (runProgram ({ TERVANE_MEASURE_PATH, "--json", file.getFullPathName() }, &out) != 0)
        return std::nullopt;
    // Output that is not JSON, or that lacks the property, gives a void value here. Without the
    // check it would convert to 0 and pass for a real loudness.
    const auto value = juce::JSON::parse (out)["integrated"];
    if (value.isVoid())
        return std::nullopt;
    return (double) value;
}

/** The engine's channel-linked integrated loudness at the file's last block. */
std::optional<double> engineIntegrated (Loudness& engine, juce::int64 length)
{
    const std::lock_guard l (engine.getTimelineMutex());
    const int bs = std::max (1, engine.getBlocksize());
    // Rounds up to whole blocks and takes the last index: 1000 samples in blocks of 512 give (1000
    // + 511) / 512 = 2 blocks, so index 1.
    const int lastBlock = (int) ((length + bs - 1) / bs) - 1;
    // Silence is stored as -inf, which is reported as no value rather than as a number to compare.
    if (const auto entry = engine.getEngineTimeline().find (lastBlock, 11, 0); entry != nullptr && std::isfinite ((*entry)[Source]))
        return (double) (*entry)[Source];
    return std::nullopt;
}

// The codec is the name of an ffmpeg encoder; the container follows from the extension in the
// name.
struct Fixture { const char* name; int channels; int rate; const char* codec; };

const Fixture fixtures[] {
    { "wav16-stereo-44k.wav", 2, 44100, "pcm_s16le" },
    { "wav24-mono-48k.wav", 1, 48000, "pcm_s24le" },
    { "wav32-stereo-96k.wav", 2, 96000, "pcm_s32le" },
    { "wavfloat-51-48k.wav", 6, 48000, "pcm_f32le" },
    { "aiff24-stereo-44k.aiff", 2, 44100, "pcm_s24be" },
    { "flac-51-96k.flac", 6, 96000, "flac" },
    { "flac-mono-44k.flac", 1, 44100, "flac" },
    { "vorbis-stereo-48k.ogg", 2, 48000, "libvorbis" },
    { "vorbis-51-44k.ogg", 6, 44100, "libvorbis" },
    { "mp3-stereo-44k.mp3", 2, 44100, "libmp3lame" },
    { "mp3-mono-48k.mp3", 1, 48000, "libmp3lame" },
};

// The folder is declared before the processor and therefore outlives it, so the processor is gone
// before the folder is.
struct AudioFileTest : ::testing::Test
{
    testsupport::TempFolder temp { "qel-audiofile-" };
    ProcessorWithFile p;
};
} // namespace

TEST_F (AudioFileTest, EveryFormatLoadsAnalysesAndMatchesTheMeasureTool)
{
    for (const auto& f : fixtures)
    {
        const auto file = temp.folder.getChildFile (f.name);
        ASSERT_TRUE (makeFixture (file, f.channels, f.rate, f.codec)) << f.name;

        p.statuses.clear();
        ASSERT_TRUE (p.load ({ file.getFullPathName() })) << f.name << ": " << p.lastStatus();

        auto& audio = p.file();
        EXPECT_EQ (audio.getState(), AudioFileState::ready) << f.name;
        EXPECT_EQ (p.engine().getOptimizationState(), (int) LoudnessOptimizationState::analysed) << f.name;
        EXPECT_EQ (audio.channelCount, f.channels) << f.name;
        EXPECT_EQ (audio.sampleRate, (double) f.rate) << f.name;
        // Loading switches the histogram hold on and sets the raster type to 1, whatever they were
        // before.
        EXPECT_TRUE (p.engine().getHistogramHold()) << f.name;
        EXPECT_EQ (p.engine().getInt (paramIds::ints::rasterType), 1) << f.name;
        EXPECT_TRUE (p.statuses.contains ("reading audio samples ...")) << f.name;
        EXPECT_TRUE (p.statuses.contains ("analyzing loudness ...")) << f.name;

        // The whole file, padded with silence to whole engine blocks.
        const int bs = p.engine().getBlocksize();
        // Together these three checks allow only the smallest whole number of blocks that holds
        // the file. With blocks of 512, five seconds at 44100 Hz are 220500 samples and must
        // become 431 blocks, or 220672 samples.
        EXPECT_EQ (audio.samples.getNumSamples() % bs, 0) << f.name;
        EXPECT_GE (audio.samples.getNumSamples(), audio.lengthInSamples) << f.name;
        EXPECT_LT (audio.samples.getNumSamples() - audio.lengthInSamples, bs) << f.name;

        const auto reference = measureTool (file);
        const auto measured = engineIntegrated (p.engine(), audio.lengthInSamples);
        // Must stop the test when either value is absent, because the next line dereferences both.
        ASSERT_TRUE (reference.has_value() && measured.has_value()) << f.name;
        EXPECT_NEAR (*measured, *reference, 0.1) << f.name;

        // The same processor serves all the formats, so each file is closed before the next is
        // made.
        p.processor->closeAudioFile();
        EXPECT_EQ (audio.getState(), AudioFileState::empty) << f.name;
    }
}

TEST_F (AudioFileTest, UnreadableFilesLeaveNothingLoaded)
{
    const auto text = temp.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));
    const auto noise = temp.folder.getChildFile ("noise.ogg");
    juce::MemoryBlock junk (4096);
    juce::Random random (3);
    random.fillBitsRandomly (junk.getData(), junk.getSize());
    ASSERT_TRUE (noise.replaceWithData (junk.getData(), junk.getSize()));
    const auto truncated = temp.folder.getChildFile ("truncated.wav");
    ASSERT_TRUE (makeFixture (truncated, 2, 48000, "pcm_s16le"));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (truncated.loadFileAsData (bytes));
        // The first third still contains the header, which now announces more audio than the file
        // has.
        ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3));
    }

    auto& engine = p.engine();
    // Both values differ from what a successful load sets, so a failed load that left its settings
    // behind would show.
    engine.setHistogramHold (false);
    engine.setInt (paramIds::ints::rasterType, 3);

    for (const auto& file : { text, noise, truncated, temp.folder.getChildFile ("missing.flac") })
    {
        p.statuses.clear();
        EXPECT_FALSE (p.load ({ file.getFullPathName() })) << file.getFileName();
        EXPECT_EQ (p.lastStatus(), "Error: Failed to read file (unsupported file type?)") << file.getFileName();
        EXPECT_EQ (p.file().getState(), AudioFileState::empty) << file.getFileName();
        EXPECT_EQ (p.file().channelCount, 0) << file.getFileName();
        EXPECT_EQ (p.playback().getTotalLength(), 0) << file.getFileName();
        EXPECT_FALSE (engine.getHistogramHold()) << file.getFileName();
        EXPECT_EQ (engine.getInt (paramIds::ints::rasterType), 3) << file.getFileName();
        // With nothing loaded, optimising is refused too.
        EXPECT_FALSE (p.file().optimize (&p.playback())) << file.getFileName();
    }
}

TEST_F (AudioFileTest, UnloadRestoresTheFourSavedSettings)
{
    const auto file = temp.folder.getChildFile ("tone.wav");
    ASSERT_TRUE (makeFixture (file, 2, 48000, "pcm_s24le", 2.0));

    auto& engine = p.engine();
    // These are the four settings that a load saves. Three of them start from a value other than
    // the default or the one a load applies, as far as the checks below can tell them apart.
    engine.setHistogramHold (false);
    engine.setShowStats (true);
    engine.setLiveMonitoring (false);
    engine.setInt (paramIds::ints::rasterType, 3);

    ASSERT_TRUE (p.load ({ file.getFullPathName() }));
    EXPECT_TRUE (engine.getHistogramHold());
    EXPECT_EQ (engine.getInt (paramIds::ints::rasterType), 1);

    // Changed while loaded: unload puts back what was there before the load.
    engine.setShowStats (false);
    engine.setLiveMonitoring (true);

    p.processor->closeAudioFile();
    EXPECT_FALSE (engine.getHistogramHold());
    // True comes from before the load; the false set while the file was loaded is dropped.
    EXPECT_TRUE (engine.getShowStats());
    EXPECT_FALSE (engine.getLiveMonitoring());
    EXPECT_EQ (engine.getInt (paramIds::ints::rasterType), 3);

    // Unloading nothing restores nothing.
    engine.setShowStats (false);
    // The value saved by the earlier load was true. It must not be applied a second time, so the
    // false just set has to survive.
    p.file().unload (&p.playback());
    EXPECT_FALSE (engine.getShowStats());
}

TEST_F (AudioFileTest, SeveralPathsLoadTheFirstAndKeepAll)
{
    juce::StringArray paths;
    for (const char* name : { "a.wav", "b.flac", "c.wav" })
    {
        const auto file = temp.folder.getChildFile (name);
        // The files last one, two and three seconds, so the length of 44100 samples checked below
        // identifies the first.
        ASSERT_TRUE (makeFixture (file, 2, 44100, juce::String (name).endsWith ("flac") ? "flac" : "pcm_s16le", 1.0 + paths.size()));
        paths.add (file.getFullPathName());
    }

    ASSERT_TRUE (p.load (paths));
    EXPECT_EQ (p.file().files, std::vector<juce::String> (paths.begin(), paths.end()));
    EXPECT_EQ (p.file().lengthInSamples, 44100);

    // The playback stream: the file plus the engine's latency.
    EXPECT_EQ (p.playback().getTotalLength(), 44100 + p.engine().getStreamLatency());
}

TEST (AudioFileTitle, LongNamesAreShortened)
{
    EXPECT_EQ (LoudnessAudioFile::makeWindowTitle ({}), "QEL Tervane");
    // 71 + 4 = 75 characters is the longest name shown whole. At 76 the first 72 are kept and
    // three dots added, which makes 75 again.
    const juce::String name75 = juce::String::repeatedString ("x", 71) + ".wav";
    EXPECT_EQ (LoudnessAudioFile::makeWindowTitle (name75), name75);
    const juce::String name76 = juce::String::repeatedString ("y", 72) + ".wav";
    EXPECT_EQ (LoudnessAudioFile::makeWindowTitle (name76), juce::String::repeatedString ("y", 72) + "...");
}

namespace
{
/** A reader that claims more samples than an int holds, and counts what it was asked to read. */
struct EndlessReader : juce::AudioFormatReader
{
    EndlessReader() : juce::AudioFormatReader (nullptr, "endless")
    {
        sampleRate = 48000.0;
        numChannels = 2;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Three thousand million is above the largest 32-bit int, 2147483647, so a plain cast to a
        // sample count would overflow.
        lengthInSamples = (juce::int64) 3000000000;
    }

    // Reports success without filling the buffers, which is enough because the tests look only at
    // sizes and at the number of reads.
    bool readSamples (int* const*, int, int, juce::int64, int) override { ++reads; return true; }
    int reads = 0;
};
} // namespace

TEST (AudioFileData, AFileLongerThanTheProductHoldsIsRefusedBeforeAnythingIsAllocated)
{
    EndlessReader reader;
    PluginAudioFileData data;
    data.channelCount = 2;
    data.sampleRate = 48000.0;
    data.lengthInSamples = reader.lengthInSamples;

    juce::String error;
    EXPECT_FALSE (data.readAudioData (reader, 512, {}, error));
    EXPECT_EQ (error, PluginAudioFileData::fileTooLongText);
    // The refusal has to come from the length alone: no buffer was made and the reader was not
    // asked for a sample.
    EXPECT_EQ (data.samples.getNumSamples(), 0);
    EXPECT_EQ (reader.reads, 0);

    // A length that fits is read whole and padded to whole blocks.
    data.lengthInSamples = 1000;
    error = {};
    EXPECT_TRUE (data.readAudioData (reader, 512, {}, error));
    EXPECT_EQ (data.samples.getNumSamples(), 1024);
    EXPECT_TRUE (error.isEmpty());
}
