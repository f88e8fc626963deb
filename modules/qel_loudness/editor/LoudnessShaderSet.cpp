/*
 * Connects shader programs with the vertex data drawn through them. compileShaderProgram yields a
 * linked program, from which the attribute and uniform tables look up the names it really uses.
 * PluginMesh collects vertices in the layout the attribute table describes, and its draw uploads
 * them, enables the attributes, draws and disables them again. The buffers and their capacities
 * belong to the caller, who has to keep each capacity with its buffer from one draw to the next.
 */
namespace qel
{

using namespace juce::gl;

//==============================================================================
PluginShaderAttributes::PluginShaderAttributes (juce::OpenGLShaderProgram& program)
{
    // OpenGL answers -1 for a name that is not active in the linked program. Its handle stays
    // null, which enable and disable skip.
    for (size_t i = 0; i < names.size(); ++i)
        if (glGetAttribLocation (program.getProgramID(), names[i]) >= 0)
            handles[i] = std::make_unique<juce::OpenGLShaderProgram::Attribute> (program, names[i]);
}

void PluginShaderAttributes::enable() const
{
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i] != nullptr)
        {
            // The last argument is a byte offset into the bound GL_ARRAY_BUFFER, not an address,
            // so the vertex buffer has to be bound before this call.
            glVertexAttribPointer (handles[i]->attributeID, components[i], GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<const void*> ((size_t) offsets[i]));
            glEnableVertexAttribArray (handles[i]->attributeID);
        }
}

void PluginShaderAttributes::disable() const
{
    for (const auto& h : handles)
        if (h != nullptr)
            glDisableVertexAttribArray (h->attributeID);
}

//==============================================================================
const std::array<const char*, LoudnessShaderUniforms::numUniforms> LoudnessShaderUniforms::names {
    "resolution", "hud", "center", "rectOverscan", "rectInner", "rectOuter", "background", "foreground",
    "sourceTexture", "panelTexture", "meterTexture", "themeParam", "mousePos",
    "bandBounds", "bandColor", "traceParam", "deltaFieldWeight", "deltaFieldParam", "shaderParam", "panelParam"
};

LoudnessShaderUniforms::LoudnessShaderUniforms (juce::OpenGLShaderProgram& program)
{
    // The position in names becomes the position in handles, and get indexes handles by the enum.
    // The names therefore have to stay in the order of Index.
    for (size_t i = 0; i < names.size(); ++i)
        if (glGetUniformLocation (program.getProgramID(), names[i]) >= 0)
            handles[i] = std::make_unique<juce::OpenGLShaderProgram::Uniform> (program, names[i]);
}

//==============================================================================
void PluginMesh::addVertex (float x, float y, juce::Colour colour, float u, float v,
                            std::optional<juce::Rectangle<float>> rect, int textureRow, float bucketCount, float bucketOffset)
{
    // At least 1, so that a mesh whose pixel size was never set does not divide by zero below.
    const float w = (float) std::max (1, pixelWidth), h = (float) std::max (1, pixelHeight);
    const auto r = rect.has_value() ? std::array<float, 4> { rect->getX(), rect->getY(), rect->getRight(), rect->getBottom() }
                                    : std::array<float, 4> { 1.0f, 1.0f, 1.0f, 1.0f };

    // The order has to match the attribute offsets: position at byte 0, colour at 8, texcoord at
    // 24, rect at 32, then three single floats from 48. Pixels become clip coordinates from -1 to
    // 1: in a target 800 wide, x = 200 gives 200 / 800 * 2 - 1 = -0.5.
    const float vertex[floatsPerVertex] {
        x / w * 2.0f - 1.0f, y / h * 2.0f - 1.0f,
        colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha(),
        u, v,
        r[0], r[1], r[2], r[3],
        (float) textureRow, bucketCount, bucketOffset
    };
    vertices.insert (vertices.end(), std::begin (vertex), std::end (vertex));
}

void PluginMesh::setFullScreenQuad (bool on)
{
    clear();
    if (! on)
        return;

    const float corners[4][2] { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } };
    for (const auto& c : corners)
    {
        // The corners are in clip space already, so the quad does not depend on the pixel size. It
        // is white, and its rectangle is all zeros, unlike the ones addVertex writes when it gets
        // no rectangle.
        const float vertex[floatsPerVertex] { c[0], c[1], 1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        vertices.insert (vertices.end(), std::begin (vertex), std::end (vertex));
    }
    // The corners run clockwise from the top left, and the two triangles share the diagonal from
    // corner 0 to corner 2.
    indices = { 0, 1, 2, 0, 2, 3 };
}

void PluginMesh::draw (juce::uint32 vertexBufferId, juce::uint32 indexBufferId, juce::uint64& vertexCapacity,
                       juce::uint64& indexCapacity, const PluginShaderAttributes& attributes) const
{
    if (vertices.empty())
        return;

    // Both buffers are bound first, because the uploads, the attribute pointers and the indexed
    // draw all work on whatever is bound.
    glBindBuffer (GL_ARRAY_BUFFER, vertexBufferId);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBufferId);

    const auto upload = [] (GLenum target, const void* data, juce::uint64 bytes, juce::uint64& capacity)
    {
        // capacity has to be the size of the buffer bound to target, or glBufferSubData could
        // write beyond its storage. Four vertices take 240 bytes; a later mesh of six needs 360
        // and gets new storage, and the next one of four reuses those 360 bytes.
        if (bytes > capacity)
        {
            glBufferData (target, (GLsizeiptr) bytes, data, GL_DYNAMIC_DRAW);
            capacity = bytes;
        }
        else
        {
            glBufferSubData (target, 0, (GLsizeiptr) bytes, data);
        }
    };

    upload (GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof (float), vertexCapacity);
    upload (GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * sizeof (juce::uint32), indexCapacity);

    attributes.enable();
    // With an index buffer bound, the null pointer means offset 0 in it.
    glDrawElements (GL_TRIANGLES, (GLsizei) indices.size(), GL_UNSIGNED_INT, nullptr);
    attributes.disable();
}

//==============================================================================
std::unique_ptr<juce::OpenGLShaderProgram> compileShaderProgram (juce::OpenGLContext& context, const juce::String& vertexText,
                                                                 const juce::String& fragmentText, bool translate,
                                                                 juce::String& error)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);

    const auto v = translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexText) : vertexText;
    const auto f = translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentText) : fragmentText;

    // The chain stops at the first step that fails, so the program's last error belongs to that
    // step. Empty texts are tested before anything is compiled and leave no error, which is why a
    // text of our own stands in below.
    const bool ok = vertexText.isNotEmpty() && fragmentText.isNotEmpty()
                 && program->addVertexShader (v) && program->addFragmentShader (f) && program->link();
    if (ok)
        return program;

    error = program->getLastError().isNotEmpty() ? program->getLastError() : juce::String ("empty shader text");
    return nullptr;
}

} // namespace qel
