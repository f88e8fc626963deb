#pragma once

namespace qel
{

/** The vertex attributes a shader program uses; a handle exists only for an active attribute. */
struct PluginShaderAttributes
{
    static constexpr int numAttributes = 7;
    /** Names, component counts and byte offsets of the vertex format (15 floats, 60 bytes). */
    static constexpr std::array<const char*, numAttributes> names { "position", "colorAttr", "texcoord", "rect",
                                                                    "textureRow", "bucketCount", "bucketOffset" };
    static constexpr std::array<int, numAttributes> components { 2, 4, 2, 4, 1, 1, 1 };
    static constexpr std::array<int, numAttributes> offsets { 0, 8, 24, 32, 48, 52, 56 };
    static constexpr int stride = 60;

    explicit PluginShaderAttributes (juce::OpenGLShaderProgram& program);

    /** Points every present attribute into the bound vertex buffer and enables it. */
    void enable() const;
    void disable() const;

    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Attribute>, numAttributes> handles;
};

/** The uniforms a program uses, in a fixed order; a handle exists only for an active uniform. */
struct LoudnessShaderUniforms
{
    enum Index
    {
        resolution, hud, center, rectOverscan, rectInner, rectOuter, background, foreground,
        sourceTexture, panelTexture, meterTexture, themeParam, mousePos,
        bandBounds, bandColor, traceParam, deltaFieldWeight, deltaFieldParam, shaderParam, panelParam,
        numUniforms
    };

    static constexpr int numCommonUniforms = mousePos + 1;
    static const std::array<const char*, numUniforms> names;

    explicit LoudnessShaderUniforms (juce::OpenGLShaderProgram& program);

    juce::OpenGLShaderProgram::Uniform* get (Index i) const noexcept { return handles[(size_t) i].get(); }

    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Uniform>, numUniforms> handles;
};

/** Geometry for one draw: vertices of 15 floats and 32-bit triangle indices, in the render
    target's pixel size. */
struct PluginMesh
{
    static constexpr int floatsPerVertex = 15;

    int pixelWidth = 0, pixelHeight = 0;
    std::vector<float> vertices;
    std::vector<juce::uint32> indices;

    size_t getNumVertices() const noexcept { return vertices.size() / floatsPerVertex; }
    void clear() noexcept { vertices.clear(); indices.clear(); }

    /** Appends a vertex at pixel (x, y), y upward. Without a rectangle the vertex carries (1, 1, 1, 1). */
    void addVertex (float x, float y, juce::Colour colour, float u, float v,
                    std::optional<juce::Rectangle<float>> rect, int textureRow, float bucketCount, float bucketOffset);

    /** On: the full-screen quad in place of the contents; off: empty. */
    void setFullScreenQuad (bool on);

    /** Uploads the lists into the buffers (growing them only when the data no longer fits) and
        draws the triangles with the attributes. Nothing without vertices. */
    void draw (juce::uint32 vertexBuffer, juce::uint32 indexBuffer, juce::uint64& vertexCapacity,
               juce::uint64& indexCapacity, const PluginShaderAttributes& attributes) const;
};

/** Compiles and links a program from a vertex and a fragment text (translated to GLSL 1.50 for
    contexts of version 3 and later). nullptr when either text is empty or the build fails; error
    then holds why. */
std::unique_ptr<juce::OpenGLShaderProgram> compileShaderProgram (juce::OpenGLContext& context, const juce::String& vertexText,
                                                                 const juce::String& fragmentText, bool translate,
                                                                 juce::String& error);

} // namespace qel
