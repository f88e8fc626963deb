/*
 * Draws a texture into an image the caller owns. loadTextureImage tries the user's file first and
 * turns to the embedded bytes only when readUserPicture gives an invalid image; both helpers
 * report failure that way, so the caller gets no error.
 */
namespace qel
{

namespace
{
    juce::Image readUserPicture (const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        // A relative path is taken from the working folder; juce::File wants an absolute one.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

        if (! file.existsAsFile())
            return {};

        return juce::ImageFileFormat::loadFrom (file);
    }

    juce::Image decodeEmbeddedPicture (const void* data, size_t size)
    {
        if (data == nullptr || size <= 4)
            return {};

        // The stream reads the caller's bytes in place, without a copy; they must stay valid until
        // decoding ends.
        juce::MemoryInputStream stream (data, size, false);

        if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
            return format->decodeImage (stream);

        return {};
    }
}

void loadTextureImage (juce::Image& image, const void* data, size_t size, const juce::String& path)
{
    // There is nothing to draw on without pixels, so no Graphics is made.
    if (! image.isValid())
        return;

    juce::Graphics g (image);

    if (const auto picture = readUserPicture (path); picture.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                   .getTransformToFit (picture.getBounds().toFloat(), image.getBounds().toFloat());
        g.drawImageTransformed (picture, transform);
        return;
    }

    if (const auto picture = decodeEmbeddedPicture (data, size); picture.isValid())
        g.drawImageAt (picture, 0, 0);
}

} // namespace qel
