/*
 * Checks the default values, reset order and host enumeration of the parameters against
 * hand-written id lists. parseIdList expands those lists into keys such as "f17", one letter for
 * float, int or bool plus the id, and the helpers and tests compare keys in that form. The reset
 * tests first move each value off its default, then let a Recorder collect the writes the reset
 * reports; the enumeration tests gather the callbacks into an EnumerationRecord. Results depend on
 * whether the process counts as plug-in or standalone, which is process-wide state, so tests set
 * it through ScopedProcessKind and must leave it cleared for the next one.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qel;

namespace
{
/** Parses a list such as "f17-22, i4, b31" into the keys "f17" ... "f22", "i4", "b31". A trailing
    '*' (plug-ins only) is dropped. */
std::vector<std::string> parseIdList (const char* text)
{
    std::vector<std::string> keys;
    for (auto token : juce::StringArray::fromTokens (text, ",", ""))
    {
        // Both ends are trimmed first, so the kind is the first character even after ", ". "
        // f196*" becomes "f196", and the star leaves no trace in the result.
        token = token.trim().trimCharactersAtEnd ("*");
        const auto kind = token.substring (0, 1);
        const int first = token.substring (1).upToFirstOccurrenceOf ("-", false, false).getIntValue();
        // A single id is a range of one: "i4" gives first and last 4, while "f17-22" gives 17 and
        // 22, hence six keys. Both ends are included.
        const int last = token.containsChar ('-') ? token.fromFirstOccurrenceOf ("-", false, false).getIntValue() : first;
        for (int id = first; id <= last; ++id)
            keys.push_back ((kind + juce::String (id)).toStdString());
    }
    // Order and duplicates are kept, because callers compare whole sequences and count repeated
    // ids.
    return keys;
}

std::string key (char kind, int id) { return kind + std::to_string (id); }

// The reset's write order and the host order as the product defines them.
constexpr const char* blockA =
    "f17-22, f42-45, i4, f23-28, f46-49, i5, f139-142, i29, i30, f148-150, f197-200, f151-154, f191-195, i47-49, "
    "i64-68, i70, i71, i31, i32, i69, i33, i37, i41-46, b31, b32, b86, f29, f30, f33, f34, f40, f41, i6, i21-23, "
    "i25, i24, f97, i12, f4-7, i1, i28, i16, i50-53, i17, i27, i18-20, f85, f86, f102, f103, f87, f88, f135-138, "
    "f37-39, i7, i8, i26, f9-11, f8, f98-100, i11, b1, b9, b10, b12, b82, b19, b83-85, b13, b39, b11, b14, b15, "
    "b17, b16, b18, b20, b21, b68-70, b22-30, b35, b36, b42-53, b40, b41, b54-59, b63, f31, f32, f35, f36, i9, "
    "i10, i38-40";
// Written between blockA and blockB, and selected by its own flag of the reset.
constexpr const char* structuralBlock = "f0-3, i0";
constexpr const char* blockB =
    "f12-16, i2, i3, i13, i36, i72-74, f50-61, f77-79, f74, f75, f72, f73, f76, f101, f196, f84, f155-161, f104, "
    "f143, f144, f147, f145, f146, f105, f106, f62-68, f90, f89, f69-71, f91-96, f205, f206, b0, b2-6, b33, b7, "
    "b8, b34, b67, b37, b38, b60-62, b65, b66, b64";
