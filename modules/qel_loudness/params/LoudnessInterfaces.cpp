/*
 * Keeps a list of non-owned observers and gives each a copy of the manager's interface row, on
 * attaching and again after every change. The lock guards the list, not the row.
 */
namespace qel
{

namespace
{
    // Diagnostic trace point; compiled to nothing.
    inline void traceInterfaces (const char* format, const char* name) noexcept { juce::ignoreUnused (format, name); }
} // namespace

LoudnessInterfaceManager::~LoudnessInterfaceManager()
{
    // Observers are not owned and are not told: they must have detached already.
    std::unique_lock lock (observerLock);
    observers.clear();
}

void LoudnessInterfaceManager::copyRowInto (LoudnessInterfaceObserver& observer) const noexcept
{
    // Assigns only the row part of the observer; its name and its other members stay as they are.
    static_cast<LoudnessInterfaceRow&> (observer) = static_cast<const LoudnessInterfaceRow&> (*this);
}

void LoudnessInterfaceManager::attachObserver (LoudnessInterfaceObserver* observer)
{
    if (observer == nullptr)
        return;

    traceInterfaces ("LoudnessInterfaceManager::attachObserver: %s\n", observer->name);

    // The row is filled in before managerAttached, so the observer can already use the pointers
    // there.
    observer->interfacesChanging();
    copyRowInto (*observer);
    observer->interfacesChanged();

    {
        std::unique_lock lock (observerLock);
        observers.push_back (observer);
    }

    observer->managerAttached (this);
    observerAttached (observer);
}

void LoudnessInterfaceManager::detachObserver (LoudnessInterfaceObserver* observer)
{
    if (observer == nullptr)
        return;

    traceInterfaces ("LoudnessInterfaceManager::detachObserver: %s\n", observer->name);

    // Both hooks run while the observer is still listed and before the lock is taken.
    observerDetached (observer);
    observer->managerDetached (this);

    std::unique_lock lock (observerLock);
    observers.erase (std::remove (observers.begin(), observers.end(), observer), observers.end());
}

void LoudnessInterfaceManager::interfacesChanged()
{
    // Held during the callbacks: attaching or detaching inside one would wait for this same lock
    // and deadlock.
    std::shared_lock lock (observerLock);

    for (auto* observer : observers)
    {
        observer->interfacesChanging();
        copyRowInto (*observer);
        observer->interfacesChanged();
    }
}

} // namespace qel
