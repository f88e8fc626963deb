/*
 * Keeps one settings file consistent between processes by a three-way merge of the live values,
 * the snapshot of the last synchronisation and the file as it stands now. A flush compares the
 * live values with the snapshot and, on a difference, runs synchronize, which takes the storage
 * mutex, then the inter-process lock, re-reads the file, merges, saves and renews the snapshot.
 * The first synchronisation that can read the settings adopts them instead of merging; until then
 * a flush has no snapshot to compare with and writes nothing.
 */
namespace qel
{

namespace
{
    struct ScaleText
    {
        std::mutex mutex;
        juce::String text { "100%" };
    };

    ScaleText& scaleText()
    {
        // Built on the first call, so the text can be used while other static objects are still
        // being constructed.
        static ScaleText instance;
        return instance;
    }

    /** A whole percentage before "%" in 70..150, else 100. */
    int parseScalePercent (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // Text without a "%" passes whole, so "85" gives 85 just as "85 %" does.
        const auto number = trimmed.upToFirstOccurrenceOf ("%", false, false).trim();

        // Allowing digits only turns "-90%" and "87.5%" into 100, and the limit of four characters
        // keeps the conversion to int from overflowing.
        if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 4)
            return 100;

        const int p = number.getIntValue();
        // An out-of-range value is not clamped: 151 gives 100, not 150.
        return (p >= 70 && p <= 150) ? p : 100;
    }
}

bool isGlobalSettingsUnitTestMode()
{
    return isUnitTestMode();
}

juce::String getGlobalScaleText()
{
    auto& s = scaleText();
    const std::lock_guard<std::mutex> guard (s.mutex);
    return s.text;
}

void setGlobalScaleText (const juce::String& text)
{
    // Storing the parsed number gives each scale one spelling: " 085 % " becomes "85%", so a
    // different notation does not look like a changed setting.
    const auto stored = juce::String (parseScalePercent (text)) + "%";
    auto& s = scaleText();
    const std::lock_guard<std::mutex> guard (s.mutex);
    s.text = stored;
}

//==============================================================================
juce::File PluginGlobalsStorage::getDefaultSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QEL Tervane")
        .getChildFile ("QEL Tervane.global.settings");
}

PluginGlobalsStorage::PluginGlobalsStorage (juce::File fileToUse, const juce::String& lockName, bool noFileToUse)
    : noFile (noFileToUse),
      settingsFile (noFileToUse ? juce::File() : std::move (fileToUse))
{
    // The file is screened by the strict reader before anything takes a value from it: a
    // damaged file is marked corrupt here and kept aside and replaced by the first
    // synchronisation.
    file = std::make_unique<PluginSettingsFile> (settingsFile);

    // Without a file the lock pointer stays null, so code that uses the lock must test noFile
    // first.
    if (! noFile)
    {
        lock = std::make_unique<PluginInterProcessLock> (settingsFile.getSiblingFile (lockName));
        fileIsCorrupt = file->reload() == PluginSettingsFile::ReadResult::corrupt;
    }

    file->setNeedsToBeSaved (false);
}

PluginGlobalsStorage::~PluginGlobalsStorage()
{
    const std::lock_guard<std::recursive_mutex> guard (mutex);
    file->setNeedsToBeSaved (false);
    file.reset();
    lock.reset();
}

// Takes neither the storage mutex nor the inter-process lock itself; synchronize holds the mutex,
// and the lock when it could get it, around the call.
int PluginGlobalsStorage::reload()
{
    if (noFile)
        return 1;

    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        // Five attempts mean at most four pauses, about 80 ms, during which synchronize keeps the
        // mutex.
        if (attempt > 0)
            juce::Thread::sleep (readRetryMs);

        if (settingsFile == juce::File() || ! settingsFile.exists())
        {
            // With an empty copy, the merge that follows finds every key missing and writes the
            // complete set again.
            file->clear();
            file->setNeedsToBeSaved (false);
            fileIsCorrupt = false;
            return 0;
        }

        // Reading into a separate array leaves the in-memory copy as it was when an attempt fails;
        // synchronize falls back on that copy in mode 2.
        juce::StringPairArray values (false);

        if (PluginSettingsFile::read (settingsFile, values) == PluginSettingsFile::ReadResult::loaded)
        {
            const juce::ScopedLock sl (file->getLock());
            file->getAllProperties() = values;
            fileIsCorrupt = false;
            return 1;
        }
    }

    // A folder opens for reading on Linux: only a regular file that opens can be corrupt; any
    // other path in the file's place is unreadable.
    juce::FileInputStream stream (settingsFile);

    if (settingsFile.existsAsFile() && stream.openedOk())
    {
        fileIsCorrupt = true;
        return 2;
    }

    return 3;
}

