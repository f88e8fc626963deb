#pragma once

namespace qel
{

/** Whether the process runs the built-in tests ("--unit-tests" on its command line, also as
    "--unit-tests=value"). The global settings use no file then. Answered once per process. */
bool isGlobalSettingsUnitTestMode();

/** The process-wide UI scale text ("100%" at start), read and stored by the global settings.
    Storing parses a whole percentage before "%" in 70..150 and keeps "<p>%"; anything else
    stores "100%". */
juce::String getGlobalScaleText();
void setGlobalScaleText (const juce::String& text);

//==============================================================================
/** The in-memory copy of the global settings file shared by every PluginGlobals of a process,
    together with the snapshot of the values this process last synchronised and the named lock
    that serialises the read-merge-write between processes. */
class PluginGlobalsStorage
{
public:
    /** settingsFile: the file; lockName: the named lock, kept as a file of that name beside the
        settings file; noFile: nothing is read from or written to disk. */
    PluginGlobalsStorage (juce::File settingsFile, const juce::String& lockName, bool noFile);
    ~PluginGlobalsStorage();

    PluginGlobalsStorage (const PluginGlobalsStorage&) = delete;
    PluginGlobalsStorage& operator= (const PluginGlobalsStorage&) = delete;

    /** Re-reads the file into the in-memory copy: 0 the file is missing (copy cleared), 1 loaded
        (or no file in use), 2 the file exists but does not parse, 3 it cannot be opened. Five
        attempts, 20 ms apart, before giving 2 or 3. */
    int reload();

    /** Copies an unparseable settings file aside ("<name>.corrupt-<time>") once; true when the
        copy exists afterwards or there was nothing to keep. */
    bool keepCorruptFileAside();

    /** "~/.config/QEL Tervane/QEL Tervane.global.settings" (the per-user application data folder). */
    static juce::File getDefaultSettingsFile();
    static constexpr int lockTimeoutMs = 2000;
    static constexpr int readAttempts = 5;
    static constexpr int readRetryMs = 20;

    std::recursive_mutex mutex;
    /** The in-memory copy; read through the strict reader, so a damaged file is corrupt, never a
        hang or a crash. */
    std::unique_ptr<PluginSettingsFile> file;
    juce::StringPairArray snapshot { true };
    bool hasSnapshot = false;
    const bool noFile;
    std::unique_ptr<PluginInterProcessLock> lock;
    juce::File settingsFile;
    /** Set while the file on disk does not parse; the next write keeps it aside first. */
    bool fileIsCorrupt = false;
    juce::File corruptBackup;
};

/** The process's storage: the default file and lock, no file in unit-test mode. Created on the
    first call, destroyed at process exit. */
PluginGlobalsStorage& getPluginGlobalsStorage();

//==============================================================================
/** A component's view of the global settings file. Subclasses decide which keys they read and
    write; synchronize() merges this process's changes into the file under the named lock. */
class PluginGlobals
{
public:
    /** storage: the storage to use; null takes the process's storage. */
    explicit PluginGlobals (PluginGlobalsStorage* storage = nullptr);
    virtual ~PluginGlobals();

    /** Takes this object's settings from the property set. */
    virtual void readSettings (juce::PropertySet&) {}
    /** Puts this object's settings into the property set as text values. */
    virtual void writeSettings (juce::PropertySet&) {}

    /** Called for a key that changed both here (mine differs from base, the value at the last
        synchronisation) and in the file (theirs); returns the text to store. The default keeps
        this process's value. */
    virtual juce::String mergeChangedSetting (const juce::String& key, const juce::String& base,
                                              const juce::String& mine, const juce::String& theirs);

    /** Mode 0 writes this process's changes; 1 then also reads every value back from the file;
        2 in addition hands the in-memory values to the settings when the file cannot be opened.
        Returns false when changes remain pending (lock timeout, failed save). */
    bool synchronize (int mode);
    /** Synchronises with mode 0 when any collected value differs from the snapshot. Never
        throws: a failure (also running out of memory) returns false with the changes pending. */
    bool flush();
    /** The UI scale from "scaleFactor" ("100%" when absent), then readSettings. */
    void loadFromProperties (juce::PropertySet&);
    /** "scaleFactor" plus whatever writeSettings puts in. */
    juce::StringPairArray collectSettings();

    PluginGlobalsStorage& getStorage() const noexcept { return *storage; }

private:
    bool flushChanges();

    PluginGlobalsStorage* storage;
};

} // namespace qel
