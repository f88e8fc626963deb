/*
 * Maps the audio position of a capture run to a 60 fps frame count, renders each due frame and
 * passes its images to the video encoders and, once, to a PNG file. start() has to come before
 * captureDueFrames() for a video to appear, because images of a type without an encoder are
 * skipped. frameIndex carries the clock from call to call.
 */
namespace qel
{

juce::File PluginFrameRecorder::getOutputRoot()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("QEL_TEMP_RUN", {}).trim();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return value.isEmpty() ? cwd : cwd.getChildFile (value);
}

void PluginFrameRecorder::start (const char* captureName, const SuffixFunction& suffixOf)
{
    // Without video ("--novideo", a screenshot alone) no encoder is started: it would leave an
    // empty video file behind.
    if (! video || ! videoWrite || ! suffixOf)
        return;

    const auto root = getOutputRoot();
    // Encoders that already exist are kept, so a second call adds newly selected types without
    // cutting off a running video.
    for (int type = 0; type < numCaptureTypes; ++type)
        if (captureTypes[(size_t) type] && encoders[(size_t) type] == nullptr)
            encoders[(size_t) type] = std::make_unique<PluginVideoEncoder> (root, juce::String::fromUTF8 (captureName != nullptr ? captureName : ""),
                                                                            juce::String::fromUTF8 (suffixOf (type)));
}

PluginVideoEncoder* PluginFrameRecorder::getEncoder (int type) const noexcept
{
    return type >= 0 && type < numCaptureTypes ? encoders[(size_t) type].get() : nullptr;
}

void PluginFrameRecorder::captureDueFrames (double sampleRate, juce::int64 position, const RenderFunction& render,
                                            const ImageFunction& imageOf)
{
    if (! (video || screenshot) || sampleRate <= 0.0 || ! render || ! imageOf)
        return;

    // Frame k is due at sample k * sampleRate / 60, rounded down. At 48000 Hz that is every 800
    // samples, so a call at position 1600 with frameIndex 0 renders frames 0, 1 and 2.
    while (position >= 0 && (std::uint64_t) position >= (std::uint64_t) ((double) frameIndex * sampleRate / 60.0))
    {
        render();

        if (videoWrite || screenshot)
        {
            for (int type = 0; type < numCaptureTypes; ++type)
            {
                if (! captureTypes[(size_t) type])
                    continue;

                const auto image = imageOf (type);
                if (! image.has_value() || ! image->isValid())
                    continue;

                if (videoWrite)
                    if (auto* encoder = encoders[(size_t) type].get())
                        encoder->writeFrame (*image);

                if (screenshot)
                {
                    writeScreenshot (*image);
                    // Cleared inside the type loop, so the first type with a valid image supplies
                    // the picture.
                    screenshot = false;
                }
            }
        }

        ++frameIndex;

        // With the screenshot done and no video wanted, the remaining due frames need no
        // rendering.
        if (! (video || screenshot))
            break;
    }
}

bool PluginFrameRecorder::writeScreenshot (const juce::Image& image)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("agents");
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    const auto file = folder.getChildFile ("Tervane.png");
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    file.deleteFile();

    juce::FileOutputStream stream (file, 16384);
    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

} // namespace qel
