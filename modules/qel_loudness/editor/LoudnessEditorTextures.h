#pragma once

namespace qel
{

/** The two theme textures a frame samples, the panel texture (slot 1) and the meter texture
    (slot 2), as the theme's copies for one OpenGL context. This is the frame's one access to
    texture pictures: it asks here, on the render thread with the context current, and gets
    OpenGL texture names back.

    prepare loads the theme's four slots for the context from the user's texture files (a slot's
    file while its switch is on in the user settings) or the embedded pictures, so a file chosen
    on the Theme page or named in the settings reaches the frame at its next prepare. */
class LoudnessEditorTextures
{
public:
    LoudnessEditorTextures() = default;

    /** Loads the slots that changed or have no copy for the current context and takes this
        frame's panel and meter copies; true when any slot reloaded. The caller holds the
        settings mutex. */
    bool prepare (PluginTheme& theme, const LoudnessUserSettings& settings);

    /** Drops this context's copies (render thread, context current); the next prepare remakes them. */
    void invalidate (PluginTheme* theme);

    bool isValid() const noexcept { return getPanelTexture() != 0 && getMeterTexture() != 0; }
    juce::uint32 getPanelTexture() const noexcept { return textureOf (panel); }
    juce::uint32 getMeterTexture() const noexcept { return textureOf (meter); }

    /** The paths prepare loads the slots from: each slot's file while its switch is on, else empty. */
    static std::array<juce::String, PluginTheme::numTextures> getUserTexturePaths (const LoudnessUserSettings& settings);

private:
    static juce::uint32 textureOf (const juce::Image& image) noexcept;

    juce::Image panel, meter;

    JUCE_DECLARE_NON_COPYABLE (LoudnessEditorTextures)
};

} // namespace qel
