#pragma once

namespace qel
{

class PluginParams;

/** The colours every GUI part of an editor draws with.

    Four colours, by index: 0 source, 1 normal, 2 target, 3 output. The base colours come from the
    colour parameters; the effective colours, which drawing reads, are the base colours, or with
    "preferDark" and a light normal colour, a dark palette built on the source colour's hue.

    Colour parameters may change on any thread (host automation arrives on the audio thread), so the
    base and effective colours are stored atomically and may be read from any thread. Work that
    touches look-and-feels and components is done on the message thread only. */
class PluginTheme final : private juce::AsyncUpdater
{
public:
    enum ColourIndex : int
    {
        source = 0,
        normal = 1,
        target = 2,
        output = 3
    };

    static constexpr int numColours = 4;

    /** Float parameter ids of the red components of the four colours ("sourceR", "normalR",
        "targetR", "outputR"); green and blue follow each one. */
    static constexpr std::array<int, numColours> redParamIds { 50, 53, 56, 59 };

    /** Starts with the colours of the parameters' defaults, so a window shown before the engine
        has configured anything is drawn in its proper colours. */
    PluginTheme();
    ~PluginTheme() override;

    PluginTheme (const PluginTheme&) = delete;
    PluginTheme& operator= (const PluginTheme&) = delete;

    /** Takes the base colours from the colour parameters and applies "preferDark". Each float is
        truncated to an integer whose low 8 bits give the byte; the colours are opaque. Any thread. */
    void setColoursFromParameters (PluginParams& params);

    /** Rebuilds the effective colours from the base colours. Any thread. */
    void updateColours (bool preferDark);

    /** Sets one base colour (any thread); the effective colours follow on the next updateColours. */
    void setBaseColour (int index, juce::Colour colour) noexcept;

    juce::Colour getColour (int index) const noexcept;
    juce::Colour getBaseColour (int index) const noexcept;

    /** The effective colour 1 is light (HSB brightness at least 0.5): controls take their flat
        light style and no textures are drawn. */
    bool isLight() const noexcept { return isLightColour (getColour (normal)); }

    static bool isLightColour (juce::Colour colour) noexcept;

    /** The shading operations of the palettes: toward the background is brighter in a light
        palette and darker in a dark one; away from it the opposite. */
    static juce::Colour towardBackground (juce::Colour colour, float amount, bool light) noexcept;
    static juce::Colour awayFromBackground (juce::Colour colour, float amount, bool light) noexcept;

    /** The dark palette's colour of an index for a source hue (0..1) and alpha. */
    static juce::Colour darkPaletteColour (int index, float hue, juce::uint8 alpha) noexcept;

    /** A colour byte from a colour parameter's value: truncated, low 8 bits. */
    static juce::uint8 colourByteFromParameter (float value) noexcept;

    /** The UI font at a size (see createUiFont), from a cache keyed by trunc(size x 100): sizes
        with the same key share one entry. Entries live as long as the theme. Any thread: the
        message thread and the render thread both draw text. */
    juce::Font getUiFont (float size);

    /** The alternative UI font at a size (see createAltUiFont), cached like getUiFont. */
    juce::Font getAltUiFont (float size);

    /** The cache key of a font size: trunc(size x 100). */
    static int fontCacheKey (float size) noexcept;

    /** The number of entries of the UI and alternative UI font caches. */
    size_t getNumCachedUiFonts() const;
    size_t getNumCachedAltUiFonts() const;

private:
    void handleAsyncUpdate() override;
    void computeEffectiveColours (bool preferDark) noexcept;
    void applyColoursToLookAndFeels();

    std::array<std::atomic<juce::uint32>, numColours> colours {};
    std::array<std::atomic<juce::uint32>, numColours> baseColours {};
    std::atomic<bool> preferDarkApplied { false };

    mutable std::mutex fontMutex;
    std::map<int, juce::Font> altUiFonts, uiFonts;
};

} // namespace qel