// These 90 keys have no default in the catalogue, so a reset must leave their values alone.
constexpr const char* neverWritten = "f80-83, f107-134, f162-190, f201-204, i14, i15, i34, i35, i54-63, b71-81";
// A star marks an entry that is enumerated for the plug-in but not for the standalone. Parsing
// drops the star, so the pluginOnly set in EnumerationFollowsTheHostOrder has to name the same
// five keys.
constexpr const char* hostOrder =
    "i0, i2, i3, i13, i21-23, i25, i9, i10, i24, i38, i39, i12, i5, i6, i4, i29, i30, i7, i8, i18-20, i26, i17, i1, "
    "i70, i16, i50-53, "
    "f12-16, f50-61, f90, f69-71, f91-96, f89, f8, f0-3, f62, f63, f104-106, f97, f64-67, f23-28, f41, f46-49, "
    "f9-11, f17-22, f40, f42-45, f139, f141, f140, f142, f29, f30, f33, f34, f102, f103, f198, f197, f37, f85-88, "
    "f101, f31, f32, f35, f36, f72-75, f84, f155-161, f4-7, f38, f39, f196*, "
    "b3, b67, b7, b15, b16, b33, b2*, b19, b22-30, b35, b36, b20, b10, b83, b60, b9, b0*, b85*, b21, b86, b63, b12, "
    "b31, b32, b4-6, b1, b68-70, b82, "
    "i46*";

// Joins the lists in argument order without removing duplicates, so comparing its size with that
// of a set built from it reveals an id listed twice.
std::vector<std::string> concat (std::initializer_list<const char*> lists)
{
    std::vector<std::string> all;
    for (auto* list : lists)
        for (auto& k : parseIdList (list))
            all.push_back (k);
    return all;
}

// Overrides the process kind for one scope. The destructor goes back to none, not to the previous
// override, so nesting two of these would leave the outer scope without its override.
struct ScopedProcessKind
{
    explicit ScopedProcessKind (StandaloneProcessOverride kind) { setStandaloneProcessOverride (kind); }
    ~ScopedProcessKind() { setStandaloneProcessOverride (StandaloneProcessOverride::none); }
};

struct Write
{
    // The kind letter in the key tells how newValue was converted: ints are cast to float and
    // bools become 1 or 0, so one type serves all three callbacks.
    std::string key;
    float newValue;
    bool silent;
};

// Collects change notices in the order they arrive. The store is handed its address, and the tests
// declare it after the store, so it is destroyed first and must be removed from the store before
// that.
struct Recorder : PluginParamsListener
{
    std::vector<Write> writes;
    void floatParameterChanged (int id, float, float n, bool s) override { writes.push_back ({ key ('f', id), n, s }); }
    void intParameterChanged (int id, int, int n, bool s) override { writes.push_back ({ key ('i', id), (float) n, s }); }
    void boolParameterChanged (int id, bool, bool n, bool s) override { writes.push_back ({ key ('b', id), n ? 1.0f : 0.0f, s }); }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> k;
        for (auto& w : writes)
            k.push_back (w.key);
        return k;
    }
};

// Exactly representable both as float and as int, so the later equality checks need no tolerance.
constexpr float sentinel = 777.0f;

bool expectedBoolDefault (PluginBoolDefault d, bool standalone)
{
    // onUnlessStandalone gives true for a plug-in and false for a standalone; on is true for both,
    // and the remaining values give false.
    return d == PluginBoolDefault::on || (d == PluginBoolDefault::onUnlessStandalone && ! standalone);
}

/** Puts a value different from the default into every parameter, so that every write of the reset
    is a change that reaches the listeners; parameters without a default get a sentinel. */
void fillWithNonDefaults (PluginParams& store, bool standalone)
{
    // Adding one guarantees a difference: f17 has the default 2048 and is set to 2049. Tests rely
    // on these exact values to recognise a parameter that was not reset.
    for (int id = 0; id < numFloatParams; ++id)
    {
        const auto& d = getFloatParamInfo (id)->defaultValue;
        store.setFloat (id, d.has_value() ? *d + 1.0f : sentinel);
    }
    for (int id = 0; id < numIntParams; ++id)
    {
        const auto& d = getIntParamInfo (id)->defaultValue;
        store.setInt (id, d.has_value() ? *d + 1 : (int) sentinel);
    }
    for (int id = 0; id < numBoolParams; ++id)
    {
        const auto d = getBoolParamInfo (id)->defaultValue;
        // Bools have no spare value for a sentinel, so those without a default are set to true,
        // and the reset test expects to find them still true.
        store.setBool (id, d == PluginBoolDefault::none ? true : ! expectedBoolDefault (d, standalone));
    }
}

