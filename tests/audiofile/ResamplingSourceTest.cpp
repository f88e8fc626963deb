/*
 * Measures a resampling source against signals whose result can be calculated: sines, impulses and
 * silence. A BufferSource supplies the input and records how it is prepared, moved and read; the
 * resampler pulls from it, readAll collects the output, and toneAt turns a stretch of that output
 * into level and phase at one frequency. The resampler has to be prepared with the output rate
 * before it is read. Its reads continue from the current position, so the order of resets and
 * reads decides which input time an output sample stands for.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <complex>

using namespace qel;

namespace
{
/** A positionable source over a buffer that remembers where it was moved to. */
struct BufferSource : juce::PositionableAudioSource
{
    explicit BufferSource (juce::AudioBuffer<float> b) : buffer (std::move (b)) {}

    void prepareToPlay (int block, double rate) override { preparedBlock = block; preparedRate = rate; }
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // Keeps the largest request seen, so that a test can check the resampler against the input
        // block length it announced.
        largestRead = std::max (largestRead, info.numSamples);
        // Clearing first makes samples before 0 or past the end of the buffer read as silence,
        // since the loop below writes only those inside it.
        info.clearActiveBufferRegion();
        for (int ch = 0; ch < std::min (info.buffer->getNumChannels(), buffer.getNumChannels()); ++ch)
            for (int i = 0; i < info.numSamples; ++i)
            {
                const juce::int64 p = position + i;
                if (p >= 0 && p < buffer.getNumSamples())
                    info.buffer->setSample (ch, info.startSample + i, buffer.getSample (ch, (int) p));
            }
        // The position moves by the whole request, even past the end, so it can become larger than
        // getTotalLength().
        position += info.numSamples;
    }
    void setNextReadPosition (juce::int64 p) override { position = p; }
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return buffer.getNumSamples(); }
    bool isLooping() const override { return looping; }
    void setLooping (bool l) override { looping = l; }

    juce::AudioBuffer<float> buffer;
    juce::int64 position = 0;
    bool looping = false;
    int preparedBlock = 0, largestRead = 0;
    double preparedRate = 0.0;
};

// Sample 0 is a rising zero crossing in each channel, so a sine here has phase -90 degrees
// relative to a cosine. The phase checks below depend on that.
juce::AudioBuffer<float> sine (double frequency, double rate, int samples, double amplitude = 0.5, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)));
    return b;
}

/** All of the source's output from its current position, read in blocks of 512. */
std::vector<double> readAll (PluginResamplingAudioSource& source, int count, int channel = 0)
{
    // The block has two channels even when the source was made for one, so channel must be 0 or 1.
    juce::AudioBuffer<float> block (2, 512);
    std::vector<double> out;
    while ((int) out.size() < count)
    {
        // The last block is cut to what is left, so the source advances by exactly count samples:
        // for 49024 that is 95 blocks of 512 and one of 384.
        const int n = std::min (512, count - (int) out.size());
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
        for (int i = 0; i < n; ++i)
            out.push_back (block.getSample (channel, i));
    }
    return out;
}

/** Complex amplitude at a frequency (cycles per sample) over [first, first + n), with a Kaiser
    window (beta 20: side lobes far below -150 dB), scaled so that a sine of amplitude A reads A. */
std::complex<double> toneAt (const std::vector<double>& x, size_t first, size_t n, double cyclesPerSample)
{
    const double beta = 20.0;
    // Modified Bessel function of order zero as a power series. Each term is the one before times
    // (v / 2k) squared; for the largest argument, 20, the terms shrink once k passes 10, so 59 of
    // them are ample.
    auto bessel0 = [] (double v)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    const double norm = bessel0 (beta);
    std::complex<double> acc = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // r runs from -1 to 1 across the window. The max below keeps a rounding error at the ends
        // from giving the square root a negative argument.
        const double r = 2.0 * (double) i / (double) (n - 1) - 1.0;
        const double w = bessel0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        // The phase counts from x[0] and not from the start of the window, so the angle of the
        // result refers to output time 0 whatever first is.
        const double phase = -juce::MathConstants<double>::twoPi * cyclesPerSample * (double) (first + i);
        acc += w * x[first + i] * std::complex<double> (std::cos (phase), std::sin (phase));
        weights += w;
    }
    // A real sine of amplitude A puts A / 2 at the positive frequency, hence the factor 2;
    // dividing by the sum of the weights removes the gain of the window.
    return acc * 2.0 / weights;
}

// The lower limit turns an exact zero into -600 dB instead of minus infinity.
double db (double v) { return 20.0 * std::log10 (std::max (v, 1e-30)); }
} // namespace

