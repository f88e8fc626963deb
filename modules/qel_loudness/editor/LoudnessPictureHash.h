#pragma once

namespace qel
{

/** A 64-bit FNV-1a hash of what a picture is drawn from, value by value: the stamps that tell
    whether a view, a panel or an overlay piece would look as it did. Floats count by their bits. */
struct LoudnessPictureHash
{
    juce::uint64 value = 1469598103934665603ull;

    void mix (juce::uint64 v) noexcept { value = (value ^ v) * 1099511628211ull; }

    void mixFloat (float f) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &f, sizeof bits);
        mix (bits);
    }
};

} // namespace qel
