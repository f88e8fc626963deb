// Hostile input never crashes, hangs or exhausts the product: the strict XML reader, the bounded
// JSON reader, the update feed, snapshot files and the audio-file guard in front of JUCE's
// readers, each with the small input that once brought the product down.

#include "HostileFiles.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#ifndef TERVANE_PROCESS_PATH
 // Without a path from the build, the tests that start the tool skip themselves, while the reader
 // tests still run in this process.
 #define TERVANE_PROCESS_PATH ""
#endif

using namespace qel;
using namespace hostile;

namespace
{
juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

std::unique_ptr<juce::XmlElement> readXml (const juce::String& text)
{
    // The length is in UTF-8 bytes, not characters. A character count would cut off text such as
    // "\xc3\xa9", which is one character in two bytes.
    return PluginXmlReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Takes the bytes as they are, for input that has to reach the reader unchanged, such as a
// byte-order mark or invalid UTF-8.
std::unique_ptr<juce::XmlElement> readXmlBytes (const char* bytes, size_t size)
{
    return PluginXmlReader::parse (bytes, size);
}

/** An element carrying a broken attribute value, followed by elements nested far too deep: the
    old screen saw depth 2 here, while JUCE's parser ended the element at the broken attribute
    and recursed into the nesting. */
juce::String brokenAttributeThenDeepNesting (const char* root, int depth)
{
    // The unquoted slot=0 is the break. The nested tags stand inside the quoted hasState value, so
    // a scan that honours quotes takes them for text, while a parser that gives up at slot=0 meets
    // them as markup.
    return juce::String ("<") + root + " attackMs=\"1.0\"><ABSlotsStringIDs><ABSlot slot=0 hasState=\""
           + repeated ("<a>", depth) + repeated ("</a>", depth) + "\"/></ABSlotsStringIDs></" + root + ">";
}
} // namespace

//==============================================================================
TEST (XmlReader, ReadsWhatJuceWritesAsJuceReadsIt)
{
    juce::XmlElement state ("QELTervane");
    state.setAttribute ("attackMs", 12.5);
    // Holds the characters that need escaping along with a line break, a tab and a two-byte
    // letter, so the comparison covers writing and reading them back.
    state.setAttribute ("text", "a<b>&\"c\"\n\ttab \xc3\xa9");
    auto* slots = state.createNewChildElement ("ABSlotsStringIDs");
    slots->createNewChildElement ("ABSlot")->setAttribute ("slot", 0);
    slots->addTextElement ("some text & more");

    // JUCE's two layouts are joined by a hand-written text with what its writer does not produce
    // here: a carriage return, single quotes, CDATA, a processing instruction and an entity in
    // capitals. Its y attribute stands for AB&<.
    for (const auto& text : { state.toString(), state.toString (juce::XmlElement::TextFormat().singleLine()),
                              juce::String ("<?xml version=\"1.0\"?>\r\n<!-- c --><a x='1' y=\"&#x41;&#66;&amp;&LT;\">"
                                            "  <b/>text&#10;<![CDATA[<raw>]]><!-- c -->more\r\nline<c z=\"<>\"></c>  </a>\n<?pi?>\n") })
    {
        SCOPED_TRACE (text);
        const auto ours = readXml (text);
        const auto theirs = juce::parseXML (text);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        // With false, the order of the attributes has to agree as well as their names and values.
        EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false));
        EXPECT_EQ (ours->toString(), theirs->toString());
    }

    // sizeof counts the terminating zero, hence the minus one below: three bytes of mark and four
    // of "<a/>" make 7, and the zero would otherwise be read as stray input after the root.
    const char withByteOrderMark[] = "\xef\xbb\xbf<a/>";
    EXPECT_NE (readXmlBytes (withByteOrderMark, sizeof (withByteOrderMark) - 1), nullptr);
}

