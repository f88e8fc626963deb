#pragma once

struct soxr;

namespace qel
{

/** Plays a positionable source recorded at one sample rate at another output rate. Each channel
    has its own linear-phase resampler (libsoxr, about 30 bits of precision, passband to 0.98 of
    the lower Nyquist frequency, a 2 % transition band); input time 0 is output time 0.

    Positions are in output samples; the input works in input samples. An input position p is
    the output position llround (p x outputRate / sourceRate) and back. With equal rates it
    passes the input through. Every operation takes the source's mutex, including its calls into
    the input, which must not call back into this source. */
class PluginResamplingAudioSource : public juce::PositionableAudioSource
{
public:
    PluginResamplingAudioSource (juce::PositionableAudioSource* input, double sourceRate, int channelCount);
    ~PluginResamplingAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double outputRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    void setNextReadPosition (juce::int64 outputPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    /** Moves to an input position: the output position becomes its converted value. */
    void resetTo (juce::int64 inputPosition);

    /** The most input samples read in one go (0 before prepareToPlay). */
    int getInputBlockLength() const;
    bool isResampling() const;
    double getSourceRate() const noexcept { return sourceRate; }

    juce::int64 toOutputPosition (juce::int64 inputPosition) const noexcept;
    juce::int64 toInputPosition (juce::int64 outputPosition) const noexcept;

private:
    struct Channel
    {
        soxr* resampler = nullptr;
        std::vector<double> pending;   ///< resampled samples not yet delivered
        size_t readOffset = 0;
        size_t available() const noexcept { return pending.size() - readOffset; }
    };

    static soxr* createResampler (double inRate, double outRate);
    void dropResamplers();
    void reset();
    void clearResamplers();
    /** Reads one chunk of input and appends its resampled samples to every channel. */
    void refill (juce::int64 stillWanted);

    const double sourceRate;
    const int channelCount;
    mutable std::mutex mutex;
    juce::PositionableAudioSource* input = nullptr;
    std::deque<Channel> channels;
    juce::AudioBuffer<float> inputBuffer;
    std::vector<double> conversion, chunkOutput;
    double outputRate = 0.0;
    int inputBlockLength = 0;
    juce::int64 inputFed = 0, outputTaken = 0;
    juce::int64 position = 0;
    bool looping = false, prepared = false;

    JUCE_DECLARE_NON_COPYABLE (PluginResamplingAudioSource)
};

} // namespace qel
