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

} // namespace qel
