/*
 * Stores a low and a high loudness bound for each channel and type. Both setters pass a small
 * lambda to one template, which spreads the wildcards for type and channel over the individual
 * entries; the getters read one entry or fold over the channels. The table must be resized first:
 * with no channels a write changes nothing and a read gives the defaults.
 */
namespace qel
{

using namespace loudness_memory;

template <typename Setter>
void LoudnessRangeTable::set (int type, int channel, Setter&& setter)
{
    for (int t : loudness_memory::typeOrder)
    {
        if (type != loudness_memory::typeCurrent && t != type)
            continue;

        // A linked type ignores the channel argument, so a write meant for channel 2 lands in
        // every channel and later reads agree whichever channel they ask for.
        const bool everyChannel = channel == -1 || loudness_memory::isLinkedType (t);
        for (int c = 0; c < (int) entries.size(); ++c)
            if (everyChannel || c == channel)
                setter (entries[(size_t) c][(size_t) t]);
    }
}

void LoudnessRangeTable::setLow (float value, int type, int channel)
{
    set (type, channel, [value] (Bounds& b) { b.low = value; });
}

void LoudnessRangeTable::setHigh (float value, int type, int channel)
{
    set (type, channel, [value] (Bounds& b) { b.high = value; });
}

float LoudnessRangeTable::getLow (int type, int channel) const noexcept
{
    if (entries.empty() || ! loudness_memory::isValidType (type))
        return -70.0f;

    if (channel == -1)
    {
        // Starting from infinity lets the first channel replace it: lows of -30 and -42 give -42.
        float result = loudness_memory::posInf;
        for (auto& e : entries)
            result = std::min (result, e[(size_t) type].low);
        return result;
    }

    if (channel >= 0 && channel < (int) entries.size())
        return entries[(size_t) channel][(size_t) type].low;

    return -70.0f;
}

float LoudnessRangeTable::getHigh (int type, int channel) const noexcept
{
    if (entries.empty() || ! loudness_memory::isValidType (type))
        return 0.0f;

    if (channel == -1)
    {
        float result = loudness_memory::negInf;
        for (auto& e : entries)
            result = std::max (result, e[(size_t) type].high);
        return result;
    }

    if (channel >= 0 && channel < (int) entries.size())
        return entries[(size_t) channel][(size_t) type].high;

    return 0.0f;
}

} // namespace qel
