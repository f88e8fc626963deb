#pragma once

namespace qel
{

/** The audio of a capture run: the main and sidechain inputs read whole (looped; the main
    input is processed in place), the output's tail past the input, the output WAV writer and
    the block loop that feeds the processor. Every step returns false on failure and leaves a
    one-line reason in getLastError() (empty when the step has written its own message
    already). */
class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        int length = 0;          ///< samples after looping
        int numChannels = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> channelLayout;
    };

    struct ProcessingInfo
    {
        int latency = 0;
        int blockSize = 0;
    };

    struct BlockInfo
    {
        int startSample = 0;
        int latency = 0;
        float timeSeconds = 0.0f;
    };

    PluginCaptureAudioFile();

    bool loadInputs (const PluginCaptureOptions& options, int loopCount);
    bool readInput (const std::string& path, int loopCount, InputInfo& info, juce::AudioBuffer<float>& buffer);
    bool openOutput (const std::string& path);

    bool processBlocks (juce::AudioProcessor& processor, int latency, int blockSize,
                        const std::function<bool (const BlockInfo&)>& onBlock,
                        const std::function<void (const BlockInfo&)>& afterBlock);

    /** Writes `length` samples of the output buffer from the latency on and flushes. */
    bool writeOutput (int latency);

    /** Closes the writer and removes the output file (a run that failed leaves none behind). */
    void discardOutput();

    const InputInfo& getMain() const noexcept { return main; }
    const InputInfo& getSidechain() const noexcept { return sidechain; }
    /** Samples of processed output after processBlocks: the input's length, the latency and
        the padding of the last block (0 before). */
    int getOutputLength() const noexcept
    {
        return outputTail.getNumChannels() > 0 ? mainBuffer.getNumSamples() + outputTail.getNumSamples() : 0;
    }
    /** One sample of the output (the processed input, then the tail past its end). */
    float getOutputSample (int channel, int index) const noexcept
    {
        return index < mainBuffer.getNumSamples() ? mainBuffer.getSample (channel, index)
                                                  : outputTail.getSample (channel, index - mainBuffer.getNumSamples());
    }
    const juce::String& getLastError() const noexcept { return lastError; }

    /** Bytes of memory the system could still give (0 when unknown). */
    static juce::int64 getAvailableMemoryBytes();

    /** Whether two paths name one file (the same path, or links to one file). */
    static bool isSameFile (const juce::File& a, const juce::File& b);

private:
    bool fail (const juce::String& reason);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File outputFile;
    InputInfo main, sidechain;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputTail;
    juce::String lastError;
};

} // namespace qel
