#pragma once

namespace qel
{

/** Which parameter ids of one kind changed since the last synchronisation. Writers on any thread
    (the audio thread among them) set a bit with one atomic OR and never wait; the message thread
    takes all bits at once with one exchange per word and refreshes from that snapshot, so no
    writer ever waits for a refresh. */
template <int NumIds>
class LoudnessDirtyBits
{
public:
    static constexpr int numIds = NumIds;
    static constexpr int numWords = (NumIds + 63) / 64;
    using Snapshot = std::array<juce::uint64, (size_t) numWords>;

    /** Marks an id; ids outside 0 .. NumIds - 1 are ignored. Lock-free, any thread. */
    void set (int id) noexcept
    {
        if (! juce::isPositiveAndBelow (id, NumIds))
            return;
        words[(size_t) id / 64].fetch_or (juce::uint64 (1) << (id % 64), std::memory_order_release);
    }

    /** Takes and clears every marked id. */
    Snapshot take() noexcept
    {
        Snapshot s {};
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = words[i].exchange (0, std::memory_order_acq_rel);
        return s;
    }

    bool isSet (int id) const noexcept
    {
        return juce::isPositiveAndBelow (id, NumIds)
            && (words[(size_t) id / 64].load (std::memory_order_acquire) & (juce::uint64 (1) << (id % 64))) != 0;
    }

    /** Calls fn (id) for every id of a snapshot, in id order. */
    template <typename Fn>
    static void forEach (const Snapshot& s, Fn&& fn)
    {
        for (size_t w = 0; w < s.size(); ++w)
            for (auto bits = s[w]; bits != 0; bits &= bits - 1)
                fn ((int) (w * 64) + countTrailingZeros (bits));
    }

private:
    static int countTrailingZeros (juce::uint64 v) noexcept { return __builtin_ctzll (v); }

    std::array<std::atomic<juce::uint64>, (size_t) numWords> words {};

    static_assert (std::atomic<juce::uint64>::is_always_lock_free, "the audio thread must never take a lock here");
};

} // namespace qel
