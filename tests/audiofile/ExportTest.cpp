/*
 * Exports loaded files and checks the result on disk with ffprobe and by reading the samples back.
 * Single exports are tested for format, length, sample positions and for leaving an existing
 * target intact on failure. Batch exports add the naming pattern, the optimisation of each file
 * and the refusal of names that would leave the folder or overwrite something. Tests that expect a
 * failure also check that the loaded file remains ready, or that nothing was written.
 */
#include "AudioFileTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qel;
using namespace audiofiletest;

namespace
{
struct ExportTest : ::testing::Test
{
    testsupport::TempFolder temp { "qel-export-" };
    ProcessorWithFile p;

    juce::File file (const juce::String& name) const { return temp.folder.getChildFile (name); }

    bool exportTo (const juce::File& target) { return p.file().exportFile (&p.playback(), target.getFullPathName(), false); }
};

/** Makes a folder read-only for whoever runs the test: the immutable flag for root (who ignores
    permissions), else the permissions. Undone by the destructor. */
struct ReadOnlyFolder
{
    // A failure is recorded in ok rather than thrown, and the test must check it: where the flag
    // cannot be set, for instance on a file system without it, the folder stays writable.
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        if (::geteuid() == 0)
        {
            const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            // The present flags are read first and one bit is added, so the folder's other
            // attributes are kept.
            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close (fd);
            ok = immutable;
        }
        else
        {
            // Mode 0555 lets anyone list and enter the folder but lets nobody without special
            // rights create, rename or remove entries in it.
            ok = ::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0;
        }
    }

    ~ReadOnlyFolder()
    {
        // The flag has to be cleared before the temporary folder is cleaned up, since even root
        // cannot delete from an immutable folder.
        if (immutable)
        {
            const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close (fd);
        }
        else
        {
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        }
    }

    juce::File folder;
    bool immutable = false, ok = false;
};
} // namespace

TEST_F (ExportTest, WritesFloatWavAtTheFilesRateLayoutAndLength)
{
    struct Case { const char* name; int channels; int rate; double seconds; const char* layout; };
    // Lengths such as 1.2345 seconds do not end on a block boundary, so the rounding of the output
    // is put to use.
    for (const auto& c : { Case { "stereo-44k.wav", 2, 44100, 1.2345, "stereo" },
                           Case { "surround-48k.flac", 6, 48000, 1.0, "5.1" },
                           Case { "mono-96k.wav", 1, 96000, 0.77, "mono" } })
    {
        const auto input = file (c.name);
        ASSERT_TRUE (makeFixture (input, c.channels, c.rate, juce::String (c.name).endsWith (".flac") ? "flac" : "pcm_s24le", c.seconds));
        ASSERT_TRUE (p.load ({ input.getFullPathName() })) << c.name;

        const auto output = file (juce::String ("out-") + c.name + ".wav");
        p.statuses.clear();
        ASSERT_TRUE (exportTo (output)) << c.name << ": " << p.lastStatus();
        EXPECT_TRUE (p.statuses.contains ("applying loudness optimization ...")) << c.name;
        EXPECT_TRUE (p.statuses.contains ("saving audio samples ...")) << c.name;
        EXPECT_EQ (p.file().getState(), AudioFileState::ready) << c.name;
        // The flag must be down again once the export has returned.
        EXPECT_FALSE (p.engine().exporting.load()) << c.name;

        const auto stream = probeStream (output);
        const int bs = p.engine().getBlocksize();
        // The output keeps the padding: its length is the file's length rounded up to whole engine
        // blocks. For WAV, ffprobe counts duration_ts in samples, so the two can be compared
        // directly.
        const auto expectedLength = PluginAudioFileData::roundUpToBlocks (p.file().lengthInSamples, bs);
        EXPECT_EQ (stream["codec_name"].toString(), "pcm_f32le") << c.name;
        EXPECT_EQ (stream["sample_rate"].toString(), juce::String (c.rate)) << c.name;
        EXPECT_EQ ((int) stream["channels"], c.channels) << c.name;
        // JUCE writes a channel mask (and so a layout ffprobe can name) for more than two channels.
        if (c.channels > 2)
            EXPECT_EQ (stream["channel_layout"].toString(), c.layout) << c.name;
        EXPECT_EQ (stream["duration_ts"].toString(), juce::String (expectedLength)) << c.name;

        // No temporary file is left beside the output.
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
                   temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*")) << c.name;
    }
}

