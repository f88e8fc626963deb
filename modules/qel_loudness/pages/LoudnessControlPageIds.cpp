/*
 * Expands the parameter lists of the control pages into lookups by name, so each member and the
 * string searched for come from one token. controlPageParams() fills the table on its first call
 * and hands out the same object from then on. list() and limiterKinds() only rearrange the ids
 * held in that table.
 */
namespace qel
{

namespace
{
    LoudnessControlPageIds makeControlPageIds()
    {
        LoudnessControlPageIds r;
// For knee this expands to r.floats.knee = findParamIdByName ("knee", PluginParams::numFloats,
// getFloatParamId). Renaming a member therefore also changes the name that is looked up.
#define QEL_FIND_FLOAT(n) r.floats.n = findParamIdByName (#n, PluginParams::numFloats, getFloatParamId);
#define QEL_FIND_INT(n) r.ints.n = findParamIdByName (#n, PluginParams::numInts, getIntParamId);
#define QEL_FIND_BOOL(n) r.bools.n = findParamIdByName (#n, PluginParams::numBools, getBoolParamId);
        QEL_CONTROL_PAGE_FLOATS (QEL_FIND_FLOAT)
        QEL_CONTROL_PAGE_INTS (QEL_FIND_INT)
        QEL_CONTROL_PAGE_BOOLS (QEL_FIND_BOOL)
#undef QEL_FIND_FLOAT
#undef QEL_FIND_INT
#undef QEL_FIND_BOOL
        return r;
    }
} // namespace

std::vector<std::pair<const char*, int>> LoudnessControlPageIds::list() const
{
    std::vector<std::pair<const char*, int>> v;
// The same lists drive this table, so an entry added to one of them appears here without an edit:
// floats first, then ints, then bools.
#define QEL_LIST_FLOAT(n) v.emplace_back (#n, floats.n);
#define QEL_LIST_INT(n) v.emplace_back (#n, ints.n);
#define QEL_LIST_BOOL(n) v.emplace_back (#n, bools.n);
    QEL_CONTROL_PAGE_FLOATS (QEL_LIST_FLOAT)
    QEL_CONTROL_PAGE_INTS (QEL_LIST_INT)
    QEL_CONTROL_PAGE_BOOLS (QEL_LIST_BOOL)
#undef QEL_LIST_FLOAT
#undef QEL_LIST_INT
#undef QEL_LIST_BOOL
    return v;
}

std::array<LoudnessControlPageIds::LimiterKind, 6> LoudnessControlPageIds::limiterKinds() const noexcept
{
    const auto& f = floats;
    const auto& b = bools;
    // Rows are filled by position and must follow the member order of LimiterKind. The first six
    // members are all int, so two swapped ids would still compile.
    return { {
        { b.channelLinkIntegrated, b.thresholdLinkIntegrated, f.limiterThresholdIntegrated, f.limiterCeilingIntegrated, f.limiterAttackIntegrated, b.enableIntegrated, " LUFS" },
        { b.channelLinkShortTerm, b.thresholdLinkShortTerm, f.limiterThresholdShortTerm, f.limiterCeilingShortTerm, f.limiterAttackShortTerm, b.enableShortTerm, " LUFS" },
        { b.channelLinkMomentary, b.thresholdLinkMomentary, f.limiterThresholdMomentary, f.limiterCeilingMomentary, f.limiterAttackMomentary, b.enableMomentary, " LUFS" },
        { b.channelLinkRMS, b.thresholdLinkRMS, f.limiterThresholdRMS, f.limiterCeilingRMS, f.limiterAttackRMS, b.enableRMS, " dBFS" },
        { b.channelLinkPeak, b.thresholdLinkPeak, f.limiterThresholdPeak, f.limiterCeilingPeak, f.limiterAttackPeak, b.enablePeak, " dBFS" },
        { b.channelLinkTruePeak, b.thresholdLinkTruePeak, f.limiterThresholdTruePeak, f.limiterCeilingTruePeak, f.limiterAttackTruePeak, b.enableTruePeak, " dBTP" },
    } };
}

const LoudnessControlPageIds& controlPageParams()
{
    // A local static is initialised once, even when several threads make the first call together.
    static const LoudnessControlPageIds ids = makeControlPageIds();
    return ids;
}

} // namespace qel
