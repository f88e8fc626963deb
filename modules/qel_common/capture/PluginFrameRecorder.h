#pragma once

namespace qel
{

/** The video side of a capture run: the frame clock on audio time (60 frames per second), one
    encoder per recorded capture type and the one-off screenshot. Part of every processor; it
    only works in capture mode. */
class PluginFrameRecorder
{
public:
    using SuffixFunction = std::function<const char* (int type)>;
    using RenderFunction = std::function<void()>;
    using ImageFunction = std::function<std::optional<juce::Image> (int type)>;

    std::uint32_t frameIndex = 0;
    std::atomic<int> totalFrames { 0 };
    bool video = false;
    bool videoWrite = false;
    std::array<bool, numCaptureTypes> captureTypes {};
    bool screenshot = false;
    std::string backgroundDir;
    int backgroundFrameCount = 0;

    /** Creates the encoders of the recorded types that have none yet. */
    void start (const char* captureName, const SuffixFunction& suffixOf);

    /** Renders and hands out every frame due at the audio position (samples). */
    void captureDueFrames (double sampleRate, juce::int64 position, const RenderFunction& render, const ImageFunction& imageOf);

    /** The folder the videos go to: $QEL_TEMP_RUN (relative to the working directory), or the
        working directory when it is unset or empty. */
    static juce::File getOutputRoot();

    /** Writes "agents/Tervane.png" under the working directory (replacing it). */
    static bool writeScreenshot (const juce::Image& image);

    PluginVideoEncoder* getEncoder (int type) const noexcept;

private:
    std::array<std::unique_ptr<PluginVideoEncoder>, numCaptureTypes> encoders;
};

} // namespace qel
