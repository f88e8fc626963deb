// The shared settings file: merge between processes, the named lock, damaged files, unit-test mode.

#include "SettingsTestSupport.h"

using namespace settingstest;

namespace
{
    // One name for all storages made here, so they compete for the same lock, as separate
    // processes would.
    const juce::String lockName = qel::PluginInterProcessLock::makeLockName ("QEL Tervane");

    // Each call makes an independent storage with its own view of the file. Two of them on one
    // file stand in for two processes within a single test.
    std::unique_ptr<qel::PluginGlobalsStorage> makeStorage (const juce::File& file)
    {
        return std::make_unique<qel::PluginGlobalsStorage> (file, lockName, false);
    }
}

TEST (GlobalSettings, LockNameAndDefaultLocation)
{
    // The spaces of the name come out as hyphens.
    EXPECT_EQ (lockName, "QEL-settings-QEL-Tervane");
    const auto file = qel::PluginGlobalsStorage::getDefaultSettingsFile();
    EXPECT_EQ (file.getFileName(), "QEL Tervane.global.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "QEL Tervane");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

TEST (GlobalSettings, TwoWritersKeepBothChangesAndUnchangedFlushWritesNothing)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("QEL Tervane.global.settings");

    auto storageA = makeStorage (file);
    auto storageB = makeStorage (file);
    KeyGlobals a (storageA.get()), b (storageB.get());

    // The tests use three modes: 2 for the first load, 0 to write changed fields, and 1 to take
    // over what others have written as well.
    a.synchronize (2);
    b.synchronize (2);
    EXPECT_EQ (a.first, "default");
    EXPECT_FALSE (file.exists()) << "reading creates no file";

    a.first = "from A";
    EXPECT_TRUE (a.synchronize (0));
    // B loaded before A wrote, so it still holds the default for first. Its write must carry only
    // second, or "from A" would be lost.
    b.second = "from B";
    EXPECT_TRUE (b.synchronize (0));

    EXPECT_EQ (readKey (file, "first"), "from A");
    EXPECT_EQ (readKey (file, "second"), "from B");

    // A changed nothing since: its flush leaves the file as it is, and mode 1 adopts B's value.
    const auto before = file.loadFileAsString();
    // The text alone would not reveal a rewrite with the same content, so the modification time is
    // compared too.
    const auto modified = file.getLastModificationTime();
    EXPECT_TRUE (a.flush());
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (file.getLastModificationTime(), modified);
    // A flush only writes. The value B stored is in the file by now, but A does not see it until
    // it synchronises with mode 1.
    EXPECT_EQ (a.second, "default");
    a.synchronize (1);
    EXPECT_EQ (a.second, "from B");

    // A synchronisation without changes rewrites nothing.
    b.synchronize (1);
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (GlobalSettings, UnchangedKeyKeepsTheFileValue)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("s.settings");
    auto storageA = makeStorage (file);
    auto storageB = makeStorage (file);
    KeyGlobals a (storageA.get()), b (storageB.get());
    a.synchronize (2);
    b.synchronize (2);

    a.first = "A1";
    a.synchronize (0);
    b.second = "B1";   // b still holds first = "default", unchanged here
    b.synchronize (0);
    // Only fields changed since the last synchronisation are written, so B's old "default" does
    // not replace "A1".
    EXPECT_EQ (readKey (file, "first"), "A1");
}

TEST (GlobalSettings, CorruptFileIsKeptAsideAndReplaced)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("QEL Tervane.global.settings");
    // The text stops in the middle of an attribute, like a file whose writing was cut short.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"first\" val=\"broken"));

    auto storage = makeStorage (file);
    KeyGlobals g (storage.get());
    g.synchronize (2);
    EXPECT_EQ (g.first, "default");

    // The backup's name ends in a varying part, so it is found by pattern. Exactly one is
    // expected, with the damaged text unchanged.
    const auto backups = temp.folder.findChildFiles (juce::File::findFiles, false, "*.corrupt-*");
    ASSERT_EQ (backups.size(), 1);
    EXPECT_EQ (backups[0].loadFileAsString(), "<PROPERTIES><VALUE name=\"first\" val=\"broken");
    EXPECT_EQ (readKey (file, "first"), "default") << "a valid file took its place";

    g.first = "fixed";
    EXPECT_TRUE (g.synchronize (0));
    EXPECT_EQ (readKey (file, "first"), "fixed");
    // Later writes find a valid file and must not make another backup.
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*.corrupt-*").size(), 1);
}

