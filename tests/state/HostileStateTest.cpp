// Damaged or hostile state blocks are refused whole: no crash, no NaN, nothing changed.

#include "StateTestSupport.h"

using namespace statetest;

namespace
{
    // A JUCE state block is a 4-byte magic, a 4-byte length, the XML text and a closing zero byte.
    // The text thus starts at 8 and is 9 bytes shorter than the block, which has to be at least
    // that long.
    juce::String stateText (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // Sets the attribute on the root element, replacing a value that is already there, and packs
    // the result into a new block with a matching header.
    juce::MemoryBlock withAttribute (const juce::MemoryBlock& block, const char* name, const char* value)
    {
        auto xml = xmlOf (block);
        xml->setAttribute (name, value);
        return blockOf (*xml);
    }

    // make receives the processor's own saved state and returns the damaged block, so a row can
    // break one detail and leave the rest intact.
    struct Case
    {
        const char* name;
        bool refused; // false: the block is read, only the unusable value is ignored
        std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
    };
} // namespace

TEST (HostileState, RefusedOrHarmlessBlocksLeaveTheStateUnchanged)
{
    // Each entity from b to f repeats the one before it sixteen times. Fully expanded, the single
    // attribute would hold 16^5 = 1,048,576 copies of a, from a text of well under a kilobyte.
    const juce::String bomb = "<?xml version=\"1.0\"?><!DOCTYPE QELTervane ["
                              "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                              "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                              "]><QELTervane attackMs=\"&f;\"/>";

    const std::vector<Case> cases {
        { "entity expansion", true, [&] (const auto&) { return blockOfText (bomb); } },
        { "deep nesting", true, [] (const auto&)
          {
              juce::String open, close;
              for (int i = 0; i < 20000; ++i) { open << "<a>"; close << "</a>"; }
              return blockOfText ("<QELTervane attackMs=\"1.0\">" + open + close + "</QELTervane>");
          } },
        { "nan attribute", false, [] (const auto& v) { return withAttribute (v, "attackMs", "nan"); } },
        { "inf attribute", false, [] (const auto& v) { return withAttribute (v, "releaseMs", "-inf"); } },
        { "huge float attribute", false, [] (const auto& v) { return withAttribute (v, "sourceMinLUFS", "1e300"); } },
        { "huge int attribute", false, [] (const auto& v) { return withAttribute (v, "loudnessTypeV2", "1e300"); } },
        { "nan editor size", false, [] (const auto& v) { return withAttribute (v, "editorWidth", "nan"); } },
        { "huge editor size", false, [] (const auto& v) { return withAttribute (v, "editorHeight", "99999999"); } },
        { "truncated block", true, [] (const auto& v)
          {
              juce::MemoryBlock b (v);
              // Shrinking keeps the leading bytes, so the header is intact but its length field
              // promises more text than is left.
              b.setSize (v.getSize() / 2);
              return b;
          } },
        { "length field larger than the data", true, [] (const auto& v)
          {
              juce::MemoryBlock b (v);
              // The length is stored little-endian in bytes 4 to 7. Here it claims four times the
              // size of the whole block, so a reader that trusted it would run past the end.
              const auto big = juce::ByteOrder::swapIfBigEndian ((juce::uint32) v.getSize() * 4);
              std::memcpy (static_cast<char*> (b.getData()) + 4, &big, 4);
              return b;
          } },
        { "length field of 4 GiB", true, [] (const auto& v)
          {
              juce::MemoryBlock b (v);
              // All bits set reads as 4,294,967,295 unsigned or -1 signed, which covers a length
              // check that goes wrong in either form.
              std::memset (static_cast<char*> (b.getData()) + 4, 0xff, 4);
              return b;
          } },
        { "oversized snapshot blob", false, [] (const auto& v)
          {
              auto text = stateText (v);
              // In JUCE's base64 form, the number before the dot is the size of the decoded data.
              // This one claims 4,000,000,000 bytes with four characters behind it. The block as a
              // whole stays readable, so the other restore steps must still run.
              const juce::String snapshots = "<Snapshots channelCount=\"1\" measurementType=\"0\" binCount=\"9002\""
                                             " channel_0_buckets=\"base64:4000000000.AAAA\"/>";
              return blockOfText (text.replace ("<ABSlotsStringIDs", snapshots + "<ABSlotsStringIDs"));
          } },
        { "foreign root", true, [] (const auto& v) { return blockOfText (stateText (v).replace ("QELTervane", "QELTest")); } },
        { "not UTF-8", true, [] (const auto& v)
          {
              juce::MemoryBlock b (v);
              // Byte 60 lies in the XML text, behind the 8-byte header, and 0xff does not occur in
              // valid UTF-8.
              static_cast<unsigned char*> (b.getData())[60] = 0xff;
              return b;
          } },
        { "random bytes", true, [] (const auto& v)
          {
              // The fixed seed gives the same bytes on each run, so a failure can be repeated.
              juce::Random random (1234);
              juce::MemoryBlock b (v.getSize());
              random.fillBitsRandomly (b.getData(), b.getSize());
              return b;
          } },
        { "empty", true, [] (const auto&) { return juce::MemoryBlock(); } },
        { "magic only", true, [] (const auto&) { return juce::MemoryBlock ("VC2!", 4); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StateProcessor p;
        // These values and the editor size are set before the save, so a restore that fell back to
        // defaults would be noticed.
        p.engine.setFloat (floatId ("attackMs"), 21.0f);
        p.engine.setInt (intId ("loudnessTypeV2"), 3);
        p.editor.setEditorSize (1200, 650);
        const auto before = p.save();
        const int resetsBefore = p.gainWriterResets;

        // The block is made from the state the processor already has. A readable row therefore
        // restores the current values and ignores the bad one, and the save afterwards must equal
        // before, just as for a refused row.
        p.restore (c.make (before));

        EXPECT_EQ (p.save(), before);
        // Goes through the engine directly, by ID, and stops at the first value that is not
        // finite.
        for (int id = 0; id < qel::PluginParams::numFloats; ++id)
            ASSERT_TRUE (std::isfinite (p.engine.getFloat (id))) << "float " << id;
        EXPECT_EQ (p.editor.getEditorWidth(), 1200);
        EXPECT_EQ (p.editor.getEditorHeight(), 650);

        // The counter shows whether the restore steps ran, which the saved state cannot tell
        // because it is the same in both kinds of row. It must stand still exactly when the row is
        // marked as refused.
        EXPECT_EQ (p.gainWriterResets == resetsBefore, c.refused) << "a refused block runs no restore step; a readable one runs them all";
    }
}

TEST (HostileState, RefusedBlockTouchesNeitherStoreNorUserSettings)
{
    // A foreign block carries legacy preferences; had the restore steps run on the current
    // tree, gain correction and the preferences would have changed.
    StateProcessor p;
    auto& settings = qel::getLoudnessUserSettings();
    { const std::lock_guard l (settings.mutex); settings.loadPresetVisuals = true; }

    auto xml = xmlOf (p.save());
    // The root name is what makes the block foreign; the content is otherwise a state this
    // processor wrote itself. The attribute added next is the opposite of the current setting, so
    // applying it would be visible.
    xml->setTagName ("QELTest");
    xml->setAttribute ("loadPresetVisuals", "0");
    p.restore (blockOf (*xml));

    EXPECT_TRUE (p.engine.getBool (60));
    const std::lock_guard l (settings.mutex);
    EXPECT_TRUE (settings.loadPresetVisuals);
    EXPECT_EQ (p.reconfigures, 0);
}

TEST (HostileState, SafeXmlScannerAcceptsWhatStatesHold)
{
    const auto ok = [] (const char* text) { return qel::PluginStateBlock::isSafeXmlText (text, std::strlen (text)); };

    // Each piece here looks like markup but is plain data: ">" and "<b>" inside quotes of both
    // kinds, a DOCTYPE inside a comment and "<<<" inside CDATA. The scanner has to track where it
    // is and not just search for characters.
    EXPECT_TRUE (ok ("<?xml version=\"1.0\"?><a x=\"1>2\" y='<b>'><!-- <!DOCTYPE --><b/><c><![CDATA[<<<]]></c></a>"));
    EXPECT_FALSE (ok ("<!DOCTYPE a><a/>"));
    EXPECT_FALSE (ok ("<a><!ENTITY x \"y\"></a>"));
    EXPECT_FALSE (ok ("<a x=\"unterminated></a>"));
    EXPECT_FALSE (ok ("<a><!-- unterminated"));

    juce::String deep;
    // The limit is inclusive: exactly maximumDepth open elements pass and one more fails. The
    // elements are never closed, so the scanner measures depth and does not insist on balanced
    // tags.
    for (int i = 0; i < qel::PluginStateBlock::maximumDepth; ++i) deep << "<a>";
    EXPECT_TRUE (ok (deep.toRawUTF8()));
    deep << "<a>";
    EXPECT_FALSE (ok (deep.toRawUTF8()));
}

TEST (HostileState, BrokenAttributeBeforeDeepNestingIsRefusedAsBlockAndAsStateFile)
{
    // An A/B slot with an unquoted attribute value, then 40,000 nested elements inside the value
    // the old screen took for quoted: JUCE's parser ended the slot at the broken attribute and
    // recursed through the nesting until the stack overflowed.
    const juce::String open = juce::String::repeatedString ("<a>", 40000), close = juce::String::repeatedString ("</a>", 40000);
    // The value of slot has no quotes, while the nesting sits inside the quoted hasState. Depth
    // alone does not show here; the text has to be refused for the broken attribute before it
    // reaches JUCE's parser.
    const auto text = "<QELTervane attackMs=\"1.0\"><ABSlotsStringIDs activeSlot=\"0\"><ABSlot slot=0 hasState=\""
                      + open + close + "\"/></ABSlotsStringIDs></QELTervane>";

    StateProcessor p;
    p.engine.setFloat (floatId ("attackMs"), 21.0f);
    const auto before = p.save();
    const auto block = blockOfText (text);

    // Calls the parser directly first, so a failure here can be told apart from one in the restore
    // path below.
    EXPECT_EQ (qel::PluginStateBlock::parse (block.getData(), block.getSize()), nullptr);
    p.restore (block);
    EXPECT_EQ (p.save(), before);
    EXPECT_EQ (p.engine.getFloat (floatId ("attackMs")), 21.0f);

    testsupport::TempFolder temp ("qel-hostile-state-");
    const auto file = temp.folder.getChildFile ("hostile.state");
    // The same bytes go through the file route. The write has to succeed, or the error below could
    // come from a missing file instead of from its content.
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    EXPECT_EQ (qel::loadPresetOption (&p, file.getFullPathName()),
               "Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n");
    EXPECT_EQ (p.save(), before);
}