TEST_F (ExportTest, AnImpulseKeepsItsPlaceAndDefaultsAreBitTransparent)
{
    // Default settings pass the audio through unchanged: the export must equal the input, sample
    // for sample at the same positions (the engine's latency removed), with a silent tail.
    const int rate = 44100, length = rate + 321, k = 4567;
    juce::AudioBuffer<float> noise (2, length);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            noise.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    // The channels get different values, so swapped channels would show as well as a shift in
    // time.
    impulse.setSample (0, k, 0.5f);
    impulse.setSample (1, k, -0.25f);

    for (const auto* buffer : { &impulse, &noise })
    {
        const auto input = file ("input.wav");
        ASSERT_TRUE (writeFloatWav (input, *buffer, rate));
        ASSERT_TRUE (p.load ({ input.getFullPathName() }));
        // Without latency the test could not show that the export removes it.
        ASSERT_GT (p.engine().getStreamLatency(), 0);

        const auto output = file ("output.wav");
        ASSERT_TRUE (exportTo (output)) << p.lastStatus();
        const auto written = readWhole (output);
        ASSERT_EQ (written.getNumChannels(), 2);
        // Must hold before the loop below, which reads the input inside its length and expects
        // zeros after it.
        ASSERT_EQ (written.getNumSamples(), PluginAudioFileData::roundUpToBlocks (length, p.engine().getBlocksize()));

        for (int ch = 0; ch < 2; ++ch)
        {
            int mismatches = 0, first = -1;
            for (int i = 0; i < written.getNumSamples(); ++i)
            {
                const float expected = i < length ? buffer->getSample (ch, i) : 0.0f;
                // The counter rises only on a difference, because the left side is tested first,
                // and the position is kept for the first one alone. A shift would otherwise report
                // thousands of failures.
                if (written.getSample (ch, i) != expected && mismatches++ == 0)
                    first = i;
            }
            EXPECT_EQ (mismatches, 0) << "channel " << ch << ", first at " << first;
        }
    }
}

TEST_F (ExportTest, AFailedExportKeepsTheExistingFile)
{
    const auto input = file ("input.wav");
    ASSERT_TRUE (makeFixture (input, 2, 48000, "pcm_s16le", 1.0));
    ASSERT_TRUE (p.load ({ input.getFullPathName() }));

    const auto folder = file ("locked");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("existing.wav");
    ASSERT_TRUE (target.replaceWithText ("keep me"));

    {
        // A locked folder forbids new, renamed or removed entries, but not writing into
        // existing.wav itself. That the export fails here shows that it does not simply open the
        // target in place. The scope ends the lock before the checks that follow.
        ReadOnlyFolder readOnly (folder);
        ASSERT_TRUE (readOnly.ok);
        p.statuses.clear();
        EXPECT_FALSE (exportTo (target));
        EXPECT_TRUE (p.lastStatus().startsWith ("Error: Failed to open file for writing\n\n")) << p.lastStatus();
        // The reason after the blank line has to fit on one line.
        EXPECT_FALSE (p.lastStatus().fromFirstOccurrenceOf ("\n\n", false, false).containsChar ('\n'));
    }

    EXPECT_EQ (target.loadFileAsString(), "keep me");
    // Only the old file is there, so the failed attempt left nothing beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (p.file().getState(), AudioFileState::ready);
    EXPECT_FALSE (p.engine().exporting.load());
}

TEST_F (ExportTest, WithoutALoadedFileNothingIsWritten)
{
    const auto target = file ("nothing.wav");
    EXPECT_FALSE (exportTo (target));
    EXPECT_EQ (p.lastStatus(), "Error: No audio file loaded");
    EXPECT_FALSE (target.exists());

    // A batch is refused in the same way, before any output appears.
    EXPECT_FALSE (p.file().exportBatch (&p.playback(), temp.folder.getFullPathName(), "%filename%"));
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (ExportTest, ABatchWritesEveryFileOptimisedAndNamedByThePattern)
{
    const auto inputs = file ("in");
    ASSERT_TRUE (inputs.createDirectory());
    juce::StringArray paths;
    for (const char* name : { "first.wav", "second.take.flac", "third" })
    {
        const auto f = inputs.getChildFile (name);
        // ffmpeg chooses the container by extension, so the file without one is made as third.wav
        // and renamed afterwards. It tests that loading does not depend on the extension and that
        // naming copes without it.
        ASSERT_TRUE (makeFixture (f.withFileExtension (juce::String (name).endsWith ("flac") ? "flac" : "wav"), 2, 44100,
                                  juce::String (name).endsWith ("flac") ? "flac" : "pcm_s16le", 1.0));
        if (! juce::String (name).containsChar ('.'))
            ASSERT_TRUE (f.withFileExtension ("wav").moveFileTo (f));
        paths.add (f.getFullPathName());
    }
    ASSERT_TRUE (p.load (paths));

    const auto out = file ("out/batch");  // made by the export
    p.statuses.clear();
    ASSERT_TRUE (p.file().exportBatch (&p.playback(), out.getFullPathName(), "%filename%-optimized")) << p.lastStatus();

    // Only the last extension is removed: second.take.flac gives second.take, and the pattern
    // makes it second.take-optimized.wav.
    for (const char* name : { "first-optimized.wav", "second.take-optimized.wav", "third-optimized.wav" })
    {
        const auto stream = probeStream (out.getChildFile (name));
        EXPECT_EQ (stream["codec_name"].toString(), "pcm_f32le") << name;
    }
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);

    // Every further file was loaded and optimised; the list turned by one.
    EXPECT_TRUE (p.statuses.contains ("optimizing loudness ..."));
    EXPECT_EQ (p.engine().getOptimizationState(), (int) LoudnessOptimizationState::optimised);
    // The list began as first, second, third; now the second is in front and the first at the
    // back.
    EXPECT_EQ (p.file().files.front(), paths[1]);
    EXPECT_EQ (p.file().files.back(), paths[0]);
}

