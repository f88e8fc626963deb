// Writes the audio fixtures that the product's own test suites read, deterministically (the
// same files bit for bit on every run on the same platform):
//
//   test/pink-noise-5s-stereo.wav        stereo pink noise, 44.1 kHz, exactly 220500 samples
//   test/Vostrel Drums 01 130-stereo.wav  a synthetic 130 BPM drum loop, stereo, 44.1 kHz
//   test/Vostrel Drums 01 130.wav         the same loop
//   test/atmos-7.1-trimmed.wav            2 s of 7.1 with the WAV channel mask 0x63F (front left,
//                                         right, centre, LFE, back left, right, side left, right)
//
// Usage: fixture-gen OUTPUT_FOLDER   (the folder "test/" is created below it)
//
// Every file is written to a temporary name and then moved into place, so that two builds
// writing the same folder never leave a half-written fixture behind.

#include <JuceHeader.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
constexpr double sampleRate = 44100.0;

/** A small deterministic generator (64-bit LCG, top bits), uniform in [-1, 1). */
class Noise
{
public:
    explicit Noise (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    double next() noexcept
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    uint64_t state;
};

/** Pink noise: white noise through Paul Kellet's economy filter (-3 dB per octave). */
class PinkNoise
{
public:
    explicit PinkNoise (uint64_t seed) : white (seed) {}

    double next() noexcept
    {
        const double w = white.next();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        return b0 + b1 + b2 + w * 0.1848;
    }

private:
    Noise white;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
};

/** Scales every channel so that its RMS level is rmsDb. */
void normaliseChannels (juce::AudioBuffer<float>& buffer, double rmsDb)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        double sum = 0.0;
        const float* x = buffer.getReadPointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) x[i] * x[i];

        if (sum > 0.0)
        {
            const double rms = std::sqrt (sum / buffer.getNumSamples());
            buffer.applyGain (c, 0, buffer.getNumSamples(), (float) (std::pow (10.0, rmsDb / 20.0) / rms));
        }
    }
}

juce::AudioBuffer<float> makePinkNoise (int channels, int samples, uint64_t seed, double rmsDb)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
    {
        PinkNoise pink (seed + (uint64_t) c);

        // Let the filter settle so that the file starts with steady noise.
        for (int i = 0; i < 4096; ++i)
            pink.next();

        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (float) pink.next());
    }

    normaliseChannels (buffer, rmsDb);
    return buffer;
}

/** Two bars of 4/4 at 130 BPM with a hit on every eighth note (16 hits).  Each hit sounds for
    120 ms, decaying exponentially to about -53 dBFS, and is then cut to digital silence until
    the next hit, about 110 ms later; the loop ends with such a gap.  Even hits are kicks (a
    sine gliding from 110 Hz to 50 Hz), odd hits snares (noise over a 190 Hz tone).  Both
    channels carry the same hits at the same times (the right one 1 dB lower), so that every
    gap starts and ends in both channels at once.  The gaps are shorter than the shortest meter
    window (300 ms): plain windows never read silence, while windows that restart at the edges
    of the gaps drop out once per hit.
*/
juce::AudioBuffer<float> makeDrumLoop()
{
    const double beatSeconds = 60.0 / 130.0;
    const int hitCount = 16;
    const double hitSpacing = beatSeconds / 2.0;
    const int total = (int) std::lround (hitCount * hitSpacing * sampleRate);
    const int soundLength = (int) std::lround (0.120 * sampleRate);
    const double decaySeconds = 0.120 / std::log (std::pow (10.0, 50.0 / 20.0));

    juce::AudioBuffer<float> buffer (2, total);
    buffer.clear();
    Noise noise (130);

    for (int hit = 0; hit < hitCount; ++hit)
    {
        const int start = (int) std::lround (hit * hitSpacing * sampleRate);
        const bool kick = hit % 2 == 0;
        double phase = 0.0;

        for (int i = 0; i < soundLength && start + i < total; ++i)
        {
            const double t = i / sampleRate;
            const double envelope = 0.7 * std::exp (-t / decaySeconds);
            double value;

            if (kick)
            {
                const double frequency = 50.0 + 60.0 * std::exp (-t / 0.03);
                phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
                value = std::sin (phase);
            }
            else
            {
                value = 0.6 * noise.next() + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 190.0 * t);
            }

            const float sample = (float) (envelope * value);
            buffer.setSample (0, start + i, sample);
            buffer.setSample (1, start + i, sample * 0.89125094f);
        }
    }

    return buffer;
}

/** 2 s of 7.1: pink noise of its own on each of the seven full-range channels, a 40 Hz tone on
    the LFE channel (which the loudness measurement leaves out). */
juce::AudioBuffer<float> makeAtmos71 (const juce::AudioChannelSet& layout)
{
    const int samples = (int) (2.0 * sampleRate);
    auto buffer = makePinkNoise (layout.size(), samples, 71, -24.0);
    const int lfe = layout.getChannelIndexForType (juce::AudioChannelSet::LFE);

    for (int i = 0; i < samples; ++i)
        buffer.setSample (lfe, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 40.0 * i / sampleRate)));

    return buffer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, const juce::AudioChannelSet& layout)
{
    const auto temporary = file.getSiblingFile (file.getFileName() + ".part" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    bool written = false;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, layout, 24, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
    }

    if (! written || ! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}

/** The 7.1 layout as a WAV channel mask can carry it (JUCE's back and side surrounds). */
juce::AudioChannelSet layout71()
{
    juce::AudioChannelSet layout;

    for (const auto type : { juce::AudioChannelSet::left, juce::AudioChannelSet::right, juce::AudioChannelSet::centre,
                             juce::AudioChannelSet::LFE, juce::AudioChannelSet::leftSurround,
                             juce::AudioChannelSet::rightSurround, juce::AudioChannelSet::leftSurroundSide,
                             juce::AudioChannelSet::rightSurroundSide })
        layout.addChannel (type);

    return layout;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argc > 0 ? argv[0] : "fixture-gen");
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getChildFile ("test");

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "fixture-gen: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto stereo = juce::AudioChannelSet::stereo();
    const auto drums = makeDrumLoop();
    const auto surround = layout71();

    const struct
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
        juce::AudioChannelSet layout;
    } fixtures[] {
        { "pink-noise-5s-stereo.wav", makePinkNoise (2, 220500, 5, -22.0), stereo },
        { "Vostrel Drums 01 130-stereo.wav", drums, stereo },
        { "Vostrel Drums 01 130.wav", drums, stereo },
        { "atmos-7.1-trimmed.wav", makeAtmos71 (surround), surround },
    };

    for (const auto& fixture : fixtures)
    {
        if (! writeWav (folder.getChildFile (fixture.name), fixture.buffer, fixture.layout))
        {
            std::fprintf (stderr, "fixture-gen: cannot write %s\n", folder.getChildFile (fixture.name).getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
