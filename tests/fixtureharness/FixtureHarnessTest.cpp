/*
 * Checks the LoudnessTest fixture's own helpers: writing a wav file, reading it back in loops, and
 * generating test cases with expected sample counts. The file tests work in a temporary folder and
 * inspect the reader and buffer that readFile leaves in the fixture. Outside the self-test run
 * readFile throws TestFailure for a readable file, so those tests take the exception first and
 * look at the buffer afterwards. The generator test needs no fixture and compares literal counts.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestTempFolder.h"

using namespace qel;

namespace
{
struct FixtureHarness : ::testing::Test
{
    // Members are destroyed in reverse order, so the fixture goes before the folder its files are
    // in.
    testsupport::TempFolder temp { "qel-harness-" };
    LoudnessTest fixture { 0 };

    juce::File writeNoise (const char* name, int channels, int samples)
    {
        juce::AudioBuffer<float> noise (channels, samples);
        // The fixed seed gives the same noise on each call. nextFloat() is in [0, 1), so samples
        // stay within about -0.2 to 0.2.
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                noise.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));

        const auto file = temp.folder.getChildFile (name);
        EXPECT_TRUE (fixture.writeFileCheckFixture (file, noise, 44100.0, false));
        return file;
    }
};
} // namespace

TEST_F (FixtureHarness, AMissingFileReadsAsFalseWithoutAFailure)
{
    const auto path = temp.folder.getChildFile ("missing.wav").getFullPathName();
    // Starts as true so that the check below proves readFile returned false.
    bool result = true;
    EXPECT_NO_THROW (result = fixture.readFile (path.toRawUTF8()));
    EXPECT_FALSE (result);
    EXPECT_EQ (fixture.m_reader, nullptr);
    EXPECT_TRUE (fixture.m_meterInputAverages.empty());
}

TEST_F (FixtureHarness, ARunThatRecordedNoMeasurementsFails)
{
    // Outside the self-test run ("--unit-tests") the engine keeps no per-block rows; a run that
    // compared nothing must not pass.
    const auto file = writeNoise ("noise.wav", 2, 4410);
    EXPECT_THROW (fixture.readFile (file.getFullPathName().toRawUTF8()), TestFailure);
    EXPECT_NE (lastFailureText().find ("getBlockCount() > 0"), std::string::npos) << lastFailureText();
    lastFailureText().clear();

    // The file itself was read, looped and padded to whole blocks.
    ASSERT_NE (fixture.m_reader, nullptr);
    EXPECT_EQ (fixture.m_fileBuffer.getNumSamples() % fixture.getBlocksize(), 0);
    EXPECT_FALSE (fixture.measureOnly.load());
}

TEST_F (FixtureHarness, LoopsStepTheLevelPerPass)
{
    const auto file = writeNoise ("loop.wav", 1, 1000);

    struct Case { float stepDb; float secondGain; float thirdGain; };
    // The step adds up in dB per pass: 6 dB gives 10^(6/20) = 1.995 on the second pass and
    // 10^(12/20) = 3.981 on the third. A step of -inf leaves the first pass alone and silences the
    // later ones.
    for (const auto [stepDb, secondGain, thirdGain] : { Case { 0.0f, 1.0f, 1.0f }, { 6.0f, 1.9952623f, 3.9810717f },
                                                         { -std::numeric_limits<float>::infinity(), 0.0f, 0.0f } })
    {
        try
        {
            fixture.readFile (file.getFullPathName().toRawUTF8(), false, 3, stepDb);
        }
        catch (const TestFailure&) // no rows outside the self-test run; the buffers are filled before
        {
            lastFailureText().clear();
        }

        const auto& buffer = fixture.m_fileBuffer;
        // First, middle and last sample of a 1000-sample pass; index 999 would expose a seam that
        // is off by one.
        for (const int i : { 0, 17, 999 })
        {
            const float first = buffer.getSample (0, i);
            // A zero here would match any gain and make the two checks below meaningless.
            EXPECT_NE (first, 0.0f) << stepDb;
            EXPECT_FLOAT_EQ (buffer.getSample (0, 1000 + i), first * secondGain) << stepDb;
            EXPECT_FLOAT_EQ (buffer.getSample (0, 2000 + i), first * thirdGain) << stepDb;
        }
    }
}

TEST_F (FixtureHarness, WritesA24BitFileOrReportsWhyNot)
{
    // The channels differ in sign and slope, so swapped or duplicated channels cannot pass.
    juce::AudioBuffer<float> source (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        source.setSample (0, i, (float) i / 200.0f);
        source.setSample (1, i, -(float) i / 300.0f);
    }

    const auto file = temp.folder.getChildFile ("written.wav");
    ASSERT_TRUE (fixture.writeFileCheckFixture (file, source, 48000.0, false));

    // createReaderFor hands over ownership, hence the unique_ptr.
    std::unique_ptr<juce::AudioFormatReader> reader (fixture.m_formatManager.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 100);
    juce::AudioBuffer<float> back (2, 100);
    reader->read (&back, 0, 100, 0, true, true);
    // A 24-bit step is about 1.2e-7, so the tolerance allows some eight steps, while 16-bit
    // rounding could be off by far more.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR (back.getSample (c, i), source.getSample (c, i), 1.0e-6f);

    EXPECT_FALSE (fixture.writeFileCheckFixture (temp.folder.getChildFile ("no/such/folder.wav"), source, 48000.0, false));
}

TEST (FixtureHarnessCases, GeneratorsGiveTheExpectedSampleCounts)
{
    std::vector<int> ms;
    // The callback drops the two float inputs, so comparing whole vectors checks the order of the
    // cases too.
    forEachMsCase ([&ms] (float, float, int expected) { ms.push_back (expected); });
    EXPECT_EQ (ms, (std::vector<int> { 221, 441, 4410, 111, 221, 2205 }));

    std::map<std::tuple<float, float, float, float>, int> beats;
    forEachBeatsCase ([&beats] (float rate, float bpm, float numerator, float denominator, int expected)
                      { beats[{ rate, bpm, numerator, denominator }] = expected; });
    // A repeated combination would overwrite its key and lower the size. This comes before the
    // lookups because operator[] inserts missing keys.
    EXPECT_EQ (beats.size(), 54u);
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 1.0f, 1.0f }]), 20672);
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 1.0f, 16.0f }]), 1292);
    // Counts are rate * 60 / bpm * numerator / denominator, rounded up: 44100 * 60 / 128.5 * 2.5 /
    // 16 = 3217.4 gives 3218.
    EXPECT_EQ ((beats[{ 44100.0f, 128.5f, 2.5f, 16.0f }]), 3218);
    EXPECT_EQ ((beats[{ 22050.0f, 256.0f, 1.0f, 16.0f }]), 323);

    std::vector<int> lookahead;
    forEachLookaheadCase ([&lookahead] (float, float, float, int expected) { lookahead.push_back (expected); });
    // The second sixteen counts are the first sixteen halved and rounded up: 2205 / 2 = 1102.5
    // becomes 1103.
    EXPECT_EQ (lookahead, (std::vector<int> { 0, 0, 0, 0, 0, 2205, 4410, 8820, 0, 4410, 8820, 17640, 0, 4410, 8820, 17640,
                                              0, 0, 0, 0, 0, 1103, 2205, 4410, 0, 2205, 4410, 8820, 0, 2205, 4410, 8820 }));
}
