/*
 * Checks a file-based loudness measurement by writing audio to disk, measuring it from its path
 * and comparing the result with known levels or exact error messages. The audio comes from
 * synthesised buffers or from ffmpeg, and some files are damaged on purpose before they are
 * measured. Where a failure or cancellation is expected, the tests look at the status and message
 * and also require NaN in the values, so partial results cannot leak out. Two tests run ffmpeg as
 * a child process and therefore need it to be startable by name.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestTempFolder.h"
#include "TruePeakReference.h"

using namespace qel;

namespace
{
using Check = LoudnessFileCheck;

/** A stereo 1 kHz sine of the given amplitude. */
juce::AudioBuffer<float> sine (int samples, double rate, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, samples);
    // The phase is computed from the sample index, so it does not drift. Both channels carry the
    // same signal, which adds 10 log10 (2) = 3.01 dB to the loudness of one channel.
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
    return buffer;
}

// Returns false when the file cannot be opened, the format has no writer for these settings or the
// samples cannot be written. Callers assert on it, so a failed setup is not mistaken for a
// measurement error.
bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 24, bool flac = false)
{
    // juce::FileOutputStream opens an existing file at its end. Without the deletion, the loops
    // that reuse one file name would append a second file to the first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    // The writer takes over the raw stream pointer only when it is created. On a null result the
    // unique_ptr still owns the stream and closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // From here the writer deletes the stream. Releasing it before the null check would leak it on
    // failure, and not releasing it would delete it twice.
    stream.release();
    // The writer is destroyed on return, which completes the header and closes the file before the
    // caller measures it.
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct FileCheckTest : ::testing::Test
{
    testsupport::TempFolder temp { "qel-filecheck-" };
    // Only builds a path and creates nothing, which is how a test can name a file that does not
    // exist.
    juce::File file (const char* name) const { return temp.folder.getChildFile (name); }
};
} // namespace

TEST_F (FileCheckTest, MeasuresASineWithAllFiveValues)
{
    const auto wav = file ("sine.WAV"); // the extension test ignores case
    ASSERT_TRUE (writeAudio (wav, sine (4 * 48000, 48000.0, 0.5f), 48000.0));

    const auto m = Check::measure (wav);
    ASSERT_EQ (m.status, Check::measured) << m.message;
    EXPECT_TRUE (m.message.isEmpty());
    EXPECT_EQ (m.path, wav.getFullPathName());
    EXPECT_EQ (m.lengthInSamples, 4 * 48000);
    EXPECT_EQ (m.sampleRate, 48000.0);
    EXPECT_EQ (m.channelCount, 2);
    EXPECT_GT (m.checkTime, 0);

    // A sine of peak 0.5: RMS -9.03 dB, sample peak -6.02 dBFS; stereo 1 kHz reads about
    // -9.03 + 3.01 - 0.691 + 0.6 (K-weighting gain at 1 kHz) LUFS.
    EXPECT_NEAR (m.values[Check::RMS], 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 0.01);
    EXPECT_NEAR (m.values[Check::SamplePeak], 20.0 * std::log10 (0.5), 0.01);
    // The sum above gives -6.11; the tolerance of 0.3 covers the rounded filter gain.
    EXPECT_NEAR (m.values[Check::Integrated], -6.0, 0.3);
    EXPECT_TRUE (std::isfinite (m.values[Check::LRA]));
    // A steady tone has next to no loudness variation, but four seconds are long enough for the
    // range to be a number.
    EXPECT_LT (m.values[Check::LRA], 0.5);
    EXPECT_GE (m.values[Check::TruePeak], m.values[Check::SamplePeak]);
    // At 48 samples per cycle, sample 12 falls exactly on the crest, so interpolation has almost
    // nothing to add to the sample peak.
    EXPECT_LT (m.values[Check::TruePeak], m.values[Check::SamplePeak] + 0.1);
}