// A refusal is a null element, whatever rule was broken. The table covers syntax, references,
// encoding and depth under the default limits; the end of the test sets small limits of its own to
// reach the size bounds with short texts.
TEST (XmlReader, RefusesWhatIsNotStrictlyWellFormedOrTooLarge)
{
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        { "document type", "<!DOCTYPE a><a/>" },
        { "entity declaration inside", "<a><!ENTITY x \"y\"></a>" },
        { "unknown entity", "<a x=\"&x;\"/>" },
        { "unquoted attribute", "<a x=1/>" },
        { "attribute without value", "<a x/>" },
        { "repeated attribute", "<a x=\"1\" x=\"2\"/>" },
        { "attributes without space", "<a x=\"1\"y=\"2\"/>" },
        { "unterminated attribute", "<a x=\"1/>" },
        { "mismatched end tag", "<a><b></a></b>" },
        { "unclosed element", "<a><b/>" },
        { "two roots", "<a/><b/>" },
        { "text after the root", "<a/>text" },
        { "character reference zero", "<a>&#0;</a>" },
        { "surrogate reference", "<a>&#xD800;</a>" },
        { "reference past U+10FFFF", "<a>&#x110000;</a>" },
        { "unterminated comment", "<a><!-- x</a>" },
        { "unterminated CDATA", "<a><![CDATA[x</a>" },
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "invalid UTF-8 in a value", "<a b=\"\xbf\xbf\xbf\"/>" },
        { "overlong UTF-8", "<a b=\"\xc0\xaf\"/>" },
        { "encoded surrogate", "<a b=\"\xed\xa0\x80\"/>" },
        { "deep nesting", (repeated ("<a>", 33) + repeated ("</a>", 33)).toStdString() },
        { "broken attribute before deep nesting", brokenAttributeThenDeepNesting ("QELTervane", 40000).toStdString() },
    };

    // Data and size are passed together, so the broken UTF-8 rows arrive byte for byte and the
    // empty row has length zero.
    for (const auto& c : cases)
        EXPECT_EQ (readXmlBytes (c.text.data(), c.text.size()), nullptr) << c.name;

    // The other side of the "deep nesting" row: 33 levels are refused there and 32 pass here,
    // which fixes the bound exactly.
    EXPECT_NE (readXml (repeated ("<a>", 32) + repeated ("</a>", 32)), nullptr) << "32 levels are a state's bound";

    PluginXmlReader::Limits small;
    // The limits are inclusive: the three elements a, b and c just fit. Each text in the loop
    // below then exceeds one limit only: four elements, three attributes, or 3 + 100 + 4 = 107
    // bytes against 100.
    small.maximumBytes = 100;
    small.maximumElements = 3;
    small.maximumAttributesPerElement = 2;
    const juce::String three = "<a><b/><c/></a>";
    EXPECT_NE (PluginXmlReader::parse (three.toRawUTF8(), (size_t) three.length(), small), nullptr);
    for (const juce::String& text : { juce::String ("<a><b/><c/><d/></a>"), juce::String ("<a x=\"1\" y=\"2\" z=\"3\"/>"), "<a>" + repeated (" ", 100) + "</a>" })
        EXPECT_EQ (PluginXmlReader::parse (text.toRawUTF8(), (size_t) text.getNumBytesAsUTF8(), small), nullptr) << text;
}