TEST (GlobalSettings, FolderInPlaceOfTheFileIsLeftAlone)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("s.settings");
    file.createDirectory();
    auto storage = makeStorage (file);
    // The code 3 differs from the 2 that a damaged file gives, and only a damaged file is moved
    // aside.
    EXPECT_EQ (storage->reload(), 3) << "a folder is unreadable, not a corrupt file";
    KeyGlobals g (storage.get());
    g.synchronize (2);
    g.first = "x";
    g.synchronize (0);
    // Neither loading nor writing may remove or rename the folder, and the changed value stays in
    // memory although it cannot be stored.
    EXPECT_TRUE (file.isDirectory());
    EXPECT_EQ (g.first, "x");
}

TEST (GlobalSettings, LockHeldByAnotherProcessLeavesChangesPendingUntilTheNextFlush)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("QEL Tervane.global.settings");
    auto storage = makeStorage (file);
    KeyGlobals g (storage.get());
    g.synchronize (2);
    g.first = "before";
    ASSERT_TRUE (g.synchronize (0));

    // The other process keeps the lock for 4 s, longer than synchronize is willing to wait, so the
    // attempt below has to give up.
    auto holder = startWriter (temp.folder, { "--file", file.getFullPathName(), "--hold-lock", "4000" });
    ASSERT_NE (holder, nullptr);

    // One byte at a time: a larger read waits for the whole buffer or the end of the process.
    juce::String output;
    char buffer[1];
    // Waits until the other process reports that it has the lock; without this, the write below
    // could get there first. The loop also ends if the process stops, and the assertion after it
    // then fails.
    while (! output.contains ("locked") && holder->isRunning())
    {
        const int n = holder->readProcessOutput (buffer, 1);
        if (n <= 0)
            break;
        output += juce::String::fromUTF8 (buffer, n);
    }
    ASSERT_TRUE (output.contains ("locked")) << output;

    g.first = "while locked";
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (g.synchronize (0));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // The wait for the lock is about 2 s, with a little slack below. The upper bound stays under
    // the 4 s hold, so the failure comes from giving up and not from the lock becoming free.
    EXPECT_GE (elapsed, 1900.0);
    EXPECT_LT (elapsed, 3500.0);
    EXPECT_EQ (readKey (file, "first"), "before") << "nothing is written without the lock";

    // The lock is free once the holder has ended. Nothing is assigned to g again, so the flush has
    // to remember the change that failed before.
    holder->waitForProcessToFinish (10000);
    EXPECT_TRUE (g.flush());
    EXPECT_EQ (readKey (file, "first"), "while locked") << "the pending change lands on the next flush";
}

TEST (GlobalSettings, LockExcludesOtherHoldersInTheSameProcess)
{
    TempFolder temp;
    // Two objects on the same lock file; the second must be kept out although both belong to one
    // process.
    qel::PluginInterProcessLock one (temp.folder.getChildFile ("lock"));
    qel::PluginInterProcessLock two (temp.folder.getChildFile ("lock"));

    ASSERT_TRUE (one.enter (0));
    EXPECT_TRUE (one.enter (0)) << "re-entrant for its holder";

    // Starts as true, so a false afterwards shows that the thread really tried and was refused.
    bool gotIt = true;
    std::thread other ([&] { gotIt = two.enter (50); if (gotIt) two.exit(); });
    other.join();
    EXPECT_FALSE (gotIt);

    // The lock was entered twice, so it takes two exits before another holder can get it.
    one.exit();
    one.exit();
    std::thread again ([&] { gotIt = two.enter (50); if (gotIt) two.exit(); });
    again.join();
    EXPECT_TRUE (gotIt);
}

