/*
 * Decodes a WAV or FLAC file from start to end and measures its RMS level, sample peak, true peak,
 * integrated loudness and loudness range. The input stream notes reads that fall short, and the
 * measurement loop looks at that note after each block, so a truncated file ends in a message
 * instead of numbers. The stream has to be switched to checking after the reader is created and
 * before the first block is read. Measured values are stored only once the whole length has been
 * decoded and the file on disk is found unchanged.
 */
namespace qel
{

// The extension alone selects the stricter rule for short reads in read().
LoudnessFileCheck::CheckedInputStream::CheckedInputStream (const juce::File& file)
    : juce::FileInputStream (file),
      isWav (file.hasFileExtension ("wav"))
{
}

// Passes the read through and only records a failure. With 4096 bytes wanted and 1000 delivered, a
// WAV stream is marked as failed, while a FLAC stream is marked only when nothing arrives or the
// read reports an error. A request for zero bytes does not count. The mark is not cleared here, so
// one short read spoils the whole pass.
int LoudnessFileCheck::CheckedInputStream::read (void* destination, int maxBytesToRead)
{
    const int count = juce::FileInputStream::read (destination, maxBytesToRead);

    if (active && maxBytesToRead > 0 && (count <= 0 || (isWav && count < maxBytesToRead)))
        failed = true;

    return count;
}

// While checking is active, being found at the end counts as a failure too; the answer itself
// stays truthful.
bool LoudnessFileCheck::CheckedInputStream::isExhausted()
{
    const bool exhausted = getPosition() >= getTotalLength();

    if (active && exhausted)
        failed = true;

    return exhausted;
}

//==============================================================================
LoudnessFileCheck::Measurement LoudnessFileCheck::measure (const juce::File& file, Progress progress)
{
    Measurement result;
    result.path = file.getFullPathName();
    result.checkTime = juce::Time::currentTimeMillis();

    // Reports progress; false when the caller asked to stop.
    auto report = [&progress, &result] (double fraction)
    {
        // Without a callback the measurement cannot be cancelled. On false the result is already
        // filled in, so the caller just returns it.
        if (progress && ! progress (fraction))
        {
            result.status = cancelled;
            result.message = "Cancelled";
            return false;
        }
        return true;
    };

    if (! report (0.0))
        return result;

    if (! file.hasFileExtension ("wav;flac"))
    {
        result.message = "Supported files: WAV and FLAC.";
        return result;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    auto stream = std::make_unique<CheckedInputStream> (file);
    // Ownership moves into the reader below, so this pointer may be used only once a reader
    // exists, and no longer than it does.
    auto* checked = stream.get();
    // Size and modification time from before the first read, compared again after the last one.
    const juce::int64 sizeBefore = file.getSize();
    const juce::int64 modifiedBefore = file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;

    std::unique_ptr<juce::AudioFormatReader> reader;
    PluginAudioFileGuard::Layout layout;

    if (! stream->failedToOpen())
    {
        // The chunk structure is walked before JUCE's reader sees the file; the walk can be
        // cancelled like the measurement.
        const auto walked = PluginAudioFileGuard::checkStructure (*stream, layout, [&report] { return report (0.0); });

        // The walk's callback may have cancelled; the status tells that apart from a bad
        // structure.
        if (result.status == cancelled)
            return result;

        if (walked.wasOk())
            reader.reset (formats.createReaderFor (std::move (stream)));
    }

    if (reader == nullptr)
    {
        result.message = "Could not read the audio file.";
        return result;
    }

    // Opening the file may touch its end or read short without harm, so checking starts only now.
    checked->active = true;
    result.lengthInSamples = reader->lengthInSamples;
    result.sampleRate = reader->sampleRate;
    result.channelCount = (int) reader->numChannels;

    if (result.channelCount < 1)
    {
        result.message = "The file has no audio channels.";
        return result;
    }

    if (result.channelCount > PluginAudioFileGuard::maximumChannels)
    {
        result.message = "Unsupported channel count (at most 64 channels).";
        return result;
    }

    const double rate = result.sampleRate;

    // Written as a negated range so that a NaN rate is refused too; a fractional rate such as
    // 44100.5 fails the last test.
    if (result.lengthInSamples <= 0 || ! (rate >= 8000.0 && rate <= 384000.0) || rate != std::floor (rate))
    {
        result.message = "Empty audio or unsupported sample rate (8-384 kHz).";
        return result;
    }

    // A declared length that the file cannot hold is refused before any buffer is made for it.
    if (PluginAudioFileGuard::checkLength (*reader, layout).failed())
    {
        result.message = "Audio decoding failed; partial measurements were discarded.";
        return result;
    }

    const auto channelLayout = reader->getChannelLayout();
    result.layoutDescription = channelLayout.getDescription();

    constexpr int blockSize = 4096;
    const int channels = result.channelCount;
    const juce::int64 length = result.lengthInSamples;

    LoudnessMeter meter;
    meter.lraEnabled = true;
    meter.prepare (channels, rate, 11, blockSize, true, channelLayout);
    meter.lraDirty = true;

    // The true peak is the limiter's own reading (eight-fold reconstruction), not the meters'
    // four-fold one, which reads broadband material low: the limiter's checks compare the two.
    LoudnessTruePeakDetector truePeakDetector;
    truePeakDetector.prepare (channels);
    float truePeakFactor = 0.0f;

    juce::AudioBuffer<float> buffer (channels, blockSize);
    double sumOfSquares = 0.0;
    float largest = 0.0f;

    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        if (! report ((double) position / (double) length))
            return result;

        // The last block is shorter: 10000 samples give 4096, 4096 and 1808.
        const int count = (int) std::min<juce::int64> (length - position, blockSize);

        // The stream's flag is tested beside the reader's result, so missing bytes stop the pass
        // even if the reader reports success.
        if (! reader->read (&buffer, 0, count, position, true, true) || checked->failed)
        {
            result.message = "Audio decoding failed; partial measurements were discarded.";
            return result;
        }

        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer (c);

            for (int i = 0; i < count; ++i)
            {
                // The channel's whole block is checked before the meter receives it, since one
                // infinity or NaN would stay in the running sum.
                if (! std::isfinite (x[i]))
                {
                    result.message = "Audio contains a non-finite sample.";
                    return result;
                }

                sumOfSquares += (double) x[i] * (double) x[i];
                largest = std::max (largest, std::abs (x[i]));
            }

            meter.processChannel (c, x, count);
            truePeakFactor = std::max (truePeakFactor, truePeakDetector.process (c, x, count));
        }
    }

