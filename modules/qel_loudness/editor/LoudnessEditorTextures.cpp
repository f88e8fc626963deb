namespace qel
{

namespace
{
    /** A repeatable grain value 0..1 of a pixel. */
    float grain (juce::uint32 x, juce::uint32 y, juce::uint32 seed) noexcept
    {
        juce::uint32 h = x * 374761393u + y * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return (float) ((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
    }
}

juce::Image LoudnessEditorTextures::makePanelPicture()
{
    juce::Image image (juce::Image::ARGB, 1024, 576, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float v = 0.42f + 0.16f * grain ((juce::uint32) x, (juce::uint32) y, 1u);
            const auto b = (juce::uint8) juce::roundToInt (v * 255.0f);
            data.setPixelColour (x, y, juce::Colour (b, b, b));
        }

    return image;
}

juce::Image LoudnessEditorTextures::makeMeterPicture()
{
    juce::Image image (juce::Image::ARGB, 1024, 1024, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const float row = grain (0u, (juce::uint32) y, 7u);
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float v = 0.45f + 0.06f * row + 0.04f * grain ((juce::uint32) x, (juce::uint32) y, 3u);
            const auto b = (juce::uint8) juce::roundToInt (v * 255.0f);
            data.setPixelColour (x, y, juce::Colour (b, b, b));
        }
    }

    return image;
}

bool LoudnessEditorTextures::prepare()
{
    if (isValid())
        return false;

    panel.loadImage (makePanelPicture());
    meter.loadImage (makeMeterPicture());
    return true;
}

void LoudnessEditorTextures::invalidate()
{
    panel.release();
    meter.release();
}

} // namespace qel