TEST_F (ExportTest, UnsafeBatchNamesAreRefused)
{
    const auto a = file ("a.wav"), b = file ("b.wav");
    ASSERT_TRUE (makeFixture (a, 1, 44100, "pcm_s16le", 0.5));
    ASSERT_TRUE (makeFixture (b, 1, 44100, "pcm_s16le", 0.5));
    ASSERT_TRUE (p.load ({ a.getFullPathName(), b.getFullPathName() }));

    const auto out = file ("out");
    const auto aFile = file ("plain-file");
    // A plain file stands where a folder would be needed, so nothing can be created below it.
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    struct Case { juce::String directory, pattern; };
    const Case cases[] {
        { out.getFullPathName(), "../%filename%" },
        { out.getFullPathName(), "sub/%filename%" },
        { out.getFullPathName(), "sub\\%filename%" },
        { out.getFullPathName(), "%filename%.." },
        { out.getFullPathName(), "~%filename%" },
        { out.getFullPathName(), "" },
        { out.getFullPathName(), "same-name" },                  // two files, one name
        { temp.folder.getFullPathName(), "%filename%" },          // would replace the inputs
        { "relative/folder", "%filename%" },
        { aFile.getChildFile ("below").getFullPathName(), "%filename%" },
        { "", "%filename%" },
    };

    for (const auto& c : cases)
    {
        p.statuses.clear();
        EXPECT_FALSE (p.file().exportBatch (&p.playback(), c.directory, c.pattern)) << c.directory << " " << c.pattern;
        EXPECT_TRUE (p.lastStatus().startsWith ("Error: ")) << c.directory << " " << c.pattern << ": " << p.lastStatus();
        // Each refusal leaves the loaded file ready, so the next case starts from the same state.
        EXPECT_EQ (p.file().getState(), AudioFileState::ready) << c.pattern;
    }

    EXPECT_FALSE (file ("x.wav").exists());
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    // Both inputs were made with the same settings and so have the same size; if one had been
    // replaced by a float export, the sizes would differ.
    EXPECT_EQ (a.getSize(), b.getSize());
    EXPECT_TRUE (readWhole (a).getNumSamples() > 0);
}

TEST (ExportNaming, BaseNamesAndPatterns)
{
    EXPECT_EQ (LoudnessAudioFile::getBaseName ("/music/song.final.wav"), "song.final");
    EXPECT_EQ (LoudnessAudioFile::getBaseName ("/music/noextension"), "noextension");
    // A leading dot belongs to the name and does not start an extension.
    EXPECT_EQ (LoudnessAudioFile::getBaseName ("/music/.hidden"), ".hidden");

    juce::File output;
    // The token is replaced wherever it occurs, and the result ends in .wav whatever the input
    // was.
    ASSERT_TRUE (LoudnessAudioFile::makeBatchOutput (juce::File ("/tmp/out"), "%filename%-%filename%", "/x/take.flac", output).wasOk());
    EXPECT_EQ (output.getFullPathName(), "/tmp/out/take-take.wav");

    // A pattern without the token gives one name for all inputs, which works for a single file but
    // would make two files share an output.
    EXPECT_TRUE (LoudnessAudioFile::checkExportPattern ("fixed", 1).wasOk());
    EXPECT_FALSE (LoudnessAudioFile::checkExportPattern ("fixed", 2).wasOk());
}