// Valid only for keys that have a default: value() throws std::bad_optional_access for a float or
// int without one. The result uses the same float form as Write::newValue and valueOf.
float defaultOf (const std::string& k, bool standalone)
{
    const int id = std::stoi (k.substr (1));
    switch (k[0])
    {
        case 'f': return getFloatParamInfo (id)->defaultValue.value();
        case 'i': return (float) getIntParamInfo (id)->defaultValue.value();
        default:  return expectedBoolDefault (getBoolParamInfo (id)->defaultValue, standalone) ? 1.0f : 0.0f;
    }
}

float valueOf (const PluginParams& store, const std::string& k)
{
    const int id = std::stoi (k.substr (1));
    switch (k[0])
    {
        case 'f': return store.getFloat (id);
        case 'i': return (float) store.getInt (id);
        default:  return store.getBool (id) ? 1.0f : 0.0f;
    }
}

// Kind 1 stands for floats, so this matches f50 alone and leaves i50 and b50 to be reset.
bool excludeSourceR (int kind, int id) { return kind == 1 && id == 50; }

struct EnumerationRecord
{
    std::vector<std::string> order;
    std::map<int, float> skewCentres;
    std::set<int> symmetric;
    std::vector<std::string> notAutomatable;
    int floats = 0, ints = 0, bools = 0;
};

// Runs the product's enumeration once and records what each callback receives. With a store given,
// it also registers the ranges there, so that later writes to the store happen with them in place.
// The callbacks capture r by reference and are used only before it is returned.
EnumerationRecord enumerate (PluginParams* registerRangesIn = nullptr)
{
    EnumerationRecord r;
    ParameterEnumerationCallbacks callbacks;
    callbacks.floatCallback = [&] (int id, float min, float max, float interval, bool automatable, float centre, bool symmetric)
    {
        r.order.push_back (key ('f', id));
        ++r.floats;
        // An infinite centre means that the parameter has no skew centre, so only finite ones
        // enter the map. NaN or negative infinity fails the expectation.
        if (std::isfinite (centre)) r.skewCentres[id] = centre;
        else EXPECT_EQ (centre, std::numeric_limits<float>::infinity()) << id;
        if (symmetric) r.symmetric.insert (id);
        if (! automatable) r.notAutomatable.push_back (key ('f', id));
        if (registerRangesIn != nullptr) registerRangesIn->setFloatRange (id, min, max, interval);
    };
    callbacks.intCallback = [&] (int id, int min, int max, bool automatable)
    {
        r.order.push_back (key ('i', id));
        ++r.ints;
        EXPECT_EQ (min, 0) << id;
        if (! automatable) r.notAutomatable.push_back (key ('i', id));
        if (registerRangesIn != nullptr) registerRangesIn->setIntRange (id, min, max);
    };
    callbacks.boolCallback = [&] (int id, bool automatable)
    {
        r.order.push_back (key ('b', id));
        ++r.bools;
        if (! automatable) r.notAutomatable.push_back (key ('b', id));
        if (registerRangesIn != nullptr) registerRangesIn->setBoolRange (id, false, true);
    };
    enumerateProductParameters (callbacks);
    return r;
}
} // namespace

