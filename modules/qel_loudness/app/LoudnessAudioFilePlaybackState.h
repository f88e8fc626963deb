#pragma once

namespace qel
{

class LoudnessAudioProcessor;
class LoudnessAudioFile;

class PluginAudioFileFilterState : public StateMachine<AudioFadeState> {};
class PluginAudioFilePlaybackState : public PluginAudioFileFilterState {};

/** The processor's view of the loaded audio file as a playable stream: a positionable source
    that reads the next samples of the file, runs them through the engine at their stream
    position and returns the processed block. Its fade state tells the processor whether file
    playback is active. While the file's sample rate differs from the processor's, a resampling
    source wraps it.

    Nothing pulls audio from it: "playback" switches the processor to non-realtime and starts the
    fade state; the fades carry no gain ramp and end only when the file is detached or an export
    starts. */
class LoudnessAudioFilePlaybackState : public juce::PositionableAudioSource,
                                       public PluginAudioFilePlaybackState
{
public:
    explicit LoudnessAudioFilePlaybackState (LoudnessAudioProcessor& processor);
    ~LoudnessAudioFilePlaybackState() override;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    /** Clamped to 0 .. 2147483647. */
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override { return readPosition.load(); }
    juce::int64 getTotalLength() const override { return totalLength.load(); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    /** Hands the file to the stream; the layouts are accepted and not otherwise used. */
    void attach (LoudnessAudioFile* file, std::optional<juce::AudioChannelSet> playbackLayout, double deviceRate,
                 std::optional<juce::AudioChannelSet> fileLayout, double fileRate, int channelCount,
                 juce::int64 length, int blockSize);
    /** The file length plus the engine's latency when both are positive, clamped to an int. */
    void setTotalLength (juce::int64 sourceLengthToUse, int latency);

    void startPlayback (juce::int64 position = -1);
    void setPlaybackStart (juce::int64 position);
    void beginFadeOut();
    void stopPlayback (bool immediate);
    /** Without a file: fade state idle, no resampler, lengths 0. */
    void detach();

    /** Whether the processor must report playing offline: non-realtime or a fade running. */
    bool isActive() const;

    juce::int64 getRequestedStart() const noexcept { return requestedStart.load(); }
    void setRequestedStart (juce::int64 position) noexcept { requestedStart.store (position); }
    PluginResamplingAudioSource* getResampler() noexcept { return resampler.get(); }
    LoudnessAudioFile* getAudioFile() const noexcept { return audioFile.load(); }

    /** The pause after starting a fade-out. */
    static constexpr int fadeOutWaitMs = 150;

private:
    LoudnessAudioProcessor& processor;
    std::atomic<LoudnessAudioFile*> audioFile { nullptr };
    std::atomic<juce::int64> readPosition { 0 }, requestedStart { 0 }, sourceLength { 0 }, totalLength { 0 };
    bool playRendered = false;
    juce::AudioBuffer<float> working;
    std::unique_ptr<PluginResamplingAudioSource> resampler;

    JUCE_DECLARE_NON_COPYABLE (LoudnessAudioFilePlaybackState)
};

} // namespace qel
