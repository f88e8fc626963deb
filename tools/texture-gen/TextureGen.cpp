// Writes the four embedded texture pictures (background, panel, meter, slider) as JPEG files into a
// folder. The pictures are deterministic: the same program writes the same files. They are made
// once and committed under plugins/Tervane/Textures; run it again only to change them:
//
//     texture-gen <output folder>

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
    // Smooth value noise: a grid of random values, cosine-interpolated, several octaves.
    class ValueNoise
    {
    public:
        // A grid of N cells needs N + 1 points a side: 6 cells give 7 x 7 = 49 values.
        ValueNoise (int cells, juce::int64 seed) : size (cells + 1), values ((size_t) (size * size))
        {
            juce::Random random (seed);
            for (auto& v : values)
                v = random.nextFloat();
        }

        // u, v in 0..1
        float at (float u, float v) const
        {
            const auto x = u * (float) (size - 1), y = v * (float) (size - 1);
            // The limit of size - 2 keeps the right and lower neighbours inside the grid. With
            // size 7 and u = 1, x is 6 but x0 stays 5, and the fraction of 1 picks the last column
            // exactly.
            const auto x0 = juce::jlimit (0, size - 2, (int) x), y0 = juce::jlimit (0, size - 2, (int) y);
            const auto fx = smooth (x - (float) x0), fy = smooth (y - (float) y0);
            const auto a = value (x0, y0), b = value (x0 + 1, y0), c = value (x0, y0 + 1), d = value (x0 + 1, y0 + 1);
            return juce::jmap (fy, juce::jmap (fx, a, b), juce::jmap (fx, c, d));
        }

    private:
        // Flat at 0 and 1, so neighbouring cells meet without a visible crease.
        static float smooth (float t) { return 0.5f - 0.5f * std::cos (t * juce::MathConstants<float>::pi); }
        float value (int x, int y) const { return values[(size_t) (y * size + x)]; }

        // Must stay declared before values, whose length is computed from it in the initialiser
        // list.
        int size;
        std::vector<float> values;
    };

    // Weighted mean of the octaves, each weighing 0.55 of the one before: 1, 0.55, 0.3025 for
    // three, divided by 1.8525. The division keeps the result in 0..1 whatever the number of
    // octaves; the list must not be empty.
    float fractal (const std::vector<ValueNoise>& octaves, float u, float v)
    {
        float sum = 0.0f, weight = 1.0f, total = 0.0f;
        for (const auto& octave : octaves)
        {
            sum += weight * octave.at (u, v);
            total += weight;
            weight *= 0.55f;
        }
        return sum / total;
    }

    // Octaves take consecutive seeds, so their grids differ: 101 with three entries uses 101, 102
    // and 103.
    std::vector<ValueNoise> makeOctaves (std::initializer_list<int> cells, juce::int64 seed)
    {
        std::vector<ValueNoise> octaves;
        for (auto c : cells)
            octaves.emplace_back (c, seed++);
        return octaves;
    }

    // Limits before the cast, so a too bright value stays at 255 and does not wrap round to dark.
    juce::uint8 toByte (float v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v)); }

    // A grainy, cloudy ground for the controls' bodies.
    juce::Image makeBackground()
    {
        juce::Image image (juce::Image::RGB, 1024, 1024, true, juce::SoftwareImageType());
        const auto clouds = makeOctaves ({ 6, 14, 32 }, 101);
        // One draw per pixel, row by row; another loop order or an extra draw changes the picture.
        juce::Random grain (7);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto base = fractal (clouds, (float) x / 1023.0f, (float) y / 1023.0f);
                // Lies between 66 and 184: the clouds give 70 to 180, the grain adds up to 4
                // either way.
                const auto v = 70.0f + 110.0f * base + 8.0f * (grain.nextFloat() - 0.5f);
                image.setPixelAt (x, y, juce::Colour (toByte (v), toByte (v), toByte (v * 1.02f)));
            }

        return image;
    }

    // Horizontal brushing with a soft vignette, for the visualisation's panels.
    juce::Image makePanel()
    {
        juce::Image image (juce::Image::RGB, 1024, 576, true, juce::SoftwareImageType());
        // The two grids are read separately here, not blended by fractal: the coarse one for
        // clouds, the fine one for streaks.
        const auto streaks = makeOctaves ({ 4, 96 }, 211);
        juce::Random grain (11);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto u = (float) x / 1023.0f, v = (float) y / 575.0f;
                // Squeezing u makes the streaks. The width crosses only 0.04 * 96 = 3.84 cells
                // while the height crosses all 96, so a cell is about 267 pixels wide and 6 high.
                const auto streak = streaks[1].at (u * 0.04f + 0.3f, v);
                const auto cloud = streaks[0].at (u, v);
                const auto du = u - 0.5f, dv = v - 0.5f;
                // 1 in the centre, 0.725 at the middle of an edge and 0.45 in the corners, where
                // du² + dv² reaches 0.5.
                const auto vignette = 1.0f - 0.55f * (du * du + dv * dv) * 2.0f;
                const auto value = (60.0f + 70.0f * cloud + 40.0f * streak + 6.0f * (grain.nextFloat() - 0.5f)) * vignette;
                image.setPixelAt (x, y, juce::Colour (toByte (value * 0.98f), toByte (value), toByte (value * 1.03f)));
            }

        return image;
    }

    // Fine vertical ribs, for the meter's segments.
    juce::Image makeMeter()
    {
        juce::Image image (juce::Image::RGB, 1024, 1024, true, juce::SoftwareImageType());
        const auto shade = makeOctaves ({ 3 }, 307);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // One rib every 8 pixels, brightest at x = 2 and darkest at x = 6, so 128 whole
                // ribs fit the width and the picture tiles sideways in the ribs.
                const auto rib = 0.5f + 0.5f * std::sin ((float) x * juce::MathConstants<float>::twoPi / 8.0f);
                const auto value = 90.0f + 60.0f * shade[0].at ((float) x / 1023.0f, (float) y / 1023.0f) + 24.0f * rib;
                image.setPixelAt (x, y, juce::Colour (toByte (value), toByte (value), toByte (value)));
            }

        return image;
    }

    // Brushed metal with strong grain, for slider tracks and thumbs.
    juce::Image makeSlider()
    {
        juce::Image image (juce::Image::RGB, 1024, 1024, true, juce::SoftwareImageType());
        // As fine as two pixels per cell in height; across, the factor 0.02 below spans only about
        // 10 cells, which draws the cells out into long lines.
        const auto brush = makeOctaves ({ 512 }, 401);
        const auto cloud = makeOctaves ({ 5, 12 }, 409);
        juce::Random grain (13);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto u = (float) x / 1023.0f, v = (float) y / 1023.0f;
                const auto lines = brush[0].at (u * 0.02f + 0.5f, v);
                // Lies between 69 and 201, so even the blue factor of 1.04 stays below 255.
                const auto value = 80.0f + 50.0f * fractal (cloud, u, v) + 60.0f * lines + 22.0f * (grain.nextFloat() - 0.5f);
                image.setPixelAt (x, y, juce::Colour (toByte (value), toByte (value * 1.01f), toByte (value * 1.04f)));
            }

        return image;
    }

    // False when the file cannot be opened or the encoder fails. The stream closes on return,
    // which main relies on when it asks for the size.
    bool writeJpeg (const juce::Image& image, const juce::File& file)
    {
        // FileOutputStream appends to an existing file, which would leave the old picture in
        // front.
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.8f);
        return jpeg.writeImageToStream (image, out);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: texture-gen <output folder>\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "Cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Holds functions, not images, so each picture is made only when its turn comes and freed
    // before the next.
    const std::pair<const char*, juce::Image (*)()> pictures[] {
        { "background.jpg", makeBackground },
        { "panel.jpg", makePanel },
        { "meter.jpg", makeMeter },
        { "slider.jpg", makeSlider },
    };

    for (const auto& [name, make] : pictures)
    {
        const auto file = folder.getChildFile (name);
        const auto image = make();

        // Stops at the first failure; pictures already written stay in the folder.
        if (! writeJpeg (image, file))
        {
            std::cerr << "Cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << file.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight() << ", "
                  << file.getSize() << " bytes\n";
    }

    return 0;
}