TEST_F (FileCheckTest, TruePeakFindsInterSamplePeaks)
{
    // A sine at a quarter of the rate, sampled 45 degrees off its peaks: every sample is at
    // 0.707 of the true amplitude, so the true peak lies about 3 dB above the sample peak.
    const auto flac = file ("quarter.flac");
    juce::AudioBuffer<float> buffer (1, 48000);
    // The samples run sin 45°, sin 135°, sin 225° and so on, each ±0.707 times 0.5, or 0.354. That
    // is -9.03 dBFS against a true peak of -6.02, hence the 3.01 expected below.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));
    ASSERT_TRUE (writeAudio (flac, buffer, 48000.0, 24, true));

    const auto m = Check::measure (flac);
    ASSERT_EQ (m.status, Check::measured) << m.message;
    EXPECT_NEAR (m.values[Check::TruePeak] - m.values[Check::SamplePeak], 3.01, 0.3);
}

TEST_F (FileCheckTest, LoudnessRangeNeedsThreeSeconds)
{
    struct Case { double seconds; bool expectLra; };
    // The second case sits exactly on the limit: 24000 samples at 8 kHz must already give a range,
    // while 16000 must not.
    for (const auto [seconds, expectLra] : { Case { 2.0, false }, Case { 3.0, true } })
    {
        const auto wav = file ("length.wav");
        ASSERT_TRUE (writeAudio (wav, sine ((int) (seconds * 8000), 8000.0, 0.25f), 8000.0));
        const auto m = Check::measure (wav);
        ASSERT_EQ (m.status, Check::measured) << seconds << " s: " << m.message;
        EXPECT_TRUE (std::isfinite (m.values[Check::Integrated])) << seconds << " s";
        // Compares two truth values, so a range that appears too early fails just as a missing one
        // does.
        EXPECT_EQ (std::isfinite (m.values[Check::LRA]), expectLra) << seconds << " s";
    }
}

TEST_F (FileCheckTest, SilenceIsMeasuredAsMinusInfinity)
{
    const auto wav = file ("silence.wav");
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    ASSERT_TRUE (writeAudio (wav, silence, 48000.0));

    const auto m = Check::measure (wav);
    ASSERT_EQ (m.status, Check::measured) << m.message;
    // Levels are logarithms of zero here, so they are minus infinity and compare equal as such.
    // The gated loudness values have no block left to average and are NaN, which equals nothing,
    // so they need isnan.
    EXPECT_EQ (m.values[Check::RMS], -std::numeric_limits<double>::infinity());
    EXPECT_EQ (m.values[Check::SamplePeak], -std::numeric_limits<double>::infinity());
    EXPECT_EQ (m.values[Check::TruePeak], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (m.values[Check::Integrated]));
    EXPECT_TRUE (std::isnan (m.values[Check::LRA]));
}

TEST_F (FileCheckTest, SampleRatesOutsideTheSupportedRangeAreRefused)
{
    struct Case { double rate; bool accepted; };
    // Each limit is tested from both sides, one hertz apart: 8000 and 384000 are accepted, 7999
    // and 384001 are not.
    for (const auto [rate, accepted] : { Case { 7999.0, false }, { 8000.0, true }, { 384000.0, true }, { 384001.0, false } })
    {
        const auto wav = file ("rate.wav");
        // The cast applies before the division, so 7999 Hz gives 799 samples. A tenth of a second
        // is shorter than a 400 ms loudness block, so the accepted rates are judged by status
        // alone.
        ASSERT_TRUE (writeAudio (wav, sine ((int) rate / 10, rate, 0.25f), rate));
        const auto m = Check::measure (wav);
        EXPECT_EQ (m.status, accepted ? Check::measured : Check::failed) << rate;
        if (! accepted)
        {
            EXPECT_EQ (m.message, "Empty audio or unsupported sample rate (8-384 kHz).") << rate;
            EXPECT_TRUE (std::isnan (m.values[Check::RMS])) << rate;
        }
    }
}