//==============================================================================
TEST (JsonReader, ReadsValuesAsJucesReaderDoes)
{
    // The name "i" comes twice, first with 42 and last with 1, to show what a repeat does. The
    // string holds brackets, an escaped quote, a surrogate pair that must become one character,
    // and the escape \a, which strict JSON does not have but this reader accepts.
    const juce::String text = R"({"i": 42, "n": -7, "big": 3000000000, "d": 1.5, "e": -2.5e-3, "t": true, "f": false, "z": null,)"
                              R"( "s": "[{\"}]\u00e9\ud83d\ude00\/\a", "a": [1, [2, []], {}], "i": 1})";
    juce::Result result = juce::Result::ok();
    const auto ours = PluginJson::parse (text, &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_TRUE (ours["i"].isInt());
    EXPECT_EQ ((int) ours["i"], 1) << "a repeated name keeps its last value";
    EXPECT_EQ (ours.getDynamicObject()->getProperties().getName (0).toString(), "i") << "and its first place";
    // 3000000000 is above 2147483647, the largest 32-bit int, so it has to widen to 64 bits
    // instead of wrapping or becoming a double.
    EXPECT_TRUE (ours["big"].isInt64());
    EXPECT_EQ ((juce::int64) ours["big"], 3000000000LL);
    EXPECT_TRUE (ours["d"].isDouble());
    // JUCE reads the same digits for comparison, so the two readers must round to the very same
    // double.
    EXPECT_EQ ((double) ours["e"], juce::JSON::parse ("[-2.5e-3]")[0].operator double());
    EXPECT_TRUE (ours["z"].isVoid());
    EXPECT_EQ (ours["s"].toString(), juce::String::fromUTF8 ("[{\"}]\xc3\xa9\xf0\x9f\x98\x80/\a"));
    EXPECT_EQ (ours["a"].size(), 3);

    EXPECT_TRUE (PluginJson::parse ("   ").isVoid());
    // A void value alone does not mean failure: the null above is void too, and empty text passes
    // the screen. A caller that must know has to look at the Result.
    EXPECT_TRUE (PluginJson::screen ("").wasOk());
}

TEST (JsonReader, RefusesMalformedDeepOrHugeText)
{
    struct Case { const char* name; std::string text; };
    // Some rows sit just past a bound. Nineteen nines are about 9.99e18, above the 64-bit maximum
    // of about 9.22e18, and 65 nested objects are one more than the 64 levels accepted at the end
    // of this test. In the last row the backslash before the first bracket is an unknown escape,
    // so the string breaks with the brackets still to come.
    const Case cases[] = {
        { "lone minus (read past the text's end before)", "[-" },
        { "minus and space", "[- 1]" },
        { "trailing comma", "[1,]" },
        { "missing comma", "[1 2]" },
        { "single quotes", "['a']" },
        { "leading zero", "[01]" },
        { "bare fraction", "[1.]" },
        { "empty exponent", "[1e]" },
        { "huge exponent", "[1e999999]" },
        { "long integer", "[" + std::string (19, '9') + "]" },
        { "unknown escape", "[\"\\q\"]" },
        { "lone surrogate", "[\"\\ud800\"]" },
        { "escaped NUL", "[\"\\u0000\"]" },
        { "raw control character", "[\"a\x01\"]" },
        { "invalid UTF-8", "[\"\xff\"]" },
        { "empty name", "{\"\": 1}" },
        { "text after the value", "[1] x" },
        { "scalar at the top", "\"text\"" },
        { "deep arrays", std::string (60000, '[') + std::string (60000, ']') },
        { "deep objects", ([] { std::string s; for (int i = 0; i < 65; ++i) s += "{\"a\":"; s += "1"; for (int i = 0; i < 65; ++i) s += "}"; return s; })() },
        { "brackets hidden in a broken string", "[\"\\" + std::string (70, '[') },
    };

    for (const auto& c : cases)
    {
        // Starts as ok, so a failure seen below must have been written by the reader.
        juce::Result result = juce::Result::ok();
        const auto value = PluginJson::parseUtf8 (c.text.data(), c.text.size(), &result);
        EXPECT_TRUE (result.failed()) << c.name;
        // A refusal hands out no partly built value, even where the fault comes late, as in "text
        // after the value".
        EXPECT_TRUE (value.isVoid()) << c.name;
    }

    juce::String wide = "{";
    // Counting up to and including the maximum makes one member too many.
    for (int i = 0; i <= PluginJson::maxObjectMembers; ++i)
        wide << (i > 0 ? "," : "") << "\"k" << i << "\":0";
    wide << "}";
    EXPECT_TRUE (PluginJson::screen (wide).failed()) << "an object of more members than any record holds";

    // Holds 100000 brackets, yet the real depth is 1. A screen that counted brackets without
    // following quotes would refuse this harmless text.
    const juce::String strings = "[\"" + repeated ("[{", 50000) + "\"]";
    EXPECT_TRUE (PluginJson::screen (strings).wasOk()) << "brackets inside strings are text";
    const juce::String deep64 = repeated ("[", 64) + repeated ("]", 64);
    EXPECT_TRUE (PluginJson::screen (deep64).wasOk());
}

// The first text never closes its brackets, and the second is well formed but nests below a name
// the feed may hold. Both must end in the same message with no entries, so a caller needs no
// separate case for depth.
TEST (UpdateFeed, DeepNestingIsInvalidDataNotACrash)
{
    for (const auto& text : { repeated ("[", 60000), "{\"projects\": " + repeated ("[", 60000) + repeated ("]", 60000) + "}" })
    {
        const auto feed = parseUpdateFeed (text);
        EXPECT_EQ (feed.error, "The update service returned invalid data.");
        EXPECT_TRUE (feed.entries.empty());
    }
}

//==============================================================================
namespace
{
// Members are built in the order they are declared and destroyed in reverse, so transfer has to
// stay below the snapshots, mutex and params it is made from. GoogleTest makes a new fixture for
// each test, so no snapshot carries over.
struct SnapshotImport : ::testing::Test
{
    LoudnessSnapshots snapshots;
    std::mutex mutex;
    PluginParams params;
    LoudnessSnapshotTransfer transfer { snapshots, mutex, params };
    testsupport::TempFolder temp { "qel-hostile-snapshot-" };

    // Prepares two channels before the test body stores or imports anything.
    void SetUp() override { snapshots.prepare (2); }

    // Goes through a real file because the transfer reads from one. The bytes are written
    // unconverted, and each call replaces the file of the call before; the result is whether the
    // import was accepted.
    bool import (const void* bytes, size_t size)
    {
        const auto file = temp.folder.getChildFile ("snapshot.xml");
        file.replaceWithData (bytes, size);
        return transfer.readSnapshotFile (loudness_memory::Target, file);
    }
};
} // namespace

TEST_F (SnapshotImport, DeepNestingAndInvalidUtf8AreRefused)
{
    // Fills channel 0 with a known count first. On an empty snapshot, an import that cleared or
    // half replaced the data before failing would go unnoticed.
    std::vector<juce::int32> buckets ((size_t) LoudnessSnapshots::loudnessBinCount, 3);
    snapshots.setBuckets (loudness_memory::Target, 0, (int) buckets.size(), buckets.data(), true);

    // Every tag is closed, so nothing but the depth can be the reason for refusal.
    const auto deep = "<Snapshots>" + repeated ("<a>", 30000) + repeated ("</a>", 30000) + "</Snapshots>";
    const char invalid[] = "<a bc=\"\xbf\xbf\xbf\"/>"; // 13 bytes: JUCE's parser never returned on it

    // Pins the exact length, since an edit to the literal could lose the case: 7 bytes up to the
    // opening quote, 3 invalid ones and 3 to close.
    ASSERT_EQ (sizeof (invalid) - 1, 13u);
    EXPECT_FALSE (import (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));
    EXPECT_FALSE (import (invalid, sizeof (invalid) - 1));
    EXPECT_FALSE (import (brokenAttributeThenDeepNesting ("Snapshots", 30000).toRawUTF8(),
                          (size_t) brokenAttributeThenDeepNesting ("Snapshots", 30000).getNumBytesAsUTF8()));

    auto& saved = snapshots.getData (loudness_memory::Target).saved;
    // These two checks stop the test before the last line would index an empty list or follow a
    // null pointer.
    ASSERT_GT ((int) saved.channels.size(), 0);
    ASSERT_NE (saved.channels[0], nullptr);
    EXPECT_EQ (saved.channels[0][10], 3) << "a refused file changes no snapshot";
}

//==============================================================================
TEST (AudioFileGuard, RefusesDamagedStructureBeforeJucesReaderSeesIt)
{
    testsupport::TempFolder temp { "qel-hostile-audio-" };
    juce::AudioFormatManager formats;
    // With the formats registered, a null reader below comes from the refusal and not from a
    // manager that knows no WAV format.
    formats.registerBasicFormats();

    // Each file takes two routes: straight to the guard, and through the whole loudness check,
    // which must report failure instead of measuring part of the file.
    for (const auto& [name, bytes] : damagedWavs())
    {
        const auto file = temp.folder.getChildFile ("damaged.wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String error;
        EXPECT_EQ (PluginAudioFileGuard::createReader (formats, file, error), nullptr) << name;
        // A null reader must come with a reason, as callers show this text.
        EXPECT_TRUE (error.isNotEmpty()) << name;

        const auto m = LoudnessFileCheck::measure (file);
        EXPECT_EQ (m.status, LoudnessFileCheck::failed) << name;
        // Either message will do, since it may be the opening or the decoding that fails.
        EXPECT_TRUE (m.message == "Could not read the audio file."
                     || m.message == "Audio decoding failed; partial measurements were discarded.") << name << ": " << m.message;
    }

    // The same files made sound read as they should, and so does an empty iXML chunk (found by
    // the fuzzer: the guard handed a null pointer to memchr for it).
    const auto good = temp.folder.getChildFile ("good.wav");
    juce::String error;
    // The cue chunk is the counterpart of the damaged one: 4 bytes of count and 24 for one point
    // make 28, and the count now says 1. In both files the extra chunk stands before the data, so
    // finding 100 samples shows it was stepped over correctly.
    for (const auto& bytes : { WavBuilder().fmt (2, 48000).chunk ("cue ", 28, le32Block ({ 1, 1, 0, 0x61746164, 0, 0, 0 })).data (2, 100).bytes(),
                               WavBuilder().fmt (2, 48000).chunk ("iXML", 0).data (2, 100).bytes() })
    {
        ASSERT_TRUE (good.replaceWithData (bytes.getData(), bytes.getSize()));
        auto reader = PluginAudioFileGuard::createReader (formats, good, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, 100);
    }

    // Rate and channel bounds, with their texts.
    struct Bound { int channels; juce::uint32 rate; const char* error; };
    // Both sides of the bounds: 7999 Hz and 65 channels are one step outside, while 8000 Hz,
    // 384000 Hz, 1 and 64 channels lie on the limits and are accepted.
    for (const auto& b : { Bound { 2, 1000000, "Unsupported sample rate: 1000000 Hz (8 kHz to 384 kHz are supported)." },
                           Bound { 2, 7999, "Unsupported sample rate: 7999 Hz (8 kHz to 384 kHz are supported)." },
                           Bound { 65, 48000, "Unsupported channel count: 65 (1 to 64 channels are supported)." },
                           Bound { 64, 384000, "" }, Bound { 1, 8000, "" } })
    {
        const auto file = temp.folder.getChildFile ("bounds.wav");
        ASSERT_TRUE (WavBuilder().fmt (b.channels, b.rate).data (b.channels, 200).writeTo (file));
        juce::String text;
        const auto r = PluginAudioFileGuard::createReader (formats, file, text);
        // An empty text in the table means the file must open, so the presence of a reader and the
        // absence of an error are checked against the same field.
        EXPECT_EQ (r != nullptr, juce::String (b.error).isEmpty()) << b.channels << " " << b.rate;
        EXPECT_EQ (text, b.error);
    }
}

TEST (AudioFileGuard, ReadsTheChannelCountAndFindsTheDataBeforeJucesReader)
{
    // The walk alone refuses these: JUCE's reader never parses their headers.
    struct Case { const char* name; juce::MemoryBlock bytes; juce::String error; };
    // The RIFF size of 28 is exact: 4 bytes of "WAVE" and 24 of the fmt chunk, so the declared end
    // falls right where the data chunk begins. In "no channels" the data is ordinary and only the
    // header says 0.
    const Case refused[] = {
        { "194 channels, extensible", extensibleWav (194, 4, 0x3ffff), "Unsupported channel count: 194 (1 to 64 channels are supported)." },
        { "65 channels", WavBuilder().fmt (65, 48000).data (65, 4).bytes(), "Unsupported channel count: 65 (1 to 64 channels are supported)." },
        { "no channels", WavBuilder().fmt (0, 48000).data (1, 4).bytes(), "Unsupported channel count: 0 (1 to 64 channels are supported)." },
        { "RIFF size ending before the data chunk", WavBuilder (28u).fmt (1, 48000).data (1, 48000).bytes(), PluginAudioFileGuard::damagedStructure },
        { "no data chunk", WavBuilder().fmt (1, 48000).bytes(), PluginAudioFileGuard::damagedStructure },
    };

    for (const auto& c : refused)
    {
        // With false the stream reads the table's bytes in place, which works because the table
        // outlives it.
        juce::MemoryInputStream stream (c.bytes, false);
        PluginAudioFileGuard::Layout layout;
        const auto walked = PluginAudioFileGuard::checkStructure (stream, layout);
        EXPECT_TRUE (walked.failed()) << c.name;
        EXPECT_EQ (walked.getErrorMessage(), c.error) << c.name;
    }

    // An extensible file of 64 channels, and a RIFF size that ends inside the data chunk, read.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    struct Good { const char* name; juce::MemoryBlock bytes; int channels; int frames; };
    // A size of 40 covers "WAVE" (4), the fmt chunk (24), the data header (8) and only 4 bytes of
    // audio. The data chunk starts inside the declared end, so all 100 frames are still expected,
    // unlike the size of 28 above.
    const Good good[] = { { "64 channels, extensible", extensibleWav (64, 10, 0), 64, 10 },
                          { "RIFF size inside the data chunk", WavBuilder (40u).fmt (1, 48000).data (1, 100).bytes(), 1, 100 } };
    for (const auto& g : good)
    {
        juce::String error;
        // The stream is handed over with its own copy of the bytes, so the reader depends on
        // nothing in the table.
        auto reader = PluginAudioFileGuard::createReader (formats, std::make_unique<juce::MemoryInputStream> (g.bytes, true), error);
        ASSERT_NE (reader, nullptr) << g.name << ": " << error;
        EXPECT_EQ ((int) reader->numChannels, g.channels) << g.name;
        EXPECT_EQ (reader->lengthInSamples, g.frames) << g.name;
    }
}

// Runs the full measurement instead of the guard alone, since the danger lies in the peak meter
// behind it.
TEST (AudioFileGuard, VeryShortFilesAreMeasured)
{
    // A few samples are fewer than the true-peak interpolator's history: its first outputs
    // reach back into the history before them.
    testsupport::TempFolder temp { "qel-hostile-short-" };
    const auto file = temp.folder.getChildFile ("short.wav");

    std::vector<std::pair<juce::String, juce::MemoryBlock>> files { { "the 64-byte file", tenSampleWav() } };
    for (const double rate : { 8000.0, 44100.0, 48000.0 })
    {
        for (const int frames : { 1, 5, 10 })
        {
            juce::AudioBuffer<float> audio (2, frames);
            // The sign flips on every frame, at 0.25 in the first channel and 0.5 in the second,
            // so even a few frames carry a clear peak.
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i, (i % 2 == 0 ? 0.5f : -0.5f) * (float) (c + 1) * 0.5f);

            juce::MemoryBlock bytes;
            {
                // The writer owns the stream. Both must be destroyed at the end of this block,
                // because only then are the WAV header and the block's size final; copying the
                // bytes earlier could store an unfinished file.
                std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                    new juce::MemoryOutputStream (bytes, false), rate, 2, 24, {}, 0));
                ASSERT_NE (writer, nullptr);
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
            }
            files.push_back ({ juce::String (frames) + " frames at " + juce::String (rate), bytes });
        }
    }

    for (const auto& [name, bytes] : files)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto m = LoudnessFileCheck::measure (file);
        ASSERT_EQ (m.status, LoudnessFileCheck::measured) << name << ": " << m.message;
        // Reading outside the history could give any number at all, so the result is tested for
        // being finite and then against a lower bound: the interpolated peak may not be below the
        // largest sample.
        EXPECT_TRUE (std::isfinite (m.values[LoudnessFileCheck::TruePeak])) << name;
        EXPECT_GE (m.values[LoudnessFileCheck::TruePeak], m.values[LoudnessFileCheck::SamplePeak]) << name;
    }
}