TEST (ParameterDefaults, ResetWritesEveryDefaultInBlockOrder)
{
    for (bool standalone : { false, true })
    {
        ScopedProcessKind kind (standalone ? StandaloneProcessOverride::standalone : StandaloneProcessOverride::plugin);
        for (bool silent : { false, true })
        {
            PluginParams store;
            // Filled before the listener is added, so that the recorder sees the reset's writes
            // and nothing else.
            fillWithNonDefaults (store, standalone);
            Recorder recorder;
            store.addListener (&recorder);
            // The flags select the main blocks (A and B), then the structural block, then silent.
            // Silent does not suppress the notices; it is passed on to the listener, as the check
            // of w.silent below requires.
            resetParameterDefaults (store, true, true, silent);
            store.removeListener (&recorder);

            const auto expected = concat ({ blockA, structuralBlock, blockB });
            // Checked first, so that a slip in the lists shows up as a wrong count before the long
            // sequences are compared. The listener is already removed, so leaving the test here is
            // harmless.
            ASSERT_EQ (expected.size(), 279u);
            EXPECT_EQ (recorder.keys(), expected);

            for (auto& w : recorder.writes)
            {
                EXPECT_EQ (w.newValue, defaultOf (w.key, standalone)) << w.key;
                EXPECT_EQ (w.silent, silent) << w.key;
            }

            for (auto& k : parseIdList (neverWritten))
                EXPECT_EQ (valueOf (store, k), k[0] == 'b' ? 1.0f : sentinel) << k;
        }
    }
}

TEST (ParameterDefaults, WrittenAndNeverWrittenCoverEveryParameterOnce)
{
    auto all = concat ({ blockA, structuralBlock, blockB, neverWritten });
    EXPECT_EQ (parseIdList (neverWritten).size(), 90u);
    EXPECT_EQ (all.size(), 369u);
    // The three numbers work together: 279 written plus 90 never written make 369, and a set of
    // the same size proves that no key occurs in two lists or twice in one.
    EXPECT_EQ (std::set<std::string> (all.begin(), all.end()).size(), 369u);

    // The catalogue marks exactly the never-written parameters as having no default.
    std::set<std::string> withoutDefault;
    for (int id = 0; id < numFloatParams; ++id)
        if (! getFloatParamInfo (id)->defaultValue.has_value()) withoutDefault.insert (key ('f', id));
    for (int id = 0; id < numIntParams; ++id)
        if (! getIntParamInfo (id)->defaultValue.has_value()) withoutDefault.insert (key ('i', id));
    for (int id = 0; id < numBoolParams; ++id)
        if (getBoolParamInfo (id)->defaultValue == PluginBoolDefault::none) withoutDefault.insert (key ('b', id));
    const auto never = parseIdList (neverWritten);
    EXPECT_EQ (withoutDefault, std::set<std::string> (never.begin(), never.end()));
}

TEST (ParameterDefaults, BlockSelectionAndRepeatedReset)
{
    ScopedProcessKind kind (StandaloneProcessOverride::plugin);
    PluginParams store;
    fillWithNonDefaults (store, false);
    Recorder recorder;
    store.addListener (&recorder);

    resetParameterDefaults (store, false, false, false);
    EXPECT_TRUE (recorder.writes.empty());

    resetParameterDefaults (store, false, true, false);
    EXPECT_EQ (recorder.keys(), parseIdList (structuralBlock));
    // The fill had left 65 in f0 and 2 in i0, so these values show that the structural block was
    // really written.
    EXPECT_EQ (store.getFloat (0), 64.0f);
    EXPECT_EQ (store.getInt (0), 1);
    EXPECT_EQ (store.getFloat (17), 2049.0f); // main parameters untouched

    recorder.writes.clear();
    resetParameterDefaults (store, true, false, false);
    // Without the structural block, blockB follows blockA directly. After this step both halves
    // have been reset, which the silent repeat below depends on.
    EXPECT_EQ (recorder.keys(), concat ({ blockA, blockB }));

    // Everything already holds its default: written again, but nobody is told.
    recorder.writes.clear();
    store.resetParams (true, true, false);
    EXPECT_TRUE (recorder.writes.empty());

    store.removeListener (&recorder);
}

