// Host parameter registration: order, ranges, skews, attributes, defaults and clamp records.

#include "HostBridgeFixtures.h"

using namespace qel;
using namespace hostbridge;

namespace
{
// One expected host parameter. The kind belongs to the identity: float 0, int 0 and bool 0 are
// three different parameters.
struct Entry
{
    char kind; // 'f', 'i', 'b'
    int id;
};

// The position in the returned list is the host index. The standalone drops five entries (float
// 196, bools 2, 0 and 85, int 46), so indices up to 140 are the same in both lists and later ones
// move down.
std::vector<Entry> expectedHostOrder (bool standalone)
{
    std::vector<Entry> order;
    auto add = [&order] (char kind, std::initializer_list<int> ids) { for (int id : ids) order.push_back ({ kind, id }); };
    // Both ends are included: run ('f', 12, 16) adds five entries.
    auto run = [&order] (char kind, int first, int last) { for (int id = first; id <= last; ++id) order.push_back ({ kind, id }); };

    // These 33 ints take the host indices 0 to 32, which puts float 12 at index 33.
    add ('i', { 0, 2, 3, 13, 21, 22, 23, 25, 9, 10, 24, 38, 39, 12, 5, 6, 4, 29, 30, 7, 8, 18, 19, 20, 26, 17, 1, 70, 16, 50, 51, 52, 53 });
    run ('f', 12, 16); run ('f', 50, 61); add ('f', { 90 }); run ('f', 69, 71); run ('f', 91, 96); add ('f', { 89, 8 });
    run ('f', 0, 3); add ('f', { 62, 63 }); run ('f', 104, 106); add ('f', { 97 }); run ('f', 64, 67); run ('f', 23, 28);
    add ('f', { 41 }); run ('f', 46, 49); run ('f', 9, 11); run ('f', 17, 22); add ('f', { 40 }); run ('f', 42, 45);
    add ('f', { 139, 141, 140, 142, 29, 30, 33, 34, 102, 103, 198, 197, 37 }); run ('f', 85, 88);
    add ('f', { 101, 31, 32, 35, 36 }); run ('f', 72, 75); add ('f', { 84 }); run ('f', 155, 161); run ('f', 4, 7); add ('f', { 38, 39 });
    if (! standalone) add ('f', { 196 });
    add ('b', { 3, 67, 7, 15, 16, 33 });
    if (! standalone) add ('b', { 2 });
    add ('b', { 19 }); run ('b', 22, 30); add ('b', { 35, 36, 20, 10, 83, 60, 9 });
    if (! standalone) add ('b', { 0, 85 });
    add ('b', { 21, 86, 63, 12, 31, 32 }); run ('b', 4, 6); add ('b', { 1 }); run ('b', 68, 70); add ('b', { 82 });
    // The one int that comes after the bools. At the very end, index 182, it moves no other
    // parameter.
    if (! standalone) add ('i', { 46 });
    return order;
}

// Looks the identifier up in the table of the entry's own kind, since the same id number names
// something else in each.
const char* identifierOf (const Entry& e)
{
    return e.kind == 'f' ? getFloatParamId (e.id) : e.kind == 'i' ? getIntParamId (e.id) : getBoolParamId (e.id);
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller's remaining
// lines still run.
void checkHostOrder (TestProcessor& processor, bool standalone)
{
    const auto expected = expectedHostOrder (standalone);
    ASSERT_EQ (processor.getParameters().size(), (int) expected.size());
    // Checks the list above rather than the processor: an entry added to or lost from it by
    // mistake shows here, even if the processor happens to agree.
    ASSERT_EQ ((int) expected.size(), standalone ? 178 : 183);

    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (paramIdAt (processor, i), juce::String::fromUTF8 (identifierOf (expected[(size_t) i]))) << "host index " << i;
}
} // namespace

// Checks the order through the identifier tables first, then against literal names, then the
// registration of each id on its own.
TEST (HostRegistration, PluginRegistersEveryHostParameterInHostOrder)
{
    TestProcessor processor;
    checkHostOrder (processor, false);

    // Written out as literals because checkHostOrder takes its expected names from the identifier
    // tables: a renamed parameter would pass there and fails here.
    const std::vector<std::pair<int, const char*>> spots { { 0, "blockSizeUnits" }, { 9, "loudnessTypeV2" }, { 33, "historyLength" },
                                                            { 62, "blockSize" }, { 118, "gainReduction" }, { 140, "lookaheadMsV2" },
                                                            { 141, "gainChangeWrite" }, { 142, "deltaField" }, { 177, "bypass" },
                                                            { 182, "gainChangeWriteMode" } };
    for (const auto& [index, id] : spots)
        EXPECT_EQ (paramIdAt (processor, index), id) << index;

    int floats = 0, ints = 0, bools = 0;
    // Starts at -1 so that an id below the table is asked as well. The processor's answer must
    // match the static rule for every id, registered or not.
    for (int id = -1; id <= 207; ++id)
    {
        floats += processor.hasFloatParameter (id) ? 1 : 0;
        EXPECT_EQ (processor.hasFloatParameter (id), PluginAudioParameterState::isRegisteredFloat (id)) << id;
    }
    for (int id = -1; id <= 75; ++id)
    {
        ints += processor.hasIntParameter (id) ? 1 : 0;
        EXPECT_EQ (processor.hasIntParameter (id), PluginAudioParameterState::isRegisteredInt (id)) << id;
    }
    for (int id = -1; id <= 87; ++id)
    {
        bools += processor.hasBoolParameter (id) ? 1 : 0;
        EXPECT_EQ (processor.hasBoolParameter (id), PluginAudioParameterState::isRegisteredBool (id)) << id;
    }
    // The three counts add up to the host's total: 109 + 34 + 40 = 183.
    EXPECT_EQ (floats, 109);
    EXPECT_EQ (ints, 34);
    EXPECT_EQ (bools, 40);
    EXPECT_FALSE (processor.hasIntParameter (-1));
    EXPECT_FALSE (PluginAudioParameterState::isRegisteredBool (87));
}

TEST (HostRegistration, StandaloneLeavesOutThePluginOnlyParameters)
{
    // Has to be set before the processor is constructed, because the set of parameters is already
    // fixed when checkHostOrder looks at it. The inner scope destroys the processor before the
    // override is taken back.
    setStandaloneProcessOverride (StandaloneProcessOverride::standalone);
    {
        TestProcessor processor;
        checkHostOrder (processor, true);
        EXPECT_FALSE (processor.hasFloatParameter (196));
        EXPECT_FALSE (processor.hasIntParameter (46));
        EXPECT_FALSE (processor.hasBoolParameter (0));
        EXPECT_FALSE (processor.hasBoolParameter (2));
        EXPECT_FALSE (processor.hasBoolParameter (85));
        // The last of the 178 entries. In the plugin the same index holds "bypass", so host
        // indices cannot be carried over from one to the other.
        EXPECT_EQ (paramIdAt (processor, 177), "showDetectorEQ");
        EXPECT_FALSE (processor.getBoolParameter (33).get()); // hostBPM is off in the standalone
        EXPECT_FALSE (processor.getParams().getBool (33));

        // Unregistered ids are never clamped.
        processor.getParams().setFloat (196, 1000.0f);
        EXPECT_EQ (processor.getParams().getFloat (196), 1000.0f);
    }
    // Taken back so that processors built by later tests in this process register the full plugin
    // set again.
    setStandaloneProcessOverride (StandaloneProcessOverride::none);
}

// Compares three views of each parameter: the catalogue's info, the host parameter's range and
// attributes, and the range the store clamps to.
TEST (HostRegistration, RangesSkewsAndAttributes)
{
    TestProcessor processor;
    auto& params = processor.getParams();

    // The skew follows from where the centre lies in the range: log (0.5) / log (proportion). A
    // centre a third of the way up gives 0.6931 / 1.0986 = 0.63093, the value of id 88. A skew
    // above 1, as for id 198, belongs to a centre above the middle.
    const std::vector<std::pair<int, float>> skews { { 18, 0.34401f }, { 24, 0.34401f }, { 43, 0.34401f }, { 47, 0.34401f }, { 139, 0.34401f },
                                                     { 40, 0.215306f }, { 41, 0.215306f }, { 87, 0.444854f }, { 88, 0.63093f },
                                                     { 155, 0.229905f }, { 157, 0.229905f }, { 159, 0.18913f }, { 198, 2.608727f } };
    for (const auto& [id, skew] : skews)
    {
        const auto& range = processor.getFloatParameter (id).getNormalisableRange();
        EXPECT_NEAR (range.skew, skew, 1e-5f) << id;
        EXPECT_FALSE (range.symmetricSkew) << id;
        // The skew centre sits in the middle of the host scale.
        const auto* info = getFloatParamInfo (id);
        EXPECT_NEAR (range.convertTo0to1 (info->range.skewCentre), 0.5f, 1e-4f) << id;
    }

    // Symmetric ranges bend both halves outwards from the middle, so they have a fixed skew of 0.5
    // instead of one derived from a centre.
    for (int id : { 73, 75, 158, 160 })
    {
        const auto& range = processor.getFloatParameter (id).getNormalisableRange();
        EXPECT_EQ (range.skew, 0.5f) << id;
        EXPECT_TRUE (range.symmetricSkew) << id;
    }

    for (int id = 0; id < PluginParams::numFloats; ++id)
    {
        float lo = 0, hi = 0, step = 0;
        // The store has a range exactly for those ids the host knows. The answer is checked before
        // the skip below, so unregistered ids are covered too.
        const bool hasRange = params.getFloatRange (id, lo, hi, step);
        EXPECT_EQ (hasRange, processor.hasFloatParameter (id)) << id;
        if (! processor.hasFloatParameter (id))
            continue;

        const auto& p = processor.getFloatParameter (id);
        const auto& range = p.getNormalisableRange();
        const auto* info = getFloatParamInfo (id);
        EXPECT_EQ (range.start, info->range.minimum) << id;
        EXPECT_EQ (range.end, info->range.maximum) << id;
        EXPECT_EQ (range.interval, info->range.interval) << id;
        EXPECT_EQ (lo, info->range.minimum) << id;
        EXPECT_EQ (hi, info->range.maximum) << id;
        EXPECT_EQ (step, info->range.interval) << id;
        // An infinite centre stands for "no centre" and leaves the scale linear. Symmetric ranges
        // are excluded because their skew is 0.5 whatever the centre.
        if (std::isinf (info->range.skewCentre) && ! info->range.symmetric)
            EXPECT_EQ (range.skew, 1.0f) << id;

        // Every host default is the catalogue default.
        ASSERT_TRUE (info->defaultValue.has_value()) << id;
        // The tolerance grows with the default: 1e-6 up to a magnitude of 1, but 4e-4 for a
        // default of 400, where floats lie further apart. The -999 would come back if the
        // parameter had no host default.
        EXPECT_NEAR (processor.getHostFloatDefault (id, -999.0f), *info->defaultValue, 1e-6f * std::max (1.0f, std::abs (*info->defaultValue))) << id;

        // Ids 4 to 7 appear here and in the meta list below: they are meta parameters that the
        // host may not automate.
        const bool automatable = ! ((id >= 0 && id <= 7) || id == 101);
        EXPECT_EQ (p.isAutomatable(), automatable) << id;
        const bool meta = (id >= 4 && id <= 7) || id == 21 || id == 27 || id == 38 || id == 44 || id == 48 || id == 72 || id == 74;
        EXPECT_EQ (p.isMetaParameter(), meta) << id;
        const auto category = id == 73 ? juce::AudioProcessorParameter::inputGain
                            : id == 75 ? juce::AudioProcessorParameter::outputGain
                            : id == 101 ? juce::AudioProcessorParameter::compressorLimiterGainReductionMeter
                                        : juce::AudioProcessorParameter::genericParameter;
        EXPECT_EQ (p.getCategory(), category) << id;
        EXPECT_EQ (PluginAudioParameterState::isMeterCategory (p.getCategory()), id == 101) << id;
        EXPECT_EQ (p.getLabel(), juce::String()) << id;
    }
    // Id 68 is not a host parameter, so the caller's fallback comes back unchanged.
    EXPECT_EQ (processor.getHostFloatDefault (68, -7.0f), -7.0f);

    for (int id = 0; id < PluginParams::numInts; ++id)
    {
        int lo = 0, hi = 0;
        EXPECT_EQ (params.getIntRange (id, lo, hi), processor.hasIntParameter (id)) << id;
        if (! processor.hasIntParameter (id))
            continue;

        auto& p = processor.getIntParameter (id);
        const auto* info = getIntParamInfo (id);
        // Registered ints start at 0, so the catalogue needs to hold only a maximum for them.
        EXPECT_EQ (p.getRange().getStart(), 0) << id;
        EXPECT_EQ (p.getRange().getEnd(), info->hostMaximum) << id;
        EXPECT_EQ (hi, info->hostMaximum) << id;
        ASSERT_TRUE (info->defaultValue.has_value()) << id;
        // The cast reaches getDefaultValue() through the base class. It answers on the 0 to 1
        // scale, so it is converted back and rounded before it is compared with the catalogue's
        // plain integer.
        EXPECT_EQ (juce::roundToInt (p.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue())), *info->defaultValue) << id;
        EXPECT_EQ (p.isAutomatable(), id != 0 && id != 1) << id;
        const bool meta = id == 1 || id == 2 || id == 7 || id == 18 || id == 19 || id == 38;
        EXPECT_EQ (p.isMetaParameter(), meta) << id;
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter) << id;
    }

    for (int id = 0; id < PluginParams::numBools; ++id)
    {
        if (! processor.hasBoolParameter (id))
            continue;

        auto& p = processor.getBoolParameter (id);
        const auto* info = getBoolParamInfo (id);
        // No standalone override is set here, so "on unless standalone" counts as on, as it does
        // for the plugin.
        const bool expectedDefault = info->defaultValue == PluginBoolDefault::on || info->defaultValue == PluginBoolDefault::onUnlessStandalone;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue() > 0.5f, expectedDefault) << id;
        EXPECT_EQ (p.isAutomatable(), id != 2) << id;
        EXPECT_EQ (p.isMetaParameter(), id == 86) << id;
    }
}

