/*
 * Expands the parameter lists into a table of catalogue ids, once to fill the members and once to
 * list them by name. pageParams() builds the table on its first call and then hands out the same
 * constant instance.
 */
namespace qel
{

namespace
{
    LoudnessPageParamIds makeIds()
    {
        LoudnessPageParamIds r;
// #n makes the member's name the search key, so a member renamed away from its parameter compiles
// but ends up as -1.
#define QEL_FIND_FLOAT(n) r.floats.n = findParamIdByName (#n, PluginParams::numFloats, getFloatParamId);
#define QEL_FIND_INT(n) r.ints.n = findParamIdByName (#n, PluginParams::numInts, getIntParamId);
#define QEL_FIND_BOOL(n) r.bools.n = findParamIdByName (#n, PluginParams::numBools, getBoolParamId);
        QEL_PAGE_FLOAT_PARAMS (QEL_FIND_FLOAT)
        QEL_PAGE_INT_PARAMS (QEL_FIND_INT)
        QEL_PAGE_BOOL_PARAMS (QEL_FIND_BOOL)
#undef QEL_FIND_FLOAT
#undef QEL_FIND_INT
#undef QEL_FIND_BOOL
        return r;
    }
} // namespace

std::vector<std::pair<const char*, int>> LoudnessPageParamIds::list() const
{
    std::vector<std::pair<const char*, int>> v;
#define QEL_LIST_FLOAT(n) v.emplace_back (#n, floats.n);
#define QEL_LIST_INT(n) v.emplace_back (#n, ints.n);
#define QEL_LIST_BOOL(n) v.emplace_back (#n, bools.n);
    QEL_PAGE_FLOAT_PARAMS (QEL_LIST_FLOAT)
    QEL_PAGE_INT_PARAMS (QEL_LIST_INT)
    QEL_PAGE_BOOL_PARAMS (QEL_LIST_BOOL)
#undef QEL_LIST_FLOAT
#undef QEL_LIST_INT
#undef QEL_LIST_BOOL
    return v;
}

std::array<int, 8> LoudnessPageParamIds::structuralFloats() const noexcept
{
    return { floats.blockSize, floats.blockSizeMs, floats.blockSizeBeatsNum, floats.blockSizeBeatsDen,
             floats.lookaheadBudget, floats.lookaheadBudgetMs, floats.lookaheadBudgetBeatsNum, floats.lookaheadBudgetBeatsDen };
}

// Pass real ids only: a parameter the catalogue lacks is stored as -1, and -1 would then match it.
bool LoudnessPageParamIds::isStructuralFloat (int id) const noexcept
{
    const auto s = structuralFloats();
    return std::find (s.begin(), s.end(), id) != s.end();
}

const LoudnessPageParamIds& pageParams()
{
    // Initialisation of a local static runs once, even when several threads make the first call.
    static const LoudnessPageParamIds ids = makeIds();
    return ids;
}

} // namespace qel
