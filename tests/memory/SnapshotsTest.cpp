/*
 * Checks how saved histogram snapshots are captured, copied, exported to XML and restored, and how
 * damaged input is refused. The transfer object reads and writes files and switches on a series
 * through its parameter; the listener passes that change to the snapshot store, which then waits
 * for a live publication or takes buckets directly. Store, mutex and parameters are shared by
 * these parts, so the listener must be registered before a test relies on enabling. Later tests
 * feed malformed and randomly damaged documents and check that the stored data stays usable.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
constexpr int bins = LoudnessSnapshots::loudnessBinCount;

// The bucket pattern of fixtures/golden-snapshot.xml (see make_golden.py).
juce::int32 goldenBucket (int c, int k)
{
    // The largest 32-bit value must survive the file unchanged, which a detour through float would
    // not allow. The position differs per channel, so swapped channels are noticed.
    if (k == 4321 + c)
        return 0x7fffffff;
    // Fills about one bucket in 23 and leaves the rest at zero. For channel 0, bucket 23 gives 161
    // % 23 = 0 and so holds 182137 % 100000 = 82137.
    if ((k * 7 + c) % 23 == 0)
        return (k * 7919 + c * 104729) % 100000;
    return 0;
}

// Makes buckets that differ by seed, so a test can tell which series or channel they came from:
// bucket 0 is 17 for seed 1 and 34 for seed 2.
std::vector<juce::int32> pattern (int seed, int n = bins)
{
    std::vector<juce::int32> v ((size_t) n);
    for (int k = 0; k < n; ++k)
        v[(size_t) k] = (k * 31 + seed * 17) % 1000;
    return v;
}

// Returns a copy, so a result stays valid after the store changes. An absent channel, whether
// beyond the list or a null entry, gives an empty vector.
std::vector<juce::int32> savedOf (const LoudnessSnapshots& s, int series, int channel)
{
    auto& d = s.getData (series);
    if (channel >= (int) d.saved.channels.size() || d.saved.channels[(size_t) channel] == nullptr)
        return {};
    auto* p = d.saved.channels[(size_t) channel];
    return { p, p + d.saved.binCount };
}

/** The engine's reaction to the snapshot-enable parameters, under the snapshots mutex. */
struct EnableHandler : PluginParamsListener
{
    // Held by reference, so both must outlive the handler.
    LoudnessSnapshots& snapshots;
    std::mutex& mutex;
    EnableHandler (LoudnessSnapshots& s, std::mutex& m) : snapshots (s), mutex (m) {}

    void boolParameterChanged (int id, bool, bool value, bool) override
    {
        // The mutex is not recursive: a thread that changes an enable parameter while already
        // holding it would block here. The transfer has to set the parameter outside its own lock.
        const std::lock_guard lock (mutex);
        // Normal is left out, as the enable parameters are matched for these three series only.
        for (int series : { Source, Target, Output })
            if (LoudnessSnapshotTransfer::enableParameterOf (series) == id)
                snapshots.setSnapshotEnabled (series, value);
    }
};

// The order of the members matters: handler and transfer keep references to the store, mutex and
// parameters declared above them, which are therefore built first and destroyed last.
struct SnapshotFixture : ::testing::Test
{
    LoudnessSnapshots snapshots;
    std::mutex mutex;
    PluginParams params;
    EnableHandler handler { snapshots, mutex };
    LoudnessSnapshotTransfer transfer { snapshots, mutex, params };
    juce::TemporaryFile temp { ".xml" };

    void SetUp() override
    {
        params.addListener (&handler);
        snapshots.prepare (2);
    }
    // Unregisters before the members are destroyed; the handler goes before the parameters, which
    // would otherwise keep a pointer to a dead listener.
    void TearDown() override { params.removeListener (&handler); }

    // Resolved against the working directory, so the tests must be started from the folder that
    // contains fixtures.
    juce::File golden() const { return juce::File::getCurrentWorkingDirectory().getChildFile ("fixtures/golden-snapshot.xml"); }

    void save (int series, int channel, const std::vector<juce::int32>& b)
    {
        // The final true stores the buckets as the saved snapshot at once. With false the call
        // acts as a live publication, which is kept only if the channel is pending.
        snapshots.setBuckets (series, channel, (int) b.size(), b.data(), true);
    }

