/*
 * Gives one thread of one process at a time the right to a lock file, and lets that thread enter
 * repeatedly. enter first takes the in-process Shared gate for the path, then an fcntl lock on the
 * file, both against one deadline; exit undoes them in reverse order. The gate is needed because
 * fcntl locks belong to the process, so a second thread would be granted the same lock.
 */
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <cerrno>

namespace qel
{

struct PluginInterProcessLock::Shared
{
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;

    template <typename TimePoint>
    bool acquire (bool waitForever, TimePoint deadline)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Tested again after each wake-up; with a deadline already past, the wait becomes a single
        // try.
        auto isFree = [this] { return ! held; };

        if (waitForever)
            released.wait (lock, isFree);
        else if (! released.wait_until (lock, deadline, isFree))
            return false;

        held = true;
        return true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            held = false;
        }
        released.notify_one();
    }
};

namespace
{
    std::shared_ptr<PluginInterProcessLock::Shared> sharedForPath (const juce::String& path)
    {
        static std::mutex registryMutex;
        // Weak entries let a Shared end with its last lock object; the next request for that path
        // makes a new one.
        static std::map<juce::String, std::weak_ptr<PluginInterProcessLock::Shared>> registry;

        const std::lock_guard<std::mutex> guard (registryMutex);
        auto& slot = registry[path];

        if (auto existing = slot.lock())
            return existing;

        auto created = std::make_shared<PluginInterProcessLock::Shared>();
        slot = created;
        return created;
    }
}

PluginInterProcessLock::PluginInterProcessLock (juce::File lockFile)
    : file (std::move (lockFile)),
      shared (sharedForPath (file.getFullPathName()))
{
}

PluginInterProcessLock::~PluginInterProcessLock()
{
    if (depth > 0 && owner.load() == std::this_thread::get_id())
    {
        // exit() steps down one level, so depth is forced to 1 to free a nested lock in one call.
        depth = 1;
        exit();
    }
}

juce::String PluginInterProcessLock::makeLockName (const juce::String& productName)
{
    return "QEL-settings-" + juce::File::createLegalFileName (productName).replaceCharacter (' ', '-');
}

bool PluginInterProcessLock::enter (int timeoutMs)
{
    if (depth > 0 && owner.load() == std::this_thread::get_id())
    {
        ++depth;
        return true;
    }

    using Clock = std::chrono::steady_clock;
    // Both waits share this deadline: of 50 ms, 30 spent at the gate leave 20 for the file.
    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

    if (! shared->acquire (timeoutMs < 0, deadline))
        return false;

    if (! file.getParentDirectory().createDirectory())
    {
        shared->release();
        return false;
    }

    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);

    if (handle < 0)
    {
        shared->release();
        return false;
    }

    for (;;)
    {
        struct flock request {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        request.l_start = 0;
        request.l_len = 0;

        // F_SETLK returns at once instead of blocking, so the timeout can be kept by trying again
        // every 5 ms.
        if (::fcntl (handle, F_SETLK, &request) == 0)
            break;

        const int error = errno;

        if (error == EINTR)
            continue;

        if ((error == EACCES || error == EAGAIN) && (timeoutMs < 0 || Clock::now() < deadline))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }

        ::close (handle);
        shared->release();
        return false;
    }

    fd = handle;
    depth = 1;
    owner.store (std::this_thread::get_id());
    return true;
}

void PluginInterProcessLock::exit()
{
    if (depth <= 0 || owner.load() != std::this_thread::get_id())
    {
        jassertfalse;
        return;
    }

    if (--depth > 0)
        return;

    owner.store (std::thread::id());

    struct flock request {};
    request.l_type = F_UNLCK;
    request.l_whence = SEEK_SET;
    ::fcntl (fd, F_SETLK, &request);
    ::close (fd);
    fd = -1;
    // The gate opens last: closing a descriptor drops the process's fcntl locks on that file,
    // which would cost the next thread a lock it had just taken.
    shared->release();
}

} // namespace qel