    if (! report (1.0))
        return result;

    const juce::int64 modifiedAfter = file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;

    if (file.getSize() != sizeBefore || modifiedAfter != modifiedBefore)
    {
        result.message = "The file changed while it was being measured. Recheck the finished file.";
        return result;
    }

    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    auto& values = result.values;

    // The mean runs over all channels together: a constant 0.5 on one of two channels, the other
    // silent, gives 0.125, about -9 dB, while the sample peak reads about -6 dB.
    values[RMS] = sumOfSquares > 0.0 ? 10.0 * std::log10 (sumOfSquares / ((double) channels * (double) length)) : minusInfinity;
    values[SamplePeak] = largest > 0.0f ? 20.0 * std::log10 ((double) largest) : minusInfinity;

    // Type 11 is the linked integrated loudness, so channel 0 answers for the whole file.
    const float integrated = meter.getMeasurement (0, 11, false);
    if (std::isfinite (integrated))
        values[Integrated] = integrated;

    meter.updateLRA();
    // The range is stored only from three seconds on, 144000 samples at 48 kHz; otherwise its
    // value stays as initialised.
    if (std::isfinite (integrated) && (double) length >= 3.0 * rate && std::isfinite (meter.getLRA()))
        values[LRA] = meter.getLRA();

    // The detector reports the instants its delay behind the input: silence brings out the last.
    for (int c = 0; c < channels; ++c)
        truePeakFactor = std::max (truePeakFactor, truePeakDetector.process (c, static_cast<const float*> (nullptr),
                                                                             LoudnessTruePeakDetector::delay + 8));

    const double truePeak = truePeakFactor > 0.0f ? 20.0 * std::log10 ((double) truePeakFactor) : minusInfinity;
    // Reconstruction can read slightly below the samples themselves; the true peak is never
    // reported under the sample peak.
    values[TruePeak] = std::max (values[SamplePeak], truePeak);

    result.status = measured;
    return result;
}

} // namespace qel