    bool importText (int series, const juce::String& text)
    {
        temp.getFile().replaceWithText (text);
        return transfer.readSnapshotFile (series, temp.getFile());
    }
};
} // namespace

TEST_F (SnapshotFixture, GoldenFileRoundTripsByteForByte)
{
    ASSERT_TRUE (golden().existsAsFile());
    ASSERT_TRUE (transfer.readSnapshotFile (Target, golden()));

    for (int c = 0; c < 2; ++c)
    {
        const auto b = savedOf (snapshots, Target, c);
        // Stops the test before the loop could index past the end of a missing or short channel.
        ASSERT_EQ ((int) b.size(), bins);
        for (int k = 0; k < bins; ++k)
            ASSERT_EQ (b[(size_t) k], goldenBucket (c, k)) << c << " " << k;
    }

    // Exports the same series that was imported, because the series name is part of the document
    // and another one would break the byte comparison.
    ASSERT_TRUE (transfer.writeSnapshotFile (Target, temp.getFile()));
    juce::MemoryBlock written, expected;
    temp.getFile().loadFileAsData (written);
    golden().loadFileAsData (expected);
    EXPECT_TRUE (written == expected);
}

TEST_F (SnapshotFixture, StereoExportImportsIntoAnotherSeries)
{
    params.setBool (LoudnessSnapshotTransfer::idSnapshotEnableSrc, true);
    save (Source, 0, pattern (1));
    save (Source, 1, pattern (2));
    ASSERT_TRUE (transfer.writeSnapshotFile (Source, temp.getFile()));

    // The series argument decides where the buckets go, not the measurement type written in the
    // file, which says Source here.
    ASSERT_TRUE (transfer.readSnapshotFile (Output, temp.getFile()));
    EXPECT_TRUE (params.getBool (LoudnessSnapshotTransfer::idSnapshotEnableOut));
    EXPECT_EQ (savedOf (snapshots, Output, 0), pattern (1));
    EXPECT_EQ (savedOf (snapshots, Output, 1), pattern (2));
    // The import has already filled the channel, so the next live publication must not overwrite
    // it.
    EXPECT_FALSE (snapshots.getData (Output).pending[0]);
}

