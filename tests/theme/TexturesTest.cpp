// The texture loader, the theme's texture slots and fillTexture.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    const juce::Colour red (255, 0, 0), blue (0, 0, 255), green (0, 255, 0);

    // A 512 x 256 picture: red top half, blue bottom half.
    juce::Image makeTwoBandPicture()
    {
        juce::Image picture (juce::Image::RGB, 512, 256, true, juce::SoftwareImageType());
        juce::Graphics g (picture);
        g.fillAll (red);
        g.setColour (blue);
        g.fillRect (0, 128, 512, 128);
        return picture;
    }

    juce::MemoryBlock encodePng (const juce::Image& picture)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    juce::Image greenCanvas()
    {
        juce::Image image (juce::Image::RGB, 1024, 1024, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), green);
        return image;
    }

    struct TempFiles
    {
        juce::File folder = juce::File::createTempFile ("textures");
        TempFiles() { folder.createDirectory(); }
        ~TempFiles() { folder.deleteRecursively(); }
    };

    bool sameColourNear (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); y += 7)
            for (int x = 0; x < a.getWidth(); x += 7)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
}

TEST (Textures, EmbeddedPicturesHaveTheSlotSizes)
{
    for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
    {
        const auto embedded = PluginTheme::getEmbeddedTexture (slot);
        ASSERT_NE (embedded.data, nullptr);
        juce::MemoryInputStream stream (embedded.data, embedded.size, false);
        auto* format = juce::ImageFileFormat::findImageFormatForStream (stream);
        ASSERT_NE (format, nullptr);
        EXPECT_EQ (format->getFormatName(), "JPEG");

        const auto picture = juce::ImageFileFormat::loadFrom (embedded.data, embedded.size);
        EXPECT_EQ (picture.getWidth(), PluginTheme::textureWidth) << slot;
        EXPECT_EQ (picture.getHeight(), PluginTheme::textureHeights[(size_t) slot]) << slot;
    }
    EXPECT_EQ (PluginTheme::getEmbeddedTexture (4).data, nullptr);
}

TEST (Textures, FileIsStretchedDataIsDrawnAtItsOwnSize)
{
    TempFiles temp;
    const auto png = encodePng (makeTwoBandPicture());
    const auto file = temp.folder.getChildFile ("picture.png");
    ASSERT_TRUE (file.replaceWithData (png.getData(), png.getSize()));

    // From a file: the whole 1024 x 1024 image, twice as stretched vertically (bands of 512 rows).
    auto fromFile = greenCanvas();
    loadTextureImage (fromFile, nullptr, 0, file.getFullPathName());
    EXPECT_TRUE (sameColourNear (fromFile.getPixelAt (0, 0), red));
    EXPECT_TRUE (sameColourNear (fromFile.getPixelAt (1023, 500), red));
    EXPECT_TRUE (sameColourNear (fromFile.getPixelAt (1023, 524), blue));
    EXPECT_TRUE (sameColourNear (fromFile.getPixelAt (1023, 1023), blue));

    // From data: only the top-left 512 x 256; the rest keeps what was there.
    auto fromData = greenCanvas();
    loadTextureImage (fromData, png.getData(), png.getSize(), {});
    EXPECT_EQ (fromData.getPixelAt (0, 0), red);
    EXPECT_EQ (fromData.getPixelAt (511, 127), red);
    EXPECT_EQ (fromData.getPixelAt (511, 128), blue);
    EXPECT_EQ (fromData.getPixelAt (511, 255), blue);
    EXPECT_EQ (fromData.getPixelAt (512, 0), green);
    EXPECT_EQ (fromData.getPixelAt (0, 256), green);

    // A picture larger than the image is cut off.
    juce::Image small (juce::Image::RGB, 100, 60, true, juce::SoftwareImageType());
    loadTextureImage (small, png.getData(), png.getSize(), {});
    EXPECT_EQ (small.getPixelAt (99, 59), red);
}

