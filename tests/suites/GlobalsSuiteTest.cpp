// The settings object of the settings-file sync test, the private test folders, and the sync
// test itself run against a temporary folder of our own.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <TestTempFolder.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace qel;

namespace
{
/** Points TMPDIR at a folder for the lifetime of the object. */
struct ScopedTmpDir
{
    // Keeps the old value, then overwrites it. The order matters, since after setenv the earlier
    // setting could no longer be read back.
    explicit ScopedTmpDir (const juce::File& folder)
    {
        // The text is copied into a string because the pointer from getenv may stop being valid
        // once setenv changes the variable.
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;

        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTmpDir()
    {
        if (previous.has_value())
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    // Empty means TMPDIR was not set at all, which differs from being set to an empty string: the
    // destructor removes the variable in the first case and restores the empty text in the second.
    std::optional<std::string> previous;
};

mode_t permissionsOf (const juce::File& file)
{
    // Zeroed first, so that a failed stat yields 0 and can't match an expected mode such as 0700.
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 0777;
}
} // namespace

TEST (TestGlobals, ReadsDefaultsForMissingKeysAndRoundTripsItsTwoValues)
{
    PluginGlobalsStorage storage ({}, {}, true);
    PluginTestGlobals globals (storage);
    EXPECT_EQ (globals.first, "default");
    EXPECT_EQ (globals.second, "default");

    juce::PropertySet onlyFirst;
    onlyFirst.setValue ("first", "one");
    // A leftover value shows that reading a missing key resets the field to its default instead of
    // leaving it as it was.
    globals.second = "stale";
    globals.readSettings (onlyFirst);
    EXPECT_EQ (globals.first, "one");
    EXPECT_EQ (globals.second, "default");

    globals.first = "a";
    globals.second = "b";
    juce::PropertySet written;
    globals.writeSettings (written);

    // A second object starts from the defaults, so "a" and "b" can only have arrived through the
    // written set.
    PluginTestGlobals reader (storage);
    reader.readSettings (written);
    EXPECT_EQ (reader.first, "a");
    EXPECT_EQ (reader.second, "b");
}

TEST (TestTempFolder, CreatesOwnerOnlyFoldersNextToExistingOnesAndRemovesThemOnEveryWayOut)
{
    testsupport::TempFolder parent;
    // Declared after the parent folder, so it is destroyed first: TMPDIR is restored before the
    // folder it points to is deleted.
    const ScopedTmpDir tmp (parent.folder);

    const auto existing = parent.folder.getChildFile ("qel-case");
    ASSERT_TRUE (existing.createDirectory());
    ASSERT_TRUE (existing.getChildFile ("keep.txt").replaceWithText ("theirs"));

    // Lives outside the try block so that the path can still be checked once the folder object is
    // gone.
    juce::File used;

    try
    {
        PluginTestTempFolder folder ("qel-case");
        used = folder.getFolder();
        // The plain name is taken by the folder made above, so the next free one carries the
        // number 2.
        EXPECT_EQ (used, parent.folder.getChildFile ("qel-case (2)"));
        EXPECT_EQ (permissionsOf (used), (mode_t) 0700);
        ASSERT_TRUE (used.getChildFile ("file.preset").replaceWithText ("x"));
        // Unwinding destroys the folder object before the handler is entered. The file written
        // just before makes this a removal of a folder that isn't empty.
        throw std::runtime_error ("a failed check");
    }
    catch (const std::runtime_error&)
    {
    }

    EXPECT_FALSE (used.exists());
    EXPECT_EQ (existing.getChildFile ("keep.txt").loadFileAsString(), "theirs");

    // A planted link under the name is never followed.
    const auto target = parent.folder.getChildFile ("elsewhere");
    ASSERT_TRUE (target.createDirectory());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), parent.folder.getChildFile ("qel-link").getFullPathName().toRawUTF8()), 0);
    {
        PluginTestTempFolder folder ("qel-link");
        EXPECT_EQ (folder.getFolder(), parent.folder.getChildFile ("qel-link (2)"));
    }
    // Checked after the inner scope, so it also covers the clean-up done by the folder's
    // destructor.
    EXPECT_TRUE (target.isDirectory());
}

TEST (GlobalsSyncSuite, PassesInAPrivateFolderAndLeavesNothingBehindNorTouchesTheProductSettings)
{
    testsupport::TempFolder parent;
    // The sync test is called without a path, so the variable is what steers it into the parent
    // folder.
    const ScopedTmpDir tmp (parent.folder);

    // Someone else's folder under the test's name stays as it is.
    const auto existing = parent.folder.getChildFile ("qel-common-globals");
    ASSERT_TRUE (existing.createDirectory());
    ASSERT_TRUE (existing.getChildFile ("test.global.settings").replaceWithText ("theirs"));

    const auto productSettings = PluginGlobalsStorage::getDefaultSettingsFile();
    // Existence is recorded separately because a missing file and an empty one both load as an
    // empty string.
    const bool productSettingsExisted = productSettings.exists();
    const auto productSettingsBefore = productSettings.loadFileAsString();

    EXPECT_NO_THROW (PluginTest::runGlobalsStorageTest());

    EXPECT_EQ (existing.getChildFile ("test.global.settings").loadFileAsString(), "theirs");
    // Only direct children are counted, and the one left is the folder created above; a leftover
    // "(2)" folder would make it two.
    EXPECT_EQ (parent.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (productSettings.exists(), productSettingsExisted);
    EXPECT_EQ (productSettings.loadFileAsString(), productSettingsBefore);
}
