/*
 * Builds trace programs lazily into one flat table, with a slot for each pairing of text and
 * feature set, and remembers the slots whose build failed. reset has to supply the texts before
 * get can build anything. release empties the table but keeps the texts, so a later request builds
 * its program again.
 */
namespace qel
{

juce::String LoudnessRasterVariants::getDefines (int features)
{
    juce::String d;
    // Each name is defined either way, as 1 or 0. Features 5 (bars and newestDot), for example,
    // sets RASTER_BARS and RASTER_NEWEST_DOT to 1 and the other three to 0.
    d << "#define RASTER_BARS " << ((features & bars) != 0 ? 1 : 0) << "\n"
      << "#define RASTER_DOTTED " << ((features & dotted) != 0 ? 1 : 0) << "\n"
      << "#define RASTER_NEWEST_DOT " << ((features & newestDot) != 0 ? 1 : 0) << "\n"
      << "#define RASTER_BAND " << ((features & band) != 0 ? 1 : 0) << "\n"
      << "#define RASTER_SPLIT_EDGES " << ((features & splitEdges) != 0 ? 1 : 0) << "\n";
    return d;
}

void LoudnessRasterVariants::reset (const juce::String& vertexText, const std::array<juce::String, numTexts>& fragmentTexts,
                                    bool translate)
{
    // Programs of the old texts go first, and so do the failure marks, so that the new texts get a
    // fresh attempt.
    release();
    vertex = vertexText;
    fragments = fragmentTexts;
    translateTexts = translate;
}

void LoudnessRasterVariants::release()
{
    for (auto& p : programs)
    {
        p.uniforms.reset();
        p.attributes.reset();
        p.program.reset();
    }
    failed.fill (false);
}

const LoudnessRasterVariants::Program* LoudnessRasterVariants::get (juce::OpenGLContext& context, int text, int features)
{
    if (! isEnabled() || text < 0 || text >= numTexts || features < 0 || features >= numFeatureKeys)
        return nullptr;

    // With 32 feature sets per text, text 2 with features 5 lands in slot 69; the last slot is 3 *
    // 32 + 31 = 127.
    const auto index = (size_t) (text * numFeatureKeys + features);
    auto& p = programs[index];
    if (p.program != nullptr)
        return &p;
    if (failed[index])
        return nullptr;

    juce::String error;
    const auto& fragment = fragments[(size_t) text];
    auto program = fragment.isNotEmpty() ? compileShaderProgram (context, vertex, getDefines (features) + fragment, translateTexts, error)
                                         : nullptr;
    if (program == nullptr)
    {
        // An empty text is marked as failed too, but without a log entry.
        failed[index] = true;
        if (fragment.isNotEmpty())
            juce::Logger::writeToLog ("QEL Tervane: trace program " + juce::String (text) + " for features "
                                      + juce::String (features) + " failed, drawn with the general one: " + error);
        return nullptr;
    }
    p.attributes = std::make_unique<PluginShaderAttributes> (*program);
    p.uniforms = std::make_unique<LoudnessShaderUniforms> (*program);
    // The program is stored last: get takes a non-null program as the sign that the slot's handles
    // exist as well.
    p.program = std::move (program);
    return &p;
}

int LoudnessRasterVariants::getNumBuilt() const noexcept
{
    return (int) std::count_if (programs.begin(), programs.end(), [] (const Program& p) { return p.program != nullptr; });
}

} // namespace qel