// A callback that returns false asks for a stop. The guard must then give no reader, although the
// file is sound, and must say "Cancelled" so that the caller does not take it for damage.
TEST (AudioFileGuard, ACancelledWalkRefusesTheFile)
{
    testsupport::TempFolder temp { "qel-hostile-cancel-" };
    const auto file = temp.folder.getChildFile ("a.wav");
    ASSERT_TRUE (WavBuilder().fmt (2, 48000).data (2, 100).writeTo (file));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::String error;
    EXPECT_EQ (PluginAudioFileGuard::createReader (formats, file, error, [] { return false; }), nullptr);
    EXPECT_EQ (error, "Cancelled");

    int polls = 0;
    // The first poll returns true (1 < 2) and the second false (2 < 2), so the check has begun
    // when it is told to stop. The status has to be cancelled and not failed.
    const auto m = LoudnessFileCheck::measure (file, [&polls] (double) { return ++polls < 2; });
    EXPECT_EQ (m.status, LoudnessFileCheck::cancelled) << "the file check cancels inside the walk too";
}

//==============================================================================
namespace
{
// The exit code stays at -1 if the process cannot be started, which matches neither the 0 nor the
// 1 that the tests expect.
struct ProcessRun
{
    int exitCode = -1;
    juce::String output;
};

ProcessRun runProcess (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { TERVANE_PROCESS_PATH };
    command.addArray (args);

    ProcessRun run;
    // Both streams are captured together, so an error text is found whichever one the tool writes
    // it to.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    // The output is read to its end before waiting. A child that fills the pipe blocks until
    // someone reads, so waiting first could stall both sides until the timeout.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}
} // namespace

// Each damaged file is given to the tool twice, for processing and for analysis. Both must end
// with exit code 1 and the same opening of the error text, and neither may leave an output file.
TEST (ProcessTool, DamagedFilesGiveAnErrorAndExitOne)
{
    if (juce::String (TERVANE_PROCESS_PATH).isEmpty() || ! juce::File (TERVANE_PROCESS_PATH).existsAsFile())
        GTEST_SKIP() << "tervane-process is not built";

    testsupport::TempFolder temp { "qel-hostile-process-" };
    const auto in = temp.folder.getChildFile ("in.wav");
    const auto out = temp.folder.getChildFile ("out.wav");

    auto files = damagedWavs();
    // Sound in structure and refused for its rate alone. It has to stay last in the list, because
    // the check after the loop uses the file it leaves behind.
    files.push_back ({ "1 MHz header", WavBuilder().fmt (2, 1000000).data (2, 200).bytes() });

    for (const auto& [name, bytes] : files)
    {
        ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));