bool PluginGlobalsStorage::keepCorruptFileAside()
{
    if (noFile || ! fileIsCorrupt || ! settingsFile.existsAsFile())
        return true;

    if (corruptBackup.existsAsFile())
        return true;

    auto backup = settingsFile.getSiblingFile (settingsFile.getFileName() + ".corrupt-"
                                               + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"));
    // The time in the name has a resolution of one second, so a copy made within the same second
    // needs another free name.
    backup = backup.getNonexistentSibling (false);

    // A failed copy makes the save give up too, so the damaged file is not overwritten before it
    // has been kept.
    if (! settingsFile.copyFileTo (backup))
        return false;

    corruptBackup = backup;
    return true;
}

PluginGlobalsStorage& getPluginGlobalsStorage()
{
    static PluginGlobalsStorage storage (PluginGlobalsStorage::getDefaultSettingsFile(),
                                         PluginInterProcessLock::makeLockName ("QEL Tervane"),
                                         isGlobalSettingsUnitTestMode());
    return storage;
}

//==============================================================================
PluginGlobals::PluginGlobals (PluginGlobalsStorage* storageToUse)
    : storage (storageToUse != nullptr ? storageToUse : &getPluginGlobalsStorage())
{
}

PluginGlobals::~PluginGlobals() = default;

juce::String PluginGlobals::mergeChangedSetting (const juce::String&, const juce::String&,
                                                 const juce::String& mine, const juce::String&)
{
    return mine;
}

void PluginGlobals::loadFromProperties (juce::PropertySet& set)
{
    setGlobalScaleText (set.getValue ("scaleFactor", "100%"));
    readSettings (set);
}

juce::StringPairArray PluginGlobals::collectSettings()
{
    // The values are compared as text, so writeSettings must produce the same text for an
    // unchanged setting, or each flush would see a change.
    juce::PropertySet set (false);
    set.setValue ("scaleFactor", getGlobalScaleText());
    writeSettings (set);
    return set.getAllProperties();
}

bool PluginGlobals::synchronize (int mode)
{
    auto& s = *storage;
    const std::lock_guard<std::recursive_mutex> guard (s.mutex);

    // The noFile test comes first because there is no lock object then; such a storage counts as
    // locked and goes through the same merge in memory.
    const bool gotLock = s.noFile || s.lock->enter (PluginGlobalsStorage::lockTimeoutMs);
    const bool hadSnapshot = s.hasSnapshot;
    bool recorded = true;

    // Releases the lock on every return path, and before the mutex, since it is declared after the
    // guard.
    struct LockExit
    {
        PluginGlobalsStorage& st;
        bool active;
        ~LockExit() { if (active) st.lock->exit(); }
    } lockExit { s, gotLock && ! s.noFile };

    if (! gotLock)
    {
        juce::Logger::writeToLog ("The global settings are locked by another process; changes stay pending");

        // Without the lock a merge could overwrite another process's write. A first
        // synchronisation still goes on, because it can read the settings without writing, but it
        // returns false at the end.
        if (hadSnapshot)
            return false;
    }

    const int r = s.reload();

    if (r == 3)
    {
        if (mode == 2)
            loadFromProperties (*s.file);

        s.file->setNeedsToBeSaved (false);
        // No snapshot is taken here, so a first synchronisation that ends here is repeated as a
        // first one by the next call.
        return ! hadSnapshot || collectSettings() == s.snapshot;
    }

    auto& fileCopy = *s.file;
    const bool canWrite = gotLock && ! s.noFile;

    auto saveFile = [&]() -> bool
    {
        if (s.noFile)
            return true;

        if (s.fileIsCorrupt && ! s.keepCorruptFileAside())
            return false;

        if (! fileCopy.save())
            return false;

        s.fileIsCorrupt = false;
        return true;
    };

    if (hadSnapshot && gotLock)
    {
        const auto collected = collectSettings();
        bool anythingWritten = false;

        for (int i = 0; i < collected.size(); ++i)
        {
            const auto key = collected.getAllKeys()[i];
            const auto mine = collected.getAllValues()[i];
            const bool inSnapshot = s.snapshot.containsKey (key);
            const auto base = s.snapshot.getValue (key, {});
            // A key the snapshot lacks has no base to compare with, so it counts as changed and
            // this process's value goes in without a merge.
            const bool changedHere = ! inSnapshot || base != mine;
            const bool inFile = fileCopy.containsKey (key);
            const auto theirs = fileCopy.getValue (key);

            // With base "100%", mine "120%" and theirs "110%", the default merge stores "120%".
            // With mine still "100%", neither branch applies and the file keeps "110%".
            if (changedHere && (! inFile || theirs != mine))
            {
                auto value = (inFile && inSnapshot) ? mergeChangedSetting (key, base, mine, theirs) : mine;

                if (! inFile || value != theirs)
                {
                    fileCopy.setValue (key, value);
                    anythingWritten = true;
                }
            }
            else if (! changedHere && ! inFile)
            {
                fileCopy.setValue (key, mine);
                anythingWritten = true;
            }
        }

        if (anythingWritten || (s.fileIsCorrupt && canWrite))
        {
            if (! saveFile())
            {
                // Returning before the snapshot is renewed keeps the changes pending; the next
                // call re-reads the file and merges them again.
                fileCopy.setNeedsToBeSaved (false);
                return false;
            }
        }

        s.snapshot = collected;
    }

    if (mode != 0 || ! hadSnapshot)
    {
        loadFromProperties (fileCopy);
        // Collected after loading rather than copied from the file: a stored "300%" is taken as
        // "100%", and that must be the base, or it would look like a change made here.
        s.snapshot = collectSettings();
        s.hasSnapshot = true;

        // A file that does not parse is replaced at once by a complete one (the old one is kept
        // aside), so that one damaged file does not leave every later start on defaults.
        if (! hadSnapshot && s.fileIsCorrupt && canWrite)
        {
            // Adds only the keys the copy lacks, so values it already holds are kept.
            for (int i = 0; i < s.snapshot.size(); ++i)
                if (! fileCopy.containsKey (s.snapshot.getAllKeys()[i]))
                    fileCopy.setValue (s.snapshot.getAllKeys()[i], s.snapshot.getAllValues()[i]);

            recorded = saveFile();
        }
    }

    fileCopy.setNeedsToBeSaved (false);
    return recorded && gotLock;
}

bool PluginGlobals::flush()
{
    // Engines flush from their destructors, which may run while an exception (an allocation
    // failure) unwinds the stack: a flush that fails leaves the changes pending and never throws.
    try
    {
        return flushChanges();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool PluginGlobals::flushChanges()
{
    auto& s = *storage;
    std::unique_lock<std::recursive_mutex> guard (s.mutex);

    if (! s.hasSnapshot)
        return true;

    const auto collected = collectSettings();

    for (int i = 0; i < collected.size(); ++i)
    {
        const auto key = collected.getAllKeys()[i];

        if (! s.snapshot.containsKey (key) || s.snapshot.getValue (key, {}) != collected.getAllValues()[i])
        {
            // synchronize takes the mutex and collects the values again itself, so a change made
            // by another thread in between is still compared correctly.
            guard.unlock();
            return synchronize (0);
        }
    }

    return true;
}

} // namespace qel