TEST (Textures, UnusableFilesFallBackToTheData)
{
    TempFiles temp;
    const auto png = encodePng (makeTwoBandPicture());

    auto expected = greenCanvas();
    loadTextureImage (expected, png.getData(), png.getSize(), {});

    const auto garbage = temp.folder.getChildFile ("garbage.png");
    garbage.replaceWithText ("not a picture at all");

    // A WebP file (RIFF container): JUCE reads no WebP, so it counts as unreadable.
    const auto webp = temp.folder.getChildFile ("picture.webp");
    const unsigned char webpHeader[] = { 'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ',
                                         0x18, 0, 0, 0, 0x30, 0x01, 0, 0x9d, 0x01, 0x2a, 0x01, 0, 0x01, 0, 0x02, 0, 0x34,
                                         0x25, 0xa4, 0, 0x03, 0x70, 0, 0xfe, 0xfb, 0x94, 0, 0 };
    webp.replaceWithData (webpHeader, sizeof (webpHeader));

    const auto unreadable = temp.folder.getChildFile ("unreadable.png");
    unreadable.replaceWithData (png.getData(), png.getSize());
    unreadable.setReadOnly (true);
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);

    juce::StringArray paths { temp.folder.getChildFile ("missing.png").getFullPathName(), garbage.getFullPathName(),
                              webp.getFullPathName(), temp.folder.getFullPathName() };

    // (The super-user reads any file.)
    if (::geteuid() != 0)
        paths.add (unreadable.getFullPathName());

    for (const auto& path : paths)
    {
        auto image = greenCanvas();
        loadTextureImage (image, png.getData(), png.getSize(), path);
        EXPECT_TRUE (sameImages (image, expected)) << path;
    }

    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0600);

    // Data of 4 bytes or fewer, no data, or data no format knows: the image is left as it was.
    const auto canvas = greenCanvas();
    for (const auto size : { (size_t) 0, (size_t) 4 })
    {
        auto image = greenCanvas();
        loadTextureImage (image, png.getData(), size, {});
        EXPECT_TRUE (sameImages (image, canvas));
    }
    auto image = greenCanvas();
    loadTextureImage (image, nullptr, 1000, {});
    const char noise[] = "0123456789abcdef";
    loadTextureImage (image, noise, sizeof (noise), {});
    EXPECT_TRUE (sameImages (image, canvas));
}

TEST (Textures, SlotGenerations)
{
    PluginTheme theme;
    const auto embedded = PluginTheme::getEmbeddedTexture (PluginTheme::panelTexture);
    const auto slot = PluginTheme::panelTexture;

    EXPECT_FALSE (theme.getTexture (slot, false).isValid());
    EXPECT_EQ (theme.getTextureGeneration (slot), 0);

    EXPECT_TRUE (theme.loadTexture (slot, {}, 576, embedded.data, embedded.size));
    EXPECT_EQ (theme.getTextureGeneration (slot), 1);
    const auto image = theme.getTexture (slot, false);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1024, 576));

    // The same source again reloads nothing.
    EXPECT_FALSE (theme.loadTexture (slot, {}, 576, embedded.data, embedded.size));
    EXPECT_EQ (theme.getTextureGeneration (slot), 1);

    // An invalidation without an OpenGL context forces a reload: +1, then +1 from the reload.
    theme.invalidateTextures();
    EXPECT_EQ (theme.getTextureGeneration (slot), 2);
    EXPECT_TRUE (theme.loadTexture (slot, {}, 576, embedded.data, embedded.size));
    EXPECT_EQ (theme.getTextureGeneration (slot), 3);

    // A new source reloads; a missing file still gives the embedded picture.
    EXPECT_TRUE (theme.loadTexture (slot, "/nonexistent/texture.png", 576, embedded.data, embedded.size));
    EXPECT_EQ (theme.getTextureGeneration (slot), 4);
    EXPECT_TRUE (sameImages (theme.getTexture (slot, false), image));

    // Without an OpenGL context there is no context copy, and none to take.
    EXPECT_FALSE (theme.getTexture (slot, true).isValid());
    EXPECT_FALSE (theme.findEditorTexture (slot, nullptr).isValid());
    EXPECT_TRUE (theme.takeEditorTextures (nullptr).empty());

    // Other slots are untouched.
    EXPECT_EQ (theme.getTextureGeneration (PluginTheme::sliderTexture), 1);
    EXPECT_FALSE (theme.getTexture (PluginTheme::sliderTexture, false).isValid());
}

