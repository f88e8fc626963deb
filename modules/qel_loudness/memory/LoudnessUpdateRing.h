#pragma once

namespace qel
{

/** A first-in first-out ring of trivially copyable entries whose storage is fixed at
    construction: the oldest entry at head, count entries after it, a power-of-two capacity so
    that positions wrap by a mask. Emptying it is constant time, and a run of entries goes in as
    at most two contiguous copies. Nothing is allocated after construction. */
template <typename Entry, size_t Capacity>
class LoudnessUpdateRing
{
    static_assert (Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "the capacity must be a power of two");
    static_assert (std::is_trivially_copyable_v<Entry>);

public:
    LoudnessUpdateRing() : storage (new Entry[Capacity]) {}

    size_t size() const noexcept { return count; }
    static constexpr size_t capacity() noexcept { return Capacity; }
    bool empty() const noexcept { return count == 0; }
    bool full() const noexcept { return count == Capacity; }

    /** i = 0 is the oldest entry. */
    Entry& operator[] (size_t i) noexcept { return storage[(head + i) & mask]; }
    const Entry& operator[] (size_t i) const noexcept { return storage[(head + i) & mask]; }
    Entry& front() noexcept { return storage[head]; }
    const Entry& front() const noexcept { return storage[head]; }
    Entry& back() noexcept { return (*this)[count - 1]; }
    const Entry& back() const noexcept { return (*this)[count - 1]; }

    void clear() noexcept { head = 0; count = 0; }
    void pop_front() noexcept
    {
        head = (head + 1) & mask;
        --count;
    }

    /** Appends an entry (the ring must not be full) and returns it. */
    Entry& push_back (const Entry& e) noexcept
    {
        Entry& slot = storage[(head + count) & mask];
        slot = e;
        ++count;
        return slot;
    }

    /** For a writer that fills the slots after the last entry itself (from nextSlot() on, up to
        the free room and the end of the storage): makes the n slots written entries. */
    void commit (size_t n) noexcept { count += n; }

    /** Where the next entry goes, and how many contiguous slots follow it in the storage. */
    const Entry* nextSlot (size_t& contiguous) const noexcept
    {
        const size_t tail = (head + count) & mask;
        contiguous = Capacity - tail;
        return storage.get() + tail;
    }

    Entry* nextSlot (size_t& contiguous) noexcept
    {
        return const_cast<Entry*> (std::as_const (*this).nextSlot (contiguous));
    }

private:
    static constexpr size_t mask = Capacity - 1;
    std::unique_ptr<Entry[]> storage;
    size_t head = 0, count = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessUpdateRing)
};

} // namespace qel