TEST (ParameterDefaults, ExclusionKeepsTheExcludedValue)
{
    ScopedProcessKind kind (StandaloneProcessOverride::plugin);
    PluginParams store;
    fillWithNonDefaults (store, false);
    Recorder recorder;
    store.addListener (&recorder);
    resetParameterDefaults (store, true, true, false, excludeSourceR);
    store.removeListener (&recorder);

    auto expected = concat ({ blockA, structuralBlock, blockB });
    // Only f50 drops out; the order of the others must not change.
    expected.erase (std::find (expected.begin(), expected.end(), "f50"));
    EXPECT_EQ (recorder.keys(), expected);
    // 62 is the filled value, the default 61 plus one, so the exclusion kept it. The neighbour f51
    // is back at its default, 104.
    EXPECT_EQ (store.getFloat (50), 62.0f);
    EXPECT_EQ (store.getFloat (51), 104.0f);
}

TEST (ParameterDefaults, HostBpmDependsOnTheDeliverable)
{
    PluginParams store;

    // This test binary is not a standalone application.
    EXPECT_FALSE (isStandaloneApplicationProcess());
    // No override is active here, so the reset relies on the detected process kind. The three
    // resets then expect on, off and on for b33, so each later one has to change the value left by
    // the one before.
    store.resetParams (true, false, false);
    EXPECT_TRUE (store.getBool (33));

    {
        ScopedProcessKind kind (StandaloneProcessOverride::standalone);
        EXPECT_TRUE (isStandaloneApplicationProcess());
        store.resetParams (true, false, false);
        EXPECT_FALSE (store.getBool (33));
    }

    {
        ScopedProcessKind kind (StandaloneProcessOverride::plugin);
        store.resetParams (true, false, false);
        EXPECT_TRUE (store.getBool (33));
    }
}

TEST (ParameterDefaults, EnumerationFollowsTheHostOrder)
{
    const auto pluginExpected = parseIdList (hostOrder);
    std::set<std::string> pluginOnly { "f196", "i46", "b0", "b2", "b85" };
    std::vector<std::string> standaloneExpected;
    for (auto& k : pluginExpected)
        if (pluginOnly.count (k) == 0)
            standaloneExpected.push_back (k);

    {
        ScopedProcessKind kind (StandaloneProcessOverride::plugin);
        const auto r = enumerate();
        EXPECT_EQ (r.order, pluginExpected);
        EXPECT_EQ (r.order.size(), 183u);
        EXPECT_EQ (r.floats, 109);
        EXPECT_EQ (r.ints, 34);
        EXPECT_EQ (r.bools, 40);
        EXPECT_EQ (r.order[62], "f0");
        // In the standalone f196 is missing at this position, so b3 moves up to index 141. The
        // plug-in's last entry, i46, is missing there too, which makes b82 the last.
        EXPECT_EQ (r.order[141], "f196");
        EXPECT_EQ (r.order.back(), "i46");
    }

    {
        ScopedProcessKind kind (StandaloneProcessOverride::standalone);
        const auto r = enumerate();
        EXPECT_EQ (r.order, standaloneExpected);
        EXPECT_EQ (r.order.size(), 178u);
        // Each count is the plug-in's less its starred entries: 109 - 1 floats, 34 - 1 ints and 40
        // - 3 bools, 178 in all.
        EXPECT_EQ (r.floats, 108);
        EXPECT_EQ (r.ints, 33);
        EXPECT_EQ (r.bools, 37);
        EXPECT_EQ (r.order[141], "b3");
        EXPECT_EQ (r.order.back(), "b82");
    }
}

