#pragma once

// Where GUI tests write the pictures they draw: the build folder's gallery, never the source tree.

#include <JuceHeader.h>

namespace tervane_test
{
    inline juce::File galleryFile (const juce::String& name)
    {
        const juce::File dir (TERVANE_GALLERY_DIR);
        dir.createDirectory();
        return dir.getChildFile (name);
    }

    /** Writes the image as PNG; false when it could not be written. */
    inline bool writePng (const juce::Image& image, const juce::String& name)
    {
        auto file = galleryFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    /** The share of pixels that differ from the given colour by more than a small tolerance. */
    inline double shareDifferentFrom (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        int different = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) + std::abs (p.getBlue() - colour.getBlue()) > 24)
                    ++different;
            }

        return area.isEmpty() ? 0.0 : (double) different / (double) (area.getWidth() * area.getHeight());
    }
}
