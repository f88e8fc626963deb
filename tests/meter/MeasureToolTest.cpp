// tervane-measure end to end: WAV and FLAC files written with JUCE's writers, measured by
// the tool as a child process (argument vector, no shell).

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestSignals.h"

#ifndef TERVANE_MEASURE_PATH
 #define TERVANE_MEASURE_PATH ""
#endif

using namespace testsignals;

namespace
{
// An exit code of -1 remains when the process never starts, so it matches none of the codes the
// tests expect (0, 1 or 2).
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Only the streams picked by the caller are captured: the tests read stdout for results and stderr
// for error messages, so neither can hide in the other.
Run runTool (const juce::StringArray& args, int streams)
{
    juce::ChildProcess process;
    juce::StringArray command { TERVANE_MEASURE_PATH };
    command.addArray (args);

    Run run;
    if (! process.start (command, streams))
        return run;

    // Reading comes before waiting because a child that fills its output pipe blocks until someone
    // drains it; waiting first could stall both sides.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

class MeasureTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here returns from SetUp and keeps the test body from running, but GoogleTest
        // still calls TearDown.
        if (juce::String (TERVANE_MEASURE_PATH).isEmpty() || ! juce::File (TERVANE_MEASURE_PATH).existsAsFile())
            GTEST_SKIP() << "tervane-measure is not built";

        // createTempFile only picks an unused name; the directory exists once createDirectory
        // succeeds. Each test gets its own, so equal file names in different tests don't collide.
        dir = juce::File::createTempFile ("tervane-measure-test");
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override
    {
        // After a skip, dir is still a default File, which is no directory, so nothing is deleted.
        if (dir.isDirectory())
            dir.deleteRecursively();
    }

    // Writes interleaved frames as 24-bit audio (or `bits` of them; 32 is float in WAV): WAV (with
    // the layout's channel mask and the metadata's chunks) or FLAC.
    juce::File write (const juce::String& name, const std::vector<float>& interleaved, const juce::AudioChannelSet& layout,
                      double rate = 48000.0, int bits = 24, const juce::StringPairArray& metadata = {})
    {
        // The layout sets the channel count, so the interleaved data must hold whole frames of
        // that width; the division drops any remainder.
        const int channels = layout.size();
        const int frames = (int) (interleaved.size() / (size_t) channels);
        juce::AudioBuffer<float> buffer (channels, frames);
        // Splits the frames into one row per channel: in stereo, frame 3 of channel 1 comes from
        // index 3 * 2 + 1 = 7.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, interleaved[(size_t) i * (size_t) channels + (size_t) c]);

        const auto file = dir.getChildFile (name);
        auto stream = file.createOutputStream();
        EXPECT_NE (stream, nullptr);

        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (file.hasFileExtension ("flac"))
            writer.reset (juce::FlacAudioFormat().createWriterFor (stream.get(), rate, (unsigned) channels, bits, metadata, 0));
        else
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, layout, bits, metadata, 0));

        // GoogleTest's ASSERT macros need a void function, so a failure here is only recorded and
        // the check below keeps a null writer from being used.
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            // A writer that was created owns the stream and deletes it, so the unique_ptr must let
            // go. Without a writer, the stream stays with the unique_ptr.
            stream.release();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
        }

        // The writer is destroyed on return, which finishes the header and closes the file before
        // the caller hands it to the tool.
        return file;
    }

    // Output that isn't valid JSON parses to a void var, which is why callers check isObject()
    // before reading values.
    juce::var measureJson (const juce::File& file)
    {
        const auto run = runTool ({ "--json", file.getFullPathName() }, juce::ChildProcess::wantStdOut);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::JSON::parse (run.output);
    }

    juce::File dir;
};

// A void var would convert to 0.0 and could pass as a real reading. NaN fails every comparison, so
// a missing value fails the test.
double number (const juce::var& v) { return v.isVoid() ? std::nan ("") : (double) v; }
} // namespace

