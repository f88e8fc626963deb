#pragma once

namespace qel
{

/** Whether a channel of a layout is a low-frequency-effects channel (LFE or LFE 2).

    The engine records no measurement of such a channel for any per-channel loudness type: its
    meters already give the channel no loudness weight, but they still read its RMS, true peak
    and sample peak, which would otherwise show up as the channel's Source, Target and Output
    values.  Its gain is left as it is, so the channel's peaks still reach the gain and the limiter.
    Without a layout, or for a channel past its end, the answer is false.
*/
inline bool isLfeChannel (const std::optional<juce::AudioChannelSet>& layout, int channel) noexcept
{
    if (! layout.has_value() || channel < 0 || channel >= layout->size())
        return false;

    const auto type = layout->getTypeOfChannel (channel);
    return type == juce::AudioChannelSet::LFE || type == juce::AudioChannelSet::LFE2;
}

/** isLfeChannel of every channel of a layout, looked up once for a walk over many types: the
    first 64 channels are kept as bits, any beyond them are asked of the layout. The layout must
    outlive the object. */
class LoudnessLfeChannels
{
public:
    explicit LoudnessLfeChannels (const std::optional<juce::AudioChannelSet>& l) noexcept : layout (l)
    {
        if (! layout.has_value())
            return;
        const int n = layout->size();
        for (int ch = 0; ch < juce::jmin (n, 64); ++ch)
            if (isLfeChannel (layout, ch))
                bits |= uint64_t (1) << ch;
        beyond = n > 64;
    }

    /** Whether any channel may be an LFE channel. */
    bool any() const noexcept { return bits != 0 || beyond; }

    bool contains (int channel) const noexcept
    {
        if (channel >= 0 && channel < 64)
            return ((bits >> channel) & 1u) != 0;
        return beyond && isLfeChannel (layout, channel);
    }

private:
    const std::optional<juce::AudioChannelSet>& layout;
    uint64_t bits = 0;
    bool beyond = false;
};

} // namespace qel
