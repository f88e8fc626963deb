#pragma once

namespace qel
{

/** The trace programs built for what one trace uses. Each of the four trace texts (plain,
    rotated, flipped, both) reads its features from uniforms and bucket flags, and every fragment
    pays for every feature. Built with defines, a program leaves out what its trace does not use
    and draws the same pixels for that trace. Programs are built when first asked for, on the
    render thread, and kept until reset; a program that does not build is not tried again, and
    the caller draws with the general program instead. */
class LoudnessRasterVariants
{
public:
    /** What a trace uses, one bit each, fixed to the state the draw sets in its uniforms.
        splitEdges: the inner rectangle lies more than half a pixel inside the outer one on some
        side, where the strip fades. */
    enum Feature
    {
        bars = 1, dotted = 2, newestDot = 4, band = 8, splitEdges = 16,
        numFeatureKeys = 32
    };
    static constexpr int numTexts = 4;

    /** The defines that build a program for the features: one line each, ahead of the text. */
    static juce::String getDefines (int features);

    /** Forgets every program and keeps the texts they are built from. */
    void reset (const juce::String& vertexText, const std::array<juce::String, numTexts>& fragmentTexts, bool translate);
    void release();

    struct Program
    {
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        std::unique_ptr<PluginShaderAttributes> attributes;
        std::unique_ptr<LoudnessShaderUniforms> uniforms;
    };

    /** The program of text `text` for the features, built now if it was not; nullptr when it
        does not build or variants are off. */
    const Program* get (juce::OpenGLContext& context, int text, int features);

    /** How many programs are built (for the bench and checks). */
    int getNumBuilt() const noexcept;

    /** Off: every trace is drawn with its general program. For checks that compare the two. */
    static void setEnabled (bool on) noexcept { enabled = on; }
    static bool isEnabled() noexcept { return enabled.load(); }

private:
    static inline std::atomic<bool> enabled { true };
    juce::String vertex;
    std::array<juce::String, numTexts> fragments;
    bool translateTexts = false;
    std::array<Program, (size_t) numTexts * numFeatureKeys> programs;
    std::array<bool, (size_t) numTexts * numFeatureKeys> failed {};
};

} // namespace qel
