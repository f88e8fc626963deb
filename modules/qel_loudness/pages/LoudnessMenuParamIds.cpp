/*
 * Resolves parameter names to numeric ids once and keeps the result for the life of the program.
 * The same macro lists drive both directions: makeIds turns each name into a catalogue lookup, and
 * list() turns each member back into a pair of name and id, so a name added to a list reaches
 * both.
 */
namespace qel
{

namespace menu_param_ids_detail
{
    LoudnessMenuParamIds makeIds()
    {
        LoudnessMenuParamIds r;
// #n makes the member name the search text: bpm expands to r.floats.bpm = findParamIdByName
// ("bpm", ...). Renaming a member therefore changes which parameter it finds.
#define QEL_FIND_FLOAT(n) r.floats.n = findParamIdByName (#n, PluginParams::numFloats, getFloatParamId);
#define QEL_FIND_INT(n) r.ints.n = findParamIdByName (#n, PluginParams::numInts, getIntParamId);
#define QEL_FIND_BOOL(n) r.bools.n = findParamIdByName (#n, PluginParams::numBools, getBoolParamId);
        QEL_MENU_FLOAT_PARAMS (QEL_FIND_FLOAT)
        QEL_MENU_INT_PARAMS (QEL_FIND_INT)
        QEL_MENU_BOOL_PARAMS (QEL_FIND_BOOL)
#undef QEL_FIND_FLOAT
#undef QEL_FIND_INT
#undef QEL_FIND_BOOL
        return r;
    }
} // namespace menu_param_ids_detail

std::vector<std::pair<const char*, int>> LoudnessMenuParamIds::list() const
{
    std::vector<std::pair<const char*, int>> v;
#define QEL_LIST_FLOAT(n) v.emplace_back (#n, floats.n);
#define QEL_LIST_INT(n) v.emplace_back (#n, ints.n);
#define QEL_LIST_BOOL(n) v.emplace_back (#n, bools.n);
    QEL_MENU_FLOAT_PARAMS (QEL_LIST_FLOAT)
    QEL_MENU_INT_PARAMS (QEL_LIST_INT)
    QEL_MENU_BOOL_PARAMS (QEL_LIST_BOOL)
#undef QEL_LIST_FLOAT
#undef QEL_LIST_INT
#undef QEL_LIST_BOOL
    return v;
}

const LoudnessMenuParamIds& menuParams()
{
    static const LoudnessMenuParamIds ids = menu_param_ids_detail::makeIds();
    return ids;
}

} // namespace qel
