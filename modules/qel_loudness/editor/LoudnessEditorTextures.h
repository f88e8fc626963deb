#pragma once

namespace qel
{

/** The two theme textures a frame samples, the panel texture and the meter texture, as copies
    for one OpenGL context. This is the frame's one access to texture pictures: it asks here, on
    the render thread with the context current, and gets OpenGL texture names back.

    The pictures are made here from the theme's colours alone (fine grain for the panel, a soft
    brushed grain for the meter); the theme's texture slots, once they exist, take their place
    behind the same three calls. */
class LoudnessEditorTextures
{
public:
    LoudnessEditorTextures() = default;

    /** Makes both textures for the current context when they are missing; true when it made them. */
    bool prepare();

    /** Drops this context's copies (render thread, context current); the next prepare remakes them. */
    void invalidate();

    bool isValid() const noexcept { return panel.getTextureID() != 0 && meter.getTextureID() != 0; }
    juce::uint32 getPanelTexture() const noexcept { return panel.getTextureID(); }
    juce::uint32 getMeterTexture() const noexcept { return meter.getTextureID(); }

    /** The pictures (1024 x 576 panel, 1024 x 1024 meter); the same for every call. */
    static juce::Image makePanelPicture();
    static juce::Image makeMeterPicture();

private:
    juce::OpenGLTexture panel, meter;

    JUCE_DECLARE_NON_COPYABLE (LoudnessEditorTextures)
};

} // namespace qel
