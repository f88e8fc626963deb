namespace qel
{

void PluginRunningSum::prepare (int newWindowLength, int channelCount, int capacity)
{
    windowLength = std::max (0, newWindowLength);
    resyncInterval = std::max (4096, 16 * windowLength);
    const auto ringCapacity = (size_t) std::max (windowLength, capacity);

    channels.clear();
    channels.resize ((size_t) std::max (0, channelCount));

    for (auto& c : channels)
    {
        c.ring.assign (ringCapacity, 0.0);
        c.pending = windowLength;
    }
}

void PluginRunningSum::setWindow (int newLength)
{
    newLength = std::max (0, newLength);
    const int oldLength = windowLength;
    windowLength = newLength;
    resyncInterval = std::max (4096, 16 * windowLength);

    for (auto& c : channels)
    {
        const int counted = oldLength - c.pending;

        if (c.capacity() < (size_t) newLength)
        {
            // Grow, keeping the stored values oldest first.
            std::vector<double> grown ((size_t) newLength, 0.0);

            for (size_t i = 0; i < c.size; ++i)
                grown[i] = c.ring[c.behind (c.size - i)];

            c.ring = std::move (grown);
            c.head = c.size;
        }

        // The sum is rebuilt from the values it actually counts, so a window that was
        // restarted (and counts fewer values than it stores) stays exact.
        const int k = std::min ({ counted, newLength, (int) c.size });
        recount (c, k);
        c.pending = std::max (0, newLength - k);
    }
}

void PluginRunningSum::restart (int n)
{
    for (auto& c : channels)
    {
        const int k = std::max (0, std::min ({ n, windowLength, (int) c.size }));
        recount (c, k);
        c.pending = std::max (0, windowLength - k);
    }
}

void PluginRunningSum::reset()
{
    for (auto& c : channels)
    {
        c.head = 0;
        c.size = 0;
        c.sum = 0.0;
        c.pending = windowLength;
        c.nonZero = 0;
        c.sinceExact = 0;
    }
}

void PluginRunningSum::copyFrom (const PluginRunningSum& other) noexcept
{
    windowLength = other.windowLength;
    resyncInterval = other.resyncInterval;

    for (size_t ch = 0; ch < channels.size() && ch < other.channels.size(); ++ch)
    {
        auto& c = channels[ch];
        const auto& o = other.channels[ch];
        const size_t keep = std::min (o.size, c.capacity());

        for (size_t i = 0; i < keep; ++i)
            c.ring[i] = o.ring[o.behind (keep - i)];

        c.head = keep == c.capacity() ? 0 : keep;
        c.size = keep;
        c.sum = o.sum;
        c.pending = o.pending;
        c.nonZero = o.nonZero;
        c.sinceExact = o.sinceExact;
    }
}

void PluginRunningSum::recount (Channel& c, int counted) noexcept
{
    const auto k = (size_t) std::max (0, std::min (counted, (int) c.size));

    double partial[4] { 0.0, 0.0, 0.0, 0.0 };
    int nonZero = 0;

    // The newest k values, oldest first, in at most two contiguous pieces.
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

    if (k > 0)
    {
        const size_t first = c.behind (k);

        if (first < c.head)
        {
            add (c.ring.data() + first, k);
        }
        else
        {
            add (c.ring.data() + first, c.capacity() - first);
            add (c.ring.data(), c.head);
        }
    }

    c.sum = nonZero == 0 ? 0.0 : (partial[0] + partial[1]) + (partial[2] + partial[3]);
    c.nonZero = nonZero;
    c.sinceExact = 0;
}

template <int numWindows>
void PluginRunningSum::pushSquaresInto (PluginRunningSum* const* windows, int channel, const double* values,
                                        size_t count, size_t stride) noexcept
{
    // Works in segments within which every window either fills or evicts throughout, no
    // ring index wraps and no exact resync falls due before the end. Every sum advances
    // by (new - leaving) in push order, so the result is that of pushing the values one
    // by one.
    constexpr size_t maxSegment = 256;
    double x[maxSegment];

    Channel* c[numWindows];
    size_t length[numWindows];

    for (int k = 0; k < numWindows; ++k)
    {
        c[k] = &windows[k]->channels[(size_t) channel];
        length[k] = (size_t) windows[k]->windowLength;
    }

    size_t done = 0;

    while (done < count)
    {
        size_t n = std::min (maxSegment, count - done);

        for (int k = 0; k < numWindows; ++k)
        {
            const auto& ch = *c[k];
            n = std::min (n, ch.capacity() - ch.head);
            n = std::min (n, (size_t) (windows[k]->resyncInterval - ch.sinceExact));

            if (ch.pending > 0)
                n = std::min (n, (size_t) ch.pending);
            else
                n = std::min (n, ch.capacity() - ch.behind (length[k]));
        }

        const double* v = values + done * stride;
        int newNonZero = 0;

        for (size_t i = 0; i < n; ++i)
        {
            x[i] = v[i * stride] * v[i * stride];
            newNonZero += x[i] != 0.0 ? 1 : 0;
        }

        // Windows whose count of non-zero values cannot reach 0 in this segment go through
        // one loop side by side; the others push by push, so that a window holding only
        // zeros sums to exactly 0.
        static constexpr double nothingLeaves[maxSegment] {};
        int fast[numWindows];
        const double* leaving[numWindows];
        int numFast = 0;

        for (int k = 0; k < numWindows; ++k)
        {
            auto& ch = *c[k];
            const bool filling = ch.pending > 0;
            const double* r = filling ? nothingLeaves : ch.ring.data() + ch.behind (length[k]);

            if (ch.nonZero > (filling ? 0 : (int) n))
            {
                leaving[numFast] = r;
                fast[numFast++] = k;
                continue;
            }

            double* w = ch.ring.data() + ch.head;
            int nonZero = ch.nonZero;
            double sum = ch.sum;

            for (size_t i = 0; i < n; ++i)
            {
                const double o = r[i];
                w[i] = x[i];
                nonZero += (x[i] != 0.0 ? 1 : 0) - (o != 0.0 ? 1 : 0);
                sum = nonZero == 0 ? 0.0 : sum + (x[i] - o);
            }

            ch.sum = sum;
            ch.nonZero = nonZero;
            ch.pending -= filling ? (int) n : 0;
        }

        const auto runFast = [&] (auto numRun)
        {
            constexpr int m = decltype (numRun)::value;
            const double* r[m];
            double* w[m];
            double sum[m];
            int leavingNonZero[m];

            for (int j = 0; j < m; ++j)
            {
                auto& ch = *c[fast[j]];
                r[j] = leaving[j];
                w[j] = ch.ring.data() + ch.head;
                sum[j] = ch.sum;
                leavingNonZero[j] = 0;
            }

            for (size_t i = 0; i < n; ++i)
            {
                if ((i & 7) == 0)
                    for (int j = 0; j < m; ++j)
                        __builtin_prefetch (r[j] + i + 64, 1);

                const double xi = x[i];

                for (int j = 0; j < m; ++j)
                {
                    const double o = r[j][i];
                    w[j][i] = xi;
                    sum[j] += xi - o;
                    leavingNonZero[j] += o != 0.0 ? 1 : 0;
                }
            }

            for (int j = 0; j < m; ++j)
            {
                auto& ch = *c[fast[j]];
                ch.sum = sum[j];
                ch.nonZero += newNonZero - leavingNonZero[j];
                ch.pending -= ch.pending > 0 ? (int) n : 0;
            }
        };

        if (numFast == 1)
            runFast (std::integral_constant<int, 1>());

        if constexpr (numWindows >= 2)
            if (numFast == 2)
                runFast (std::integral_constant<int, 2>());

        if constexpr (numWindows >= 3)
            if (numFast == 3)
                runFast (std::integral_constant<int, 3>());

        if constexpr (numWindows >= 4)
            if (numFast == 4)
                runFast (std::integral_constant<int, 4>());

        for (int k = 0; k < numWindows; ++k)
        {
            auto& ch = *c[k];
            ch.head = ch.head + n == ch.capacity() ? 0 : ch.head + n;
            ch.size = std::min (ch.size + n, ch.capacity());
            ch.sinceExact += (int) n;

            if (ch.sinceExact >= windows[k]->resyncInterval)
                windows[k]->resync (ch);
        }

        done += n;
    }
}

void PluginRunningSum::pushSquares (PluginRunningSum* const* windows, int numWindows, int channel,
                                    const double* values, size_t count, size_t stride) noexcept
{
    switch (numWindows)
    {
        case 1:  pushSquaresInto<1> (windows, channel, values, count, stride); break;
        case 2:  pushSquaresInto<2> (windows, channel, values, count, stride); break;
        case 3:  pushSquaresInto<3> (windows, channel, values, count, stride); break;
        case 4:  pushSquaresInto<4> (windows, channel, values, count, stride); break;
        default: break;
    }
}

} // namespace qel
