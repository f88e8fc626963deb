// The state block: its exact layout, exact round trips, and what a restore keeps and changes.

#include "StateTestSupport.h"

using namespace statetest;

namespace
{
    // The order counts, because the comparison with the saved names is by position: floats, ints
    // and bools by rising id, then the four extra names. Transient floats are left out, as a save
    // does not write them.
    juce::StringArray expectedRootAttributes()
    {
        juce::StringArray names;
        for (int id = 0; id < qel::PluginParams::numFloats; ++id)
            if (qel::PluginAudioParameterState::isRegisteredFloat (id) && ! qel::Loudness::isTransientParamFloat (id))
                names.add (qel::getFloatParamId (id));
        for (int id = 0; id < qel::PluginParams::numInts; ++id)
            if (qel::PluginAudioParameterState::isRegisteredInt (id))
                names.add (qel::getIntParamId (id));
        for (int id = 0; id < qel::PluginParams::numBools; ++id)
            if (qel::PluginAudioParameterState::isRegisteredBool (id))
                names.add (qel::getBoolParamId (id));
        names.addArray ({ "editorWidth", "editorHeight", "presetMatchHint", "loadedPresetForcesLoadPresetRanges" });
        return names;
    }

    /** Every registered value of the store, for exact comparisons. */
    struct Values
    {
        // Takes each id below the counts, so the position in a vector is the id and two snapshots
        // have equal lengths.
        explicit Values (const qel::PluginParams& p)
        {
            for (int id = 0; id < qel::PluginParams::numFloats; ++id) floats.push_back (p.getFloat (id));
            for (int id = 0; id < qel::PluginParams::numInts; ++id) ints.push_back (p.getInt (id));
            for (int id = 0; id < qel::PluginParams::numBools; ++id) bools.push_back (p.getBool (id));
        }

        // The float comparison relies on those equal lengths. Unlike ==, memcmp tells 0.0 from
        // -0.0 and treats a NaN as equal to the same NaN bits.
        bool operator== (const Values& o) const
        {
            // Bit patterns: exact, and a NaN would show.
            return std::memcmp (floats.data(), o.floats.data(), floats.size() * sizeof (float)) == 0
                && ints == o.ints && bools == o.bools;
        }

        std::vector<float> floats;
        std::vector<int> ints;
        std::vector<bool> bools;
    };

    // Leaves the given block untouched, so one saved state can serve many edits. The block must
    // parse, as the result of xmlOf is used without a null check.
    juce::MemoryBlock modified (const juce::MemoryBlock& block, const std::function<void (juce::XmlElement&)>& change)
    {
        auto xml = xmlOf (block);
        change (*xml);
        return blockOf (*xml);
    }
} // namespace