TEST (GlobalSettings, TwoProcessesWritingDifferentKeysLeaveBoth)
{
    TempFolder temp;
    // Both writers wait for this file to appear, so they start writing at nearly the same time
    // instead of one after the other.
    const auto go = temp.folder.getChildFile ("go");
    // Seeding first means both processes change an existing file, and "seed" would still be there
    // if A's write were lost.
    runWriter (temp.folder, { "--set", "exportPattern=seed", "--sync", "0" });

    auto a = startWriter (temp.folder, { "--wait-for", go.getFullPathName(), "--set", "exportPattern=from A", "--sync", "0" });
    auto b = startWriter (temp.folder, { "--wait-for", go.getFullPathName(), "--set", "renderBPP=16", "--sync", "0" });
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    go.create();
    // Reading all the output also waits for the process to end, so both writes are done before the
    // file is checked.
    const auto outA = a->readAllProcessOutput();
    const auto outB = b->readAllProcessOutput();
    EXPECT_TRUE (outA.contains ("sync 0 ok")) << outA;
    EXPECT_TRUE (outB.contains ("sync 0 ok")) << outB;

    const auto file = defaultSettingsFile (temp.folder);
    EXPECT_EQ (readKey (file, "exportPattern"), "from A");
    EXPECT_EQ (readKey (file, "renderBPP"), "16");
}

TEST (GlobalSettings, TwoProcessesAddingPresetsKeepEachOthersRecords)
{
    TempFolder temp;
    const auto go = temp.folder.getChildFile ("go");
    runWriter (temp.folder, { "--set", "exportPattern=seed", "--sync", "0" });

    std::vector<std::unique_ptr<juce::ChildProcess>> writers;
    // All three writers change the same key, "presets", so keeping the newest value of each key
    // would not be enough: their records have to be merged inside it.
    for (auto name : { "User A", "User B", "User C" })
        writers.push_back (startWriter (temp.folder, { "--wait-for", go.getFullPathName(), "--add-preset", name }));

    go.create();
    for (auto& w : writers)
    {
        ASSERT_NE (w, nullptr);
        w->readAllProcessOutput();
    }

    const auto stored = juce::JSON::parse (readKey (defaultSettingsFile (temp.folder), "presets"));
    juce::StringArray names;
    for (const auto& record : *stored.getProperty ("presets", {}).getArray())
        names.add (record.getProperty ("name", {}).toString());

    // Three of the 39 records are the ones added here, so the other 36 must have survived all
    // three writes, and none may appear twice.
    EXPECT_EQ (names.size(), 39);
    for (auto name : { "User A", "User B", "User C" })
        EXPECT_TRUE (names.contains (name)) << name;
}

TEST (GlobalSettings, UnitTestModeWritesNoFile)
{
    TempFolder temp;
    const auto out = runWriter (temp.folder, { "--unit-tests", "--set", "exportPattern=x", "--sync", "0", "--sync", "1",
                                               "--print", "exportPattern", "--flush" });
    EXPECT_TRUE (out.contains ("sync 0 ok")) << out;
    // The value lives on in memory: synchronising with mode 1 must not put the default back just
    // because there is no file to read.
    EXPECT_TRUE (out.contains ("exportPattern=x")) << out;
    // Both places where the settings folder could turn up are checked.
    EXPECT_FALSE (temp.folder.getChildFile (".config").exists());
    EXPECT_FALSE (temp.folder.getChildFile ("QEL Tervane").exists());
}

