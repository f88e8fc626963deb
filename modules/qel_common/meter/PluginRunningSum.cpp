namespace qel
{

void PluginRunningSum::prepare (int newWindowLength, int channelCount, int capacity)
{
    windowLength = std::max (0, newWindowLength);
    const auto ringCapacity = (size_t) std::max (windowLength, capacity);

    channels.clear();
    channels.resize ((size_t) std::max (0, channelCount));

    for (auto& c : channels)
    {
        c.ring.set_capacity (ringCapacity);
        c.pending = windowLength;
    }
}

void PluginRunningSum::setWindow (int newLength)
{
    newLength = std::max (0, newLength);
    const int oldLength = windowLength;
    windowLength = newLength;

    for (auto& c : channels)
    {
        const int counted = oldLength - c.pending;

        if (c.ring.capacity() < (size_t) newLength)
            c.ring.set_capacity ((size_t) newLength);

        // The sum is rebuilt from the values it actually counts, so a window that was
        // restarted (and counts fewer values than it stores) stays exact.
        const int k = std::min ({ counted, newLength, (int) c.ring.size() });
        recount (c, k);
        c.pending = std::max (0, newLength - k);
    }
}

void PluginRunningSum::restart (int n)
{
    for (auto& c : channels)
    {
        const int k = std::max (0, std::min ({ n, windowLength, (int) c.ring.size() }));
        recount (c, k);
        c.pending = std::max (0, windowLength - k);
    }
}

void PluginRunningSum::reset()
{
    for (auto& c : channels)
    {
        c.ring.clear();
        c.sum = 0.0;
        c.pending = windowLength;
        c.nonZero = 0;
        c.sinceExact = 0;
    }
}

void PluginRunningSum::recount (Channel& c, int counted) noexcept
{
    const auto size = c.ring.size();
    const auto k = (size_t) std::max (0, std::min (counted, (int) size));

    // The newest k values, oldest first, in at most two contiguous pieces.
    const auto one = c.ring.array_one();
    const auto two = c.ring.array_two();
    const auto skip = size - k;

    double partial[4] { 0.0, 0.0, 0.0, 0.0 };
    int nonZero = 0;

    auto add = [&] (const double* p, size_t n)
    {
        size_t i = 0;

        for (; i + 4 <= n; i += 4)
            for (size_t u = 0; u < 4; ++u)
            {
                const double v = p[i + u];
                const bool finite = ! std::isinf (v);
                partial[u] += finite ? v : 0.0;
                nonZero += (finite && v != 0.0) ? 1 : 0;
            }

        for (; i < n; ++i)
        {
            const double v = p[i];
            const bool finite = ! std::isinf (v);
            partial[0] += finite ? v : 0.0;
            nonZero += (finite && v != 0.0) ? 1 : 0;
        }
    };

    if (skip < one.second)
    {
        add (one.first + skip, one.second - skip);
        add (two.first, two.second);
    }
    else
    {
        const auto s2 = skip - one.second;
        add (two.first + s2, two.second - s2);
    }

    c.sum = nonZero == 0 ? 0.0 : (partial[0] + partial[1]) + (partial[2] + partial[3]);
    c.nonZero = nonZero;
    c.sinceExact = 0;
}

void PluginRunningSum::pushFastBlock (const double* values, int count, int stride, int channel) noexcept
{
    auto& c = channels[(size_t) channel];

    for (int i = 0; i < count; ++i)
        pushValue<false> (c, values[(size_t) i * (size_t) stride]);
}

void PluginRunningSum::pushSquaresBlock (const double* values, int count, int stride, int channel) noexcept
{
    auto& c = channels[(size_t) channel];

    for (int i = 0; i < count; ++i)
    {
        const double v = values[(size_t) i * (size_t) stride];
        pushValue<false> (c, v * v);
    }
}

} // namespace qel
