/*
 * Loads a whole audio file into memory and pads it with silence to whole blocks. The caller must
 * set channelCount and lengthInSamples first, since these size the buffer and bound the read loop.
 */
namespace qel
{

juce::int64 PluginAudioFileData::roundUpToBlocks (juce::int64 n, int blockSize) noexcept
{
    if (n <= 0 || blockSize <= 0)
        return 0;
    // Integer division drops the remainder, so 1000 samples in blocks of 512 give 1511 / 512 = 2
    // blocks, or 1024 samples.
    return (n + blockSize - 1) / blockSize * blockSize;
}

bool PluginAudioFileData::readAudioData (juce::AudioFormatReader& reader, int blockSize,
                                         const std::function<bool (double)>& progress, juce::String& error)
{
    // A false from here, from a cancel or from a failed read leaves error untouched.
    if (blockSize <= 0 || channelCount <= 0 || lengthInSamples < 0)
        return false;

    const juce::int64 padded = roundUpToBlocks (lengthInSamples, blockSize);
    if (lengthInSamples > maximumLength || padded > (juce::int64) std::numeric_limits<int>::max())
    {
        error = fileTooLongText;
        return false;
    }

    try
    {
        samples.setSize (channelCount, (int) padded, false, false, false);
    }
    catch (const std::bad_alloc&)
    {
        samples = {};
        error = outOfMemoryText;
        return false;
    }

    for (juce::int64 start = 0; start < lengthInSamples; start += blockSize)
    {
        if (progress && ! progress ((double) start / (double) lengthInSamples))
            return false;

        const int count = (int) std::min<juce::int64> (blockSize, lengthInSamples - start);
        if (! reader.read (&samples, (int) start, count, start, true, true))
            return false;
    }

    // The added tail is silence.
    for (int ch = 0; ch < channelCount; ++ch)
        samples.clear (ch, (int) lengthInSamples, (int) (padded - lengthInSamples));

    return true;
}

} // namespace qel