TEST_F (FileCheckTest, RefusesWhatItCannotMeasure)
{
    const auto text = file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    // Has an accepted extension but no valid content, so it fails when it is opened and not by its
    // name.
    const auto garbage = file ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("RIFF? not really"));
    // A well-formed WAV with a header and no samples. It shares its message with the unsupported
    // sample rates.
    const auto empty = file ("empty.wav");
    ASSERT_TRUE (writeAudio (empty, juce::AudioBuffer<float> (2, 0), 48000.0));

    struct Case { juce::File file; const char* message; };
    for (const auto& [f, message] : { Case { text, "Supported files: WAV and FLAC." },
                                       Case { garbage, "Could not read the audio file." },
                                       Case { file ("missing.wav"), "Could not read the audio file." },
                                       Case { empty, "Empty audio or unsupported sample rate (8-384 kHz)." } })
    {
        const auto m = Check::measure (f);
        EXPECT_EQ (m.status, Check::failed) << f.getFileName();
        EXPECT_EQ (m.message, message) << f.getFileName();
        for (double v : m.values)
            EXPECT_TRUE (std::isnan (v)) << f.getFileName();
    }
}

TEST_F (FileCheckTest, ATruncatedWavFailsToDecode)
{
    // The header promises two seconds; the data stops after a quarter of it.
    const auto wav = file ("truncated.wav");
    ASSERT_TRUE (writeAudio (wav, sine (96000, 48000.0, 0.25f), 48000.0));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    // The file holds 96000 frames of 6 bytes, 576000 bytes plus the header. A quarter keeps the
    // header and about 24000 frames, so the file opens and fails only when the missing part is
    // read.
    bytes.setSize (bytes.getSize() / 4);
    ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto m = Check::measure (wav);
    EXPECT_EQ (m.status, Check::failed);
    EXPECT_EQ (m.message, "Audio decoding failed; partial measurements were discarded.");
    EXPECT_TRUE (std::isnan (m.values[Check::Integrated]));
}

TEST_F (FileCheckTest, ANonFiniteSampleFails)
{
    const auto wav = file ("nan.wav");
    auto buffer = sine (48000, 48000.0, 0.25f);
    // The bad sample is in the second channel and well past the start, so checking the first
    // channel or the beginning alone would miss it.
    buffer.setSample (1, 30000, std::numeric_limits<float>::quiet_NaN());
    // 32 bits makes the WAV writer store floating point. Integer samples could not carry a NaN
    // into the file.
    ASSERT_TRUE (writeAudio (wav, buffer, 48000.0, 32));

    const auto m = Check::measure (wav);
    EXPECT_EQ (m.status, Check::failed);
    EXPECT_EQ (m.message, "Audio contains a non-finite sample.");
    EXPECT_TRUE (std::isnan (m.values[Check::RMS]));
}

TEST_F (FileCheckTest, ProgressRunsFromZeroToOneAndCanCancel)
{
    const auto wav = file ("progress.wav");
    ASSERT_TRUE (writeAudio (wav, sine (48000, 48000.0, 0.25f), 48000.0));

    std::vector<double> fractions;
    // The callback receives the fraction done and returns true to go on.
    const auto measured = Check::measure (wav, [&fractions] (double f) { fractions.push_back (f); return true; });
    ASSERT_EQ (measured.status, Check::measured);
    // The cancellation below answers false on its third call, so it relies on there being at least
    // three.
    ASSERT_GE (fractions.size(), 3u);
    EXPECT_EQ (fractions.front(), 0.0);
    EXPECT_EQ (fractions.back(), 1.0);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));

    int calls = 0;
    // Returns true on calls one and two and false on the third, so the measurement stops after it
    // has begun.
    const auto cancelled = Check::measure (wav, [&calls] (double) { return ++calls < 3; });
    EXPECT_EQ (cancelled.status, Check::cancelled);
    EXPECT_EQ (cancelled.message, "Cancelled");
    EXPECT_TRUE (std::isnan (cancelled.values[Check::Integrated]));
}

