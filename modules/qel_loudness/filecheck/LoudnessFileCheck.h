#pragma once

namespace qel
{

/** Measures one finished WAV or FLAC file from disk: integrated loudness, RMS level, loudness
    range, sample peak and true peak.  The whole file is decoded in blocks of 4096 frames; a
    decoding failure, a short read, a non-finite sample or a file that changes while it is read
    makes the measurement fail with a message, and no partial value is returned. The file's chunk
    structure is walked by PluginAudioFileGuard before JUCE's reader sees it, and a declared length
    that the file cannot hold fails as a decoding failure before anything is allocated for it.
*/
class LoudnessFileCheck
{
public:
    enum Value
    {
        Integrated = 0, ///< LUFS, channel-linked
        RMS,            ///< dB of mean square over all channels
        LRA,            ///< LU; only for files of at least 3 seconds
        SamplePeak,     ///< dBFS
        TruePeak,       ///< dBTP, never below the sample peak
        valueCount
    };

    enum Status
    {
        measured = 0,
        failed = 1,
        cancelled = 2
    };

    struct Measurement
    {
        juce::String path;
        int status = failed;
        juce::String message;
        juce::int64 checkTime = 0;      ///< ms since 1970, when the check started
        juce::int64 lengthInSamples = 0;
        double sampleRate = 0.0;
        int channelCount = 0;
        juce::String layoutDescription;
        std::array<double, valueCount> values {
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::quiet_NaN()
        };
    };

    /** Called with the fraction done; answering false cancels the check. */
    using Progress = std::function<bool (double)>;

    static Measurement measure (const juce::File& file, Progress progress = {});

    /** A file stream that notices short reads and reads past the end once checking is on. */
    class CheckedInputStream : public juce::FileInputStream
    {
    public:
        explicit CheckedInputStream (const juce::File& file);

        int read (void* destination, int maxBytesToRead) override;
        bool isExhausted() override;

        const bool isWav;
        bool active = false;
        bool failed = false;
    };
};

} // namespace qel
