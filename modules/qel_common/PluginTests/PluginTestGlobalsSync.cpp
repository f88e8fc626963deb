namespace qel
{

namespace
{
    /** "QEL-test-globals-" and a random 64-bit number in lower-case hexadecimal, new for every
        run: the lock of a test run is never held by a product instance or by another run.
    */
    juce::String makeGlobalsTestLockName()
    {
        thread_local std::mt19937_64 generator = []
        {
            std::random_device device;
            const auto now = (std::uint64_t) std::chrono::high_resolution_clock::now().time_since_epoch().count();
            std::seed_seq seed { (std::uint32_t) now, (std::uint32_t) (now >> 32), device(), device(),
                                 (std::uint32_t) std::hash<std::thread::id>() (std::this_thread::get_id()) };
            return std::mt19937_64 (seed);
        }();

        return "QEL-test-globals-" + juce::String::toHexString ((juce::uint64) generator());
    }

    /** The value of a key as a fresh reader of the file sees it, or "absent"; only reads. */
    juce::String readValue (const juce::File& file, const juce::String& key)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.doNotSave = true;
        options.millisecondsBeforeSaving = -1;
        options.processLock = nullptr;

        juce::PropertiesFile reader (file, options);
        return reader.containsKey (key) ? reader.getValue (key) : juce::String ("absent");
    }
} // namespace

void PluginTest::queueGlobalsTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common settings file sync", [] { runGlobalsStorageTest(); }, false);
}

// The checks below are written without blanks before their brackets: the failure text
// quotes each expression exactly as written here.
void PluginTest::runGlobalsStorageTest()
{
    const PluginTestTempFolder privateFolder ("qel-common-globals");
    const juce::File folder = privateFolder.getFolder();
    QEL_EXPECT(folder.createDirectory());

    const juce::File file = folder.getChildFile ("test.global.settings");
    const juce::String lockName = makeGlobalsTestLockName();

    // Two writers on one file: a change of one does not wipe out the other's.
    {
        PluginGlobalsStorage staleStorage (file, lockName, false);
        PluginGlobalsStorage secondStorage (file, lockName, false);
        PluginTestGlobals stale (staleStorage);
        PluginTestGlobals second (secondStorage);

        stale.synchronize (2);
        second.synchronize (2);

        second.second = "saved";
        second.synchronize (0);

        stale.first = "changed";
        stale.flush();

        QEL_EXPECT(readValue(file, "first") == "changed");
        QEL_EXPECT(readValue(file, "second") == "saved");

        stale.synchronize (1);
        QEL_EXPECT(stale.second == "saved");
    }

    // A new instance that synchronises and flushes without changes leaves the file alone.
    {
        const juce::String before = file.loadFileAsString();

        PluginGlobalsStorage thirdStorage (file, lockName, false);
        PluginTestGlobals third (thirdStorage);
        third.synchronize (2);
        third.flush();

        QEL_EXPECT(file.loadFileAsString() == before);
    }

    // A settings path that cannot be read as a file is never replaced, and the value in memory
    // survives.
    {
        const juce::File unreadable = folder.getChildFile ("unreadable.global.settings");
        QEL_EXPECT(unreadable.createDirectory());

        PluginGlobalsStorage blockedStorage (unreadable, lockName, false);
        PluginTestGlobals blocked (blockedStorage);
        blocked.synchronize (2);

        blocked.first = "kept";
        blocked.synchronize (0);
        blocked.flush();

        QEL_EXPECT(unreadable.isDirectory());
        QEL_EXPECT(blocked.first == "kept");
    }

    // A corrupt file is rewritten as valid settings.
    {
        const juce::File corrupt = folder.getChildFile ("corrupt.global.settings");
        QEL_EXPECT(corrupt.replaceWithText("not settings"));

        PluginGlobalsStorage healingStorage (corrupt, lockName, false);
        PluginTestGlobals healing (healingStorage);
        healing.synchronize (2);

        healing.first = "healed";
        healing.synchronize (0);

        QEL_EXPECT(readValue(corrupt, "first") == "healed");
        QEL_EXPECT(readValue(corrupt, "second") == "default");
    }
}

} // namespace qel