        for (const auto& args : { juce::StringArray { in.getFullPathName(), out.getFullPathName() },
                                  juce::StringArray { "--analyze", in.getFullPathName() } })
        {
            const auto run = runProcess (args);
            EXPECT_EQ (run.exitCode, 1) << name << ": " << run.output;
            EXPECT_TRUE (run.output.contains ("tervane-process: cannot read audio file")) << name << ": " << run.output;
            EXPECT_FALSE (out.exists()) << name;
        }
    }

    // The input still holds the 1 MHz file from the last round of the loop, so this run shows that
    // the exact reason reaches the user.
    const auto rate = runProcess ({ "--analyze", in.getFullPathName() });
    EXPECT_TRUE (rate.output.contains ("Unsupported sample rate: 1000000 Hz")) << rate.output;

    // 64 channels of 200 frames are processed.
    ASSERT_TRUE (WavBuilder().fmt (64, 48000).data (64, 200).writeTo (in));
    // The largest accepted channel count still works from end to end, so the refusals above do not
    // come from a tool that fails on everything.
    const auto wide = runProcess ({ in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (wide.exitCode, 0) << wide.output;
    EXPECT_TRUE (out.existsAsFile());
}

// Sends sine waves far above full scale through the tool and measures the written file. Finite
// input must stay under the ceiling even where the arithmetic in between comes close to the end of
// the float range.
TEST (ProcessTool, HugeFiniteSamplesAreLimitedToTheCeiling)
{
    if (juce::String (TERVANE_PROCESS_PATH).isEmpty() || ! juce::File (TERVANE_PROCESS_PATH).existsAsFile())
        GTEST_SKIP() << "tervane-process is not built";

    testsupport::TempFolder temp { "qel-hostile-huge-" };
    const auto in = temp.folder.getChildFile ("in.wav");
    const auto out = temp.folder.getChildFile ("out.wav");
    // Works out to 10^-0.015, about 0.966 of full scale.
    const double ceiling = std::pow (10.0, -0.3 / 20.0);   // the default ceiling, -0.3 dBFS
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The last amplitude is just below the largest float, about 3.4028e38, so nearly any gain
    // above one would overflow it. Already at 1e20 the square, 1e40, no longer fits in a float.
    for (const float amplitude : { 10.0f, 1.0e6f, 1.0e20f, 1.0e38f, 3.4e38f })
    {
        // Half a second of a 997 Hz sine in 32-bit float, both channels.
        juce::AudioBuffer<float> audio (2, 24000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0));
        {
            // A JUCE file stream opens an existing file at its end, so without this the second
            // amplitude would be appended to the first. The block then closes the writer, which
            // completes the header before the tool reads the file.
            in.deleteFile();
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                in.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }

        for (const char* mode : { "limiterMode=1", "limiterMode=2" })
        {
            // Removes the result of the run before, so that the peak below cannot come from an old
            // file.
            out.deleteFile();
            const auto run = runProcess ({ "--set", mode, in.getFullPathName(), out.getFullPathName() });
            ASSERT_EQ (run.exitCode, 0) << amplitude << " " << mode << ": " << run.output;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
            ASSERT_NE (reader, nullptr);
            // Takes its size from the reader, so the whole output is searched, whatever length the
            // tool wrote.
            juce::AudioBuffer<float> result ((int) reader->numChannels, (int) reader->lengthInSamples);
            ASSERT_TRUE (reader->read (&result, 0, result.getNumSamples(), 0, true, true));
            float peak = 0.0f;
            for (int c = 0; c < result.getNumChannels(); ++c)
                for (int i = 0; i < result.getNumSamples(); ++i)
                    peak = std::max (peak, std::abs (result.getSample (c, i)));
            EXPECT_LE (peak, ceiling) << amplitude << " " << mode;
        }
    }
}

