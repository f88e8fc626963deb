#pragma once

namespace qel
{

/** Per channel, a (low, high) loudness bound for each of the twelve measured loudness types. */
class LoudnessRangeTable
{
public:
    struct Bounds
    {
        float low = -70.0f, high = 0.0f;
    };
    using Entry = std::array<Bounds, loudness_memory::typeCount>;

    /** Sets the low (or high) bound of a type (13: all types) in a channel (−1: all channels;
        linked types always set every channel). */
    void setLow (float value, int type, int channel);
    void setHigh (float value, int type, int channel);

    /** A channel's bound; channel −1 gives the smallest low (largest high) over all channels;
        an empty table or an unknown channel gives −70 (0). */
    float getLow (int type, int channel) const noexcept;
    float getHigh (int type, int channel) const noexcept;

    void resize (int channelCount) { entries.resize ((size_t) juce::jmax (0, channelCount)); }
    void clear() { entries.clear(); entries.shrink_to_fit(); }
    int size() const noexcept { return (int) entries.size(); }
    bool isEmpty() const noexcept { return entries.empty(); }

private:
    template <typename Setter>
    void set (int type, int channel, Setter&&);

    std::vector<Entry> entries;
};

} // namespace qel
