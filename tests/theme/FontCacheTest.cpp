// The theme's UI-font caches.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qel;

TEST (ThemeFontCache, SizesWithOneKeyShareAnEntry)
{
    PluginTheme theme;
    EXPECT_EQ (PluginTheme::fontCacheKey (13.004f), 1300);
    // The key is the size in hundredths with the rest cut off, not rounded: 13.009 gives 1300.9
    // and so 1300, where rounding would give 1301.
    EXPECT_EQ (PluginTheme::fontCacheKey (13.009f), 1300);
    EXPECT_EQ (PluginTheme::fontCacheKey (13.5f), 1350);

    const auto first = theme.getUiFont (13.004f);
    const auto second = theme.getUiFont (13.009f);
    EXPECT_EQ (theme.getNumCachedUiFonts(), 1u);
    EXPECT_EQ (first.getTypefacePtr(), second.getTypefacePtr());
    EXPECT_FLOAT_EQ (second.getHeight(), 13.004f - 2.0f); // the font of whichever came first

    // 13.0 also has the key 1300, so it gets the typeface cached for 13.004 and adds no entry.
    EXPECT_EQ (theme.getUiFont (13.0f).getTypefacePtr(), first.getTypefacePtr());
    EXPECT_EQ (theme.getNumCachedUiFonts(), 1u);

    EXPECT_FLOAT_EQ (theme.getUiFont (13.5f).getHeight(), 11.5f);
    EXPECT_NE (theme.getUiFont (13.5f).getTypefacePtr(), first.getTypefacePtr());
    EXPECT_EQ (theme.getNumCachedUiFonts(), 2u);

    // The alternative cache is separate.
    EXPECT_EQ (theme.getNumCachedAltUiFonts(), 0u);
    EXPECT_FLOAT_EQ (theme.getAltUiFont (13.0f).getHeight(), 11.0f);
    EXPECT_EQ (theme.getNumCachedAltUiFonts(), 1u);
    EXPECT_NE (theme.getAltUiFont (13.0f).getTypefacePtr(), theme.getUiFont (13.0f).getTypefacePtr());
}

TEST (ThemeFontCache, FilledFromSeveralThreads)
{
    // The message thread and the render thread both fill and read the caches.
    PluginTheme theme;
    // Failures inside the threads use EXPECT, which records them and lets the loop go on.
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&theme, t]
        {
            for (int n = 0; n < 40; ++n)
            {
                // Gives 20 sizes from 8.0 to 17.5 in half steps, each met twice per thread in 40
                // rounds. The offset t starts the threads on neighbouring sizes, so they keep
                // asking for the same entries at nearly the same time.
                const auto size = 8.0f + (float) ((n + t) % 20) * 0.5f;
                EXPECT_FLOAT_EQ (theme.getUiFont (size).getHeight(), size - 2.0f);
                EXPECT_GT (theme.getAltUiFont (size).getStringWidthFloat ("-23.0 LUFS"), 0.0f);
            }
        });

    // Joining comes before the counts are read and before the theme, which the threads hold by
    // reference, is destroyed.
    for (auto& thread : threads)
        thread.join();

    // However the threads interleave, each of the 20 sizes must end up with one entry; a size
    // added twice would show here.
    EXPECT_EQ (theme.getNumCachedUiFonts(), 20u);
    EXPECT_EQ (theme.getNumCachedAltUiFonts(), 20u);
}

TEST (ThemeFontCache, OneFontMeasuredAndDrawnOnSeveralThreads)
{
    // JUCE loads a FreeType typeface's glyphs lazily: threads that share a cached font must not
    // corrupt each other's glyph tables.
    PluginTheme theme;
    // Fetched once and copied into each thread: copies of a JUCE font share the typeface, which is
    // the object under contention.
    const auto font = theme.getAltUiFont (13.0f);
    std::vector<std::thread> threads;

    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([font, t]
        {
            // Each thread draws into its own software image, leaving the typeface as what they
            // share.
            juce::Image image (juce::Image::ARGB, 64, 32, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.setFont (font);

            // The starts overlap on purpose: thread 0 uses 0x20 and 0x21, then 0x23, which is
            // where thread 3 begins. Several threads therefore ask for the same glyphs while these
            // may still be loading.
            for (juce::juce_wchar c = 0x20 + t; c < 0x600; c += 3)
            {
                const auto text = juce::String::charToString (c) + juce::String::charToString (c + 1);
                EXPECT_GE (font.getStringWidthFloat (text), 0.0f);
                g.drawSingleLineText (text, 2, 20);
            }
        });

    for (auto& thread : threads)
        thread.join();
}
