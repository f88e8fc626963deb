/*
 * Plays the loaded file as an audio source, either from samples rendered earlier or by running the
 * source samples through the engine block by block. attach sets the file, the lengths and, if the
 * rates differ, a resampler that pulls from this object; detach undoes this after a fade. The
 * processor's non-realtime flag acts as the play switch, and the fade state keeps playback active
 * while it fades out. Positions, lengths and the file pointer are atomics, and the rendered
 * samples are read under the file's renderedLock.
 */
namespace qel
{

void configureEngineHistory (Loudness& engine, bool resize, bool rebuild);

LoudnessAudioFilePlaybackState::LoudnessAudioFilePlaybackState (LoudnessAudioProcessor& p)
    : processor (p)
{
}

LoudnessAudioFilePlaybackState::~LoudnessAudioFilePlaybackState()
{
    // The resampler was given a pointer to this object, so it goes first, while the members still
    // exist.
    resampler.reset();
}

// Kept within 0 and the int maximum because the position is later cast to an int buffer index.
void LoudnessAudioFilePlaybackState::setNextReadPosition (juce::int64 position)
{
    readPosition.store (juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), position));
}

void LoudnessAudioFilePlaybackState::setTotalLength (juce::int64 sourceLengthToUse, int latency)
{
    sourceLength.store (std::max<juce::int64> (0, sourceLengthToUse));
    const juce::int64 source = sourceLength.load();
    // The engine delays its output, so playback runs on by the latency to let the end be heard:
    // 48000 samples with latency 512 give 48512. An empty source stays at 0.
    const juce::int64 total = (source > 0 && latency > 0) ? source + latency : source;
    totalLength.store (juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), total));
}

void LoudnessAudioFilePlaybackState::attach (LoudnessAudioFile* file, std::optional<juce::AudioChannelSet>, double deviceRate,
                                             std::optional<juce::AudioChannelSet>, double fileRate, int channelCount,
                                             juce::int64 length, int blockSize)
{
    audioFile.store (file);
    setTotalLength (length, processor.getLoudness().getStreamLatency());

    resampler.reset();

    // Equal rates need no resampler: a 44100 Hz file on a 48000 Hz device gets one, a 48000 Hz
    // file does not. It continues from the current read position.
    if (fileRate > 0.0 && channelCount >= 1 && deviceRate > 0.0 && deviceRate != fileRate)
    {
        resampler = std::make_unique<PluginResamplingAudioSource> (this, fileRate, channelCount);
        resampler->prepareToPlay (std::max (1, blockSize), deviceRate);
        resampler->resetTo (readPosition.load());
    }
}

// stopPlayback comes first, as it reads the fade setting from the file and waits for the fade-out
// before the resampler and the file pointer go.
void LoudnessAudioFilePlaybackState::detach()
{
    stopPlayback (false);
    requestedStart.store (0);
    setState (AudioFadeState::idle);
    resampler.reset();
    audioFile.store (nullptr);
    sourceLength.store (0);
    totalLength.store (0);
}

bool LoudnessAudioFilePlaybackState::isActive() const
{
    return processor.isNonRealtime() || getState() != AudioFadeState::idle;
}

// A negative position leaves the requested start as it is. The choice between rendered and source
// samples is made here, once per start, and getNextAudioBlock follows it.
void LoudnessAudioFilePlaybackState::startPlayback (juce::int64 position)
{
    auto* file = audioFile.load();
    {
        bool rendered = false;
        if (file != nullptr)
        {
            const std::lock_guard lock (file->renderedLock);
            rendered = file->renderedSamples.getNumSamples() > 0;
        }
        playRendered = rendered;
    }

    if (position >= 0)
        setPlaybackStart (position);

    configureEngineHistory (processor.getLoudness(), true, false);

    if (resampler != nullptr)
        resampler->resetTo (readPosition.load());

    const bool fades = file == nullptr || file->fadesEnabled;
    // Set before the flag below is raised, so playback does not begin without its fade. Playback
    // that is already active gets no second fade-in.
    if (fades && ! processor.isNonRealtime() && getState() == AudioFadeState::idle)
        setState (AudioFadeState::fadingIn);

    processor.setNonRealtime (true);
    processor.getLoudness().notifyVisualsChanged();
}