TEST_F (FileCheckTest, AFileThatChangesWhileItIsReadIsRefused)
{
    const auto wav = file ("growing.wav");
    ASSERT_TRUE (writeAudio (wav, sine (48000, 48000.0, 0.25f), 48000.0));

    // Another program appends to the file while the check reads it.
    bool appended = false;
    const auto m = Check::measure (wav, [&] (double fraction)
    {
        // A fraction above zero means reading is under way. The flag keeps the append to one
        // success; a failed attempt is repeated at the next call.
        if (fraction > 0.0 && ! appended)
            appended = wav.appendText ("trailing bytes");
        return true;
    });

    // Without this check, a failed append would show up as a misleading status error.
    ASSERT_TRUE (appended);
    EXPECT_EQ (m.status, Check::failed);
    EXPECT_EQ (m.message, "The file changed while it was being measured. Recheck the finished file.");
    EXPECT_TRUE (std::isnan (m.values[Check::TruePeak]));
}

TEST_F (FileCheckTest, FlacFilesFromAnotherEncoderEndNormally)
{
    // libFLAC reads to the end of the stream and asks whether it is there; neither is a failure.
    // Lengths on and off the 4096-frame blocks and the encoder's frame size, mono to 5.1.
    struct Case { int channels; int rate; int samples; int frameSize; };
    // 4096 * 12 ends exactly on a block. The others leave a short last frame: 44100 is nine frames
    // of 4608 plus 2628, and 148095 is 36 frames of 4096 plus 639.
    for (const auto& c : { Case { 2, 44100, 44100, 4608 }, Case { 2, 48000, 4096 * 12, 4096 }, Case { 1, 96000, 96000 * 2 + 17, 1152 },
                           Case { 6, 48000, 48000 * 3 + 4095, 4096 } })
    {
        const auto flac = file ("ffmpeg.flac");
        const auto wav = file ("ffmpeg.wav");
        juce::StringArray exprs;
        // Each channel gets its own tone, from 300 Hz on the first to 850 Hz on the sixth.
        for (int ch = 0; ch < c.channels; ++ch)
            exprs.add ("0.2*sin(2*PI*" + juce::String (300 + 110 * ch) + "*t)");
        // Six decimals resolve a microsecond, finer than one sample at 96 kHz (10.4 µs), so the
        // duration still identifies the sample count.
        const auto source = "aevalsrc=exprs=" + exprs.joinIntoString ("|") + ":s=" + juce::String (c.rate)
                          + ":n=" + juce::String (c.samples) + ":d=" + juce::String ((double) c.samples / c.rate, 6);
        for (const auto& [f, codec] : { std::pair { flac, juce::String ("flac") }, std::pair { wav, juce::String ("pcm_s24le") } })
        {
            juce::ChildProcess ffmpeg;
            // With stream flags of 0 no output is captured, so ffmpeg cannot stall on a full pipe
            // while the test waits for it.
            ASSERT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                                                           "-c:a", codec, "-sample_fmt", "s32", "-frame_size", juce::String (c.frameSize),
                                                           f.getFullPathName() }, 0));
            ffmpeg.waitForProcessToFinish (60000);
            ASSERT_EQ (ffmpeg.getExitCode(), 0u);
        }

        const auto m = Check::measure (flac);
        ASSERT_EQ (m.status, Check::measured) << c.channels << " ch, " << c.samples << ": " << m.message;
        EXPECT_EQ (m.channelCount, c.channels);
        EXPECT_EQ (m.lengthInSamples, c.samples);

        // The same audio as WAV measures the same.
        const auto w = Check::measure (wav);
        ASSERT_EQ (w.status, Check::measured) << w.message;
        // Values that are not finite are skipped, because a difference with NaN fails any
        // tolerance. The first three cases are shorter than three seconds, so only the six-channel
        // one compares the loudness range.
        for (int v = 0; v < Check::valueCount; ++v)
            if (std::isfinite (w.values[(size_t) v]))
                EXPECT_NEAR (m.values[(size_t) v], w.values[(size_t) v], 1e-6) << "value " << v;
    }
}

TEST_F (FileCheckTest, ATruncatedFlacFailsToDecode)
{
    const auto flac = file ("cut.flac");
    ASSERT_TRUE (writeAudio (flac, sine (5 * 48000, 48000.0, 0.25f), 48000.0, 24, true));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    // The stream information at the front survives and still announces 240000 samples, so the file
    // opens and decoding breaks off midway.
    bytes.setSize (bytes.getSize() / 2);
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto m = Check::measure (flac);
    EXPECT_EQ (m.status, Check::failed);
    EXPECT_EQ (m.message, "Audio decoding failed; partial measurements were discarded.");
    EXPECT_TRUE (std::isnan (m.values[Check::Integrated]));
}