TEST (ParameterDefaults, EnumerationFlags)
{
    // The plug-in kind is needed because b2, expected below among the parameters that are not
    // automatable, is left out of the standalone's enumeration.
    ScopedProcessKind kind (StandaloneProcessOverride::plugin);
    const auto r = enumerate();

    std::map<int, float> centres;
    for (int id : { 18, 24, 43, 47, 139, 140, 141, 142 }) centres[id] = 400.0f;
    centres[40] = centres[41] = 20.0f;
    centres[87] = 5.0f;
    centres[88] = 0.5f;
    centres[155] = centres[156] = centres[157] = 1000.0f;
    centres[159] = 0.707f;
    centres[198] = -14.0f;
    EXPECT_EQ (r.skewCentres, centres);
    EXPECT_EQ (r.symmetric, (std::set<int> { 73, 75, 158, 160 }));
    // A vector, so the order counts too: it follows hostOrder, where f101 comes before f4-7.
    EXPECT_EQ (r.notAutomatable, (std::vector<std::string> { "i0", "i1", "f0", "f1", "f2", "f3", "f101", "f4", "f5", "f6", "f7", "b2" }));
}

TEST (ParameterDefaults, DefaultsSurviveTheRegisteredClampRanges)
{
    ScopedProcessKind kind (StandaloneProcessOverride::plugin);
    PluginParams store;
    // Ranges have to be registered before the values are written. The reset must then still
    // produce the exact catalogue defaults, so a default altered by its own range would fail here.
    enumerate (&store);
    fillWithNonDefaults (store, false);
    store.resetParams (true, true, false);

    for (auto& k : concat ({ blockA, structuralBlock, blockB }))
        EXPECT_EQ (valueOf (store, k), defaultOf (k, false)) << k;
}

// The float callback is left empty, and calling an empty std::function throws. The enumeration
// delivers 33 ints before it reaches f12, the first float, so the exception arrives after exactly
// those calls and not up front.
TEST (ParameterDefaults, UnsetCallbackFailsOnItsFirstCall)
{
    ParameterEnumerationCallbacks callbacks;
    int ints = 0;
    callbacks.intCallback = [&] (int, int, int, bool) { ++ints; };
    callbacks.boolCallback = [] (int, bool) {};
    EXPECT_THROW (enumerateProductParameters (callbacks), std::bad_function_call);
    EXPECT_EQ (ints, 33); // the integers (but the last one) come first
}

namespace
{
struct DummyApplication : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "dummy"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
};

// Only the address matters: the test needs a factory pointer that is not null and does not call
// it.
juce::JUCEApplicationBase* createDummyApplication() { return nullptr; }
} // namespace

// Uses real detection without an override. Either sign is enough, a registered factory or an
// existing application object, and the test shows each on its own before checking that the result
// is false again once both are gone.
TEST (ParameterDefaults, StandaloneApplicationIsDetectedAtRunTime)
{
    // The factory pointer is global to the process, so the test stops at once if something has
    // already set it. It is null again at the end, so that later tests do not run as a standalone.
    ASSERT_EQ (juce::JUCEApplicationBase::createInstance, nullptr);
    EXPECT_FALSE (isStandaloneApplicationProcess());

    // The standalone's main() registers its application factory before anything else runs.
    juce::JUCEApplicationBase::createInstance = createDummyApplication;
    EXPECT_TRUE (isStandaloneApplicationProcess());

    {
        DummyApplication app;
        // Clearing the factory leaves the application object as the only evidence of a standalone.
        juce::JUCEApplicationBase::createInstance = nullptr;
        EXPECT_TRUE (isStandaloneApplicationProcess()); // an application object exists

        PluginParams store;
        store.resetParams (true, false, false);
        EXPECT_FALSE (store.getBool (33));

        int bools = 0;
        ParameterEnumerationCallbacks callbacks;
        // Only bools are counted, but the other two callbacks must be set as well, since the
        // enumeration would throw on an empty one.
        callbacks.floatCallback = [] (int, float, float, float, bool, float, bool) {};
        callbacks.intCallback = [] (int, int, int, bool) {};
        callbacks.boolCallback = [&] (int, bool) { ++bools; };
        enumerateProductParameters (callbacks);
        EXPECT_EQ (bools, 37);
    }

    EXPECT_FALSE (isStandaloneApplicationProcess());
}