TEST (ResamplingSource, PositionsAndLengthsFollowTheRates)
{
    BufferSource input (juce::AudioBuffer<float> (1, 441000));
    input.buffer.clear();

    {
        // With equal rates nothing is converted, so positions and length are the same on both
        // sides.
        PluginResamplingAudioSource same (&input, 44100.0, 1);
        same.prepareToPlay (512, 44100.0);
        EXPECT_FALSE (same.isResampling());
        same.setNextReadPosition (1234);
        EXPECT_EQ (same.getNextReadPosition(), 1234);
        EXPECT_EQ (input.position, 1234);
        EXPECT_EQ (same.getTotalLength(), 441000);
    }

    PluginResamplingAudioSource up (&input, 44100.0, 1);
    up.prepareToPlay (512, 48000.0);
    EXPECT_TRUE (up.isResampling());
    EXPECT_EQ (up.getInputBlockLength(), 2048);
    // The input is prepared with the larger input block length and its own rate, not with the 512
    // samples and 48 kHz of the output.
    EXPECT_EQ (input.preparedBlock, 2048);
    EXPECT_EQ (input.preparedRate, 44100.0);
    // 441000 input samples are 10 seconds, which is 480000 samples at 48 kHz.
    EXPECT_EQ (up.getTotalLength(), 480000);

    // resetTo takes an input position, setNextReadPosition an output position. One second is 44100
    // in the first and 48000 in the second, and both calls must leave the two sides at the same
    // time.
    up.resetTo (44100);
    EXPECT_EQ (up.getNextReadPosition(), 48000);
    EXPECT_EQ (input.position, 44100);

    // Moving the input away first makes sure the next check sees the effect of setNextReadPosition
    // and not what resetTo left behind.
    input.position = 0;
    up.setNextReadPosition (48000);
    EXPECT_EQ (input.position, 44100);
    up.setNextReadPosition (-5);
    EXPECT_EQ (up.getNextReadPosition(), 0);

    // Setting the looping flag it already has changes nothing, not even the input's position.
    input.position = 777;
    up.setLooping (false);
    EXPECT_EQ (input.position, 777);

    // Reads stay within the input block length.
    up.setNextReadPosition (0);
    readAll (up, 4800);
    EXPECT_LE (input.largestRead, 2048);
    EXPECT_EQ (up.getNextReadPosition(), 4800);

    BufferSource high (juce::AudioBuffer<float> (1, 96000));
    high.buffer.clear();
    PluginResamplingAudioSource down (&high, 96000.0, 1);
    down.prepareToPlay (512, 48000.0);
    EXPECT_EQ (down.getInputBlockLength(), 4096);
    EXPECT_EQ (down.getTotalLength(), 48000);
}

TEST (ResamplingSource, TheStreamEndsAtItsConvertedLength)
{
    BufferSource input (sine (1000.0, 44100.0, 44100));
    PluginResamplingAudioSource source (&input, 44100.0, 1);
    source.prepareToPlay (512, 48000.0);

    // 44100 input samples become 48000 output samples; the 1024 read beyond that must be exactly
    // 0, with no filter tail running on.
    const auto out = readAll (source, 48000 + 1024);
    // Everything past the converted length is silence.
    for (size_t i = 48000; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0) << i;
    // Guards against an output that is silent throughout. Sample 47000 lies a sixth of a period
    // after a zero crossing of the 1 kHz tone, so it cannot be 0 by chance.
    EXPECT_GT (std::abs (out[47000]), 0.0);
}

TEST (ResamplingSource, PassbandLevelAndTimeZeroAgainstAnAnalyticReference)
{
    struct Case { double inRate, outRate, frequency; };
    // Besides low and middle tones, the cases go to 98 % of the lower of the two Nyquist
    // frequencies: 21609 Hz when converting up from 44.1 kHz and 23520 Hz when converting down to
    // 48 kHz.
    const Case cases[] {
        { 44100.0, 48000.0, 997.0 },
        { 44100.0, 48000.0, 10000.0 },
        { 44100.0, 48000.0, 0.98 * 22050.0 },
        { 96000.0, 48000.0, 997.0 },
        { 96000.0, 48000.0, 0.98 * 24000.0 },
    };

    for (const auto& c : cases)
    {
        const int inLength = (int) c.inRate * 2;
        BufferSource input (sine (c.frequency, c.inRate, inLength));
        PluginResamplingAudioSource source (&input, c.inRate, 1);
        source.prepareToPlay (512, c.outRate);
        const auto out = readAll (source, (int) c.outRate * 2);

        // The middle of the output, away from the start and the end of the input.
        const size_t first = (size_t) c.outRate / 2, n = (size_t) c.outRate;
        const auto a = toneAt (out, first, n, c.frequency / c.outRate);
        const double levelDb = db (std::abs (a) / 0.5);
        EXPECT_NEAR (levelDb, 0.0, 0.01) << c.inRate << " -> " << c.outRate << " at " << c.frequency << " Hz";

        // A sine that starts at input time 0 has phase -90 degrees (sine) at output time 0;
        // the phase error in output samples is the misalignment.
        const double expectedPhase = -juce::MathConstants<double>::halfPi;
        // The difference is wrapped to -pi..pi, because angles a full turn apart mean the same
        // phase.
        double error = std::arg (a) - expectedPhase;
        error = std::remainder (error, juce::MathConstants<double>::twoPi);
        // Dividing by the phase advance per output sample turns the angle into samples. At 997 Hz
        // and 48 kHz one sample is about 0.13 radians and a period about 48 samples, so that tone
        // also shows shifts of many samples.
        const double samplesOff = error / (juce::MathConstants<double>::twoPi * c.frequency / c.outRate);
        EXPECT_LT (std::abs (samplesOff), 1.0) << c.inRate << " -> " << c.outRate << " at " << c.frequency << " Hz";
    }
}

