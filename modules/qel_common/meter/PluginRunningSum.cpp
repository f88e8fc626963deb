namespace qel
{

void PluginRunningSum::prepare (int newWindowLength, int channelCount, int capacity)
{
    windowLength = std::max (0, newWindowLength);
    resyncInterval = std::max (4096, 16 * windowLength);
    const auto ringCapacity = (size_t) std::max (windowLength, capacity);

    followed = nullptr;
    channels.clear();
    channels.resize ((size_t) std::max (0, channelCount));

    for (auto& c : channels)
    {
        c.ring.assign (ringCapacity, 0.0);
        c.pending = windowLength;
    }
}

void PluginRunningSum::prepareFollowing (int newWindowLength, int channelCount, const double* ring, size_t ringFrames)
{
    windowLength = std::max (0, std::min (newWindowLength, (int) std::min<size_t> (ringFrames, (size_t) std::numeric_limits<int>::max())));
    resyncInterval = std::max (4096, 16 * windowLength);
    followed = ring;

    channels.clear();
    channels.resize ((size_t) std::max (0, channelCount));

    for (size_t ch = 0; ch < channels.size(); ++ch)
    {
        auto& c = channels[ch];
        c.followed = ring + ch;
        c.followedFrames = ringFrames;
        c.stride = channels.size();
        c.pending = windowLength;
    }
}

void PluginRunningSum::setWindow (int newLength)
{
    newLength = std::max (0, newLength);

    // A window can never be longer than the ring it follows.
    if (followed != nullptr && ! channels.empty())
        newLength = std::min (newLength, (int) std::min<size_t> (channels.front().capacity(), (size_t) std::numeric_limits<int>::max()));

    const int oldLength = windowLength;
    windowLength = newLength;
    resyncInterval = std::max (4096, 16 * windowLength);

    for (auto& c : channels)
    {
        const int counted = oldLength - c.pending;

        if (c.followed == nullptr && c.capacity() < (size_t) newLength)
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

        if (c.followed != nullptr)
        {
            // Both follow the same ring: the values are already where they belong.
            c.head = o.head;
            c.size = o.size;
        }
        else
        {
            // The newest `keep` values, oldest first, in at most two contiguous pieces.
            const size_t keep = std::min (o.size, c.capacity());
            const size_t first = o.behind (keep);
            const size_t firstPiece = std::min (keep, o.capacity() - first);

            if (o.followed == nullptr)
            {
                std::copy_n (o.ring.data() + first, firstPiece, c.ring.data());
                std::copy_n (o.ring.data(), keep - firstPiece, c.ring.data() + firstPiece);
            }
            else
            {
                for (size_t i = 0; i < keep; ++i)
                    c.ring[i] = o.at ((first + i) % o.capacity());
            }

            c.head = keep == c.capacity() ? 0 : keep;
            c.size = keep;
        }

        c.sum = o.sum;
        c.pending = o.pending;
        c.nonZero = o.nonZero;
        c.sinceExact = o.sinceExact;
    }
}

void PluginRunningSum::recount (Channel& c, int counted, const Unpushed* unpushed) noexcept
{
    const auto k = (size_t) std::max (0, std::min (counted, (int) c.size));

    double partial[4] { 0.0, 0.0, 0.0, 0.0 };
    int nonZero = 0;

    // The newest k values, oldest first, in at most two contiguous pieces (split where the
    // ring wraps). The j-th of them goes into lane j % 4, the last k % 4 into lane 0, each lane
    // in order: the sum depends on the values alone, never on where the ring wraps, so rings
    // of any length that hold the same values give the same sum.
    const double* values = c.followed != nullptr ? c.followed : c.ring.data();
    const size_t stride = c.followed != nullptr ? c.stride : 1;
    const size_t quads = k & ~(size_t) 3;

    const auto addOne = [&] (double v, size_t lane)
    {
        const bool finite = ! std::isinf (v);
        partial[lane] += finite ? v : 0.0;
        nonZero += (finite && v != 0.0) ? 1 : 0;
    };

    // One contiguous run whose first value is the j-th of the k.
    const auto addRun = [&] (const double* x, size_t n, size_t step, size_t j)
    {
        size_t i = 0;

        for (; i < n && ((j + i) & 3) != 0 && j + i < quads; ++i)
            addOne (x[i * step], (j + i) & 3);

       #if defined (__GNUC__)
        // Four values at a time, lanes 0 and 1 in one vector and 2 and 3 in the other: each lane
        // adds what addOne adds to it (0 for an infinity, so a lane's sum is the same), in order.
        if (i + 4 <= n && j + i + 4 <= quads)
        {
            typedef double Pair __attribute__ ((vector_size (16)));
            typedef long long Counts __attribute__ ((vector_size (16)));
            const Pair infinity { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity() };
            const Pair zero { 0.0, 0.0 };
            const Counts magnitude { std::numeric_limits<long long>::max(), std::numeric_limits<long long>::max() };
            Pair p01 { partial[0], partial[1] }, p23 { partial[2], partial[3] };
            Counts n01 { 0, 0 }, n23 { 0, 0 };

            for (; i + 4 <= n && j + i + 4 <= quads; i += 4)
            {
                const Pair v01 { x[i * step], x[(i + 1) * step] }, v23 { x[(i + 2) * step], x[(i + 3) * step] };
                const Counts f01 = (Counts) ((Pair) ((Counts) v01 & magnitude) != infinity);
                const Counts f23 = (Counts) ((Pair) ((Counts) v23 & magnitude) != infinity);
                p01 += (Pair) ((Counts) v01 & f01);
                p23 += (Pair) ((Counts) v23 & f23);
                n01 -= f01 & (Counts) (v01 != zero);
                n23 -= f23 & (Counts) (v23 != zero);
            }

            partial[0] = p01[0]; partial[1] = p01[1];
            partial[2] = p23[0]; partial[3] = p23[1];
            nonZero += (int) (n01[0] + n01[1] + n23[0] + n23[1]);
        }
       #else
        for (; i + 4 <= n && j + i + 4 <= quads; i += 4)
            for (size_t u = 0; u < 4; ++u)
                addOne (x[(i + u) * step], u);
       #endif

        for (; i < n; ++i)
            addOne (x[i * step], j + i < quads ? (j + i) & 3 : 0);
    };

    // The values of a write's frames that are not pushed yet are what those frames held. They
    // are gathered in runs.
    double held[256];

    auto add = [&] (size_t p, size_t n, size_t j)
    {
        if (unpushed == nullptr)
        {
            addRun (values + p * stride, n, stride, j);
            return;
        }

        for (size_t done = 0; done < n;)
        {
            const size_t m = std::min ((size_t) 256, n - done);

            for (size_t i = 0; i < m; ++i)
            {
                const size_t index = p + done + i;
                const size_t offset = (index + c.capacity() - unpushed->writeStart) % c.capacity();
                held[i] = offset >= unpushed->pushed && offset < unpushed->count ? unpushed->previous[offset * unpushed->stride]
                                                                                   : values[index * stride];
            }

            addRun (held, m, 1, j + done);
            done += m;
        }
    };

    if (k > 0)
    {
        const size_t first = c.behind (k);

        if (first < c.head)
        {
            add (first, k, 0);
        }
        else
        {
            add (first, c.capacity() - first, 0);
            add (0, c.head, c.capacity() - first);
        }
    }

    c.sum = nonZero == 0 ? 0.0 : (partial[0] + partial[1]) + (partial[2] + partial[3]);
    c.nonZero = nonZero;
    c.sinceExact = 0;
}

size_t PluginRunningSum::segmentLimit (const Channel& ch, int resyncInterval, size_t length, size_t reach,
                                       size_t done, size_t n) noexcept
{
    n = std::min (n, ch.capacity() - ch.head);
    n = std::min (n, (size_t) (resyncInterval - ch.sinceExact));

    if (ch.pending > 0)
        n = std::min (n, (size_t) ch.pending);
    else
        n = std::min (n, ch.capacity() - ch.behind (length));

    if (done < reach)
        n = std::min (n, reach - done);

    // No value pushed in a segment leaves a window with a ring of its own in the same segment,
    // so that the ring takes the segment's values after the sums have moved.
    if (ch.followed == nullptr && length > 0)
        n = std::min (n, length);

    return n;
}

template <int numWindows>
void PluginRunningSum::pushValuesInto (PluginRunningSum* const* windows, int channel, const double* values,
                                       size_t count, size_t stride, const double* previous) noexcept
{
    // Works in segments within which every window either fills or evicts throughout, no
    // ring index wraps, no exact resync falls due before the end and a window that follows
    // its owner's ring reads its leaving values from one place (the ring, or what this
    // write replaced). Every sum advances by (new - leaving) in push order, so the result is
    // that of pushing the values one by one.
    constexpr size_t maxSegment = 256;
    static constexpr double nothingLeaves[maxSegment] {};
    double discard[maxSegment];

    Channel* c[numWindows];
    size_t length[numWindows], reach[numWindows];

    size_t written[numWindows];

    for (int k = 0; k < numWindows; ++k)
    {
        c[k] = &windows[k]->channels[(size_t) channel];
        length[k] = (size_t) windows[k]->windowLength;
        written[k] = c[k]->head;

        // Push p of this write evicts the value `length` places before it. For a window that
        // follows a ring and reaches back (nearly) the whole ring, while p < reach that is a
        // frame of this write not pushed yet: it leaves with what it held before the write,
        // at offset p + capacity - length.
        const size_t capacity = c[k]->capacity();
        reach[k] = c[k]->followed != nullptr && previous != nullptr && length[k] + count > capacity
                     ? length[k] + count - capacity : 0;
    }

    size_t done = 0;

    while (done < count)
    {
        size_t n = std::min (maxSegment, count - done);

        for (int k = 0; k < numWindows; ++k)
            n = segmentLimit (*c[k], windows[k]->resyncInterval, length[k], reach[k], done, n);

        const double* x = values + done * stride;

        // Where each window's leaving values come from, and where its new values go (with
        // strides: a followed ring is interleaved, and a follower writes nothing).
        const double* r[numWindows];
        double* w[numWindows];
        size_t rs[numWindows];

        for (int k = 0; k < numWindows; ++k)
        {
            auto& ch = *c[k];
            const size_t first = ch.behind (length[k]);

            if (ch.pending > 0)
            {
                r[k] = nothingLeaves;
                rs[k] = 1;
            }
            else if (ch.followed == nullptr)
            {
                r[k] = ch.ring.data() + first;
                rs[k] = 1;
            }
            else if (done < reach[k])
            {
                r[k] = previous + (done + ch.capacity() - length[k]) * stride;
                rs[k] = stride;
            }
            else
            {
                r[k] = ch.followed + first * ch.stride;
                rs[k] = ch.stride;
            }

            w[k] = ch.followed == nullptr ? ch.ring.data() + ch.head : discard;
        }

        // Windows whose count of non-zero values cannot reach 0 in this segment go through
        // one loop side by side; the others push by push, so that a window holding only
        // zeros sums to exactly 0.
        int fast[numWindows];
        int numFast = 0;

        for (int k = 0; k < numWindows; ++k)
        {
            auto& ch = *c[k];
            const bool filling = ch.pending > 0;

            if (ch.nonZero > (filling ? 0 : (int) n))
            {
                fast[numFast++] = k;
                continue;
            }

            int nonZero = ch.nonZero;
            double sum = ch.sum;

            for (size_t i = 0; i < n; ++i)
            {
                const double xi = x[i * stride];
                const double o = r[k][i * rs[k]];
                w[k][i] = xi;
                nonZero += (xi != 0.0 ? 1 : 0) - (o != 0.0 ? 1 : 0);
                sum = nonZero == 0 ? 0.0 : sum + (xi - o);
            }

            ch.sum = sum;
            ch.nonZero = nonZero;
            ch.pending -= filling ? (int) n : 0;
        }

        // The loop side by side, reading the leaving values first; the new values go into the
        // windows' own rings afterwards. Values are read where they are (interleaved rings at
        // their stride). Two windows advance as the two lanes of one vector: each lane adds
        // exactly what a window of its own would, in the same order, and the sums stay in
        // registers throughout.
        const auto runFast = [&] (auto numRun)
        {
            constexpr int m = decltype (numRun)::value;
            const double* fr[m];
            size_t frs[m];
            double sum[m];
            int leavingNonZero[m];
            int newNonZero = 0;

            for (int j = 0; j < m; ++j)
            {
                const int k = fast[j];
                fr[j] = r[k];
                frs[j] = rs[k];
                sum[j] = c[k]->sum;
                leavingNonZero[j] = 0;
            }

           #if defined (__GNUC__)
            if constexpr (m == 2)
            {
                // The counts of leaving non-zero values in lanes beside the sums (a lane's
                // comparison gives -1 where it holds).
                typedef double Pair __attribute__ ((vector_size (16)));
                typedef long long Counts __attribute__ ((vector_size (16)));
                Pair s { sum[0], sum[1] };
                Counts leaving { 0, 0 };
                const Pair zero { 0.0, 0.0 };
                const double* r0 = fr[0];
                const double* r1 = fr[1];
                const size_t s0 = frs[0], s1 = frs[1];
                int nzx = 0;

                for (size_t i = 0; i < n; ++i)
                {
                    if ((i & 7) == 0)
                    {
                        __builtin_prefetch (r0 + (i + 64) * s0);
                        __builtin_prefetch (r1 + (i + 64) * s1);
                    }

                    const double xi = x[i * stride];
                    const Pair xx { xi, xi }, o { r0[i * s0], r1[i * s1] };
                    s += xx - o;
                    leaving -= (Counts) (o != zero);
                    nzx += xi != 0.0 ? 1 : 0;
                }

                newNonZero = nzx;

                sum[0] = s[0];
                sum[1] = s[1];
                leavingNonZero[0] = (int) leaving[0];
                leavingNonZero[1] = (int) leaving[1];
            }
            else
           #endif
            {
                for (size_t i = 0; i < n; ++i)
                {
                    if ((i & 7) == 0)
                        for (int j = 0; j < m; ++j)
                            __builtin_prefetch (fr[j] + (i + 64) * frs[j]);

                    const double xi = x[i * stride];
                    newNonZero += xi != 0.0 ? 1 : 0;

                    for (int j = 0; j < m; ++j)
                    {
                        const double o = fr[j][i * frs[j]];
                        sum[j] += xi - o;
                        leavingNonZero[j] += o != 0.0 ? 1 : 0;
                    }
                }
            }

            for (int j = 0; j < m; ++j)
            {
                const int k = fast[j];
                auto& ch = *c[k];
                ch.sum = sum[j];
                ch.nonZero += newNonZero - leavingNonZero[j];
                ch.pending -= ch.pending > 0 ? (int) n : 0;

                if (w[k] != discard)
                    for (size_t i = 0; i < n; ++i)
                        w[k][i] = x[i * stride];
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
            {
                // An exact sum in the middle of a write counts what the frames not pushed yet
                // held before it, where the window reaches that far back.
                if (ch.followed != nullptr && previous != nullptr && done + n < count
                    && length[k] + count - (done + n) > ch.capacity())
                {
                    const Unpushed unpushed { previous, stride, written[k], done + n, count };
                    windows[k]->resync (ch, &unpushed);
                }
                else
                {
                    windows[k]->resync (ch);
                }
            }
        }

        done += n;
    }
}

forcedinline bool PluginRunningSum::planPair (PluginRunningSum* const* windows, Channel* const (&c)[2][2], const size_t (&length)[2],
                                 const size_t (&reach)[2], const double* previous, size_t stride, size_t done,
                                 size_t count, size_t& n, const double* (&r)[2][2], size_t (&rs)[2]) noexcept
{
    static constexpr double nothingLeaves[maxPairSegment] {};
    constexpr int numWindows = 2;
    bool together = true;

    for (int k = 0; k < numWindows && together; ++k)
    {
        const auto& a = *c[0][k];
        const auto& b = *c[1][k];
        together = a.head == b.head && a.size == b.size && a.pending == b.pending && a.sinceExact == b.sinceExact;
    }

    n = std::min (maxPairSegment, count - done);

    for (int k = 0; k < numWindows && together; ++k)
        n = segmentLimit (*c[0][k], windows[k]->resyncInterval, length[k], reach[k], done, n);

    // The plain path: a segment that ends with an exact sum (which may need the frames not
    // pushed yet) and sums whose non-zero count could reach 0 take the one-channel path.
    for (int k = 0; k < numWindows && together; ++k)
    {
        const bool filling = c[0][k]->pending > 0;
        together = c[0][k]->sinceExact + (int) n < windows[k]->resyncInterval
                && c[0][k]->nonZero > (filling ? 0 : (int) n)
                && c[1][k]->nonZero > (filling ? 0 : (int) n);
    }

    if (! together)
        return false;

    for (int k = 0; k < numWindows; ++k)
    {
        for (int h = 0; h < 2; ++h)
        {
            auto& ch = *c[h][k];
            const size_t first = ch.behind (length[k]);

            if (ch.pending > 0)
            {
                r[h][k] = nothingLeaves;
                rs[k] = 1;
            }
            else if (ch.followed == nullptr)
            {
                r[h][k] = ch.ring.data() + first;
                rs[k] = 1;
            }
            else if (done < reach[k])
            {
                r[h][k] = previous + (done + ch.capacity() - length[k]) * stride + (size_t) h;
                rs[k] = stride;
            }
            else
            {
                r[h][k] = ch.followed + first * ch.stride;
                rs[k] = ch.stride;
            }
        }
    }

    return true;
}

forcedinline void PluginRunningSum::advancePair (Channel* const (&c)[2][2], size_t n, const double* x, size_t stride,
                                    const double (&sums)[2][2], const int (&nx)[2], const int (&nz)[2][2]) noexcept
{
    for (int h = 0; h < 2; ++h)
    {
        for (int k = 0; k < 2; ++k)
        {
            auto& ch = *c[h][k];
            ch.sum = sums[h][k];
            ch.nonZero += nx[h] - nz[h][k];
            ch.pending -= ch.pending > 0 ? (int) n : 0;

            if (ch.followed == nullptr)
                for (size_t i = 0; i < n; ++i)
                    ch.ring[ch.head + i] = x[i * stride + (size_t) h];

            ch.head = ch.head + n == ch.capacity() ? 0 : ch.head + n;
            ch.size = std::min (ch.size + n, ch.capacity());
            ch.sinceExact += (int) n;
        }
    }
}

forcedinline void PluginRunningSum::pairChannels (PluginRunningSum* const* windows, int channel, size_t count, const double* previous,
                                     Channel* (&c)[2][2], size_t (&length)[2], size_t (&reach)[2]) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        c[0][k] = &windows[k]->channels[(size_t) channel];
        c[1][k] = &windows[k]->channels[(size_t) channel + 1];
        length[k] = (size_t) windows[k]->windowLength;
        const size_t capacity = c[0][k]->capacity();
        reach[k] = c[0][k]->followed != nullptr && previous != nullptr && length[k] + count > capacity
                     ? length[k] + count - capacity : 0;
    }
}

