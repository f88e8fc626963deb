/*
 * Expands tables of id runs into individual parameter visits, once to write catalogue defaults
 * into a store and once to report host-visible parameters to callbacks. The tables hold only kinds
 * and ids, in a deliberate order; values, ranges and visibility are looked up in the catalogue at
 * each visit. Both public functions share one run walker and keep no state between calls. A
 * parameter takes part only if a run covers it, so a new catalogue row with a default or host
 * visibility also needs an entry in the matching table.
 */
namespace qel
{

namespace defaults_detail
{

/** A run of consecutive ids of one kind, first to last inclusive. */
struct ParamRun
{
    // Ids are numbered separately per kind, so { F, 4, 4 } and { I, 4, 4 } would name two
    // different parameters.
    PluginParameterKind kind;
    // Equal bounds give a single parameter. Both must lie inside the kind's catalogue range,
    // because the row pointers are dereferenced without a null check.
    int first, last;
};

// Short aliases keep the tables readable as kind, first, last.
constexpr auto F = pluginParameterKindFloat;
constexpr auto I = pluginParameterKindInt;
constexpr auto B = pluginParameterKindBool;

// The order in which the reset writes the defaults. The order is observable by the store's
// listeners, so it is kept exactly.
constexpr ParamRun resetMainBlockA[] {
    { F, 17, 22 }, { F, 42, 45 }, { I, 4, 4 }, { F, 23, 28 }, { F, 46, 49 }, { I, 5, 5 }, { F, 139, 142 },
    { I, 29, 29 }, { I, 30, 30 }, { F, 148, 150 }, { F, 197, 200 }, { F, 151, 154 }, { F, 191, 195 },
    { I, 47, 49 }, { I, 64, 68 }, { I, 70, 70 }, { I, 71, 71 }, { I, 31, 31 }, { I, 32, 32 }, { I, 69, 69 },
    { I, 33, 33 }, { I, 37, 37 }, { I, 41, 46 }, { B, 31, 31 }, { B, 32, 32 }, { B, 86, 86 }, { F, 29, 29 },
    { F, 30, 30 }, { F, 33, 33 }, { F, 34, 34 }, { F, 40, 40 }, { F, 41, 41 }, { I, 6, 6 }, { I, 21, 23 },
    { I, 25, 25 }, { I, 24, 24 }, { F, 97, 97 }, { I, 12, 12 }, { F, 4, 7 }, { I, 1, 1 }, { I, 28, 28 },
    { I, 16, 16 }, { I, 50, 53 }, { I, 17, 17 }, { I, 27, 27 }, { I, 18, 20 }, { F, 85, 85 }, { F, 86, 86 },
    { F, 102, 102 }, { F, 103, 103 }, { F, 87, 87 }, { F, 88, 88 }, { F, 135, 138 }, { F, 37, 39 },
    { I, 7, 7 }, { I, 8, 8 }, { I, 26, 26 }, { F, 9, 11 }, { F, 8, 8 }, { F, 98, 100 }, { I, 11, 11 },
    { B, 1, 1 }, { B, 9, 9 }, { B, 10, 10 }, { B, 12, 12 }, { B, 82, 82 }, { B, 19, 19 }, { B, 83, 85 },
    { B, 13, 13 }, { B, 39, 39 }, { B, 11, 11 }, { B, 14, 14 }, { B, 15, 15 }, { B, 17, 17 }, { B, 16, 16 },
    { B, 18, 18 }, { B, 20, 20 }, { B, 21, 21 }, { B, 68, 70 }, { B, 22, 30 }, { B, 35, 35 }, { B, 36, 36 },
    { B, 42, 53 }, { B, 40, 40 }, { B, 41, 41 }, { B, 54, 59 }, { B, 63, 63 }, { F, 31, 31 }, { F, 32, 32 },
    { F, 35, 35 }, { F, 36, 36 }, { I, 9, 9 }, { I, 10, 10 }, { I, 38, 40 }
};

// Kept apart from the main blocks so that it can be written alone or left out. It expands to five
// writes: floats 0 to 3, then int 0.
constexpr ParamRun resetStructuralBlock[] {
    { F, 0, 3 }, { I, 0, 0 }
};

// Resumes the main reset after the structural block. Neighbouring ids may be split between the two
// main blocks: floats 191 to 195 and 197 to 200 are in block A, but 196 is here.
constexpr ParamRun resetMainBlockB[] {
    { F, 12, 16 }, { I, 2, 2 }, { I, 3, 3 }, { I, 13, 13 }, { I, 36, 36 }, { I, 72, 74 }, { F, 50, 61 },
    { F, 77, 79 }, { F, 74, 74 }, { F, 75, 75 }, { F, 72, 72 }, { F, 73, 73 }, { F, 76, 76 },
    { F, 101, 101 }, { F, 196, 196 }, { F, 84, 84 }, { F, 155, 161 }, { F, 104, 104 }, { F, 143, 143 },
    { F, 144, 144 }, { F, 147, 147 }, { F, 145, 145 }, { F, 146, 146 }, { F, 105, 105 }, { F, 106, 106 },
    { F, 62, 68 }, { F, 90, 90 }, { F, 89, 89 }, { F, 69, 71 }, { F, 91, 96 }, { F, 205, 205 },
    { F, 206, 206 }, { B, 0, 0 }, { B, 2, 6 }, { B, 33, 33 }, { B, 7, 7 }, { B, 8, 8 }, { B, 34, 34 },
    { B, 67, 67 }, { B, 37, 37 }, { B, 38, 38 }, { B, 60, 62 }, { B, 65, 65 }, { B, 66, 66 }, { B, 64, 64 }
};

// The host's parameter order. Parameters registered only in the plug-ins are skipped in the
// standalone application, so the host indices after them move up.
constexpr ParamRun hostOrder[] {
    { I, 0, 0 }, { I, 2, 2 }, { I, 3, 3 }, { I, 13, 13 }, { I, 21, 23 }, { I, 25, 25 }, { I, 9, 9 },
    { I, 10, 10 }, { I, 24, 24 }, { I, 38, 38 }, { I, 39, 39 }, { I, 12, 12 }, { I, 5, 5 }, { I, 6, 6 },
    { I, 4, 4 }, { I, 29, 29 }, { I, 30, 30 }, { I, 7, 7 }, { I, 8, 8 }, { I, 18, 20 }, { I, 26, 26 },
    { I, 17, 17 }, { I, 1, 1 }, { I, 70, 70 }, { I, 16, 16 }, { I, 50, 53 }, { F, 12, 16 }, { F, 50, 61 },
    { F, 90, 90 }, { F, 69, 71 }, { F, 91, 96 }, { F, 89, 89 }, { F, 8, 8 }, { F, 0, 3 }, { F, 62, 62 },
    { F, 63, 63 }, { F, 104, 106 }, { F, 97, 97 }, { F, 64, 67 }, { F, 23, 28 }, { F, 41, 41 },
    { F, 46, 49 }, { F, 9, 11 }, { F, 17, 22 }, { F, 40, 40 }, { F, 42, 45 }, { F, 139, 139 },
    { F, 141, 141 }, { F, 140, 140 }, { F, 142, 142 }, { F, 29, 29 }, { F, 30, 30 }, { F, 33, 33 },
    { F, 34, 34 }, { F, 102, 102 }, { F, 103, 103 }, { F, 198, 198 }, { F, 197, 197 }, { F, 37, 37 },
    { F, 85, 88 }, { F, 101, 101 }, { F, 31, 31 }, { F, 32, 32 }, { F, 35, 35 }, { F, 36, 36 },
    { F, 72, 75 }, { F, 84, 84 }, { F, 155, 161 }, { F, 4, 7 }, { F, 38, 38 }, { F, 39, 39 },
    { F, 196, 196 }, { B, 3, 3 }, { B, 67, 67 }, { B, 7, 7 }, { B, 15, 15 }, { B, 16, 16 }, { B, 33, 33 },
    { B, 2, 2 }, { B, 19, 19 }, { B, 22, 30 }, { B, 35, 35 }, { B, 36, 36 }, { B, 20, 20 }, { B, 10, 10 },
    { B, 83, 83 }, { B, 60, 60 }, { B, 9, 9 }, { B, 0, 0 }, { B, 85, 85 }, { B, 21, 21 }, { B, 86, 86 },
    { B, 63, 63 }, { B, 12, 12 }, { B, 31, 31 }, { B, 32, 32 }, { B, 4, 6 }, { B, 1, 1 }, { B, 68, 70 },
    { B, 82, 82 }, { I, 46, 46 }
};

// Visits runs in table order and ids upwards within each run. Taking the array by reference lets N
// be deduced, so a table can grow without a separate count.
template <typename Visitor, size_t N>
void forEachParam (const ParamRun (&runs)[N], Visitor&& visit)
{
    // For example, { F, 17, 22 } followed by { F, 42, 45 } gives six visits, 17 to 22, then four,
    // 42 to 45.
    for (const auto& run : runs)
        for (int id = run.first; id <= run.last; ++id)
            visit (run.kind, id);
}

// Handles one visit of the reset: asks the exclusion, reads the default from the catalogue and
// passes it to the setter for that kind, with the silent flag unchanged.
void writeDefault (PluginParams& store, PluginParameterKind kind, int id, bool silent, ResetExclusion exclusion)
{
    // Asked before the catalogue lookup, so an excluded parameter reaches neither the assertions
    // nor a setter. A null exclusion skips nothing.
    if (exclusion != nullptr && exclusion (kind, id))
        return;

    switch (kind)
    {
        case pluginParameterKindFloat:
        {
            const auto& value = getFloatParamInfo (id)->defaultValue;
            // A reset table should list only parameters that have a default. The assertion reports
            // a mismatch in debug builds; the test after it keeps an empty optional from being
            // dereferenced when assertions are compiled out.
            jassert (value.has_value());
            if (value.has_value())
                store.setFloat (id, *value, silent);
            break;
        }

        case pluginParameterKindInt:
        {
            const auto& value = getIntParamInfo (id)->defaultValue;
            jassert (value.has_value());
            if (value.has_value())
                store.setInt (id, *value, silent);
            break;
        }

        case pluginParameterKindBool:
        {
            // Booleans use an enum instead of an optional because one default depends on the
            // process.
            switch (getBoolParamInfo (id)->defaultValue)
            {
                case PluginBoolDefault::off:                store.setBool (id, false, silent); break;
                case PluginBoolDefault::on:                 store.setBool (id, true, silent); break;
                // Evaluated at each write, so the result follows the current answer, including a
                // test override.
                case PluginBoolDefault::onUnlessStandalone: store.setBool (id, ! isStandaloneApplicationProcess(), silent); break;
                // Same mismatch as an empty optional for the other kinds: asserts in debug builds
                // and writes nothing.
                case PluginBoolDefault::none:               jassertfalse; break;
            }
            break;
        }
    }
}

} // namespace defaults_detail

// With both flags false nothing is written. With only resetMain set, block B follows block A
// directly.
void resetParameterDefaults (PluginParams& store, bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion)
{
    using namespace defaults_detail;

    // Binds the arguments that stay the same for the whole reset, leaving the (kind, id) signature
    // the walker calls. Capturing by reference is enough because the lambda is used only during
    // this call.
    const auto write = [&] (PluginParameterKind kind, int id) { writeDefault (store, kind, id, silent, exclusion); };

    if (resetMain)
        forEachParam (resetMainBlockA, write);

    if (resetStructural)
        forEachParam (resetStructuralBlock, write);

    // The flag is tested a second time, not merged with the first test, so that the structural
    // writes fall between the two main blocks.
    if (resetMain)
        forEachParam (resetMainBlockB, write);
}

// Walks the host table and filters each entry by its catalogue visibility. Callbacks run
// synchronously and get the catalogue id, not a host index; a receiver that needs the index has to
// count the calls.
void enumerateProductParameters (const ParameterEnumerationCallbacks& callbacks)
{
    using namespace defaults_detail;

    forEachParam (hostOrder, [&] (PluginParameterKind kind, int id)
    {
        switch (kind)
        {
            case pluginParameterKindFloat:
            {
                const auto& info = *getFloatParamInfo (id);
                // A filtered entry produces no call at all, not a placeholder. This is how the
                // later host positions shift in the standalone application.
                if (isHostVisibleInThisProcess (info.host))
                    callbacks.floatCallback (id, info.range.minimum, info.range.maximum, info.range.interval,
                                             info.automatable, info.range.skewCentre, info.range.symmetric);
                break;
            }

            case pluginParameterKindInt:
            {
                const auto& info = *getIntParamInfo (id);
                // The catalogue stores no minimum for integers, so 0 is passed as the lower bound.
                // A hostMaximum of 3 would be reported as the range 0 to 3.
                if (isHostVisibleInThisProcess (info.host))
                    callbacks.intCallback (id, 0, info.hostMaximum, info.automatable);
                break;
            }

            case pluginParameterKindBool:
            {
                const auto& info = *getBoolParamInfo (id);
                if (isHostVisibleInThisProcess (info.host))
                    callbacks.boolCallback (id, info.automatable);
                break;
            }
        }
    });
}

} // namespace qel
