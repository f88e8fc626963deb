namespace qel
{

namespace
{
    struct DarkPaletteEntry
    {
        float saturation, lightness;
    };

    constexpr std::array<DarkPaletteEntry, PluginTheme::numColours> darkPalette {{
        { 0.6872038f, 0.54f },
        { 0.01748276f, 0.105f },
        { 0.21290323f, 0.64f },
        { 0.10810811f, 0.68f },
    }};

    constexpr int preferDarkParamId = 7; // "preferDark"

    // HSL lightness 0..1 of a colour's red, green and blue bytes.
    float hslLightness (juce::Colour c) noexcept
    {
        const auto r = c.getRed(), g = c.getGreen(), b = c.getBlue();
        const auto hi = std::max ({ r, g, b });
        const auto lo = std::min ({ r, g, b });
        return ((float) hi + (float) lo) / 2.0f / 255.0f;
    }

    float hueChannel (float p, float q, float t) noexcept
    {
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;

        if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
        if (t < 0.5f)        return q;
        if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    }

    juce::uint8 toByte (float channel) noexcept
    {
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (channel * 255.0f));
    }
}

PluginTheme::PluginTheme()
{
    for (int i = 0; i < numColours; ++i)
    {
        std::array<juce::uint8, 3> rgb {};

        for (int c = 0; c < 3; ++c)
            if (const auto* info = getFloatParamInfo (redParamIds[(size_t) i] + c); info != nullptr && info->defaultValue)
                rgb[(size_t) c] = colourByteFromParameter (*info->defaultValue);

        setBaseColour (i, juce::Colour (rgb[0], rgb[1], rgb[2]));
    }

    const auto* preferDark = getBoolParamInfo (preferDarkParamId);
    computeEffectiveColours (preferDark != nullptr && preferDark->defaultValue == PluginBoolDefault::on);
}

PluginTheme::~PluginTheme()
{
    cancelPendingUpdate();
}

juce::uint8 PluginTheme::colourByteFromParameter (float value) noexcept
{
    // Values outside int's range (or not numbers) would make the truncation undefined.
    if (! std::isfinite (value))
        return 0;

    const auto clamped = juce::jlimit ((double) std::numeric_limits<int>::min(),
                                       (double) std::numeric_limits<int>::max(), (double) value);
    return (juce::uint8) (((unsigned int) (int) clamped) & 0xffu);
}

void PluginTheme::setBaseColour (int index, juce::Colour colour) noexcept
{
    baseColours[(size_t) index].store (colour.getARGB(), std::memory_order_relaxed);
}

juce::Colour PluginTheme::getColour (int index) const noexcept
{
    return juce::Colour (colours[(size_t) index].load (std::memory_order_relaxed));
}

juce::Colour PluginTheme::getBaseColour (int index) const noexcept
{
    return juce::Colour (baseColours[(size_t) index].load (std::memory_order_relaxed));
}

void PluginTheme::setColoursFromParameters (PluginParams& params)
{
    for (int i = 0; i < numColours; ++i)
    {
        const auto id = redParamIds[(size_t) i];
        setBaseColour (i, juce::Colour (colourByteFromParameter (params.getFloat (id)),
                                        colourByteFromParameter (params.getFloat (id + 1)),
                                        colourByteFromParameter (params.getFloat (id + 2))));
    }

    updateColours (params.getPreferDark());
}

void PluginTheme::updateColours (bool preferDark)
{
    computeEffectiveColours (preferDark);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        applyColoursToLookAndFeels();
    }
    else
    {
        // Look-and-feels and components belong to the message thread: re-apply there. The
        // effective colours are computed once more there from the latest base colours, so
        // concurrent writers settle on the last values.
        triggerAsyncUpdate();
    }
}

void PluginTheme::handleAsyncUpdate()
{
    computeEffectiveColours (preferDarkApplied.load());
    applyColoursToLookAndFeels();
}

void PluginTheme::computeEffectiveColours (bool preferDark) noexcept
{
    preferDarkApplied.store (preferDark);

    std::array<juce::Colour, numColours> base;

    for (int i = 0; i < numColours; ++i)
        base[(size_t) i] = getBaseColour (i);

    // A dark palette only when asked for and the normal colour is light (HSL lightness >= 0.5).
    const bool buildDark = preferDark && hslLightness (base[normal]) >= 0.5f;
    const auto hue = base[source].getHue();

    for (int i = 0; i < numColours; ++i)
    {
        const auto colour = buildDark ? darkPaletteColour (i, hue, base[(size_t) i].getAlpha())
                                      : base[(size_t) i];
        colours[(size_t) i].store (colour.getARGB(), std::memory_order_relaxed);
    }
}

void PluginTheme::applyColoursToLookAndFeels()
{
    // The look-and-feels re-apply the effective colours here (message thread only).
}

juce::Colour PluginTheme::darkPaletteColour (int index, float hue, juce::uint8 alpha) noexcept
{
    const auto [s, l] = darkPalette[(size_t) index];
    const auto q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;

    if (q == 0.0f)
        return juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, alpha);

    const auto p = 2.0f * l - q;
    return juce::Colour (toByte (hueChannel (p, q, hue + 1.0f / 3.0f)),
                         toByte (hueChannel (p, q, hue)),
                         toByte (hueChannel (p, q, hue - 1.0f / 3.0f)),
                         alpha);
}

bool PluginTheme::isLightColour (juce::Colour colour) noexcept
{
    return std::max ({ colour.getRed(), colour.getGreen(), colour.getBlue() }) / 255.0f >= 0.5f;
}

juce::Colour PluginTheme::towardBackground (juce::Colour colour, float amount, bool light) noexcept
{
    return light ? colour.brighter (0.74f * amount) : colour.darker (0.7f * amount);
}

juce::Colour PluginTheme::awayFromBackground (juce::Colour colour, float amount, bool light) noexcept
{
    return light ? colour.darker (0.48f * amount) : colour.brighter (0.55f * amount);
}

int PluginTheme::fontCacheKey (float size) noexcept
{
    if (! std::isfinite (size))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                               (double) std::numeric_limits<int>::max(), std::trunc ((double) size * 100.0));
}

juce::Font PluginTheme::getUiFont (float size)
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    auto it = uiFonts.find (fontCacheKey (size));

    if (it == uiFonts.end())
        it = uiFonts.emplace (fontCacheKey (size), createUiFont (size)).first;

    return it->second;
}

juce::Font PluginTheme::getAltUiFont (float size)
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    auto it = altUiFonts.find (fontCacheKey (size));

    if (it == altUiFonts.end())
        it = altUiFonts.emplace (fontCacheKey (size), createAltUiFont (size)).first;

    return it->second;
}

size_t PluginTheme::getNumCachedUiFonts() const
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    return uiFonts.size();
}

size_t PluginTheme::getNumCachedAltUiFonts() const
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    return altUiFonts.size();
}

} // namespace qel