// The block is four bytes of magic, a four-byte text length, the XML text and one zero byte. The 9
// used below is therefore 4 + 4 + 1.
TEST (StateFormat, FreshProcessorWritesTheExactLayout)
{
    StateProcessor processor;
    const auto block = processor.save();
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // Stops the test before the reads below could run past a short block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4));
    // The length counts neither the header nor the final zero: a block of 1009 bytes would hold
    // 1000 here. It is little-endian whatever the byte order of the machine.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QELTervane");

    // Gathered in document order, since a changed order would also change the bytes of a saved
    // state.
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    EXPECT_EQ (names, expectedRootAttributes());
    EXPECT_EQ (names.size(), 185); // a plug-in: 107 floats, 34 ints, 40 bools and four more
    EXPECT_FALSE (xml->hasAttribute ("gainReduction"));
    EXPECT_FALSE (xml->hasAttribute ("gainChangeWrite"));
    EXPECT_EQ (xml->getStringAttribute ("editorWidth"), "1024");
    EXPECT_EQ (xml->getStringAttribute ("editorHeight"), "576");

    // No snapshot data yet: the slots are the only child, three valid slots with A active.
    ASSERT_EQ (xml->getNumChildElements(), 1);
    // Valid because the count was asserted just before.
    const auto* slots = xml->getChildElement (0);
    EXPECT_EQ (slots->getTagName(), "ABSlotsStringIDs");
    EXPECT_EQ (slots->getStringAttribute ("activeSlot"), "0");
    ASSERT_EQ (slots->getNumChildElements(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (slots->getChildElement (i)->getStringAttribute ("slot"), juce::String (i));
        EXPECT_EQ (slots->getChildElement (i)->getStringAttribute ("hasState"), "1");
        // Compared as text, so a slot must print a float just as the root does. The values agree
        // because the processor's constructor captures all slots from the same engine.
        EXPECT_EQ (slots->getChildElement (i)->getStringAttribute ("f_attackMs"), xml->getStringAttribute ("attackMs"));
    }
}

// Sets up a state that is hard to print and restore exactly, then requires the same bytes and the
// same bits after a round trip. Every setter has to run before the first save.
TEST (StateFormat, SaveRestoreSaveIsByteIdenticalAndEveryValueExact)
{
    StateProcessor a;
    // Values that do not print short, in every kind, through the host and through the store.
    auto& attack = a.getFloatParameter (floatId ("attackMs"));
    // Goes in as a normalised host value and has to come back as exactly 12.34f, which the check
    // on slot A confirms further down.
    attack.setValueNotifyingHost (attack.convertTo0to1 (12.34f));
    // One third has no finite decimal form, so the text needs enough digits to give back the same
    // float.
    a.engine.setFloat (floatId ("releaseMs"), 1.0f / 3.0f);
    a.engine.setFloat (floatId ("sourceMinLUFS"), -23.456789f);
    a.engine.setInt (intId ("loudnessTypeV2"), 7);
    // Flipped rather than set, so it differs from the default whichever that is.
    a.engine.setBool (boolId ("showAxis"), ! a.engine.getBool (boolId ("showAxis")));
    // The order matters: the 3.0 set next belongs to B, while A must keep 12.34. A restore that
    // mixed up the slots would show in the check on slot 0.
    a.slots.select (1, a.engine, a); // B active, A holds the values above
    a.engine.setFloat (floatId ("attackMs"), 3.0f);
    a.editor.setEditorSize (1300, 700);
    // The ampersand and the quotes must be escaped in an XML attribute and come back unescaped.
    a.presetEngine.presets.lastName = "Mine & \"yours\"";

    const auto first = a.save();
    EXPECT_EQ (first, a.save()) << "two saves in a row differ";

    StateProcessor b;
    b.restore (first);
    EXPECT_EQ (b.save(), first);
    // Checked apart from the bytes, because equal text alone would not prove equal floats if two
    // values printed alike.
    EXPECT_TRUE (Values (b.engine) == Values (a.engine));
    EXPECT_EQ (b.slots.getActiveSlot(), 1);
    EXPECT_EQ (b.slots.getSlot (0).floats[(size_t) floatId ("attackMs")], 12.34f);
    EXPECT_EQ (b.editor.getEditorWidth(), 1300);
    EXPECT_EQ (b.presetEngine.presets.lastName, "Mine & \"yours\"");
    // The counters start at zero and construction leaves them alone, so 1 means that a single
    // restore calls each hook exactly once.
    EXPECT_EQ (b.pushes, 1);
    EXPECT_EQ (b.reconfigures, 1);
    EXPECT_EQ (b.gainWriterResets, 1);
}

// Each block takes the same saved state, changes a few attributes and restores the result into its
// own processor, so the cases do not affect each other.
TEST (StateFormat, RestoreRulesForMissingTransientAndLegacyAttributes)
{
    StateProcessor source;
    const auto saved = source.save();
    const int attack = floatId ("attackMs");

    {   // A missing attribute keeps the current value; a zero editor size keeps the current size.
        StateProcessor p;
        p.engine.setFloat (attack, 7.0f);
        p.editor.setEditorSize (1111, 777);
        p.restore (modified (saved, [] (juce::XmlElement& x)
        {
            x.removeAttribute ("attackMs");
            x.setAttribute ("editorWidth", 0);
        }));
        EXPECT_EQ (p.engine.getFloat (attack), 7.0f);
        EXPECT_EQ (p.editor.getEditorWidth(), 1111);
        // The two sizes are handled separately: the zero width keeps 1111, while the valid height
        // of 576 from the state replaces 777.
        EXPECT_EQ (p.editor.getEditorHeight(), 576);
        EXPECT_TRUE (xmlOf (p.save())->hasAttribute ("attackMs")) << "the value in force is saved again";
    }

    {   // Output parameters in a state read as 0 and vanish from the next save.
        StateProcessor p;
        p.restore (modified (saved, [] (juce::XmlElement& x)
        {
            x.setAttribute ("gainReduction", 12.0);
            x.setAttribute ("gainChangeWrite", -4.0);
        }));
        EXPECT_EQ (p.engine.getFloat (101), 0.0f);
        // The fixture's resetGainChangeWriter also writes 0 to this parameter during a restore.
        EXPECT_EQ (p.engine.getFloat (196), 0.0f);
        const auto again = xmlOf (p.save());
        EXPECT_FALSE (again->hasAttribute ("gainReduction"));
        EXPECT_FALSE (again->hasAttribute ("gainChangeWrite"));
    }

    {   // Neither "gainCorrection" nor "enableGainCorrection": gain correction ends up off.
        StateProcessor p;
        // Must start as on, or the check for off would prove nothing. The first restore leaves it
        // off, so the second one shows that the legacy key can switch it on.
        ASSERT_TRUE (p.engine.getBool (60));
        p.restore (modified (saved, [] (juce::XmlElement& x) { x.removeAttribute ("enableGainCorrection"); }));
        EXPECT_FALSE (p.engine.getBool (60));
        p.restore (modified (saved, [] (juce::XmlElement& x)
        {
            x.removeAttribute ("enableGainCorrection");
            x.setAttribute ("gainCorrection", "1");
        }));
        EXPECT_TRUE (p.engine.getBool (60));
    }

    {   // Legacy preferences reach the user settings in one direction only, and leave the tree.
        auto& settings = qel::getLoudnessUserSettings();
        // The lock ends with the lambda, so it is not held while restore runs and reads or writes
        // the same settings.
        const auto set = [&] (bool visuals, bool ranges)
        {
            const std::lock_guard l (settings.mutex);
            settings.loadPresetVisuals = visuals;
            settings.loadPresetRanges = ranges;
        };
        // The pair is copied before the guard releases the mutex, so both values belong to the
        // same moment.
        const auto get = [&] { const std::lock_guard l (settings.mutex); return std::pair (settings.loadPresetVisuals, settings.loadPresetRanges); };

        StateProcessor p;
        set (true, false);
        // These attributes agree with the settings, so nothing changes; the next restore carries
        // the opposite values and flips both.
        p.restore (modified (saved, [] (juce::XmlElement& x) { x.setAttribute ("loadPresetVisuals", "1"); x.setAttribute ("loadPresetRanges", "0"); }));
        EXPECT_EQ (get(), std::pair (true, false));
        p.restore (modified (saved, [] (juce::XmlElement& x) { x.setAttribute ("loadPresetVisuals", "0"); x.setAttribute ("loadPresetRanges", "1"); }));
        EXPECT_EQ (get(), std::pair (false, true));
        const auto again = xmlOf (p.save());
        EXPECT_FALSE (again->hasAttribute ("loadPresetVisuals"));
        EXPECT_FALSE (again->hasAttribute ("loadPresetRanges"));
        // The settings object outlives this test, so the values are put back for the tests that
        // follow.
        set (true, false);
    }

    {   // An attribute the reading deliverable does not know stays in the tree.
        StateProcessor p;
        p.restore (modified (saved, [] (juce::XmlElement& x) { x.setAttribute ("someFutureKey", "abc"); }));
        EXPECT_EQ (xmlOf (p.save())->getStringAttribute ("someFutureKey"), "abc");
    }
}

// This tree holds parameters only: 107 floats, 34 ints and 40 bools make 181, the 185 root
// attributes less the four extra ones. Transient outputs and the editor size stay out.
TEST (StateFormat, ParameterStateTreeHoldsTheStoreValues)
{
    StateProcessor p;
    p.engine.setFloat (floatId ("attackMs"), 9.5f);
    const auto tree = qel::LoudnessStateSerializationBase<1> (p.engine, p).createParameterStateTree();

    EXPECT_EQ (tree.getType().toString(), "LoudnessParameterState");
    EXPECT_EQ (tree.getNumProperties(), 181);
    // 9.5 is exact in both float and double, so widening the stored value cannot upset the
    // comparison.
    EXPECT_EQ ((double) tree.getProperty ("attackMs"), 9.5);
    EXPECT_FALSE (tree.hasProperty ("gainReduction"));
    EXPECT_FALSE (tree.hasProperty ("editorWidth"));
}
