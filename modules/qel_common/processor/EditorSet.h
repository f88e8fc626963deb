#pragma once

namespace qel
{

/** The set of a processor's open editors, ordered by address.  Every insertion, removal and
    walk holds the set's mutex for its whole length, so a walker never reaches an editor
    after it has been removed (editors remove themselves before they are destroyed).

    The mutex is not recursive: a function given to forEach must neither run the message loop
    nor reach the set again. Work that runs the message loop (rendering a frame and waiting for
    it) takes its editor with findFirst and runs after the set has been released.
*/
template <typename Editor>
class EditorSet
{
public:
    /** Adds an editor unless it is already present. */
    void insert (Editor* editor)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        editors.insert (editor);
    }

    /** Removes an editor; returns whether the set still holds any editor. */
    bool erase (Editor* editor)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        editors.erase (editor);
        return ! editors.empty();
    }

    /** Calls the function for every editor in address order, holding the mutex throughout. */
    template <typename Function>
    void forEach (Function&& function) const
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (auto* editor : editors)
            function (editor);
    }

    /** The editor with the lowest address for which the predicate holds, or nullptr. The set
        is locked only while the predicate runs. */
    template <typename Predicate>
    Editor* findFirst (Predicate&& predicate) const
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (auto* editor : editors)
            if (predicate (editor))
                return editor;

        return nullptr;
    }

    /** The editor with the lowest address, or nullptr. */
    Editor* first() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return editors.empty() ? nullptr : *editors.begin();
    }

    bool isEmpty() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return editors.empty();
    }

    size_t size() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return editors.size();
    }

private:
    mutable std::mutex mutex;
    std::set<Editor*> editors;
};

} // namespace qel