TEST (Textures, FillTextureOnlyInDarkPalettes)
{
    PluginTheme theme;
    const auto png = encodePng (makeTwoBandPicture());
    theme.loadTexture (PluginTheme::backgroundTexture, {}, 1024, png.getData(), png.getSize());

    const auto fill = [&theme] (bool rotate, bool cover, int shape)
    {
        juce::Image canvas (juce::Image::RGB, 100, 100, true, juce::SoftwareImageType());
        canvas.clear (canvas.getBounds(), green);
        juce::Graphics g (canvas);
        theme.fillTexture (g, { 0.0f, 0.0f, 100.0f, 100.0f }, rotate, 1.0f, PluginTheme::backgroundTexture, shape, cover);

        // The context is left as it was: a later fill is opaque and unclipped.
        g.setColour (juce::Colours::white);
        g.fillRect (99, 99, 1, 1);
        EXPECT_EQ (canvas.getPixelAt (99, 99), juce::Colours::white);
        return canvas;
    };

    // Dark palette (the default). The embedded 512 x 256 picture sits at the top-left of the
    // 1024 x 1024 slot; the rest of the slot is black.
    {
        const auto plain = fill (false, false, PluginTheme::rectangleShape);
        EXPECT_EQ (plain.getPixelAt (50, 50), red);

        const auto turned = fill (true, false, PluginTheme::rectangleShape);
        EXPECT_EQ (turned.getPixelAt (50, 50), juce::Colours::black);

        // Cover: the 1024-square slot shrinks to 100 px, the picture's quarter into the top-left.
        const auto covered = fill (false, true, PluginTheme::rectangleShape);
        EXPECT_TRUE (sameColourNear (covered.getPixelAt (20, 3), red, 40));
        EXPECT_TRUE (sameColourNear (covered.getPixelAt (20, 20), blue, 40));
        EXPECT_EQ (covered.getPixelAt (80, 80), juce::Colours::black);

        const auto coveredTurned = fill (true, true, PluginTheme::rectangleShape);
        EXPECT_TRUE (sameColourNear (coveredTurned.getPixelAt (79, 96), red, 40));
        EXPECT_EQ (coveredTurned.getPixelAt (20, 20), juce::Colours::black);

        const auto ellipse = fill (false, false, PluginTheme::ellipseShape);
        EXPECT_EQ (ellipse.getPixelAt (1, 1), green);
        EXPECT_EQ (ellipse.getPixelAt (50, 50), red);

        const auto rounded = fill (false, false, PluginTheme::roundedRectangleShape);
        EXPECT_EQ (rounded.getPixelAt (0, 0), green);
        EXPECT_EQ (rounded.getPixelAt (5, 5), red);
    }

    // Light palette: nothing at all.
    theme.updateColours (false);
    const auto light = fill (false, false, PluginTheme::rectangleShape);
    EXPECT_EQ (light.getPixelAt (50, 50), green);

    // No picture in the slot: nothing.
    theme.updateColours (true);
    juce::Image canvas (juce::Image::RGB, 10, 10, true, juce::SoftwareImageType());
    canvas.clear (canvas.getBounds(), green);
    juce::Graphics g (canvas);
    theme.fillTexture (g, { 0.0f, 0.0f, 10.0f, 10.0f }, false, 1.0f, PluginTheme::meterTexture, 0, false);
    EXPECT_EQ (canvas.getPixelAt (5, 5), green);
}