TEST_F (SnapshotFixture, ExportWithoutSavedSnapshotWritesAnEmptyDocumentAndAFailedWriteSaysWhere)
{
    // No saved snapshot: the document still holds the channel count and the series, no channels.
    const auto file = temp.getFile();
    ASSERT_TRUE (transfer.writeSnapshotFile (Target, file));
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Snapshots");
    EXPECT_EQ (xml->getIntAttribute ("channelCount", -1), 2);
    EXPECT_EQ (xml->getStringAttribute ("measurementType"), "Target");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    // Reading it back enables the series and loads nothing.
    ASSERT_TRUE (transfer.readSnapshotFile (Output, file));
    EXPECT_TRUE (params.getBool (LoudnessSnapshotTransfer::idSnapshotEnableOut));
    EXPECT_TRUE (savedOf (snapshots, Output, 0).empty());

    // A place that cannot be written gives an error that names it.
    const auto unwritable = file.getSiblingFile ("no-such-folder").getChildFile ("snapshot.xml");
    // The parent folder does not exist, and the export must report this without creating it.
    const auto result = transfer.writeSnapshotFile (Target, unwritable);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (unwritable.getFullPathName())) << result.getErrorMessage();
    EXPECT_FALSE (unwritable.exists());

    // The export chooser confirms before it replaces an existing file.
    EXPECT_NE (LoudnessSnapshotTransfer::exportFlags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    EXPECT_NE (LoudnessSnapshotTransfer::exportFlags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_EQ (LoudnessSnapshotTransfer::importFlags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
}

TEST_F (SnapshotFixture, OneChannelFileFillsChannelZeroOnly)
{
    // Series enabled already: channel 1 keeps its saved buckets.
    params.setBool (LoudnessSnapshotTransfer::idSnapshotEnableTrg, true);
    save (Target, 0, pattern (5));
    save (Target, 1, pattern (6));

    // A separate one-channel store produces the file, since the fixture's own store is prepared
    // for two channels.
    LoudnessSnapshots mono;
    mono.prepare (1);
    mono.setBuckets (Source, 0, bins, pattern (7).data(), true);
    juce::ValueTree tree;
    mono.toValueTree (tree, 1, { Source, true });
    ASSERT_TRUE (tree.createXml()->writeTo (temp.getFile()));

    ASSERT_TRUE (transfer.readSnapshotFile (Target, temp.getFile()));
    EXPECT_EQ (savedOf (snapshots, Target, 0), pattern (7));
    EXPECT_EQ (savedOf (snapshots, Target, 1), pattern (6));

    // Series not enabled before: channel 1 is captured from the live histogram at the next publication.
    ASSERT_TRUE (transfer.readSnapshotFile (Output, temp.getFile()));
    // Enabling marks both channels pending; the file then fills channel 0 and clears its mark,
    // while channel 1 keeps waiting.
    EXPECT_EQ (savedOf (snapshots, Output, 0), pattern (7));
    EXPECT_TRUE (snapshots.getData (Output).pending[1]);
    const auto live = pattern (8);
    // Publishes the same live buckets to both channels: channel 0 ignores them because it is no
    // longer pending, channel 1 takes them.
    for (int c = 0; c < 2; ++c)
        snapshots.setBuckets (Output, c, bins, live.data(), false);
    EXPECT_EQ (savedOf (snapshots, Output, 0), pattern (7));
    EXPECT_EQ (savedOf (snapshots, Output, 1), live);
}

TEST_F (SnapshotFixture, EnableCapturesOnPublicationAndDisableDrops)
{
    const auto a = pattern (1), b = pattern (2);
    snapshots.setBuckets (Source, 0, bins, a.data(), false);
    EXPECT_TRUE (savedOf (snapshots, Source, 0).empty()); // nothing pending

    snapshots.setSnapshotEnabled (Source, true);
    // This publication has the same data as the one before the enable, so only the pending mark
    // explains that it is now kept. It clears the mark of channel 0 alone.
    snapshots.setBuckets (Source, 0, bins, a.data(), false);
    EXPECT_EQ (savedOf (snapshots, Source, 0), a);
    EXPECT_TRUE (snapshots.getData (Source).pending[1]);

    // Enabling again keeps the old buckets until each channel is replaced
    snapshots.setSnapshotEnabled (Source, true);
    EXPECT_EQ (savedOf (snapshots, Source, 0), a);
    snapshots.setBuckets (Source, 0, bins, b.data(), false);
    EXPECT_EQ (savedOf (snapshots, Source, 0), b);

    // Disabling drops the buckets and also resets the bin count, so a reader never pairs an old
    // size with missing channels.
    snapshots.setSnapshotEnabled (Source, false);
    EXPECT_TRUE (savedOf (snapshots, Source, 0).empty());
    EXPECT_EQ (snapshots.getData (Source).saved.binCount, 0);

    // Out-of-range channels and series are ignored
    snapshots.setBuckets (Source, 2, bins, a.data(), true);
    snapshots.setBuckets (Source, -1, bins, a.data(), true);
    snapshots.setBuckets (7, 0, bins, a.data(), true);
}

TEST_F (SnapshotFixture, CopyBetweenSeries)
{
    params.setBool (LoudnessSnapshotTransfer::idSnapshotEnableSrc, true);
    save (Source, 0, pattern (3));
    save (Source, 1, pattern (4));

    transfer.copySnapshot (Source, Output);
    EXPECT_TRUE (params.getBool (LoudnessSnapshotTransfer::idSnapshotEnableOut));
    EXPECT_EQ (savedOf (snapshots, Output, 0), pattern (3));
    EXPECT_EQ (savedOf (snapshots, Output, 1), pattern (4));

    // Equal series only enables
    transfer.copySnapshot (Target, Target);
    EXPECT_TRUE (params.getBool (LoudnessSnapshotTransfer::idSnapshotEnableTrg));
    EXPECT_TRUE (savedOf (snapshots, Target, 0).empty());
}

TEST_F (SnapshotFixture, StateTreeRestoreGrowsButNeverShrinks)
{
    LoudnessSnapshots three;
    three.prepare (3);
    for (int c = 0; c < 3; ++c)
        three.setBuckets (Normal, c, bins, pattern (c).data(), true);
    // The bin count belongs to a series, so Output can hold delta histograms while Normal holds
    // loudness ones. Filling only channel 1 also leaves a gap that the restore has to keep.
    three.setBuckets (Output, 1, LoudnessSnapshots::deltaBinCount, pattern (9, LoudnessSnapshots::deltaBinCount).data(), true);

    juce::ValueTree state;
    // Empty options write the series that hold saved data, here Normal and Output, and leave out
    // the measurement type that a single-series export carries.
    three.toValueTree (state, 3, {});
    EXPECT_FALSE (state.hasProperty (LoudnessSnapshots::propMeasurementType));
    ASSERT_EQ (state.getNumChildren(), 2);
    EXPECT_TRUE (state.getChild (0).hasType ("Normal"));
    EXPECT_TRUE (state.getChild (1).hasType ("Output"));

    // The store was prepared for two channels and must grow to three before it can take channel 2.
    snapshots.fromValueTree (state, {});
    EXPECT_EQ (snapshots.getPreparedChannelCount(), 3);
    EXPECT_EQ (savedOf (snapshots, Normal, 2), pattern (2));
    EXPECT_EQ (savedOf (snapshots, Output, 1), pattern (9, LoudnessSnapshots::deltaBinCount));
    EXPECT_TRUE (savedOf (snapshots, Output, 0).empty());

    // Through XML text and back, as the processor state stores it
    const auto xml = state.createXml();
    LoudnessSnapshots viaXml;
    viaXml.prepare (2);
    // The bucket attributes have to be turned back into binary data when the tree is rebuilt from
    // the parsed text.
    viaXml.fromValueTree (LoudnessSnapshots::treeFromXml (*juce::parseXML (xml->toString())), {});
    EXPECT_EQ (savedOf (viaXml, Normal, 1), pattern (1));

    // A one-channel state never shrinks a prepared count of three
    LoudnessSnapshots mono;
    mono.prepare (1);
    mono.setBuckets (Source, 0, bins, pattern (4).data(), true);
    juce::ValueTree monoState;
    mono.toValueTree (monoState, 1, {});
    snapshots.fromValueTree (monoState, {});
    EXPECT_EQ (snapshots.getPreparedChannelCount(), 3);
    EXPECT_EQ (savedOf (snapshots, Source, 0), pattern (4));
    // Publishes three channels after the one-channel restore; a shrunken count would leave
    // channels 1 and 2 without storage.
    for (int c = 0; c < 3; ++c)
        snapshots.setBuckets (Source, c, bins, pattern (c).data(), false); // the display's publication stays in bounds
}

namespace
{
// Builds a base64 block of zero bytes whose size prefix can differ from its content. JUCE writes
// such text as size, full stop, data, so blob (36008, 100) announces 36008 bytes but carries 100.
juce::String blob (juce::int64 declaredBytes, int actualBytes)
{
    juce::MemoryBlock mb ((size_t) actualBytes, true);
    auto text = mb.toBase64Encoding();
    return juce::String (declaredBytes) + text.fromFirstOccurrenceOf (".", true, false);
}

// Takes the numbers as text, so a case can hold words, negative values or values too large for an
// integer.
juce::String snapshotXml (const juce::String& channelCount, const juce::String& binCount, const juce::String& blob0,
                          const juce::String& root = "Snapshots")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " channelCount=\"" + channelCount + "\">\n  <Source binCount=\""
         + binCount + "\" base64:channel_0_buckets=\"" + blob0 + "\"/>\n</" + root + ">\n";
}
} // namespace

TEST_F (SnapshotFixture, MalformedInputIsRejectedCleanly)
{
    params.setBool (LoudnessSnapshotTransfer::idSnapshotEnableTrg, true);
    const auto before = pattern (11);
    // Saved buckets that are not zero, so that a partial load of the zero-filled blobs below would
    // show up.
    save (Target, 0, before);

    // 9002 bins of 4 bytes each make 36008 bytes, the size that a correct document declares and
    // carries.
    const auto goodBlob = blob (bins * 4, bins * 4);
    const juce::String cases[] {
        snapshotXml ("1", "9002", blob (4, 4)),                        // bin count disagrees with the blob
        snapshotXml ("1", "1073741825", blob (4, 4)),                  // bin count × 4 wraps to 4 in 32 bits
        snapshotXml ("1", "100", blob (400, 400)),                     // not a histogram's bin count
        snapshotXml ("1", "9002", blob (bins * 4, 100)),               // blob shorter than its declared size
        snapshotXml ("1", "9002", blob (100, 100)),                    // blob shorter than the bin count
        snapshotXml ("1", "9002", "-1." + goodBlob.fromFirstOccurrenceOf (".", false, false)),
        snapshotXml ("1", "9002", "4294967297." + goodBlob.fromFirstOccurrenceOf (".", false, false)),
        snapshotXml ("1", "9002", "2000000000.AAAA"),                  // would allocate 2 GB
        snapshotXml ("1", "9002", "36008"),                            // no full stop: plain text
        snapshotXml ("-1", "9002", goodBlob),
        snapshotXml ("65", "9002", goodBlob),
        snapshotXml ("1000000000", "9002", goodBlob),
        snapshotXml ("4294967297", "9002", goodBlob),                  // wraps to 1 in 32 bits
        snapshotXml ("one", "9002", goodBlob),
        snapshotXml ("1", "-9002", goodBlob),
        snapshotXml ("1", "9002", goodBlob, "Snapshot"),               // wrong root
        "<Snapshots channelCount=\"1\"/>",                             // no series
        "not xml at all",
        "",
    };

    for (auto& text : cases)
    {
        // Cuts the trace to 160 characters, because a full blob has about 48,000.
        SCOPED_TRACE (text.substring (0, 160).toStdString());
        // The return value is not asserted, only the state: a document without any series loads
        // nothing, yet need not count as a failure.
        importText (Target, text);
        EXPECT_EQ (savedOf (snapshots, Target, 0), before);
        EXPECT_EQ (snapshots.getPreparedChannelCount(), 2);
    }

    // The same trees as the state's child
    for (auto& text : cases)
        if (auto xml = juce::parseXML (text))
        {
            snapshots.fromValueTree (LoudnessSnapshots::treeFromXml (*xml), {});
            EXPECT_EQ (savedOf (snapshots, Target, 0), before);
            EXPECT_EQ (snapshots.getPreparedChannelCount(), 2);
        }

    // And the well-formed variant is read
    importText (Target, snapshotXml ("1", "9002", goodBlob));
    EXPECT_EQ (savedOf (snapshots, Target, 0), std::vector<juce::int32> ((size_t) bins, 0));
}

TEST_F (SnapshotFixture, DamagedCopiesOfTheGoldenFileNeverCrash)
{
    const auto text = golden().loadFileAsString();
    // A fixed seed makes the rounds repeatable, so a failing round can be run again.
    juce::Random random (99);

    for (int round = 0; round < 150; ++round)
    {
        // Starts from the intact text in each round, so damage does not build up.
        auto damaged = text;
        switch (round % 3)
        {
            // nextInt stays below the length, so at least one character is lost and the text can
            // even become empty.
            case 0: damaged = damaged.substring (0, random.nextInt (damaged.length())); break; // truncated
            case 1:                                                                            // bytes replaced
                for (int i = 0; i < 8; ++i)
                {
                    const int at = random.nextInt (damaged.length());
                    // 32 plus 0 to 94 gives printable ASCII, so the damage may hit markup, numbers
                    // or base64 data.
                    damaged = damaged.replaceSection (at, 1, juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95))));
                }
                break;
            // Draws one number from 0 to 19999 and puts it in place of every 9002, so several
            // channels or series would change alike.
            default: damaged = damaged.replace ("9002", juce::String (random.nextInt ({ 0, 20000 }))); break; // sizes changed
        }

        importText (Target, damaged);
        // Asks for the count again in each round, because a damaged file that is still readable
        // may have raised it.
        for (int c = 0; c < snapshots.getPreparedChannelCount(); ++c)
        {
            auto b = savedOf (snapshots, Target, c);
            // A round may load the file or leave the previous buckets in place; both are fine as
            // long as the size is one that the store accepts.
            ASSERT_TRUE (b.empty() || LoudnessSnapshots::isAcceptedBinCount ((juce::int64) b.size()));
        }
    }
}