// The memory needed depends on channels and rate, not on the length of the file, so a tiny input
// is enough. The tool has to foresee the need and refuse, instead of starting and running out.
TEST (ProcessTool, AnEngineThatWouldNotFitInMemoryIsRefusedBeforeItIsMade)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a virtual-memory limit does not work with AddressSanitizer's shadow memory";
#else
    if (juce::String (TERVANE_PROCESS_PATH).isEmpty() || ! juce::File (TERVANE_PROCESS_PATH).existsAsFile())
        GTEST_SKIP() << "tervane-process is not built";

    testsupport::TempFolder temp { "qel-hostile-wide-" };
    const auto in = temp.folder.getChildFile ("in.wav");
    const auto out = temp.folder.getChildFile ("out.wav");

    // Under 2 GB of address space: 64 channels at 384 kHz (an engine of gigabytes, whatever the
    // length: this file of 12.8 kB holds 100 frames) are refused with the rule's text; 64
    // channels at 8 kHz fit and are processed and analysed.
    const auto runLimited = [&] (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        // The shell reports the status itself: JUCE reads a death by a signal as exit code 0.
        juce::StringArray command { "/bin/sh", "-c", "ulimit -v 2000000; \"$@\"; echo \"[status $?]\"", "sh", TERVANE_PROCESS_PATH };
        command.addArray (args);
        ProcessRun run;
        if (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            run.output = process.readAllProcessOutput();
            process.waitForProcessToFinish (120000);
            // The shell prints its status last, so the last match is taken even if the tool
            // printed something similar. If the shell does not start, the code stays at -1.
            run.exitCode = run.output.fromLastOccurrenceOf ("[status ", false, false).upToFirstOccurrenceOf ("]", false, false).getIntValue();
        }
        return run;
    };

    struct Case { juce::uint32 rate; int expected; };
    for (const auto& c : { Case { 384000, 1 }, Case { 8000, 0 } })
    {
        ASSERT_TRUE (WavBuilder().fmt (64, c.rate).data (64, 100).writeTo (in));
        // A header of 44 bytes and 64 x 100 samples of 2 bytes: 44 + 12800 = 12844. Both rates
        // give the same size, so only the rate separates the refused case from the accepted one.
        ASSERT_EQ (in.getSize(), 12844);

        for (const auto& args : { juce::StringArray { in.getFullPathName(), out.getFullPathName() },
                                  juce::StringArray { "--analyze", in.getFullPathName() } })
        {
            // Makes the check for a missing output speak of this run alone.
            out.deleteFile();
            const auto run = runLimited (args);
            EXPECT_EQ (run.exitCode, c.expected) << c.rate << " " << args.joinIntoString (" ") << ": " << run.output;
            if (c.expected != 0)
            {
                // The message is matched in two parts around the figure in the middle, so the test
                // does not depend on the exact estimate.
                EXPECT_TRUE (run.output.contains ("tervane-process: cannot read audio file " + in.getFullPathName()
                                                  + ": Processing 64 channels at 384000 Hz needs about ")) << run.output;
                EXPECT_TRUE (run.output.contains ("of memory, more than half of the")) << run.output;
                EXPECT_FALSE (out.exists());
            }
        }
    }