bool PluginRunningSum::beginPairRun (PluginRunningSum* const* windows, int channel, size_t count, size_t stride,
                                     const double* previous, PairRun& run) noexcept
{
    Channel* c[2][2];
    size_t length[2], reach[2], n = 0;
    pairChannels (windows, channel, count, previous, c, length, reach);

    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k)
            if (c[h][k]->followed == nullptr)
                return false;

    if (count == 0 || ! planPair (windows, c, length, reach, previous, stride, 0, count, n, run.leaving, run.leavingStride)
        || n != count)
        return false;

    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k)
            run.sum[h][k] = c[h][k]->sum;

    return true;
}

void PluginRunningSum::endPairRun (PluginRunningSum* const* windows, int channel, size_t count, const PairRun& run) noexcept
{
    Channel* c[2][2];
    size_t length[2], reach[2];
    pairChannels (windows, channel, count, nullptr, c, length, reach);
    advancePair (c, count, nullptr, 0, run.sum, run.arriving, run.leavingNonZero);
}

void PluginRunningSum::pushValuesTwoChannels (PluginRunningSum* const* windows, int channel, const double* values,
                                              size_t count, size_t stride, const double* previous) noexcept
{
    // Two windows on two neighbouring channels of an interleaved write, as pushValuesInto<2>
    // on one channel and then the other would push them. While the channels' windows stand
    // at the same place (same ring position, fill and resync count) and every sum takes the
    // plain path, the four sums advance as two vectors: four independent additions per frame
    // instead of two, each lane adding exactly what it would on its own. Anything else hands
    // the rest of the write to the one-channel path.
    constexpr int numWindows = 2;

    Channel* c[2][numWindows];
    size_t length[numWindows], reach[numWindows];
    pairChannels (windows, channel, count, previous, c, length, reach);

    size_t done = 0;

    while (done < count)
    {
        size_t n = 0;
        const double* r[2][numWindows];
        size_t rs[numWindows];

        if (! planPair (windows, c, length, reach, previous, stride, done, count, n, r, rs))
        {
            const double* rest = previous != nullptr ? previous + done * stride : nullptr;
            pushValuesInto<2> (windows, channel, values + done * stride, count - done, stride, rest);
            pushValuesInto<2> (windows, channel + 1, values + done * stride + 1, count - done, stride,
                               rest != nullptr ? rest + 1 : nullptr);
            return;
        }

        const double* x = values + done * stride;

       #if defined (__GNUC__)
        // The counts of non-zero values that arrive and leave go in lanes beside the sums: a
        // lane's comparison gives -1 where it holds.
        typedef double Pair __attribute__ ((vector_size (16)));
        typedef long long Counts __attribute__ ((vector_size (16)));
        Pair s0 { c[0][0]->sum, c[0][1]->sum }, s1 { c[1][0]->sum, c[1][1]->sum };
        Counts arriving { 0, 0 }, leaving0 { 0, 0 }, leaving1 { 0, 0 };
        const Pair zero { 0.0, 0.0 };

        for (size_t i = 0; i < n; ++i)
        {
            const double x0 = x[i * stride], x1 = x[i * stride + 1];
            const Pair xx0 { x0, x0 }, xx1 { x1, x1 }, xs { x0, x1 };
            const Pair oo0 { r[0][0][i * rs[0]], r[0][1][i * rs[1]] }, oo1 { r[1][0][i * rs[0]], r[1][1][i * rs[1]] };
            s0 += xx0 - oo0;
            s1 += xx1 - oo1;
            arriving -= (Counts) (xs != zero);
            leaving0 -= (Counts) (oo0 != zero);
            leaving1 -= (Counts) (oo1 != zero);
        }

        const double sums[2][numWindows] { { s0[0], s0[1] }, { s1[0], s1[1] } };
        const int nx[2] { (int) arriving[0], (int) arriving[1] };
        const int nz[2][numWindows] { { (int) leaving0[0], (int) leaving0[1] }, { (int) leaving1[0], (int) leaving1[1] } };
       #else
        double sums[2][numWindows];
        int nz[2][numWindows] {}, nx[2] {};

        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < numWindows; ++k)
            {
                double sum = c[h][k]->sum;
                for (size_t i = 0; i < n; ++i)
                {
                    const double o = r[h][k][i * rs[k]];
                    sum += x[i * stride + (size_t) h] - o;
                    nz[h][k] += o != 0.0 ? 1 : 0;
                }
                sums[h][k] = sum;
            }

        for (int h = 0; h < 2; ++h)
            for (size_t i = 0; i < n; ++i)
                nx[h] += x[i * stride + (size_t) h] != 0.0 ? 1 : 0;
       #endif

        advancePair (c, n, x, stride, sums, nx, nz);
        done += n;
    }
}

void PluginRunningSum::pushValues (PluginRunningSum* const* windows, int numWindows, int channel,
                                   const double* values, size_t count, size_t stride, const double* previous) noexcept
{
    switch (numWindows)
    {
        case 1:  pushValuesInto<1> (windows, channel, values, count, stride, previous); break;
        case 2:  pushValuesInto<2> (windows, channel, values, count, stride, previous); break;
        case 3:  pushValuesInto<3> (windows, channel, values, count, stride, previous); break;
        case 4:  pushValuesInto<4> (windows, channel, values, count, stride, previous); break;
        default: break;
    }
}

} // namespace qel
