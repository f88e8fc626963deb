#pragma once

namespace qel
{

/** A named lock shared by every process of the current user.

    The lock is an fcntl write lock on a file in the user's settings folder. fcntl locks belong to a
    process, so two holders inside one process would not exclude each other (and closing either
    descriptor would drop the other's lock): every lock file therefore also has one in-process timed
    mutex, taken before the file lock and released after it. */
class PluginInterProcessLock
{
public:
    /** lockFile: the file to lock; it and its folder are created when missing (mode 0600). */
    explicit PluginInterProcessLock (juce::File lockFile);
    ~PluginInterProcessLock();

    PluginInterProcessLock (const PluginInterProcessLock&) = delete;
    PluginInterProcessLock& operator= (const PluginInterProcessLock&) = delete;

    /** Tries for up to timeoutMs milliseconds (0: once, negative: forever). Re-entrant within the
        thread that holds it. Returns false when the lock could not be had in time, or when the lock
        file cannot be opened (a lock that cannot be taken is never reported as taken). */
    bool enter (int timeoutMs);
    void exit();

    bool isLocked() const noexcept { return depth > 0; }
    const juce::File& getFile() const noexcept { return file; }

    /** The lock name for a product: "QEL-settings-" + the product name made a legal file name, with
        every blank replaced by "-". */
    static juce::String makeLockName (const juce::String& productName);

    /** The in-process side of one lock file, shared by every lock object on that file. */
    struct Shared;

private:
    juce::File file;
    std::shared_ptr<Shared> shared;
    int fd = -1;
    int depth = 0;
    std::atomic<std::thread::id> owner {};
};

} // namespace qel
