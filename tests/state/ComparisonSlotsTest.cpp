// The three comparison slots: switching, copying, and their child in the state.

#include "StateTestSupport.h"

using namespace statetest;

namespace
{
    // Swaps the slots child of a saved state for the given XML. The old child is removed first so
    // that the state does not hold two. addChildElement takes ownership of the new element, hence
    // the release(), and slotsXml has to be well-formed.
    juce::MemoryBlock withSlots (const juce::MemoryBlock& state, const juce::String& slotsXml)
    {
        auto xml = xmlOf (state);
        xml->deleteAllChildElementsWithTagName ("ABSlotsStringIDs");
        xml->addChildElement (juce::parseXML (slotsXml).release());
        return blockOf (*xml);
    }
} // namespace

TEST (ComparisonSlots, SelectCapturesTheActiveSlotAndRecallsTheOther)
{
    StateProcessor p;
    const int attack = floatId ("attackMs"), type = intId ("loudnessTypeV2"), axis = boolId ("showAxis");
    // Read before the first edit, since this is the value that slot B is expected to hold.
    const float defaultAttack = p.engine.getFloat (attack);

    p.engine.setFloat (attack, 42.0f);
    p.engine.setInt (type, 7);
    p.engine.setBool (axis, ! p.engine.getBool (axis));

    // select first captures the live values into the slot being left, then recalls the new one.
    // The 42 set above exists nowhere but in the engine at this point, so its return after select
    // (0) proves the capture.
    ASSERT_TRUE (p.slots.select (1, p.engine, p));
    EXPECT_EQ (p.engine.getFloat (attack), defaultAttack) << "B holds the defaults of construction";
    EXPECT_EQ (p.getFloatParameter (attack).get(), defaultAttack) << "the host follows the recall";
    EXPECT_FALSE (p.slots.select (1, p.engine, p)) << "selecting the active slot does nothing";

    ASSERT_TRUE (p.slots.select (0, p.engine, p));
    EXPECT_EQ (p.engine.getFloat (attack), 42.0f);
    EXPECT_EQ (p.engine.getInt (type), 7);
}

// The target follows from the active slot: A copies into B and B into A, while C has no target and
// gives false.
TEST (ComparisonSlots, CopyFollowsTheActiveSlotAndNothingFromC)
{
    StateProcessor p;
    const int attack = floatId ("attackMs");

    p.engine.setFloat (attack, 11.0f);
    EXPECT_TRUE (p.slots.copyActive (p.engine, p)); // A into B
    EXPECT_EQ (p.slots.getSlot (1).floats[(size_t) attack], 11.0f);

    p.slots.select (1, p.engine, p);
    p.engine.setFloat (attack, 22.0f);
    // The 22 was set in the engine after the switch and has not been stored in slot B by a select.
    // Its arrival in slot A shows that copyActive works from the live values.
    EXPECT_TRUE (p.slots.copyActive (p.engine, p)); // B into A
    EXPECT_EQ (p.slots.getSlot (0).floats[(size_t) attack], 22.0f);

    p.slots.select (2, p.engine, p);
    // Both are copies by value, so the comparison below is against the slots as they were before
    // the call.
    const auto a = p.slots.getSlot (0), b = p.slots.getSlot (1);
    EXPECT_FALSE (p.slots.copyActive (p.engine, p));
    EXPECT_EQ (p.slots.getSlot (0).floats, a.floats);
    EXPECT_EQ (p.slots.getSlot (1).floats, b.floats);
}

TEST (ComparisonSlots, OnlyHostParametersAreCapturedAndRecalled)
{
    StateProcessor p;
    const int hidden = floatId ("bucketCount"); // never a host parameter
    ASSERT_FALSE (p.hasFloatParameter (hidden));

    p.engine.setFloat (hidden, 33.0f);
    p.engine.setFloat (101, 5.0f);
    p.slots.store (1, p.engine, p);
    // The engine holds 33 for this parameter, but the slot entry stays 0 because store skips
    // values that have no host parameter.
    EXPECT_EQ (p.slots.getSlot (1).floats[(size_t) hidden], 0.0f);
    EXPECT_EQ (p.slots.getSlot (1).floats[101], 0.0f);

    // The recall has to skip the same parameters. If it wrote the slot's unused 0 back, the 33
    // would be lost.
    p.slots.select (1, p.engine, p);
    EXPECT_EQ (p.engine.getFloat (hidden), 33.0f);

    const auto xml = xmlOf (p.save());
    // Index 1 is the second child, slot B. In its attributes the prefix gives the type: f_ for
    // floats, i_ for integers and b_ for booleans.
    const auto* slots = xml->getChildByName ("ABSlotsStringIDs")->getChildElement (1);
    EXPECT_FALSE (slots->hasAttribute ("f_bucketCount"));
    EXPECT_FALSE (slots->hasAttribute ("f_gainReduction"));
    EXPECT_TRUE (slots->hasAttribute ("i_loudnessTypeV2"));
    EXPECT_TRUE (slots->hasAttribute ("b_showAxis"));
}

TEST (ComparisonSlots, RecallOfAnInvalidSlotChangesNothing)
{
    StateProcessor p;
    // hasState="0" is what makes slot B invalid; a new processor's slots are valid.
    p.restore (withSlots (p.save(), "<ABSlotsStringIDs activeSlot=\"0\"><ABSlot slot=\"1\" hasState=\"0\"/></ABSlotsStringIDs>"));
    ASSERT_FALSE (p.slots.getSlot (1).valid);

    p.engine.setFloat (floatId ("attackMs"), 17.0f);
    EXPECT_FALSE (p.slots.recall (1, p.engine, p));
    EXPECT_EQ (p.engine.getFloat (floatId ("attackMs")), 17.0f);
}