namespace
{
/** Standard output and error of a program (empty when it could not be run). */
juce::String runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // Reads until the program closes its output, before waiting for it to exit. The other order
    // could block, with the program stuck on a full pipe.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return output;
}
} // namespace

// The limiter's self-test takes the true peak of its input and of its output from the file check:
// on pink noise that ffmpeg writes, the check reads what the limiter's own detector reads, and
// not below an independent sixteen-fold reconstruction (the meters' four-fold one reads low).
TEST_F (FileCheckTest, TruePeakOfPinkNoiseIsTheLimitersReading)
{
    const auto wav = file ("pink.wav");
    // The length is passed to the filter as text; a longer run can be chosen through the
    // environment.
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("TERVANE_PINK_SECONDS", "20");
    const auto noise = [&seconds] (int seed)
    {
        return "anoisesrc=color=pink:sample_rate=48000:amplitude=1:duration=" + seconds + ":seed=" + juce::String (seed);
    };
    // Two seeds give two independent noise channels, merged into one stereo stream. Float samples
    // keep peaks above full scale, which integer samples would clip.
    const auto made = runProgram ({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                    "-f", "lavfi", "-i", noise (7), "-f", "lavfi", "-i", noise (8),
                                    "-filter_complex", "[0:a][1:a]amerge=inputs=2,volume=-3dB",
                                    "-c:a", "pcm_f32le", wav.getFullPathName() });
    ASSERT_TRUE (wav.existsAsFile()) << made;

    const auto check = Check::measure (wav);
    ASSERT_EQ (check.status, Check::measured) << check.message;

    juce::WavAudioFormat format;
    // The reader owns the stream, and the true argument deletes it if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    LoudnessTruePeakDetector detector;
    detector.prepare (audio.getNumChannels());
    const testsupport::TruePeakReference reference;
    float detected = 0.0f;
    // This maximum is kept in dB, so it starts at minus infinity; the detector's is linear and
    // starts at zero.
    double sixteenFold = -HUGE_VAL;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        detected = std::max (detected, detector.process (c, audio.getReadPointer (c), audio.getNumSamples()));
        // The detector's output lags its input, so a peak near the end is still inside it after
        // the last sample. The extra run of delay + 8 samples brings it out before the next
        // channel. The cast gives the null pointer its sample type.
        detected = std::max (detected, detector.process (c, static_cast<const float*> (nullptr), LoudnessTruePeakDetector::delay + 8));
        sixteenFold = std::max (sixteenFold, reference.peakDb (audio.getReadPointer (c), audio.getNumSamples()));
    }
    const double limiter = 20.0 * std::log10 ((double) detected);

    const auto report = runProgram ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", wav.getFullPathName(),
                                      "-af", "ebur128=peak=true", "-f", "null", "-" });
    // Takes the last "True peak:" heading, which belongs to the closing summary, and then the
    // "Peak:" line under it. Matching is case-sensitive, and the number is read up to its unit.
    const double ffmpeg = report.fromLastOccurrenceOf ("True peak:", false, false)
                              .fromFirstOccurrenceOf ("Peak:", false, false).trim().getDoubleValue();

    // The ffmpeg figure is printed for comparison only; no expectation depends on it.
    std::printf ("true peak: file check %.2f dBTP, limiter's detector %.2f, 16-fold reference %.2f, ffmpeg %.2f, sample peak %.2f\n",
                 check.values[Check::TruePeak], limiter, sixteenFold, ffmpeg, check.values[Check::SamplePeak]);
    EXPECT_NEAR (check.values[Check::TruePeak], limiter, 0.01);
    // One-sided: the check may read above the reference, but at most 0.1 dB below it.
    EXPECT_GT (check.values[Check::TruePeak], sixteenFold - 0.1);
    EXPECT_GE (check.values[Check::TruePeak], check.values[Check::SamplePeak]);
}
