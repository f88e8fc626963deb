#pragma once

namespace qel
{

/** One video file of a capture run: an "ffmpeg" process started with an argument vector (never
    through a shell) that reads raw RGB frames from a pipe and writes "tmp.<name><suffix>.mkv"
    under the output root. The encoder starts with the first frame, whose size (cut to even
    numbers for yuv420p) it keeps; frames of another size are dropped. */
class PluginVideoEncoder
{
public:
    PluginVideoEncoder (juce::File outputRoot, juce::String captureName, juce::String suffix);
    /** Closes the pipe and waits for the encoder to finish the file (bounded; killed after that). */
    ~PluginVideoEncoder();

    /** Starts the encoder for frames of w x h; false when it could not be started. */
    bool open (int width, int height);
    /** Sends one frame (starting the encoder with the first one). */
    void writeFrame (const juce::Image& image);

    juce::File getOutputFile() const;
    bool isStarted() const noexcept { return started; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    /** The encoder's argument vector for a frame size and output file. */
    static juce::StringArray makeArguments (int width, int height, const juce::File& output);

    /** The program started; tests point it elsewhere. */
    static juce::String& encoderProgram();

    /** How long closing waits for the encoder before it is killed. */
    static constexpr int closeTimeoutMs = 120000;

private:
    void close();
    bool writeAll (const void* data, size_t size);

    juce::File outputRoot;
    juce::String captureName, suffix;
    int pipeWrite = -1;
    pid_t process = -1;
    std::vector<juce::uint8> buffer;
    int width = 0, height = 0;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (PluginVideoEncoder)
};

} // namespace qel
