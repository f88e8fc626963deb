/*
 * Maps the user's texture settings to per-slot paths, has the theme load them, and holds the panel
 * and meter textures until they are invalidated.
 */
namespace qel
{

std::array<juce::String, PluginTheme::numTextures> LoudnessEditorTextures::getUserTexturePaths (const LoudnessUserSettings& s)
{
    std::array<juce::String, PluginTheme::numTextures> paths;
    // A filename left in the settings is ignored while its external flag is off.
    paths[PluginTheme::backgroundTexture] = s.backgroundExternal ? s.backgroundFilename : juce::String();
    paths[PluginTheme::panelTexture] = s.panelExternal ? s.panelFilename : juce::String();
    paths[PluginTheme::meterTexture] = s.meterExternal ? s.meterFilename : juce::String();
    paths[PluginTheme::sliderTexture] = s.sliderExternal ? s.sliderFilename : juce::String();
    return paths;
}

juce::uint32 LoudnessEditorTextures::textureOf (const juce::Image& image) noexcept
{
    // Images not backed by an OpenGL frame buffer yield 0, which OpenGL reserves for no texture.
    if (auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image))
        return frameBuffer->getTextureID();
    return 0;
}

bool LoudnessEditorTextures::prepare (PluginTheme& theme, const LoudnessUserSettings& settings)
{
    // Must precede the getTexture calls so they see the current paths.
    const bool reloaded = theme.loadDefaultTextures (getUserTexturePaths (settings));
    panel = theme.getTexture (PluginTheme::panelTexture, true);
    meter = theme.getTexture (PluginTheme::meterTexture, true);
    return reloaded;
}

void LoudnessEditorTextures::invalidate (PluginTheme* theme)
{
    // Cleared even when theme is null.
    panel = {};
    meter = {};
    if (theme != nullptr)
        theme->invalidateTextures();
}

} // namespace qel