void LoudnessAudioFilePlaybackState::setPlaybackStart (juce::int64 position)
{
    auto* file = audioFile.load();
    const bool fades = file == nullptr || file->fadesEnabled;
    if (fades && isActive())
        beginFadeOut();

    // Rounds down to a block boundary: 1000 with blocks of 512 becomes 1000 - 488 = 512. The lower
    // limit of 1 prevents a modulo by zero.
    const juce::int64 block = std::max (1, processor.getLoudness().getBlocksize());
    requestedStart.store (position - position % block);
}

void LoudnessAudioFilePlaybackState::beginFadeOut()
{
    auto* file = audioFile.load();
    if (file != nullptr && ! file->fadesEnabled)
        return;
    if (getState() != AudioFadeState::fadingOut)
        setState (AudioFadeState::fadingOut);
}

// May block the calling thread for fadeOutWaitMs unless immediate is set, fades are off or
// playback is already idle.
void LoudnessAudioFilePlaybackState::stopPlayback (bool immediate)
{
    if (! processor.isNonRealtime() && getState() == AudioFadeState::idle)
        return;

    auto* file = audioFile.load();
    const bool fades = file == nullptr || file->fadesEnabled;

    if (immediate || ! fades)
    {
        processor.setNonRealtime (false);
    }
    else
    {
        // The fade state is set before the flag drops, so isActive stays true while the fade runs.
        beginFadeOut();
        processor.setNonRealtime (false);
        juce::Thread::sleep (fadeOutWaitMs);
    }

    processor.getLoudness().notifyVisualsChanged();
}

void LoudnessAudioFilePlaybackState::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples < 1)
        return;

    // Cleared first, so that each early return and each part not filled below is silence.
    info.clearActiveBufferRegion();

    auto* file = audioFile.load();
    if (file == nullptr)
        return;

    const int count = info.numSamples;
    const juce::int64 start = readPosition.load();
    const juce::int64 length = file->lengthInSamples;

    if (playRendered)
    {
        const std::lock_guard lock (file->renderedLock);
        const int channels = std::min (info.buffer->getNumChannels(), file->renderedSamples.getNumChannels());
        // The smallest of three limits: with 1200 samples, start 1000 and count 512, 200 are
        // copied. Past the end n is not positive and nothing is copied, yet the position still
        // advances by count.
        const juce::int64 n = std::min<juce::int64> ({ length - start, (juce::int64) count,
                                                       (juce::int64) file->renderedSamples.getNumSamples() - start });
        if (n > 0)
            for (int ch = 0; ch < channels; ++ch)
                info.buffer->copyFrom (ch, info.startSample, file->renderedSamples, ch, (int) start, (int) n);
        readPosition.store (start + count);
        return;
    }

    const int channels = std::min (info.buffer->getNumChannels(), file->channelCount);
    if (channels < 1)
    {
        readPosition.store (start + count);
        return;
    }

    // The last argument keeps the allocated memory when it is large enough, which spares the audio
    // callback an allocation.
    working.setSize (channels, count, false, false, true);
    working.clear();
    const juce::int64 available = std::min<juce::int64> (length, file->samples.getNumSamples());
    const juce::int64 first = std::max<juce::int64> (start, 0);
    // For start 900, count 512 and 1000 available samples, 100 are copied and the remaining 412
    // stay silent.
    const juce::int64 end = std::min<juce::int64> (start + count, available);
    if (end > first)
        for (int ch = 0; ch < channels; ++ch)
            working.copyFrom (ch, (int) (first - start), file->samples, ch, (int) first, (int) (end - first));

    readPosition.store (start + count);

    auto& engine = processor.getLoudness();
    // The engine gets the full count even past the file's end, since that silence pushes out the
    // delayed last samples.
    engine.processBlock (engine.getOwnContext(), true, channels, channels, working, working, working, start, false);

    for (int ch = 0; ch < channels; ++ch)
        info.buffer->copyFrom (ch, info.startSample, working, ch, 0, count);
}

} // namespace qel
