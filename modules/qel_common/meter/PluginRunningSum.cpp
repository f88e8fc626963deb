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

namespace
{
    // One segment of one evicting window: stores the new values over the ring at `w`,
    // reading the leaving ones at `r` first (the same place when the window fills its
    // ring), and writes the differences new - leaving. Returns how many leaving values
    // are non-zero.
    inline int evictAndStore (const double* x, const double* r, double* w, double* d, size_t n) noexcept
    {
        int leavingNonZero = 0;

        for (size_t i = 0; i < n; ++i)
        {
            const double o = r[i];
            w[i] = x[i];
            d[i] = x[i] - o;
            leavingNonZero += o != 0.0 ? 1 : 0;
        }

        return leavingNonZero;
    }
}

template <int numWindows>
void PluginRunningSum::pushSquaresInto (PluginRunningSum* const* windows, int channel, const double* values,
                                        size_t count, size_t stride) noexcept
{
    // Works in segments within which every window either fills or evicts throughout, no
    // ring index wraps and no exact resync falls due before the end. The differences
    // (new - leaving) of a segment are computed side by side, then folded into the sums
    // in push order, so the result is that of pushing the values one by one.
    constexpr size_t maxSegment = 256;
    double x[maxSegment];
    double delta[numWindows][maxSegment];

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

        // Windows whose count of non-zero values cannot reach 0 in this segment fold their
        // differences side by side below; the others fold push by push, so that a window
        // holding only zeros sums to exactly 0.
        int fast[numWindows];
        int numFast = 0;

        for (int k = 0; k < numWindows; ++k)
        {
            auto& ch = *c[k];
            const bool filling = ch.pending > 0;
            double* ring = ch.ring.data();
            int leavingNonZero = 0;

            if (filling)
            {
                for (size_t i = 0; i < n; ++i)
                    delta[k][i] = x[i] - 0.0;

                std::memcpy (ring + ch.head, x, n * sizeof (double));
                ch.pending -= (int) n;
            }
            else if (ch.nonZero > (int) n)
            {
                // Fewer values leave than are non-zero: the count cannot reach 0 here.
                leavingNonZero = evictAndStore (x, ring + ch.behind (length[k]), ring + ch.head, delta[k], n);
            }
            else
            {
                // Push by push, so that a window holding only zeros sums to exactly 0.
                const double* r = ring + ch.behind (length[k]);
                double* w = ring + ch.head;
                int nonZero = ch.nonZero;
                double sum = ch.sum;

                for (size_t i = 0; i < n; ++i)
                {
                    const double o = r[i];
                    w[i] = x[i];
                    const int leaving = o != 0.0 ? 1 : 0;
                    leavingNonZero += leaving;
                    nonZero += (x[i] != 0.0 ? 1 : 0) - leaving;
                    sum = nonZero == 0 ? 0.0 : sum + (x[i] - o);
                }

                ch.sum = sum;
                ch.nonZero = nonZero;
                continue;
            }

            if (ch.nonZero > leavingNonZero)
            {
                fast[numFast++] = k;
                ch.nonZero += newNonZero - leavingNonZero;
            }
            else
            {
                // Filling: nothing leaves, yet the count may start from 0.
                int nonZero = ch.nonZero;
                double sum = ch.sum;

                for (size_t i = 0; i < n; ++i)
                {
                    nonZero += x[i] != 0.0 ? 1 : 0;
                    sum = nonZero == 0 ? 0.0 : sum + delta[k][i];
                }

                ch.sum = sum;
                ch.nonZero = nonZero;
            }
        }

        const auto foldFast = [&] (auto numFolded)
        {
            constexpr int m = decltype (numFolded)::value;
            const double* d0 = delta[fast[0]];
            const double* d1 = delta[fast[m > 1 ? 1 : 0]];
            const double* d2 = delta[fast[m > 2 ? 2 : 0]];
            const double* d3 = delta[fast[m > 3 ? 3 : 0]];
            double s0 = c[fast[0]]->sum, s1 = 0.0, s2 = 0.0, s3 = 0.0;

            if constexpr (m > 1) s1 = c[fast[1]]->sum;
            if constexpr (m > 2) s2 = c[fast[2]]->sum;
            if constexpr (m > 3) s3 = c[fast[3]]->sum;

            for (size_t i = 0; i < n; ++i)
            {
                s0 += d0[i];
                if constexpr (m > 1) s1 += d1[i];
                if constexpr (m > 2) s2 += d2[i];
                if constexpr (m > 3) s3 += d3[i];
            }

            c[fast[0]]->sum = s0;
            if constexpr (m > 1) c[fast[1]]->sum = s1;
            if constexpr (m > 2) c[fast[2]]->sum = s2;
            if constexpr (m > 3) c[fast[3]]->sum = s3;
        };

        if (numFast == 1)
            foldFast (std::integral_constant<int, 1>());

        if constexpr (numWindows >= 2)
            if (numFast == 2)
                foldFast (std::integral_constant<int, 2>());

        if constexpr (numWindows >= 3)
            if (numFast == 3)
                foldFast (std::integral_constant<int, 3>());

        if constexpr (numWindows >= 4)
            if (numFast == 4)
                foldFast (std::integral_constant<int, 4>());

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
