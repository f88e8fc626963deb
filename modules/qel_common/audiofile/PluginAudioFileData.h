#pragma once

namespace qel
{

/** States of a loaded audio file; compared by order. 3 is not used. */
enum class AudioFileState : juce::int32
{
    empty = 0,      ///< no file
    loading = 1,    ///< the load job runs; also left after a failed read or analysis until unloaded
    ready = 2,      ///< read and analysed
    exporting = 4   ///< an export runs
};

/** States of the file playback's fade. */
enum class AudioFadeState : juce::int32
{
    idle = 0,
    fadingIn = 1,
    fadingOut = 2
};

class PluginAudioFileState : public StateMachine<AudioFileState>
{
public:
    ~PluginAudioFileState() override = default;
};

/** The data of a loaded audio file: the whole file in memory, padded with silence to whole
    blocks, the list of files of a multi-file load, and the file's format. Lengths are 64-bit;
    a file longer than maximumLength samples per channel is refused. */
class PluginAudioFileData
{
public:
    virtual ~PluginAudioFileData() = default;

    /** The most samples per channel a file may have: its padded buffer must stay addressable by
        JUCE's buffers (int), with room for padding and an export's latency. */
    static constexpr juce::int64 maximumLength = (juce::int64) std::numeric_limits<int>::max() - (1 << 20);

    static constexpr const char* fileTooLongText = "File too long (at most 2147483647 samples per channel).";
    static constexpr const char* outOfMemoryText = "Not enough memory to hold the audio file.";

    /** Reads the whole file into samples in blocks, then pads it with silence to a whole number
        of blocks. progress (may be empty) gets the fraction read and cancels by answering false.
        error is set to a text for the user when the file is too long or memory runs out. */
    bool readAudioData (juce::AudioFormatReader& reader, int blockSize, const std::function<bool (double)>& progress,
                        juce::String& error);

    /** n rounded up to a multiple of blockSize (0 stays 0). */
    static juce::int64 roundUpToBlocks (juce::int64 n, int blockSize) noexcept;

    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float> samples;
    std::vector<juce::String> files;
    int channelCount = 0;
    juce::int64 lengthInSamples = 0;
    double sampleRate = 0.0;
    std::optional<juce::AudioChannelSet> channelLayout;
};

} // namespace qel