TEST (GlobalSettings, ScaleTextIsStoredAsWholePercentage)
{
    // The scale is shared by the whole process, so the old value is put back at the end for the
    // tests that follow.
    const auto saved = qel::getGlobalScaleText();
    struct Case { const char* in; const char* out; };
    // A bare number gains its percent sign, so "150" becomes "150%". Values out of range are not
    // moved to the nearest limit: "160%" gives "100%", not "150%", as do a negative number, plain
    // words and an empty text.
    for (auto c : { Case { "125%", "125%" }, Case { "70%", "70%" }, Case { "150", "150%" }, Case { "160%", "100%" },
                    Case { "abc", "100%" }, Case { "", "100%" }, Case { "-80%", "100%" } })
    {
        qel::setGlobalScaleText (c.in);
        EXPECT_EQ (qel::getGlobalScaleText(), c.out) << c.in;
    }
    qel::setGlobalScaleText (saved);
}

TEST (GlobalSettings, FilesThatCannotBeReadSafelyAreKeptAsideAndReplacedAtStartUp)
{
    // Each of these hung or crashed the program inside juce::PropertiesFile's constructor.
    struct Case { const char* name; juce::MemoryBlock bytes; };
    // The length is in bytes and leaves out the terminating zero, so the file holds the text
    // alone.
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    // With 100000 levels, a parser that calls itself for each nested element runs out of stack.
    const juce::String open = juce::String::repeatedString ("<a>", 100000), close = juce::String::repeatedString ("</a>", 100000);

    // The blocks built from literals get their length by hand: the first is 56 bytes without the
    // terminating zero, and the last contains zero bytes, at which a length taken from the string
    // would stop.
    const Case cases[] = {
        { "invalid UTF-8 in a value", juce::MemoryBlock ("<PROPERTIES><VALUE name=\"first\" val=\"\xbf\xbf\xbf\"/></PROPERTIES>", 56) },
        { "deep nesting in a property", text ("<PROPERTIES><VALUE name=\"first\">" + open + close + "</VALUE></PROPERTIES>") },
        { "broken attribute before deep nesting", text ("<PROPERTIES><VALUE name=first val=\"" + open + close + "\"/></PROPERTIES>") },
        { "compressed binary form", juce::MemoryBlock ("CPRP\x1f\x8b\x08\x00\x00\x00", 10) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto file = temp.folder.getChildFile ("QEL Tervane.global.settings");
        // Written as raw bytes, because going through a string could alter the invalid ones.
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto storage = makeStorage (file);
        // The constructor alone has to notice the damage, before anything is loaded.
        EXPECT_TRUE (storage->fileIsCorrupt);
        EXPECT_EQ (storage->reload(), 2);

        KeyGlobals g (storage.get());
        EXPECT_TRUE (g.synchronize (2));
        EXPECT_EQ (g.first, "default");

        const auto backups = temp.folder.findChildFiles (juce::File::findFiles, false, "*.corrupt-*");
        ASSERT_EQ (backups.size(), 1);
        // Compared as bytes, since not all of these files are valid text.
        juce::MemoryBlock kept;
        ASSERT_TRUE (backups[0].loadFileAsData (kept));
        EXPECT_TRUE (kept == c.bytes) << "the damaged file is kept as it was";
        EXPECT_EQ (readKey (file, "first"), "default") << "a valid file took its place";
    }
}

TEST (GlobalSettings, TheStandaloneSettingsFileIsMovedAsideBeforeJuceReadsIt)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("QEL Tervane.settings");
    // The elements are opened but never closed, so this file is both deeply nested and malformed.
    const auto damaged = "<PROPERTIES><VALUE name=\"audioSetup\">" + juce::String::repeatedString ("<a>", 100000) + "</VALUE></PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (damaged));

    // Returns the place the file was moved to. The original path must be free afterwards, so that
    // JUCE finds nothing there to parse.
    const auto backup = qel::PluginSettingsFile::setAsideIfUnsafe (file);
    EXPECT_TRUE (backup.existsAsFile());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (backup.loadFileAsString(), damaged);

    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"filterState\" val=\"abc\"/></PROPERTIES>"));
    // An empty File as the result means that nothing was moved.
    EXPECT_EQ (qel::PluginSettingsFile::setAsideIfUnsafe (file), juce::File()) << "a sound file stays where it is";
    EXPECT_EQ (readKey (file, "filterState"), "abc");
}
