#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace qel
{

namespace
{
    constexpr double relativeGateFactor = 0.1;    // -10 LU
    constexpr double rangeGateFactor = 0.01;      // -20 LU
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

    // Sum of the ring values x[0], x[stride], ... (count values): the squares of the weighted
    // samples. The values of one channel of an interleaved ring (stride > 1) are summed in four
    // lanes; a contiguous run (stride 1) eight at a time. vectorPath chooses between the two
    // for values gathered from elsewhere.
    inline double sumOfSquares (const double* x, size_t count, size_t stride, bool vectorPath) noexcept
    {
        size_t i = 0;
        double total = 0.0;

        if (vectorPath && stride == 1)
        {
            // Eight partial sums at a time.
            using V4d = double __attribute__ ((vector_size (32)));
            V4d a { 0.0, 0.0, 0.0, 0.0 }, b { 0.0, 0.0, 0.0, 0.0 };

            for (; i + 8 <= count; i += 8)
            {
                V4d u, w;
                std::memcpy (&u, x + i, sizeof (V4d));
                std::memcpy (&w, x + i + 4, sizeof (V4d));
                a += u;
                b += w;
            }

            const V4d c = a + b;
            total = (c[0] + c[1]) + (c[2] + c[3]);
        }

        double partial[4] { 0.0, 0.0, 0.0, 0.0 };

        for (; i + 4 <= count; i += 4)
            for (size_t u = 0; u < 4; ++u)
                partial[u] += x[(i + u) * stride];

        for (; i < count; ++i)
            partial[0] += x[i * stride];

        return total + ((partial[0] + partial[1]) + (partial[2] + partial[3]));
    }

    // Largest |sample| per channel of interleaved frames (0 for none), into peaks[0 .. ch). With
    // one, two or four channels four samples go at a time, each lane keeping the largest of its
    // channel's samples in turn; the lanes of a channel then meet. Comparisons only, so the
    // result is the same either way.
    inline void samplePeaks (const float* src, size_t frames, size_t ch, float* peaks) noexcept
    {
        const size_t total = frames * ch;
        size_t i = 0;

        for (size_t c = 0; c < ch; ++c)
            peaks[c] = 0.0f;

        if (ch == 1 || ch == 2 || ch == 4)
        {
            using V4f = float __attribute__ ((vector_size (16)));
            V4f m { 0.0f, 0.0f, 0.0f, 0.0f };

            for (; i + 4 <= total; i += 4)
            {
                V4f v;
                std::memcpy (&v, src + i, sizeof (v));
                v = v < 0.0f ? -v : v;
                m = m < v ? v : m;
            }

            for (size_t lane = 0; lane < 4; ++lane)
                peaks[lane % ch] = std::max (peaks[lane % ch], m[lane]);
        }

        for (; i < total; ++i)
            peaks[i % ch] = std::max (peaks[i % ch], std::abs (src[i]));
    }

    inline double sumOfSquares (const double* x, size_t count, size_t stride) noexcept
    {
        return sumOfSquares (x, count, stride, stride == 1);
    }

    // Sum of count contiguous values, four partial sums at a time.
    inline double sumOf (const double* x, size_t count) noexcept
    {
        double partial[4] { 0.0, 0.0, 0.0, 0.0 };
        size_t i = 0;

        for (; i + 4 <= count; i += 4)
            for (size_t u = 0; u < 4; ++u)
                partial[u] += x[i + u];

        for (; i < count; ++i)
            partial[0] += x[i];

        return (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
}

//==============================================================================
const std::array<double, Ebur128State::histogramBins>& Ebur128State::histogramEnergies() noexcept
{
    static const auto table = []
    {
        std::array<double, histogramBins> t {};
        for (int i = 0; i < histogramBins; ++i)
            t[(size_t) i] = std::pow (10.0, ((double) i / 10.0 - 69.95 + 0.691) / 10.0);
        return t;
    }();

    return table;
}

const std::array<double, Ebur128State::histogramBins + 1>& Ebur128State::histogramBoundaries() noexcept
{
    static const auto table = []
    {
        std::array<double, histogramBins + 1> t {};
        for (int i = 0; i <= histogramBins; ++i)
            t[(size_t) i] = std::pow (10.0, ((double) i / 10.0 - 70.0 + 0.691) / 10.0);
        return t;
    }();

    return table;
}

int Ebur128State::findBin (double energy) noexcept
{
    const auto& b = histogramBoundaries();
    int lo = 0, hi = histogramBins;

    while (hi - lo != 1)
    {
        const int mid = (lo + hi) / 2;

        if (b[(size_t) mid] <= energy)
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

double Ebur128State::energyToLoudness (double energy) noexcept
{
    if (energy <= 0.0)
        return minusInfinity;

    return 10.0 * std::log (energy) / std::log (10.0) - 0.691;
}

double Ebur128State::channelWeight (int32_t code) noexcept
{
    switch ((uint32_t) code)
    {
        case 0:  return 0.0;
        case 4: case 5: case 9: case 10: case 11: case 12: return 1.41;
        case 6:  return 2.0;
        default: return 1.0;
    }
}

//==============================================================================
std::unique_ptr<Ebur128State> Ebur128State::create (unsigned channels, unsigned sampleRate, unsigned mode,
                                                    unsigned runningWindows, Storage storage)
{
    if (channels < minChannels || channels > maxChannels
        || sampleRate < minSampleRate || sampleRate > maxSampleRate
        || (mode & MODE_MOMENTARY) != MODE_MOMENTARY)
        return nullptr;

    // Histogram tables are built before the first state is used.
    histogramEnergies();
    histogramBoundaries();

    try
    {
        std::unique_ptr<Ebur128State> st (new Ebur128State());
        st->mode = st->initialMode = mode;
        st->channels = channels;
        st->sampleRate = sampleRate;
        st->weighting = 0;
        st->unweighted = 0;

        st->initChannelMap();
        st->lastSamplePeak.assign (channels, 0.0);
        st->lastTruePeak.assign (channels, 0.0);

        st->useHistogram = (mode & MODE_HISTOGRAM) == MODE_HISTOGRAM;
        st->historyMs = std::numeric_limits<uint32_t>::max();
        st->samplesIn100ms = (sampleRate + 5) / 10;
        st->windowMs = (mode & MODE_SHORT_TERM) == MODE_SHORT_TERM ? 3000 : 400;

        // The ring is a whole number of 100 ms steps, and at least the four steps of the
        // first gating block (which 0.4 s need not reach at the lowest rates).
        const uint64_t s100 = st->samplesIn100ms;
        uint64_t frames = (uint64_t) st->windowMs * sampleRate / 1000;
        frames = ((frames + s100 - 1) / s100) * s100;
        st->audioFrames = std::max (frames, 4 * s100);

        st->runningWindows = runningWindows;

        // The whole ring is stored unless the caller reads only the newest part of it (the
        // momentary and short-term windows follow the whole ring, and the short-term blocks
        // read 3 s of it when no range window keeps them).
        const bool readingWindows = runningWindows != 0 && storage.readingWindows;
        const bool rangeFromRing = runningWindows == 0 && (mode & MODE_LOUDNESS_RANGE) == MODE_LOUDNESS_RANGE;
        st->ringCapacity = st->audioFrames;

        if (! readingWindows && ! rangeFromRing && storage.ringFrames != 0)
        {
            const uint64_t stored = std::max<uint64_t> ({ storage.ringFrames, 4 * s100, energyChunk });
            st->ringCapacity = std::min (st->audioFrames, ((stored + s100 - 1) / s100) * s100);
        }

        st->audio.assign ((size_t) (st->ringCapacity * channels), 0.0);

        if (runningWindows != 0)
        {
            st->gatingWindow = std::make_unique<PluginRunningSum>();
            st->gatingWindow->prepare ((int) (4 * s100), (int) channels);

            // The range window is fed only with MODE_LOUDNESS_RANGE, which a state created
            // without it never gets.
            if ((mode & MODE_LOUDNESS_RANGE) == MODE_LOUDNESS_RANGE)
            {
                st->rangeWindow = std::make_unique<PluginRunningSum>();
                st->rangeWindow->prepare ((int) (30 * s100), (int) channels);
            }

            // The reading windows follow the audio ring, so they take any length up to the
            // ring's without allocating.
            if (readingWindows)
            {
                const auto ringFrames = (size_t) st->audioFrames;
                st->momentaryWindow = std::make_unique<PluginRunningSum>();
                st->momentaryWindow->prepareFollowing ((int) (4 * s100), (int) channels, st->audio.data(), ringFrames);

                st->replaced.assign ((size_t) s100 * channels, 0.0);

                if ((mode & MODE_SHORT_TERM) == MODE_SHORT_TERM)
                {
                    st->shortTermWindow = std::make_unique<PluginRunningSum>();
                    st->shortTermWindow->prepareFollowing ((int) (30 * s100), (int) channels, st->audio.data(), ringFrames);
                }
                else
                {
                    st->shortTermNeverFed = true;
                }
            }

            st->shareWindows();
        }

        st->numChunks = (size_t) ((st->audioFrames + energyChunk - 1) / energyChunk);
        st->chunkEnergy.assign (st->numChunks * channels, 0.0);
        st->chunkPending.assign (st->numChunks, 0);
        st->initFilters();

        if (st->useHistogram)
        {
            st->blockHistogram.assign (histogramBins, 0);
            st->shortTermHistogram.assign (histogramBins, 0);
        }

        st->blockListMax = st->historyMs / 100;
        st->shortTermListMax = st->historyMs / 3000;

        if (! st->initTruePeak())
            return nullptr;

        st->neededFrames = (int32_t) (4 * s100);
        st->audioIndex = 0;
        st->ringWrapped = 0;
        return st;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

Ebur128State::~Ebur128State()
{
    for (auto& f : filters)
        f.destroy();
}

void Ebur128State::initChannelMap()
{
    channelMap.assign (channels, 0);

    if (channels == 4)
    {
        channelMap = { 1, 2, 4, 5 };
    }
    else if (channels == 5)
    {
        channelMap = { 1, 2, 3, 4, 5 };
    }
    else
    {
        const int32_t defaults[] { 1, 2, 3, 0, 4, 5 };
        for (uint32_t i = 0; i < channels && i < 6; ++i)
            channelMap[i] = defaults[i];
    }
}

void Ebur128State::initFilters()
{
    for (int i = 0; i < (int) filters.size(); ++i)
        filters[(size_t) i].prepare ((int) channels, (double) sampleRate, i);
}

bool Ebur128State::initTruePeak()
{
    interpolator.reset();
    interpolatorInput.clear();

    uint32_t factor = 0;

    if (sampleRate < 96000)
        factor = 4;
    else if (sampleRate < 192000)
        factor = 2;

    if (factor == 0)
        return true;

    interpolator = Ebur128Interpolator::create (factor, channels, 4 * samplesIn100ms);

    if (interpolator == nullptr)
        return false;

    interpolatorInput.assign ((size_t) 4 * samplesIn100ms * channels, 0.0f);
    return true;
}

void Ebur128State::reserveRingFrames (uint64_t frames)
{
    const uint64_t s100 = samplesIn100ms;
    const uint64_t wanted = std::min (audioFrames, ((std::max<uint64_t> (frames, 1) + s100 - 1) / s100) * s100);

    if (wanted <= ringCapacity)
        return;

    // The stored frames, oldest first, go to the start of the longer store; the frames
    // before them were never stored and read as silence.
    const size_t ch = channels;
    const auto stored = (size_t) ringCapacity;
    std::vector<double> grown ((size_t) (wanted * ch), 0.0);
    std::copy (audio.begin() + (std::ptrdiff_t) (storedNext * ch), audio.end(), grown.begin());
    std::copy (audio.begin(), audio.begin() + (std::ptrdiff_t) (storedNext * ch),
               grown.begin() + (std::ptrdiff_t) ((stored - storedNext) * ch));

    audio = std::move (grown);
    ringCapacity = wanted;
    storedNext = stored % (size_t) wanted;

    // Every chunk sum again from what is stored now (frames no longer stored as silence), so
    // that whole chunks and the pieces at a window's ends agree. A chunk that is stored whole
    // gets the sum it had.
    double gathered[energyChunk];

    for (size_t k = 0; k < numChunks; ++k)
    {
        const size_t start = k * energyChunk;
        const size_t stop = std::min (start + energyChunk, (size_t) audioFrames);

        for (uint32_t c = 0; c < channels; ++c)
        {
            for (size_t f = start; f < stop; ++f)
            {
                const size_t back = f < ringFront ? ringFront - f : ringFront + (size_t) audioFrames - f;
                gathered[f - start] = back >= 1 && back <= (size_t) ringCapacity ? audio[storedFrame (f) * ch + c] : 0.0;
            }

            chunkEnergy[(size_t) c * numChunks + k] = sumOfSquares (gathered, stop - start, 1, ch == 1);
        }
    }

    std::fill (chunkPending.begin(), chunkPending.end(), 0);
}

size_t Ebur128State::getStorageBytes() const noexcept
{
    size_t bytes = audio.capacity() * sizeof (double) + chunkEnergy.capacity() * sizeof (double) + chunkPending.capacity()
                 + (blockHistogram.capacity() + shortTermHistogram.capacity()) * sizeof (uint32_t)
                 + interpolatorInput.capacity() * sizeof (float) + replaced.capacity() * sizeof (double);

    for (const auto* w : { gatingWindow.get(), rangeWindow.get(), momentaryWindow.get(), shortTermWindow.get() })
        if (w != nullptr)
            bytes += w->getStorageBytes();

    return bytes;
}

//==============================================================================
void Ebur128State::reset()
{
    mode = initialMode;
    weighting = 0;
    unweighted = 0;
    initChannelMap();

    std::fill (lastSamplePeak.begin(), lastSamplePeak.end(), 0.0);
    std::fill (lastTruePeak.begin(), lastTruePeak.end(), 0.0);

    if (runningWindows != 0)
    {
        if (momentaryWindow != nullptr)
            momentaryWindow->setWindow ((int) (4 * samplesIn100ms));

        if (shortTermWindow != nullptr)
            shortTermWindow->setWindow ((int) (30 * samplesIn100ms));

        for (auto* w : { gatingWindow.get(), rangeWindow.get(), momentaryWindow.get(), shortTermWindow.get() })
            if (w != nullptr)
                w->reset();

        shareWindows();
    }

    for (auto& f : filters)
        f.reset();

    std::fill (blockHistogram.begin(), blockHistogram.end(), 0u);
    std::fill (shortTermHistogram.begin(), shortTermHistogram.end(), 0u);
    blockList.clear();
    blockList.shrink_to_fit();
    shortTermList.clear();
    shortTermList.shrink_to_fit();
    gatingBlockCount = 0;
    shortTermFrameCounter = 0;
    blockListMax = historyMs / 100;
    shortTermListMax = historyMs / 3000;

    if (interpolator != nullptr)
        interpolator->reset();

    neededFrames = (int32_t) (4 * samplesIn100ms);
    audioIndex = 0;
    ringWrapped = 0;
    ringFront = 0;
    storedNext = 0;
}

int Ebur128State::setChannel (unsigned index, int32_t code)
{
    if (index >= channels)
        return ERROR_INVALID_CHANNEL_INDEX;

    if (code == EBUR128_DUAL_MONO && (channels != 1 || index != 0))
    {
        std::fputs ("EBUR128_DUAL_MONO only works with mono files!\n", stderr);
        return ERROR_INVALID_CHANNEL_INDEX;
    }

    channelMap[index] = code;
    return SUCCESS;
}

//==============================================================================
int Ebur128State::addFrames (const float* src, uint64_t frameCount, double scale) noexcept
{
    std::fill (lastSamplePeak.begin(), lastSamplePeak.end(), 0.0);
    std::fill (lastTruePeak.begin(), lastTruePeak.end(), 0.0);

    const uint64_t s100 = samplesIn100ms;

    while (frameCount > 0)
    {
        if (frameCount < (uint64_t) neededFrames)
        {
            filterFrames (src, (size_t) frameCount, scale);
            audioIndex += frameCount * channels;

            if (hasMode (MODE_LOUDNESS_RANGE))
                shortTermFrameCounter += frameCount;

            neededFrames -= (int32_t) frameCount;
            break;
        }

        const auto n = (size_t) neededFrames;
        filterFrames (src, n, scale);
        audioIndex += (uint64_t) n * channels;

        bool failed = false;

        if (hasMode (MODE_INTEGRATED))
            failed = calcGatingBlock ((size_t) (4 * s100), nullptr, runningWindows != 0 ? gatingSource() : nullptr) != SUCCESS;

        if (hasMode (MODE_LOUDNESS_RANGE))
        {
            shortTermFrameCounter += n;

            if (shortTermFrameCounter >= 30 * s100)
            {
                failed = (storeShortTermBlock() != SUCCESS) || failed;
                shortTermFrameCounter = 29 * s100;
            }
        }

        neededFrames = (int32_t) s100;

        if (audioIndex == audioFrames * channels)
        {
            audioIndex = 0;
            ringWrapped = 1;
        }

        if (failed)
            return ERROR_NOMEM;

        src += n * channels;
        frameCount -= n;
    }

    return SUCCESS;
}

namespace
{
    /** The few hundred bytes of one block's kept frames, copied in place: a call into the
        library's copy costs more than the copy itself at this size. */
    inline void copyKept (const double* src, size_t n, double* dest) noexcept
    {
        size_t i = 0;
       #if defined (__SSE2__)
        for (; i + 4 <= n; i += 4)
        {
            const __m128d a = _mm_loadu_pd (src + i), b = _mm_loadu_pd (src + i + 2);
            _mm_storeu_pd (dest + i, a);
            _mm_storeu_pd (dest + i + 2, b);
        }
       #endif
        for (; i < n; ++i)
            dest[i] = src[i];
    }

    inline void squareInPlace (double* x, size_t n) noexcept
    {
        size_t i = 0;
       #if defined (__SSE2__)
        for (; i + 4 <= n; i += 4)
        {
            const __m128d a = _mm_loadu_pd (x + i), b = _mm_loadu_pd (x + i + 2);
            _mm_storeu_pd (x + i, _mm_mul_pd (a, a));
            _mm_storeu_pd (x + i + 2, _mm_mul_pd (b, b));
        }
       #endif
        for (; i < n; ++i)
            x[i] = x[i] * x[i];
    }
} // namespace

void Ebur128State::filterFrames (const float* src, size_t frames, double scale) noexcept
{
    const size_t ch = channels;

    if (hasMode (MODE_SAMPLE_PEAK))
    {
        float m[maxChannels];
        samplePeaks (src, frames, ch, m);

        for (size_t c = 0; c < ch; ++c)
            lastSamplePeak[c] = std::max (lastSamplePeak[c], (double) m[c] / scale);
    }

    // Two K-weighted channels: the true-peak filter runs in the weighting filter's loop
    // (writeFrames), on the same samples.
    const bool peakBeside = hasMode (MODE_TRUE_PEAK) && interpolator != nullptr && scale == 1.0 && unweighted == 0
                         && ch == 2 && interpolator->canRunBeside() && (size_t) weighting < filters.size()
                         && filters[(size_t) weighting].getKWeighting() != nullptr
                         && filters[(size_t) weighting].getKWeighting()->getChannels() == 2;

    if (hasMode (MODE_TRUE_PEAK) && interpolator != nullptr && ! peakBeside)
    {
        if (scale == 1.0)
        {
            interpolator->processPeak (frames, src, lastTruePeak.data());
        }
        else
        {
            for (size_t i = 0; i < frames * ch; ++i)
                interpolatorInput[i] = (float) ((double) src[i] / scale);

            interpolator->processPeak (frames, interpolatorInput.data(), lastTruePeak.data());
        }
    }

    const auto firstFrame = (size_t) (audioIndex / ch);

    // A block that leaves out the gating or range window parts it from the reading window it
    // rides on, before the ring changes.
    if (gatingShared && ! hasMode (MODE_INTEGRATED))
        separateGating();

    if (rangeShared && ! hasMode (MODE_LOUDNESS_RANGE))
        separateRange();

    // A reading window that reaches back into the frames about to be replaced evicts what
    // they hold now.
    const double* previous = nullptr;
    double* kept = nullptr;
    const size_t longest = (size_t) std::max (momentaryWindow != nullptr ? momentaryWindow->getWindowLength() : 0,
                                              shortTermWindow != nullptr ? shortTermWindow->getWindowLength() : 0);
    const bool keep = longest + frames > (size_t) audioFrames && frames * ch <= replaced.size();

    if (! peakBeside && writeAndPushPair (src, firstFrame, frames, scale, keep))
    {
        storeChunkEnergies (firstFrame, firstFrame + frames);
        prefetchComingFrames (frames);
        return;
    }

    if (keep)
    {
        // Only the frames from ring length - window length on are reached before they are
        // pushed; they keep their offset in the write.
        // The weighting loop with the true-peak filter keeps them itself, all of them, as it
        // writes (the ring is stored whole here, so the write is one piece).
        const size_t skip = (size_t) audioFrames - longest;

        if (peakBeside)
            kept = replaced.data();
        else
            copyKept (audio.data() + (firstFrame + skip) * ch, (frames - skip) * ch, replaced.data() + skip * ch);

        previous = replaced.data();
    }

    writeFrames (src, firstFrame, frames, scale, peakBeside, kept);
    storeChunkEnergies (firstFrame, firstFrame + frames);
    pushWindows (firstFrame, frames, previous);
    prefetchComingFrames (frames);
}

void Ebur128State::prefetchComingFrames (size_t frames) const noexcept
{
    // The frames a few calls ahead were last written a whole ring ago, and the frames that
    // leave a shorter reading window then were written its length ago: both have left the
    // cache (the rings are larger than it). Asked for now, they arrive before the coming calls
    // replace or subtract them. The hardware prefetcher misses these short steps through
    // several rings; it follows the long runs of a whole file's measurement well enough.
    constexpr size_t callsAhead = 2, lineValues = 64 / sizeof (double), longestStep = 1024;
    const size_t ch = channels;
    const size_t stored = (size_t) ringCapacity * ch;

    if (stored == 0 || audio.size() < stored || frames * ch > longestStep)
        return;

    const size_t count = std::min (frames * ch, stored);
    const size_t ahead = storedNext * ch + callsAhead * frames * ch;

    const auto prefetchRun = [&] (size_t first)
    {
        for (size_t i = 0; i < count + lineValues; i += lineValues)
            __builtin_prefetch (audio.data() + (first + i) % stored, 0, 3);
    };

    prefetchRun (ahead);

    // A reading window follows the whole ring; a shorter one lets go of frames inside it.
    if (ringCapacity == audioFrames)
        for (const auto* w : { momentaryWindow.get(), shortTermWindow.get() })
            if (w != nullptr && w->isFollowing() && w->getWindowLength() > 0 && (size_t) w->getWindowLength() * ch < stored)
                prefetchRun (ahead + stored - (size_t) w->getWindowLength() * ch);
}

size_t Ebur128State::storedFrame (size_t frame) const noexcept
{
    if (ringCapacity == audioFrames)
        return frame;

    // Frames before the front belong to the current pass through the ring, the others to
    // the previous one.
    const size_t back = frame < ringFront ? ringFront - frame : ringFront + (size_t) audioFrames - frame;
    const auto stored = (size_t) ringCapacity;
    return (storedNext + stored - back % stored) % stored;
}

void Ebur128State::writeFrames (const float* src, size_t firstFrame, size_t frames, double scale, bool peakBeside,
                                double* kept) noexcept
{
    const size_t ch = channels;
    const auto stored = (size_t) ringCapacity;
    const auto index = (size_t) weighting < filters.size() ? (size_t) weighting : 0;

    // In at most two pieces where the store wraps (never with the whole ring stored, whose
    // 100 ms steps end at its end).
    for (size_t done = 0; done < frames;)
    {
        const size_t at = ringCapacity == audioFrames ? firstFrame + done : storedNext;
        const size_t n = std::min (frames - done, stored - at);
        double* dest = audio.data() + at * ch;
        const float* in = src + done * ch;

        if (peakBeside)
        {
            // The weighting's recursion writes the squares itself.
            auto* k = filters[index].getKWeighting();
            interpolator->processPeak (n, in, lastTruePeak.data(),
                                       { k->b, k->a, k->getStates(), dest, kept != nullptr ? kept + done * ch : nullptr });
            k->recoverFromNonFinite (dest, n * ch);
        }
        else
        {
            if (unweighted != 0)
            {
                for (size_t i = 0; i < n * ch; ++i)
                    dest[i] = (double) in[i] / scale;
            }
            else
            {
                filters[index].process (in, dest, (int) n, scale);
            }

            // Everything reads the samples' squares: the ring keeps those.
            squareInPlace (dest, n * ch);
        }

        storedNext = (at + n) % stored;
        done += n;
    }

    ringFront = firstFrame + frames;
}

namespace
{
   #if defined (__GNUC__)
    struct PairPass
    {
        const float* src;
        double* dest;
        double* kept;
        size_t frames;
        double scale;
        const double* b;
        const double* a;
        double* state;
    };

    // Each step computes what the weighting filter, the squaring and the windows' pass compute
    // for the frame, in the same order: the recursion of each channel in its own lane, then the
    // square, then each sum's (square - leaving value). The recursion's chain of dependent
    // operations sets the pace; the rest fits beside it.
    template <bool Keep, bool Divide>
    __attribute__ ((always_inline)) inline void weightedPairPassSteps (const PairPass& p, PluginRunningSum::PairRun& run) noexcept
    {
        typedef double Pair __attribute__ ((vector_size (16)));
        typedef long long Counts __attribute__ ((vector_size (16)));

        const double* b = p.b;
        const double* a = p.a;
        double* state = p.state;
        const Pair b0 { b[0], b[0] }, b1 { b[1], b[1] }, b2 { b[2], b[2] }, b3 { b[3], b[3] }, b4 { b[4], b[4] };
        const Pair a1 { a[1], a[1] }, a2 { a[2], a[2] }, a3 { a[3], a[3] }, a4 { a[4], a[4] };
        [[maybe_unused]] const Pair scales { p.scale, p.scale };
        Pair w1 { state[0], state[4] }, w2 { state[1], state[5] }, w3 { state[2], state[6] }, w4 { state[3], state[7] };

        Pair s0 { run.sum[0][0], run.sum[0][1] }, s1 { run.sum[1][0], run.sum[1][1] };
        Counts arriving { 0, 0 }, leaving0 { 0, 0 }, leaving1 { 0, 0 };
        const Pair zero { 0.0, 0.0 };
        const double* r00 = run.leaving[0][0];
        const double* r01 = run.leaving[0][1];
        const double* r10 = run.leaving[1][0];
        const double* r11 = run.leaving[1][1];
        const size_t rs0 = run.leavingStride[0], rs1 = run.leavingStride[1];
        const float* src = p.src;
        double* dest = p.dest;
        [[maybe_unused]] double* kept = p.kept;

        for (size_t i = 0; i < p.frames; ++i)
        {
            const Pair oo0 { r00[i * rs0], r01[i * rs1] }, oo1 { r10[i * rs0], r11[i * rs1] };

            if constexpr (Keep)
            {
                kept[2 * i] = dest[2 * i];
                kept[2 * i + 1] = dest[2 * i + 1];
            }

            Pair x { (double) src[2 * i], (double) src[2 * i + 1] };

            if constexpr (Divide)
                x = x / scales;

            const Pair w0 = x - a1 * w1 - a2 * w2 - a3 * w3 - a4 * w4;
            const Pair y = b0 * w0 + b1 * w1 + b2 * w2 + b3 * w3 + b4 * w4;
            w4 = w3;
            w3 = w2;
            w2 = w1;
            w1 = w0;

            const Pair sq = y * y;
            dest[2 * i] = sq[0];
            dest[2 * i + 1] = sq[1];

            const Pair xx0 { sq[0], sq[0] }, xx1 { sq[1], sq[1] };
            s0 += xx0 - oo0;
            s1 += xx1 - oo1;
            arriving -= (Counts) (sq != zero);
            leaving0 -= (Counts) (oo0 != zero);
            leaving1 -= (Counts) (oo1 != zero);
        }

        state[0] = w1[0]; state[1] = w2[0]; state[2] = w3[0]; state[3] = w4[0];
        state[4] = w1[1]; state[5] = w2[1]; state[6] = w3[1]; state[7] = w4[1];

        run.sum[0][0] = s0[0]; run.sum[0][1] = s0[1];
        run.sum[1][0] = s1[0]; run.sum[1][1] = s1[1];
        run.arriving[0] = (int) arriving[0];
        run.arriving[1] = (int) arriving[1];
        run.leavingNonZero[0][0] = (int) leaving0[0]; run.leavingNonZero[0][1] = (int) leaving0[1];
        run.leavingNonZero[1][0] = (int) leaving1[0]; run.leavingNonZero[1][1] = (int) leaving1[1];
    }

    __attribute__ ((always_inline)) inline void weightedPairPassBody (const PairPass& p, PluginRunningSum::PairRun& run) noexcept
    {
        if (p.kept != nullptr)
        {
            if (p.scale != 1.0) weightedPairPassSteps<true, true> (p, run);
            else                weightedPairPassSteps<true, false> (p, run);
        }
        else
        {
            if (p.scale != 1.0) weightedPairPassSteps<false, true> (p, run);
            else                weightedPairPassSteps<false, false> (p, run);
        }
    }

    void weightedPairPassDefault (const PairPass& p, PluginRunningSum::PairRun& run) noexcept
    {
        weightedPairPassBody (p, run);
    }

   #if defined (__x86_64__)
    // The same operations with twice the registers: the coefficients, states, sums and counts
    // all stay in them (no fused multiply-adds: the build keeps every product and sum apart).
    __attribute__ ((target ("avx512f,avx512vl,avx512dq")))
    void weightedPairPassAvx512 (const PairPass& p, PluginRunningSum::PairRun& run) noexcept
    {
        weightedPairPassBody (p, run);
    }
   #endif

    void weightedPairPass (const PairPass& p, PluginRunningSum::PairRun& run) noexcept
    {
       #if defined (__x86_64__)
        static const bool wide = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                              && __builtin_cpu_supports ("avx512dq");

        if (wide)
            return weightedPairPassAvx512 (p, run);
       #endif

        weightedPairPassDefault (p, run);
    }
   #endif
} // namespace

int Ebur128State::windowsToPush (PluginRunningSum* (&windows)[4], int& numFollowing) const noexcept
{
    int numWindows = 0;
    const bool integrated = hasMode (MODE_INTEGRATED), range = hasMode (MODE_LOUDNESS_RANGE);

    // The reading windows follow the ring: every frame of every channel. The gating and
    // range windows take the channels that count, while their mode bits are on.
    const bool ownWindows = (mode & 0x0F) != 0;

    if (momentaryWindow != nullptr) windows[numWindows++] = momentaryWindow.get();
    if (shortTermWindow != nullptr) windows[numWindows++] = shortTermWindow.get();
    numFollowing = numWindows;

    if (ownWindows && integrated && ! gatingShared && gatingWindow != nullptr) windows[numWindows++] = gatingWindow.get();
    if (ownWindows && range && ! rangeShared && rangeWindow != nullptr)       windows[numWindows++] = rangeWindow.get();

    return numWindows;
}

bool Ebur128State::writeAndPushPair (const float* src, size_t firstFrame, size_t frames, double scale, bool keep) noexcept
{
   #if defined (__GNUC__)
    const auto index = (size_t) weighting < filters.size() ? (size_t) weighting : 0;

    if (channels != 2 || unweighted != 0 || runningWindows == 0 || src == nullptr || frames == 0 || scale == 0.0
        || ringCapacity != audioFrames || firstFrame + frames > (size_t) audioFrames || index >= filters.size())
        return false;

    auto* k = filters[index].getKWeighting();

    if (k == nullptr || k->getChannels() != 2)
        return false;

    // Both channels push the two reading windows and nothing else.
    PluginRunningSum* windows[4];
    int numFollowing = 0;

    if (windowsToPush (windows, numFollowing) != 2 || numFollowing != 2)
        return false;

    // A window of no values would evict the very frame a push writes, which the loop below
    // reads before it writes it.
    if (windows[0]->getWindowLength() < 1 || windows[1]->getWindowLength() < 1)
        return false;

    double* dest = audio.data() + firstFrame * 2;

    // A window that reaches back into this write evicts what its frames held before it: the
    // loop reads each of those before it replaces it (they are at or after the frame written).
    PluginRunningSum::PairRun run;

    if (! PluginRunningSum::beginPairRun (windows, 0, frames, 2, keep ? dest : nullptr, run))
        return false;

    double* kept = keep ? replaced.data() : nullptr;
    double* state = k->getStates();
    weightedPairPass ({ src, dest, kept, frames, scale, k->b, k->a, state }, run);

    storedNext = (firstFrame + frames) % (size_t) ringCapacity;
    ringFront = firstFrame + frames;

    bool finite = true;

    for (int j = 0; j < 8; ++j)
        finite = finite && std::isfinite (state[j]);

    if (! finite)
    {
        // A spoiled block measures as silence, as the filter's own pass leaves it, and the
        // windows take it the separate way.
        k->recoverFromNonFinite (dest, frames * 2);
        pushWindows (firstFrame, frames, kept);
        return true;
    }

    PluginRunningSum::endPairRun (windows, 0, frames, run);
    return true;
   #else
    juce::ignoreUnused (src, firstFrame, frames, scale, keep);
    return false;
   #endif
}

void Ebur128State::pushWindows (size_t firstFrame, size_t frames, const double* previous) noexcept
{
    if (runningWindows == 0)
        return;

    const size_t ch = channels;
    PluginRunningSum* windows[4];
    int numFollowing = 0;
    const int numWindows = windowsToPush (windows, numFollowing);

    if (numWindows == 0)
        return;

    // With reading windows the whole ring is stored, and a write never crosses its end.
    for (size_t done = 0; done < frames;)
    {
        const size_t at = storedFrame (firstFrame + done);
        const size_t n = std::min (frames - done, (size_t) ringCapacity - at);

        const auto windowsOf = [&] (size_t c) { return channelMap[c] != 0 ? numWindows : numFollowing; };

        for (size_t c = 0; c < ch; ++c)
        {
            const int count = windowsOf (c);

            // Two neighbouring channels with two windows each go through together.
            if (count == 2 && c + 1 < ch && windowsOf (c + 1) == 2)
            {
                PluginRunningSum::pushValuesTwoChannels (windows, (int) c, audio.data() + at * ch + c, n, ch,
                                                         previous != nullptr ? previous + c : nullptr);
                ++c;
            }
            else if (count > 0)
                PluginRunningSum::pushValues (windows, count, (int) c, audio.data() + at * ch + c, n, ch,
                                               previous != nullptr ? previous + c : nullptr);
        }

        done += n;
    }
}

double Ebur128State::ringSumOfSquares (uint32_t c, size_t firstFrame, size_t frames) const noexcept
{
    const size_t ch = channels;

    if (ringCapacity == audioFrames)
        return sumOfSquares (audio.data() + firstFrame * ch + c, frames, ch);

    const auto stored = (size_t) ringCapacity;
    const size_t at = storedFrame (firstFrame);

    if (at + frames <= stored)
        return sumOfSquares (audio.data() + at * ch + c, frames, ch);

    // Gathered into one run and summed as the stored run would be: the pieces read here are
    // at most two energy chunks long.
    constexpr size_t maxGathered = 2 * energyChunk;
    double gathered[maxGathered];
    frames = std::min (frames, maxGathered);

    for (size_t i = 0; i < frames; ++i)
        gathered[i] = audio[((at + i) % stored) * ch + c];

    return sumOfSquares (gathered, frames, 1, ch == 1);
}

double Ebur128State::ringEnergy (uint32_t c, size_t first, size_t end) const noexcept
{
    // Whole chunks inside [first, end) come from their stored sums; only the pieces at
    // either end are summed here.
    const size_t firstChunk = (first + energyChunk - 1) / energyChunk;
    const size_t endChunk = end == (size_t) audioFrames ? numChunks : end / energyChunk;

    if (firstChunk >= endChunk)
        return ringSumOfSquares (c, first, end - first);

    const size_t wholeFirst = firstChunk * energyChunk;
    const size_t wholeEnd = std::min (endChunk * energyChunk, (size_t) audioFrames);
    settleChunks (firstChunk, endChunk);

    return ringSumOfSquares (c, first, wholeFirst - first)
         + sumOf (chunkEnergy.data() + (size_t) c * numChunks + firstChunk, endChunk - firstChunk)
         + ringSumOfSquares (c, wholeEnd, end - wholeEnd);
}

double Ebur128State::channelEnergy (uint32_t c, size_t frames) const noexcept
{
    const size_t n = (size_t) (audioIndex / channels);

    // The chunks inside [n - frames, n) or [0, n) were completed since the last wrap, and
    // those inside the older part at the end of the ring before it: the chunk that holds
    // the write position is never whole inside either piece.
    if (n >= frames)
        return ringEnergy (c, n - frames, n);

    double sum = ringEnergy (c, 0, n);

    if (ringWrapped != 0)
        sum += ringEnergy (c, (size_t) audioFrames - (frames - n), (size_t) audioFrames);

    return sum;
}

void Ebur128State::storeChunkEnergies (size_t first, size_t end) noexcept
{
    // Every chunk that the frames [first, end) complete gets its sum of squares, over the
    // whole chunk in a fixed order, so the sums do not depend on how the audio was split
    // into calls.
    const size_t ch = channels;

    for (size_t k = first / energyChunk; k < numChunks; ++k)
    {
        const size_t start = k * energyChunk;
        const size_t stop = std::min (start + energyChunk, (size_t) audioFrames);

        if (stop > end)
            break;

        if (stop <= first)
            continue;

        // With the whole ring stored, a completed chunk keeps its frames until the write
        // position comes back to it, and nothing reads its sum before then unless completed
        // again: it is summed when first read, from the same frames in the same order.
        if (ringCapacity == audioFrames)
        {
            chunkPending[k] = 1;
            continue;
        }

        for (size_t c = 0; c < ch; ++c)
            chunkEnergy[c * numChunks + k] = ringSumOfSquares ((uint32_t) c, start, stop - start);
    }
}

void Ebur128State::settleChunks (size_t firstChunk, size_t endChunk) const noexcept
{
    for (size_t k = firstChunk; k < endChunk; ++k)
    {
        if (chunkPending[k] == 0)
            continue;

        const size_t start = k * energyChunk;
        const size_t stop = std::min (start + energyChunk, (size_t) audioFrames);

        for (uint32_t c = 0; c < channels; ++c)
            chunkEnergy[(size_t) c * numChunks + k] = ringSumOfSquares (c, start, stop - start);

        chunkPending[k] = 0;
    }
}

double Ebur128State::weightedSum (const PluginRunningSum* window, size_t frames) const noexcept
{
    double sum = 0.0;

    for (uint32_t c = 0; c < channels; ++c)
    {
        const auto code = channelMap[c];

        if (code == 0)
            continue;

        const double energy = window != nullptr ? window->getSum ((int) c) : channelEnergy (c, frames);
        sum += channelWeight (code) * energy;
    }

    return sum;
}

int Ebur128State::calcGatingBlock (size_t frames, double* out, const PluginRunningSum* source)
{
    const double energy = weightedSum (source, frames) / (double) frames;

    if (out != nullptr)
    {
        *out = energy;
        return SUCCESS;
    }

    if (energy >= histogramBoundaries()[0])
    {
        if (useHistogram)
        {
            ++blockHistogram[(size_t) findBin (energy)];
        }
        else
        {
            try
            {
                if (blockList.size() >= blockListMax)
                    blockList.pop_front();

                blockList.push_back (energy);
            }
            catch (const std::bad_alloc&)
            {
                return ERROR_NOMEM;
            }
        }

        ++gatingBlockCount;
    }

    return SUCCESS;
}

int Ebur128State::storeShortTermBlock()
{
    const uint64_t frames = 30 * (uint64_t) samplesIn100ms;

    if (audioFrames < frames)
        return SUCCESS;

    const double energy = weightedSum (runningWindows != 0 ? rangeSource() : nullptr, (size_t) frames) / (double) frames;

    if (energy >= histogramBoundaries()[0])
    {
        if (useHistogram)
        {
            ++shortTermHistogram[(size_t) findBin (energy)];
        }
        else
        {
            try
            {
                if (shortTermList.size() >= shortTermListMax)
                    shortTermList.pop_front();

                shortTermList.push_back (energy);
            }
            catch (const std::bad_alloc&)
            {
                return ERROR_NOMEM;
            }
        }
    }

    return SUCCESS;
}

//==============================================================================
int Ebur128State::windowedLoudness (PluginRunningSum* window, int32_t windowFrames, int32_t defaultFrames, bool neverFed,
                                    double& out)
{
    const int32_t w = windowFrames == -1 ? defaultFrames : windowFrames;

    // A window longer than the ring can never be read; checking first keeps such a
    // request from resizing the running window.
    if (w <= 0 || audioFrames < (uint64_t) w)
        return ERROR_NO_MODE;

    if (neverFed)
    {
        out = energyToLoudness (0.0);
        return SUCCESS;
    }

    if (window == nullptr && ringCapacity < (uint64_t) w)
        return ERROR_NO_MODE;

    if (window != nullptr && window->getWindowLength() != w)
    {
        if (window == momentaryWindow.get() && gatingShared)
            separateGating();

        if (window == shortTermWindow.get() && rangeShared)
            separateRange();

        window->setWindow (w);
        window->restart (w);
    }

    out = energyToLoudness (weightedSum (window, (size_t) w) / (double) w);
    return SUCCESS;
}

int Ebur128State::momentaryLoudness (double& out, int32_t windowFrames)
{
    return windowedLoudness (momentaryWindow.get(), windowFrames, (int32_t) (4 * samplesIn100ms), false, out);
}

int Ebur128State::shortTermLoudness (double& out, int32_t windowFrames)
{
    return windowedLoudness (shortTermWindow.get(), windowFrames, (int32_t) (30 * samplesIn100ms),
                             runningWindows != 0 && shortTermNeverFed, out);
}

bool Ebur128State::windowFitsMs (unsigned frames) const noexcept
{
    return (uint64_t) frames * 1000 / sampleRate <= windowMs;
}

int Ebur128State::partialLoudness (const PluginRunningSum* window, unsigned frames, double& out) const noexcept
{
    if (frames == 0 || ! windowFitsMs (frames) || audioFrames < frames)
        return ERROR_NO_MODE;

    if (window == nullptr && ringCapacity < frames)
        return ERROR_NO_MODE;

    out = energyToLoudness (weightedSum (window, frames) / (double) frames);
    return SUCCESS;
}

int Ebur128State::momentaryLoudnessOver (unsigned frames, double& out) const noexcept
{
    return partialLoudness (momentaryWindow.get(), frames, out);
}

int Ebur128State::shortTermLoudnessOver (unsigned frames, double& out) const noexcept
{
    if (runningWindows != 0 && shortTermNeverFed && frames != 0 && windowFitsMs (frames) && audioFrames >= frames)
    {
        out = energyToLoudness (0.0);
        return SUCCESS;
    }

    return partialLoudness (shortTermWindow.get(), frames, out);
}

int Ebur128State::energyInInterval (size_t frames, double& out) const noexcept
{
    if (audioFrames < frames || ringCapacity < frames)
        return ERROR_NO_MODE;

    out = weightedSum (nullptr, frames) / (double) frames;
    return SUCCESS;
}

int Ebur128State::loudnessWindow (unsigned frames, double& out) const noexcept
{
    double energy = 0.0;

    if (frames == 0 || ! windowFitsMs (frames) || energyInInterval (frames, energy) != SUCCESS)
        return ERROR_NO_MODE;

    out = energyToLoudness (energy);
    return SUCCESS;
}

void Ebur128State::restartRunningWindows()
{
    if (runningWindows == 0)
        return;

    const auto n = (int) std::min (runningWindows, (unsigned) std::numeric_limits<int>::max());

    if (momentaryWindow != nullptr)
        momentaryWindow->restart (n);

    if (shortTermWindow != nullptr)
        shortTermWindow->restart (n);

    // A shared window restarts with its partner.
    if (! gatingShared && gatingWindow != nullptr)
        gatingWindow->restart (n);

    if (! rangeShared && rangeWindow != nullptr)
        rangeWindow->restart (n);
}

void Ebur128State::shareWindows() noexcept
{
    gatingShared = sharingAllowed && momentaryWindow != nullptr && gatingWindow != nullptr
                && momentaryWindow->getWindowLength() == gatingWindow->getWindowLength();
    rangeShared = sharingAllowed && shortTermWindow != nullptr && rangeWindow != nullptr
               && shortTermWindow->getWindowLength() == rangeWindow->getWindowLength();
}

void Ebur128State::separateGating() noexcept
{
    gatingWindow->copyFrom (*momentaryWindow);
    gatingShared = false;
}

void Ebur128State::separateRange() noexcept
{
    rangeWindow->copyFrom (*shortTermWindow);
    rangeShared = false;
}

void Ebur128State::disableWindowSharing() noexcept
{
    if (runningWindows == 0)
        return;

    if (gatingShared)
        separateGating();

    if (rangeShared)
        separateRange();

    sharingAllowed = false;
}

//==============================================================================
namespace
{
    // First bin that passes a relative gate at energy `threshold`.
    int gateStartBin (double threshold) noexcept
    {
        if (threshold < Ebur128State::histogramBoundaries()[0])
            return 0;

        const int bin = Ebur128State::findBin (threshold);
        return threshold > Ebur128State::histogramEnergies()[(size_t) bin] ? bin + 1 : bin;
    }
}

int Ebur128State::gatedLoudness (const Ebur128State* state, double& out)
{
    if (state != nullptr && ! state->hasMode (MODE_INTEGRATED))
        return ERROR_NO_MODE;

    const auto& energies = histogramEnergies();
    uint64_t count = 0;
    double sum = 0.0;

    if (state != nullptr)
    {
        if (state->useHistogram)
        {
            for (size_t i = 0; i < (size_t) histogramBins; ++i)
            {
                count += state->blockHistogram[i];
                sum += (double) state->blockHistogram[i] * energies[i];
            }
        }
        else
        {
            count = state->blockList.size();
            for (double e : state->blockList)
                sum += e;
        }
    }

    if (count == 0)
    {
        out = minusInfinity;
        return SUCCESS;
    }

    const double threshold = (sum / (double) count) * relativeGateFactor;
    uint64_t count2 = 0;
    double sum2 = 0.0;

    if (state->useHistogram)
    {
        for (size_t i = (size_t) gateStartBin (threshold); i < (size_t) histogramBins; ++i)
        {
            count2 += state->blockHistogram[i];
            sum2 += (double) state->blockHistogram[i] * energies[i];
        }
    }
    else
    {
        for (double e : state->blockList)
            if (e >= threshold)
            {
                ++count2;
                sum2 += e;
            }
    }

    out = count2 == 0 ? minusInfinity : energyToLoudness (sum2 / (double) count2);
    return SUCCESS;
}

int Ebur128State::loudnessRange (const Ebur128State* state, double& out)
{
    if (state != nullptr && ! state->hasMode (MODE_LOUDNESS_RANGE))
        return ERROR_NO_MODE;

    if (state == nullptr)
    {
        out = 0.0;
        return SUCCESS;
    }

    double low = 0.0, high = 0.0;

    if (state->useHistogram)
    {
        const auto& energies = histogramEnergies();
        const auto& h = state->shortTermHistogram;
        uint64_t n = 0;
        double power = 0.0;

        for (size_t i = 0; i < (size_t) histogramBins; ++i)
        {
            n += h[i];
            power += (double) h[i] * energies[i];
        }

        if (n == 0)
        {
            out = 0.0;
            return SUCCESS;
        }

        const auto start = (size_t) gateStartBin ((power / (double) n) * rangeGateFactor);
        uint64_t gated = 0;

        for (size_t i = start; i < (size_t) histogramBins; ++i)
            gated += h[i];

        if (gated == 0)
        {
            out = 0.0;
            return SUCCESS;
        }

        const auto lowIndex = (uint64_t) ((double) (gated - 1) * 0.1 + 0.5);
        const auto highIndex = (uint64_t) ((double) (gated - 1) * 0.95 + 0.5);

        // The percentile of 0-based index k lies in the bin at which the running total
        // first exceeds k.
        uint64_t total = 0;
        size_t bin = start;

        for (; bin < (size_t) histogramBins; ++bin)
        {
            total += h[bin];

            if (total > lowIndex)
                break;
        }

        low = energies[bin];

        while (total <= highIndex && bin + 1 < (size_t) histogramBins)
            total += h[++bin];

        high = energies[bin];
    }
    else
    {
        const auto n = state->shortTermList.size();

        if (n == 0)
        {
            out = 0.0;
            return SUCCESS;
        }

        std::vector<double> sorted;

        try
        {
            sorted.assign (state->shortTermList.begin(), state->shortTermList.end());
        }
        catch (const std::bad_alloc&)
        {
            return ERROR_NOMEM;
        }

        std::sort (sorted.begin(), sorted.end());

        double power = 0.0;
        for (double e : sorted)
            power += e;

        const double threshold = (power / (double) n) * rangeGateFactor;
        const auto first = (size_t) (std::lower_bound (sorted.begin(), sorted.end(), threshold) - sorted.begin());
        const auto m = n - first;

        if (m == 0)
        {
            out = 0.0;
            return SUCCESS;
        }

        high = sorted[first + (size_t) ((double) (m - 1) * 0.95 + 0.5)];
        low = sorted[first + (size_t) ((double) (m - 1) * 0.1 + 0.5)];
    }

    out = energyToLoudness (high) - energyToLoudness (low);
    return SUCCESS;
}

int Ebur128State::truePeakMax (double& out) const noexcept
{
    if (! hasMode (MODE_TRUE_PEAK))
        return ERROR_NO_MODE;

    double peak = 0.0;

    for (uint32_t c = 0; c < channels; ++c)
        peak = std::max (peak, std::max (lastTruePeak[c], lastSamplePeak[c]));

    out = peak;
    return SUCCESS;
}

} // namespace qel
