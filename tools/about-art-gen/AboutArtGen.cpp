// Writes the About page's pictures as PNG files into a folder: the product logo (256 x 256 with
// alpha) and the VST compatibility badge (474 x 443). The text is drawn in the product's title
// typeface, read from the font file given. They are made once and committed under
// plugins/Tervane/Images; run it again only to change them:
//
//     about-art-gen <title font .ttf> <output folder>

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    const juce::Colour ink (0xff1a1b1b), accent (0xff3fa8e0), warm (0xffe0a23f);

    juce::Image drawLogo (const juce::Font& title)
    {
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (image);
        const auto centre = juce::Point<float> (128.0f, 128.0f);

        // A ring shading from the accent to the warm colour.
        g.setGradientFill (juce::ColourGradient (accent, 30.0f, 30.0f, warm, 226.0f, 226.0f, false));
        juce::Path ring;
        ring.addEllipse (12.0f, 12.0f, 232.0f, 232.0f);
        ring.addEllipse (30.0f, 30.0f, 196.0f, 196.0f);
        ring.setUsingNonZeroWinding (false);
        g.fillPath (ring);

        g.setColour (ink.withAlpha (0.85f));
        g.fillEllipse (30.0f, 30.0f, 196.0f, 196.0f);

        // A loudness envelope: bars rising and levelling off under a limit line.
        const float heights[] { 0.25f, 0.42f, 0.63f, 0.8f, 0.88f, 0.9f, 0.9f, 0.86f, 0.9f };
        const float left = 62.0f, bottom = 176.0f, span = 96.0f, width = 132.0f;
        const auto bar = width / (float) std::size (heights);
        for (size_t i = 0; i < std::size (heights); ++i)
        {
            const auto h = heights[i] * span;
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.95f), 0.0f, bottom, warm, 0.0f, bottom - span, false));
            g.fillRoundedRectangle (left + (float) i * bar + 2.0f, bottom - h, bar - 4.0f, h, 2.5f);
        }
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawLine (left - 4.0f, bottom - 0.9f * span - 4.0f, left + width + 4.0f, bottom - 0.9f * span - 4.0f, 2.0f);

        g.setColour (juce::Colours::white);
        g.setFont (title.withHeight (30.0f));
        g.drawText ("T", juce::Rectangle<float> (centre.x - 20.0f, 182.0f, 40.0f, 34.0f), juce::Justification::centred);
        return image;
    }

    juce::Image drawVstBadge (const juce::Font& title)
    {
        juce::Image image (juce::Image::ARGB, 474, 443, true);
        juce::Graphics g (image);
        const juce::Rectangle<float> card (12.0f, 12.0f, 450.0f, 419.0f);

        g.setColour (ink.withAlpha (0.92f));
        g.fillRoundedRectangle (card, 36.0f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawRoundedRectangle (card.reduced (10.0f), 28.0f, 6.0f);

        g.setColour (juce::Colours::white);
        g.setFont (title.withHeight (170.0f));
        g.drawText ("VST", card.withTrimmedBottom (150.0f).withTrimmedTop (40.0f), juce::Justification::centred);
        g.setFont (title.withHeight (54.0f));
        g.drawText ("COMPATIBLE", card.withTrimmedTop (270.0f).withTrimmedBottom (60.0f), juce::Justification::centred);
        return image;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: about-art-gen <title font .ttf> <output folder>\n";
        return 1;
    }

    juce::MemoryBlock fontData;
    if (! juce::File (argv[1]).loadFileAsData (fontData))
    {
        std::cerr << "Cannot read " << argv[1] << "\n";
        return 1;
    }
    const juce::Font title (juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize()));

    const juce::File folder (argv[2]);
    folder.createDirectory();

    for (const auto& [name, image] : { std::pair { "logo.png", drawLogo (title) }, std::pair { "vstBadge.png", drawVstBadge (title) } })
    {
        if (! writePng (image, folder.getChildFile (name)))
        {
            std::cerr << "Cannot write " << name << "\n";
            return 1;
        }
    }
    return 0;
}