#endif
}

// The 16 threads and the analysis buffers compete for a limited address space. Which limit is
// enough is left open; the test only demands an orderly end.
TEST (ProcessTool, AnalysisShortOfMemoryOrThreadsEndsWithAnError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a virtual-memory limit does not work with AddressSanitizer's shadow memory";
#else
    if (juce::String (TERVANE_PROCESS_PATH).isEmpty() || ! juce::File (TERVANE_PROCESS_PATH).existsAsFile())
        GTEST_SKIP() << "tervane-process is not built";

    testsupport::TempFolder temp { "qel-hostile-analyze-" };
    const auto in = temp.folder.getChildFile ("in.wav");
    // Five seconds of stereo: 240000 frames, or 960000 bytes of audio.
    ASSERT_TRUE (WavBuilder().fmt (2, 48000).data (2, 48000 * 5).writeTo (in));

    // Wherever the limit makes an allocation or a worker thread fail, the analysis ends with
    // an answer or an error text, never an abort.
    for (const char* limitKiB : { "600000", "900000", "1200000", "2000000" })
    {
        juce::ChildProcess process;
        // The shell reports the status itself: JUCE reads a death by a signal as exit code 0.
        const juce::String script = juce::String ("ulimit -v ") + limitKiB + "; \"$0\" --analyze --threads 16 \"$1\"; echo \"[status $?]\"";
        ASSERT_TRUE (process.start (juce::StringArray { "/bin/sh", "-c", script, TERVANE_PROCESS_PATH, in.getFullPathName() },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (120000));
        // Kept as text on purpose: if the status line is missing, the empty string matches neither
        // "0" nor "1", whereas a conversion to a number would give 0 and pass as success.
        const auto code = output.fromLastOccurrenceOf ("[status ", false, false).upToFirstOccurrenceOf ("]", false, false);
        // Exit code 1 counts only together with the shortage message. Death by a signal shows up
        // in the shell as 128 plus its number, such as 134 for an abort, and fails here.
        EXPECT_TRUE (code == "0" || (code == "1" && output.contains ("tervane-process: not enough")))
            << limitKiB << " KiB: status " << code << ": " << output;
    }
#endif
}