TEST (ComparisonSlots, StateChildIsReadAsWrittenAndAppliesNoParameter)
{
    StateProcessor p;
    const auto base = p.save();
    const int attack = floatId ("attackMs");

    // One slots child and what must be read from it. attackInB is compared just when slot B is
    // expected to be valid.
    struct Case
    {
        const char* name;
        const char* xml;
        int active;
        std::array<bool, 3> valid;
        float attackInB;
    };

    // An active slot of 5 or none at all becomes 0, and a child with no slot number or with slot 3
    // is skipped, as the range is 0 to 2. The element name does not matter: "Other" with slot="1"
    // overwrites the earlier record, so 2 wins over 1. An unusable number leaves its slot valid
    // and reads as 0.
    const Case cases[] = {
        { "active out of range", "<ABSlotsStringIDs activeSlot=\"5\"><ABSlot slot=\"2\" hasState=\"1\"/></ABSlotsStringIDs>", 0, { false, false, true }, 0.0f },
        { "active absent", "<ABSlotsStringIDs><ABSlot slot=\"1\" hasState=\"1\" f_attackMs=\"12.5\"/></ABSlotsStringIDs>", 0, { false, true, false }, 12.5f },
        { "no state despite values", "<ABSlotsStringIDs activeSlot=\"1\"><ABSlot slot=\"1\" hasState=\"0\" f_attackMs=\"12.5\"/></ABSlotsStringIDs>", 1, { false, false, false }, 0.0f },
        { "later duplicate wins", "<ABSlotsStringIDs activeSlot=\"2\"><ABSlot slot=\"1\" hasState=\"1\" f_attackMs=\"1\"/>"
                                  "<Other slot=\"1\" hasState=\"1\" f_attackMs=\"2\"/></ABSlotsStringIDs>", 2, { false, true, false }, 2.0f },
        { "slot absent or out of range", "<ABSlotsStringIDs><ABSlot hasState=\"1\"/><ABSlot slot=\"3\" hasState=\"1\"/></ABSlotsStringIDs>", 0, { false, false, false }, 0.0f },
        { "unusable values", "<ABSlotsStringIDs><ABSlot slot=\"1\" hasState=\"1\" f_attackMs=\"nan\" i_loudnessTypeV2=\"1e300\"/></ABSlotsStringIDs>", 0, { false, true, false }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StateProcessor q;
        // 30 differs from each attack value in the table, so a slot value leaking into the engine
        // would show in the last check.
        q.engine.setFloat (attack, 30.0f);
        auto block = withSlots (base, c.xml);
        auto xml = xmlOf (block);
        xml->removeAttribute ("attackMs"); // the root holds no value: the slots must not supply one
        q.restore (blockOf (*xml));

        EXPECT_EQ (q.slots.getActiveSlot(), c.active);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (q.slots.getSlot (i).valid, c.valid[(size_t) i]) << "slot " << i;
        if (c.valid[1])
            EXPECT_EQ (q.slots.getSlot (1).floats[(size_t) attack], c.attackInB);
        EXPECT_EQ (q.engine.getFloat (attack), 30.0f);
    }

    // Without the child the slots stay as they are.
    StateProcessor q;
    q.engine.setFloat (attack, 8.0f);
    // store fills slot C without switching to it. The 8 has to survive a restore whose state has
    // no slots child.
    q.slots.store (2, q.engine, q);
    auto xml = xmlOf (base);
    xml->deleteAllChildElementsWithTagName ("ABSlotsStringIDs");
    q.restore (blockOf (*xml));
    EXPECT_EQ (q.slots.getSlot (2).floats[(size_t) attack], 8.0f);
}

TEST (ComparisonSlots, SavesOnHostThreadsWhileTheGuiSwitchesSlots)
{
    // A host thread saves while the message thread switches slots and moves host parameters
    // (which mirrors them into the state tree): the tree and the slots stay whole.
    StateProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    const int attack = floatId ("attackMs");

    // The thread captures the locals by reference, so it must be joined before they go out of
    // scope.
    std::thread host ([&]
    {
        while (! stop)
        {
            const auto block = p.save();
            // Only blocks that parse are counted, so a save torn by a concurrent switch would not
            // add to the total.
            if (xmlOf (block) != nullptr)
                ++saves;
        }
    });

    auto& parameter = p.getFloatParameter (attack);
    for (int i = 0; i < 300; ++i)
    {
        // The normalised value runs from 0.0 to 0.9 while the slot cycles through 0, 1 and 2. In
        // step 12, for example, the parameter is set to 0.2 and slot A is selected.
        parameter.setValueNotifyingHost ((float) (i % 10) / 10.0f);
        p.slots.select (i % 3, p.engine, p);
    }

    // The 300 steps may finish before the host thread has saved much. Waiting for 20 readable
    // saves makes sure that it really took part before it is stopped.
    while (saves.load() < 20)
        std::this_thread::yield();
    stop = true;
    host.join();

    const auto final = xmlOf (p.save());
    ASSERT_NE (final, nullptr);
    EXPECT_EQ (final->getChildByName ("ABSlotsStringIDs")->getNumChildElements(), 3);
}