TEST_F (MeasureTool, StereoWavReadsTheTechCase)
{
    const auto file = write ("case1.wav", equalLevels (2, 48000, { { -23.0, 20.0 } }), juce::AudioChannelSet::stereo());
    const auto r = measureJson (file);

    ASSERT_TRUE (r.isObject());
    EXPECT_NEAR (number (r["integrated"]), -23.0, 0.1);
    EXPECT_NEAR (number (r["momentaryMax"]), -23.0, 0.1);
    EXPECT_NEAR (number (r["shortTermMax"]), -23.0, 0.1);
    EXPECT_NEAR (number (r["range"]), 0.0, 0.1);
    EXPECT_NEAR (number (r["samplePeak"]), -23.0, 0.01);
    // The true peak window is lopsided, from -23.4 to -22.8, because an estimate from oversampling
    // tends to fall short of the real peak.
    EXPECT_LE (number (r["truePeak"]), -23.0 + 0.2);
    EXPECT_GE (number (r["truePeak"]), -23.0 - 0.4);
    EXPECT_GT (number (r["seconds"]), 0.0);
    EXPECT_GT (number (r["realtimeFactor"]), 0.0);

    const auto text = runTool ({ file.getFullPathName() }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (text.exitCode, 0);
    EXPECT_TRUE (text.output.contains ("Integrated loudness:  -23.0 LUFS")) << text.output;
    EXPECT_TRUE (text.output.contains ("True peak:")) << text.output;
}

TEST_F (MeasureTool, FloatWavReadsAsTheSameSamplesInPcm)
{
    // Float WAV files are read straight from the file, past the chunks before their samples:
    // 24-bit values stored as floats measure exactly as the same values stored as 24-bit PCM,
    // also in a file cut short (the frames its header promises read as silence either way).
    auto x = equalLevels (2, 48000, { { -30.0, 4.0 }, { -12.0, 4.0 } });
    // The fixed seed gives the same noise on every run.
    juce::Random random (7);
    // Rounds to multiples of 2^-23, the step of 24-bit PCM, which a float also holds exactly: 0.1
    // becomes 838861 / 8388608. Unrounded values would differ between the two files.
    for (auto& v : x)
        v = std::round ((v + 0.01f * (random.nextFloat() - 0.5f)) * 8388608.0f) / 8388608.0f;

    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "a chunk before the samples");

    for (const juce::int64 cut : { (juce::int64) 0, (juce::int64) 48000 })
    {
        const auto floats = write ("float.wav", x, juce::AudioChannelSet::stereo(), 48000.0, 32, metadata);
        const auto pcm = write ("pcm.wav", x, juce::AudioChannelSet::stereo(), 48000.0, 24);

        juce::MemoryBlock header;
        ASSERT_TRUE (floats.loadFileAsData (header));
        // Proves that the metadata really produced a chunk; without it the comparison could pass
        // with nothing to step over.
        ASSERT_NE (std::string_view (static_cast<const char*> (header.getData()), header.getSize()).find ("bext"),
                   std::string_view::npos);

        if (cut > 0)
        {
            // Bytes per stereo frame: 2 * 4 for float and 2 * 3 for 24-bit, so the same number of
            // frames comes off both files.
            for (const auto& [file, frameBytes] : { std::pair { floats, 8 }, std::pair { pcm, 6 } })
            {
                juce::MemoryBlock data;
                ASSERT_TRUE (file.loadFileAsData (data));
                data.setSize (data.getSize() - (size_t) (cut * frameBytes));
                ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
            }
        }

        const auto a = measureJson (floats), b = measureJson (pcm);
        ASSERT_TRUE (a.isObject() && b.isObject());

        // Comparing the JSON text allows no tolerance, unlike the EXPECT_NEAR checks elsewhere.
        for (const char* key : { "integrated", "range", "momentaryMax", "shortTermMax", "samplePeak", "truePeak" })
            EXPECT_EQ (juce::JSON::toString (a[key]), juce::JSON::toString (b[key])) << key << ", cut " << cut;
    }
}

TEST_F (MeasureTool, SurroundFlacAndWavLeaveTheLfeOut)
{
    // Tech 3341 case 6 (L R C Ls Rs at -28 -28 -24 -30 -30 dBFS) plus a full-scale LFE,
    // which must not count for loudness but does for the peaks.
    const auto fiveOh = sineSegments (5, 48000, 1000, { { { -28, -28, -24, -30, -30 }, 20 } });
    // The LFE is the fourth channel. The others sum to 2 * 10^-2.8 + 10^-2.4 + 2 * 1.41 * 10^-3,
    // about 0.00997 or -20 dB, and a sine's mean square lies 3 dB below its peak: -23. An LFE
    // counted at full weight would lift that to about -3.
    const auto fiveOne = sineSegments (6, 48000, 1000, { { { -28, -28, -24, 0.0, -30, -30 }, 20 } });

    for (const auto& [name, signal, layout] : { std::tuple { juce::String ("five-one.flac"), fiveOne, juce::AudioChannelSet::create5point1() },
                                                std::tuple { juce::String ("five-one.wav"), fiveOne, juce::AudioChannelSet::create5point1() },
                                                std::tuple { juce::String ("five-oh.flac"), fiveOh, juce::AudioChannelSet::create5point0() } })
    {
        const auto r = measureJson (write (name, signal, layout));
        ASSERT_TRUE (r.isObject()) << name;
        EXPECT_NEAR (number (r["integrated"]), -23.0, 0.1) << name;
        // With six channels the LFE sets the peak at 0 dBFS; with five it is the centre at -24.
        EXPECT_NEAR (number (r["samplePeak"]), layout.size() == 6 ? 0.0 : -24.0, 0.01) << name;
    }
}

TEST_F (MeasureTool, SilenceHasNoLoudness)
{
    const auto r = measureJson (write ("silence.flac", std::vector<float> (48000 * 2 * 5, 0.0f), juce::AudioChannelSet::stereo()));
    ASSERT_TRUE (r.isObject());
    // Silence has no finite level in decibels, so these fields must carry no number; isVoid()
    // accepts a JSON null as well as an absent key.
    EXPECT_TRUE (r["integrated"].isVoid());
    EXPECT_TRUE (r["momentaryMax"].isVoid());
    EXPECT_TRUE (r["truePeak"].isVoid());
    // The range must be a real 0, since number() turns a void value into NaN.
    EXPECT_EQ (number (r["range"]), 0.0);
}

TEST_F (MeasureTool, UnreadableFilesFailWithOneLine)
{
    const auto notAudio = dir.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("this is not audio\n"));

    // Two kinds of failure: a file that exists but holds no audio, and a path with no file.
    for (const auto& path : { notAudio.getFullPathName(), dir.getChildFile ("missing.flac").getFullPathName() })
    {
        const auto run = runTool ({ "--json", path }, juce::ChildProcess::wantStdErr);
        EXPECT_EQ (run.exitCode, 1) << path;
        EXPECT_TRUE (run.output.startsWith ("tervane-measure: ")) << run.output;
        // trimEnd() drops the closing newline, so any newline left would mean a second line of
        // output.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
    }

    // Running without arguments is a usage error with its own exit code, 2, distinct from the 1
    // for unreadable files.
    const auto usage = runTool ({}, juce::ChildProcess::wantStdErr);
    EXPECT_EQ (usage.exitCode, 2);
}
