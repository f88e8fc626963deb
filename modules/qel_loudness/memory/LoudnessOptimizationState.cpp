/*
 * Empties the analysis data for reuse and clears the three range tables on destruction.
 */
namespace qel
{

using namespace loudness_memory;

void LoudnessOptimizationData::reset()
{
    for (auto& a : values)
        a.clear();
    for (auto& a : reference.positions)
        a.clear();
    // Cleared along with the positions, so no type stays marked present without any.
    reference.present.fill (false);
    levels.fill (-70.0f);
    results.fill (0.0f);
    name.clear();
    description.clear();
    extra.clear();
}

LoudnessOptimizationState::~LoudnessOptimizationState()
{
    measuredRanges.clear();
    distributionRanges.clear();
    distributionLoudnessRanges.clear();
}

} // namespace qel
