/*
 * Pulls audio from an input source and hands it out at another sample rate, with one resampler per
 * channel. prepareToPlay sets the output rate and the buffers and must come before playback; until
 * then, and after releaseResources, blocks are silent. getNextAudioBlock first delivers samples
 * left pending from earlier blocks and calls refill when they run out. The channels are fed equal
 * amounts of input, which keeps them in step. Moving, or changing the looping, discards the
 * resamplers' history and moves the input to match position.
 */
namespace qel
{

// The input is not deleted by this class, so it must outlive its use here. outputRate is still 0,
// so the input's position is taken over unconverted.
PluginResamplingAudioSource::PluginResamplingAudioSource (juce::PositionableAudioSource* inputToUse, double rate, int channelsToUse)
    : sourceRate (rate), channelCount (std::max (1, channelsToUse)), input (inputToUse)
{
    if (input != nullptr)
    {
        position = input->getNextReadPosition();
        looping = input->isLooping();
    }
}

PluginResamplingAudioSource::~PluginResamplingAudioSource()
{
    dropResamplers();
}

// Before prepareToPlay the position passes unchanged. From 44100 to 48000 Hz, input position 44100
// becomes output position 48000.
juce::int64 PluginResamplingAudioSource::toOutputPosition (juce::int64 p) const noexcept
{
    if (outputRate > 0.0 && outputRate != sourceRate)
        return std::llround ((double) p * outputRate / sourceRate);
    return p;
}

juce::int64 PluginResamplingAudioSource::toInputPosition (juce::int64 q) const noexcept
{
    if (outputRate > 0.0 && outputRate != sourceRate)
        return std::llround ((double) q * sourceRate / outputRate);
    return q;
}

soxr* PluginResamplingAudioSource::createResampler (double inRate, double outRate)
{
    // Linear phase, ~30 bits (about 180 dB), flat to 0.98 of Nyquist: a 2 % transition band.
    auto quality = soxr_quality_spec (SOXR_32_BITQ, 0);
    quality.precision = 30.0;
    quality.phase_response = 50.0;
    quality.passband_end = 0.98;
    quality.stopband_begin = 1.0;
    quality.flags = SOXR_ROLLOFF_SMALL | SOXR_DOUBLE_PRECISION;
    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const auto runtime = soxr_runtime_spec (1);

    soxr_error_t error = nullptr;
    auto* resampler = soxr_create (inRate, outRate, 1, &error, &io, &quality, &runtime);
    jassert (error == nullptr && resampler != nullptr);
    return error == nullptr ? resampler : nullptr;
}

void PluginResamplingAudioSource::dropResamplers()
{
    for (auto& c : channels)
        if (c.resampler != nullptr)
            soxr_delete (c.resampler);
    channels.clear();
}

void PluginResamplingAudioSource::prepareToPlay (int blockSize, double rate)
{
    const std::lock_guard lock (mutex);
    // Set before reset() runs below, which converts position and builds the resamplers with this
    // rate.
    outputRate = rate;

    const double ratio = rate > 0.0 ? sourceRate / rate : 1.0;
    // Input samples that cover one block, counted as at least 2048 output samples: from 96000 to
    // 48000 Hz, a block of 512 gives 2048 x 2 = 4096.
    inputBlockLength = std::max (2048, (int) std::ceil ((double) std::max (blockSize, 2048) * ratio));

    if (input != nullptr)
        input->prepareToPlay (inputBlockLength, sourceRate);

    dropResamplers();

    if (rate > 0.0 && rate != sourceRate && sourceRate > 0.0)
    {
        const size_t chunkOut = (size_t) std::ceil ((double) inputBlockLength * rate / sourceRate) + 64;

        for (int ch = 0; ch < channelCount; ++ch)
        {
            auto& c = channels.emplace_back();
            c.resampler = createResampler (sourceRate, rate);
            c.pending.reserve (chunkOut + (size_t) std::max (blockSize, 2048) * 2 + 64);
        }

        inputBuffer.setSize (channelCount, inputBlockLength);
        conversion.assign ((size_t) inputBlockLength, 0.0);
        chunkOutput.assign (chunkOut, 0.0);
    }
    else
    {
        inputBuffer.setSize (0, 0);
        conversion.clear();
        chunkOutput.clear();
    }

    prepared = true;
    reset();
}

// position is kept, so a later prepareToPlay goes on from the same output position.
void PluginResamplingAudioSource::releaseResources()
{
    const std::lock_guard lock (mutex);
    if (input != nullptr)
        input->releaseResources();
    dropResamplers();
    inputBuffer.setSize (0, 0);
    conversion.clear();
    chunkOutput.clear();
    inputBlockLength = 0;
    prepared = false;
}

void PluginResamplingAudioSource::clearResamplers()
{
    // A fresh resampler per channel: libsoxr 0.1.3's soxr_clear() leaves a resampler of this
    // configuration unusable (it crashes on the next soxr_process).
    for (auto& c : channels)
    {
        if (c.resampler != nullptr)
            soxr_delete (c.resampler);
        c.resampler = createResampler (sourceRate, outputRate);
        c.pending.clear();
        c.readOffset = 0;
    }
    inputFed = 0;
    outputTaken = 0;
}

// Restarts at position with empty resamplers, since filter history and pending samples belong to
// the old place. The caller must hold the mutex, which is not recursive.
void PluginResamplingAudioSource::reset()
{
    clearResamplers();
    if (input != nullptr)
        input->setNextReadPosition (toInputPosition (position));
}

void PluginResamplingAudioSource::setNextReadPosition (juce::int64 outputPosition)
{
    const std::lock_guard lock (mutex);
    position = std::max<juce::int64> (outputPosition, 0);
    reset();
}

// The input is moved to the exact position given, not by way of reset(), which would round twice:
// from 96000 to 44100 Hz, input position 1 becomes output position 0 and would come back as 0.
void PluginResamplingAudioSource::resetTo (juce::int64 inputPosition)
{
    const std::lock_guard lock (mutex);
    inputPosition = std::max<juce::int64> (inputPosition, 0);
    position = toOutputPosition (inputPosition);
    clearResamplers();
    if (input != nullptr)
        input->setNextReadPosition (inputPosition);
}

juce::int64 PluginResamplingAudioSource::getNextReadPosition() const
{
    const std::lock_guard lock (mutex);
    return position;
}

juce::int64 PluginResamplingAudioSource::getTotalLength() const
{
    const std::lock_guard lock (mutex);
    return input != nullptr ? toOutputPosition (input->getTotalLength()) : 0;
}

bool PluginResamplingAudioSource::isLooping() const
{
    const std::lock_guard lock (mutex);
    return looping;
}

void PluginResamplingAudioSource::setLooping (bool shouldLoop)
{
    const std::lock_guard lock (mutex);
    // Setting the same value again must not reach reset(), as that would restart the filters in
    // the middle of playback. A real change does need it, because pending samples were made under
    // the old setting.
    if (looping == shouldLoop)
        return;
    looping = shouldLoop;
    if (input != nullptr)
        input->setLooping (shouldLoop);
    reset();
}

int PluginResamplingAudioSource::getInputBlockLength() const
{
    const std::lock_guard lock (mutex);
    return inputBlockLength;
}

bool PluginResamplingAudioSource::isResampling() const
{
    const std::lock_guard lock (mutex);
    return ! channels.empty();
}

void PluginResamplingAudioSource::refill (juce::int64 stillWanted)
{
    // Enough input for what is still wanted (plus a margin for the filter's delay), in chunks of
    // at most inputBlockLength; surplus output waits in the channels' pending samples.
    const double ratio = sourceRate / outputRate;
    // From 88200 to 44100 Hz, 512 wanted samples need 1024 + 64 = 1088 input samples. The limit is
    // applied in 64 bits, before the count is narrowed to int.
    const juce::int64 needed = (juce::int64) std::ceil ((double) stillWanted * ratio) + 64;
    const int count = (int) juce::jlimit<juce::int64> (1, inputBlockLength, needed);

    inputBuffer.clear();
    if (input != nullptr)
        input->getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, count));

    for (int ch = 0; ch < channelCount; ++ch)
    {
        auto& c = channels[(size_t) ch];
        const float* in = inputBuffer.getReadPointer (ch);
        for (int i = 0; i < count; ++i)
            conversion[(size_t) i] = (double) in[i];

        // Compact what was delivered before appending.
        if (c.readOffset > 0)
        {
            c.pending.erase (c.pending.begin(), c.pending.begin() + (std::ptrdiff_t) c.readOffset);
            c.readOffset = 0;
        }

        size_t consumed = 0;
        // One call may take only part of the chunk when chunkOutput fills up, so the rest is
        // offered again. A call that neither takes nor gives anything ends the loop.
        for (int guard = 0; c.resampler != nullptr && guard < 1000 && consumed < (size_t) count; ++guard)
        {
            size_t used = 0, produced = 0;
            soxr_process (c.resampler, conversion.data() + consumed, (size_t) count - consumed, &used,
                          chunkOutput.data(), chunkOutput.size(), &produced);
            c.pending.insert (c.pending.end(), chunkOutput.begin(), chunkOutput.begin() + (std::ptrdiff_t) produced);
            consumed += used;
            if (used == 0 && produced == 0)
                break;
        }
    }

    inputFed += count;
}

void PluginResamplingAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const std::lock_guard lock (mutex);

    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    if (! prepared)
    {
        info.clearActiveBufferRegion();
        return;
    }

    if (channels.empty())
    {
        if (input != nullptr)
            input->getNextAudioBlock (info);
        else
            info.clearActiveBufferRegion();
        for (int ch = channelCount; ch < info.buffer->getNumChannels(); ++ch)
            info.buffer->clear (ch, info.startSample, info.numSamples);
        position += info.numSamples;
        return;
    }

    info.clearActiveBufferRegion();

    const juce::int64 total = input != nullptr ? toOutputPosition (input->getTotalLength()) : 0;
    // Without looping, output stops at the end: with a total of 1000, position 900 and a block of
    // 512, 100 samples are wanted and the other 412 stay silent from the clearing above.
    const juce::int64 wanted = looping ? info.numSamples
                                       : std::min<juce::int64> (info.numSamples, std::max<juce::int64> (total - position, 0));
    const int outChannels = std::min (info.buffer->getNumChannels(), channelCount);
    juce::int64 delivered = 0;

    // Each turn either delivers or refills. The first refills after a reset may bring no output
    // because of the filter's delay; the guard ends the loop if none ever comes, and the rest of
    // the block stays silent.
    for (int guard = 0; delivered < wanted && guard < 100000; ++guard)
    {
        const juce::int64 n = std::min<juce::int64> ((juce::int64) channels.front().available(), wanted - delivered);

        if (n > 0)
        {
            for (int ch = 0; ch < channelCount; ++ch)
            {
                auto& c = channels[(size_t) ch];
                if (ch < outChannels)
                {
                    float* out = info.buffer->getWritePointer (ch, info.startSample + (int) delivered);
                    for (juce::int64 i = 0; i < n; ++i)
                        out[i] = (float) c.pending[c.readOffset + (size_t) i];
                }
                // Advances even for channels the buffer has no place for; otherwise they would
                // fall behind the first channel, whose available() stands for all.
                c.readOffset += (size_t) n;
            }
            delivered += n;
            outputTaken += n;
            continue;
        }

        refill (wanted - delivered);
    }

    // Counts the whole block even when less was delivered, so time runs on past the end as it does
    // in pass-through.
    position += info.numSamples;
}

} // namespace qel