TEST (ResamplingSource, AnImpulseKeepsItsTime)
{
    for (const auto [inRate, outRate] : { std::pair { 44100.0, 48000.0 }, std::pair { 96000.0, 48000.0 } })
    {
        juce::AudioBuffer<float> impulse (1, (int) inRate);
        impulse.clear();
        const int k = 10000;
        impulse.setSample (0, k, 1.0f);
        BufferSource input (impulse);
        PluginResamplingAudioSource source (&input, inRate, 1);
        source.prepareToPlay (512, outRate);
        const auto out = readAll (source, (int) outRate);

        // The peak is searched by magnitude, so its sign does not matter. Sample 10000 belongs at
        // 10884.35 when going from 44.1 to 48 kHz and at 5000 when going from 96 to 48 kHz; the
        // peak can only fall on a whole sample, hence the tolerance of 1.
        const auto peak = std::max_element (out.begin(), out.end(), [] (double x, double y) { return std::abs (x) < std::abs (y); });
        const double expected = k * outRate / inRate;
        EXPECT_LE (std::abs ((double) (peak - out.begin()) - expected), 1.0) << inRate << " -> " << outRate;
    }
}

TEST (ResamplingSource, AliasingAndImagesStayBelowMinus150dB)
{
    // Down: tones above the output's Nyquist frequency must not fold back.
    for (const double f : { 25000.0, 30000.0, 45000.0 })
    {
        BufferSource input (sine (f, 96000.0, 96000 * 2, 1.0));
        PluginResamplingAudioSource source (&input, 96000.0, 1);
        source.prepareToPlay (512, 48000.0);
        const auto out = readAll (source, 96000);
        // A tone between 24 and 48 kHz folds to 48000 - f: 25000 to 23000, 30000 to 18000 and
        // 45000 to 3000 Hz.
        const double alias = 48000.0 - f > 0.0 ? 48000.0 - f : f - 48000.0;
        const auto a = toneAt (out, 24000, 48000, alias / 48000.0);
        EXPECT_LT (db (std::abs (a)), -150.0) << f << " Hz folds to " << alias << " Hz";
    }

    // Up: a tone below the input's Nyquist frequency must leave no image at 44.1 kHz - f.
    for (const double f : { 1000.0, 21000.0 })
    {
        BufferSource input (sine (f, 44100.0, 44100 * 2, 1.0));
        PluginResamplingAudioSource source (&input, 44100.0, 1);
        source.prepareToPlay (512, 48000.0);
        const auto out = readAll (source, 96000);
        const double image = 44100.0 - f;
        // An image above 24 kHz folds again at the output rate: 1000 Hz has its image at 43100,
        // seen at 4900 Hz, while the 23100 Hz image of 21000 Hz stays where it is.
        const double seen = image < 24000.0 ? image : 48000.0 - image;
        const auto a = toneAt (out, 24000, 48000, seen / 48000.0);
        EXPECT_LT (db (std::abs (a)), -150.0) << f << " Hz imaged at " << seen << " Hz";
    }
}

TEST (ResamplingSource, AResetKeepsTheTimeOfTheNewPosition)
{
    const double f = 997.0;
    BufferSource input (sine (f, 44100.0, 44100 * 3));
    PluginResamplingAudioSource source (&input, 44100.0, 1);
    source.prepareToPlay (512, 48000.0);
    // Reading first fills the resampler with samples from the old position, so the reset is tested
    // on a source already in use.
    readAll (source, 5000);

    source.resetTo (44100);
    const auto out = readAll (source, 48000);
    // The first quarter second is left out, which keeps the restart itself out of the measurement.
    const auto a = toneAt (out, 12000, 24000, f / 48000.0);

    // Output sample i is output time 48000 + i, i.e. input time 1 s + i / 48000.
    const double expectedPhase = juce::MathConstants<double>::twoPi * f * 1.0 - juce::MathConstants<double>::halfPi;
    // At 997 Hz, one second holds a whole number of cycles, so that term drops out in the
    // remainder; it is what would carry the start time for a frequency with a fraction.
    const double error = std::remainder (std::arg (a) - expectedPhase, juce::MathConstants<double>::twoPi);
    EXPECT_LT (std::abs (error / (juce::MathConstants<double>::twoPi * f / 48000.0)), 1.0);
    EXPECT_NEAR (db (std::abs (a) / 0.5), 0.0, 0.01);
}