// Tests the range factory by itself, without a processor. Its arguments are minimum, maximum,
// interval, skew centre and symmetry.
TEST (HostRegistration, FloatRangeConversionsAndSnapping)
{
    // Passed as the skew centre where a range has none.
    const float inf = std::numeric_limits<float>::infinity();

    // 400 is a tenth of the range, so the skew is log (0.5) / log (0.1) = 0.30103, and 0.1 to that
    // power is 0.5.
    const auto centred = PluginAudioParameterState::createFloatRange (0.0f, 4000.0f, 0.01f, 400.0f, false);
    EXPECT_NEAR (centred.convertTo0to1 (400.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (centred.convertFrom0to1 (0.5f), 400.0f, 400.0f * 1e-5f);

    // 6 lies a quarter of the way from the middle to the end. Its square root is 0.5, and half of
    // that above the middle gives 0.75. For 12 it is 0.5 + sqrt (0.5) / 2 = 0.853553.
    const auto symmetric = PluginAudioParameterState::createFloatRange (-24.0f, 24.0f, 0.01f, inf, true);
    EXPECT_NEAR (symmetric.convertTo0to1 (6.0f), 0.75f, 1e-6f);
    EXPECT_NEAR (symmetric.convertTo0to1 (12.0f), 0.853553f, 1e-5f);
    EXPECT_NEAR (symmetric.convertFrom0to1 (0.75f), 6.0f, 1e-4f);
    EXPECT_NEAR (symmetric.convertTo0to1 (-6.0f), 0.25f, 1e-6f);
    EXPECT_EQ (symmetric.convertTo0to1 (0.0f), 0.5f);

    // 0.125 is 12.5 steps, which rounds up to 13. Values outside the range end at its limits.
    const auto stepped = PluginAudioParameterState::createFloatRange (0.0f, 40.0f, 0.01f, inf, false);
    EXPECT_EQ (stepped.snapToLegalValue (0.125f), 0.13f);
    EXPECT_EQ (stepped.snapToLegalValue (45.0f), 40.0f);
    EXPECT_EQ (stepped.snapToLegalValue (-1.0f), 0.0f);
    // Grid counted from zero: far from the start the snapped value is still the nearest float to
    // the decimal multiple.
    EXPECT_EQ (stepped.snapToLegalValue (33.333f), 33.33f);

    // The start is no multiple of the interval, so the grid is counted from the start: (0.499 -
    // 0.005) / 0.01 = 49.4, rounded to 49 steps, gives 0.005 + 0.49 = 0.495.
    const auto offGrid = PluginAudioParameterState::createFloatRange (0.005f, 1.0f, 0.01f, inf, false);
    EXPECT_NEAR (offGrid.snapToLegalValue (0.499f), 0.495f, 1e-6f); // start + steps x interval

    // An interval that is not a decimal fraction like 0.01 still snaps: 10 / 0.3 = 33.3, and 33
    // steps give 9.9. The tolerance allows for 0.3 not being exact in binary.
    const auto fallback = PluginAudioParameterState::createFloatRange (0.0f, 40.0f, 0.3f, inf, false);
    EXPECT_EQ (fallback.interval, 0.3f);
    EXPECT_EQ (fallback.skew, 1.0f);
    EXPECT_NEAR (fallback.snapToLegalValue (10.0f), 9.9f, 1e-5f);

    // An interval of zero means no grid: the value passes through bit for bit.
    const auto unstepped = PluginAudioParameterState::createFloatRange (-1.0f, 1.0f, 0.0f, inf, false);
    EXPECT_EQ (unstepped.snapToLegalValue (0.123456f), 0.123456f);
}

TEST (HostRegistration, StoreClampsToTheRegisteredRangeWithoutSnapping)
{
    TestProcessor processor;
    auto& params = processor.getParams();

    params.setFloat (89, 500.0f);
    EXPECT_EQ (params.getFloat (89), 200.0f);
    // The lower limit works like the upper one: 10 is raised to the minimum of 4410.
    params.setFloat (12, 10.0f);
    EXPECT_EQ (params.getFloat (12), 4410.0f);
    params.setFloat (68, 1.0e9f); // "bucketCount" is not a host parameter: never clamped
    EXPECT_EQ (params.getFloat (68), 1.0e9f);
    // Ints are clamped in the store too: 7 becomes 3, the highest choice.
    params.setInt (3, 7);
    EXPECT_EQ (params.getInt (3), 3);

    // Off the grid: the store keeps its value, the host gets the snapped one.
    params.setFloat (8, 0.333f);
    EXPECT_EQ (params.getFloat (8), 0.333f);
    EXPECT_EQ (processor.getFloatParameter (8).get(), 0.33f);
}

// Changing a range at run time has to reach the host parameter, the store's limits and the current
// value together.
TEST (HostRegistration, ReRangingNeverEmptiesTheRangeAndKeepsItsFunctions)
{
    TestProcessor processor;
    auto& params = processor.getParams();
    auto& lookahead = processor.getFloatParameter (39);
    // Kept to show that the range is changed in place, so a reference taken earlier sees the new
    // limits.
    const auto* rangeBefore = &lookahead.getNormalisableRange();
    // Lies above the new maximum of 20 set next, so the re-ranging has something to clamp.
    params.setFloat (39, 30.0f);

    juce::String paramId = lookahead.paramID;
    EXPECT_TRUE (processor.setHostFloatRange (params, 39, -20.0f, 20.0f));
    EXPECT_EQ (&lookahead.getNormalisableRange(), rangeBefore);
    EXPECT_EQ (lookahead.getNormalisableRange().start, -20.0f);
    EXPECT_EQ (lookahead.getNormalisableRange().end, 20.0f);
    EXPECT_EQ (params.getFloat (39), 20.0f); // clamped into the new range
    EXPECT_EQ (lookahead.get(), 20.0f);
    EXPECT_EQ (lookahead.getNormalisableRange().snapToLegalValue (3.333f), 3.33f); // still the custom snap

    // A budget of zero: the range keeps one step.
    EXPECT_TRUE (processor.setHostFloatRange (params, 38, 0.0f, 0.0f));
    const auto& r38 = processor.getFloatParameter (38).getNormalisableRange();
    EXPECT_EQ (r38.start, 0.0f);
    EXPECT_GT (r38.end, r38.start);
    EXPECT_TRUE (std::isfinite (r38.convertTo0to1 (0.0f)));
    float lo = 0, hi = 0, step = 0;
    // The store clamps to the widened range the host received, not to the 0..0 that was asked for.
    ASSERT_TRUE (params.getFloatRange (38, lo, hi, step));
    EXPECT_EQ (lo, r38.start);
    EXPECT_EQ (hi, r38.end);

    // Refused with false: an id that has no host parameter, and a limit that is not a number.
    EXPECT_FALSE (processor.setHostFloatRange (params, 68, 0.0f, 1.0f));
    EXPECT_FALSE (processor.setHostFloatRange (params, 39, std::numeric_limits<float>::quiet_NaN(), 1.0f));
}
