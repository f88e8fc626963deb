// tervane-meter-readings: prints one line per scenario with a hash of the bit patterns of every
// reading a loudness meter or an engine gives while it runs over a generated signal. Two builds
// that print the same lines measure identically, to the last bit; a development tool for changes
// to the meters' storage that must not change what they read.
//
//   tervane-meter-readings [--verbose]

#include <JuceHeader.h>

#include <cstring>
#include <iostream>

using namespace qel;

namespace
{
/** FNV-1a over the bit patterns of the values added. */
struct Hash
{
    juce::uint64 h = 1469598103934665603ull;
    juce::int64 count = 0;

    // Each byte changes the state that the next one is mixed into, so the order of the readings
    // matters as much as their values. It leaves count alone; the overloads below raise it once
    // per value.
    void add (const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    // Hashing the bits is stricter than comparing numbers: 0.0 and -0.0 give different hashes.
    void add (float v) { add (&v, sizeof v); ++count; }
    void add (double v) { add (&v, sizeof v); ++count; }
};

/** Noise and tones in steps of level, with stretches of silence: everything the adaptive edges,
    the gates and the windows react to. */
std::vector<float> makeSignal (int channels, double rate, double seconds, int seed)
{
    // A fixed seed makes the signal repeatable, without which two builds could not be compared.
    juce::Random random (seed);
    const int frames = (int) (rate * seconds);
    std::vector<float> x ((size_t) frames * (size_t) channels);
    // Level and kind of signal change every 0.7 seconds, which is 33600 frames at 48 kHz.
    const int step = (int) (rate * 0.7);
    for (int i = 0; i < frames; ++i)
    {
        const int segment = i / step;
        // Each fifth segment is silent. The first five have the levels 0.02, 0.16, 0.12, 0.08 and
        // 0.
        const float level = segment % 5 == 4 ? 0.0f : 0.02f * (float) (1 + (segment * 7) % 9);
        for (int c = 0; c < channels; ++c)
        {
            const float tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 220.0 * c) * i / rate);
            // Drawn in tone and silent segments too, so the random sequence depends only on the
            // frame and channel count.
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            // Even segments carry noise and odd ones a tone. Channel 1 is 0.7 times as loud, so
            // that mixed-up channels change the hash. Samples are interleaved by frame.
            x[(size_t) i * (size_t) channels + (size_t) c] = level * (segment % 2 == 0 ? noise : tone) * (c == 1 ? 0.7f : 1.0f);
        }
    }
    return x;
}

// One meter scenario, filled by position in the table in main. The length comes last because it
// has a default, so just the long cases name it.
struct MeterCase
{
    const char* name;
    int channels;
    double rate;
    int block;
    bool adaptiveEdges;
    int adaptiveType;
    bool reset;
    bool lra;
    bool contourless;
    int contour;
    bool layout51;
    double seconds = 14.0;
};

// Reads each type with the flag off and on, for each channel where the type has them and once
// otherwise, then the block loudness. The order is part of the hash, so changing it changes all
// the printed lines.
void readMeter (LoudnessMeter& m, Hash& hash)
{
    for (int type = 0; type < 12; ++type)
        for (int ch = 0; ch < (LoudnessMeter::isPerChannelType (type) ? m.getNumChannels() : 1); ++ch)
        {
            hash.add (m.getMeasurement (ch, type, false));
            hash.add (m.getMeasurement (ch, type, true));
        }
    for (int type = 0; type < 12; ++type)
        hash.add (m.getBlockLoudness (type));
}

Hash runMeter (const MeterCase& c)
{
    // The cast applies to the rate before the division: stereo at 48 kHz gives the seed 262 + 480
    // = 742.
    const auto signal = makeSignal (c.channels, c.rate, c.seconds, c.channels * 131 + (int) c.rate / 100);
    LoudnessMeter meter;
    // Set before prepare, while the contour and edge settings follow after it.
    meter.lraEnabled = c.lra;
    std::optional<juce::AudioChannelSet> layout;
    if (c.layout51)
        layout = juce::AudioChannelSet::create5point1();
    meter.prepare (c.channels, c.rate, 12, c.block, true, layout);
    meter.contourless = c.contourless;
    meter.contourType = c.contour;
    // Raised together with contourType here and again in the loop, to tell the meter that the
    // contour is a new one.
    meter.contourChanged = true;
    meter.adaptiveEdges = c.adaptiveEdges;
    meter.adaptiveType = c.adaptiveType;
    meter.adaptiveThreshold = -40.0f;
    if (c.reset)
        meter.reset();

    Hash hash;
    std::vector<float> channel ((size_t) c.block);
    const int frames = (int) (signal.size() / (size_t) c.channels);
    int blockIndex = 0;

    // Only whole blocks are processed: 14 seconds at 48 kHz are 672000 frames, so blocks of 512
    // give 1312 blocks and the last 256 frames are left out.
    for (int pos = 0; pos + c.block <= frames; pos += c.block, ++blockIndex)
    {
        // Settings an owner changes while the meter runs: window lengths (longer and shorter,
        // within what the product's settings allow), the type mask and the contour.
        if (blockIndex == 150)
        {
            meter.setMomentaryWindowMs (400.0f);
            meter.setShortTermWindowMs (1200.0f);
            meter.setRmsWindowMs (50.0f);
            meter.updateWindows();
        }
        if (blockIndex == 300)
        {
            meter.setMomentaryWindowMs (100.0f);
            meter.setShortTermWindowMs (3000.0f);
            meter.setRmsWindowMs (400.0f);
            meter.updateWindows();
        }
        if (blockIndex == 450)
            meter.setLoudnessType (1, 1);
        if (blockIndex == 500)
            meter.setLoudnessType (7, 2);
        if (blockIndex == 550)
            meter.setLoudnessType (10, 0);
        if (blockIndex == 600)
            meter.typeMask = LoudnessMeter::allTypes;
        if (blockIndex == 620)
        {
            // Moves on to the next of five contours and wraps: 2 becomes 3, 4 becomes 0.
            meter.contourType = (c.contour + 1) % 5;
            meter.contourChanged = true;
        }
        if (blockIndex == 700 && c.reset)
            meter.reset();

        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Takes one channel out of the interleaved signal, as the meter is fed channel by
            // channel.
            for (int i = 0; i < c.block; ++i)
                channel[(size_t) i] = signal[(size_t) (pos + i) * (size_t) c.channels + (size_t) ch];
            // Channel 1 gets a null pointer instead of samples at blocks 13, 110, 207 and so on,
            // which brings the meter's handling of a missing channel into the hash.
            meter.processChannel (ch, (ch == 1 && blockIndex % 97 == 13) ? (const float*) nullptr : channel.data(), c.block);
        }
        readMeter (meter, hash);
        if (c.lra)
        {
            // Updated after each block and before it is read, so the hash follows how the range
            // develops and not just its final value.
            meter.updateLRA();
            hash.add (meter.getLRA());
        }
    }
    return hash;
}

struct EngineCase
{
    const char* name;
    int channels;
    double rate;
    int hostBlock;
    bool sidechain;
    bool learning;
    bool switchMidway;
    bool changeWindows;
};

// Runs one engine scenario with float or double buffers. The output samples, gains and
// measurements of each call go into one hash.
template <typename T>
Hash runEngine (const EngineCase& c)
{
    const auto signal = makeSignal (c.channels, c.rate, 12.0, 77 + c.channels);
    // A second signal from another seed, so a sidechain run listens to something different from
    // what it processes.
    const auto other = makeSignal (c.channels, c.rate, 12.0, 99);
    Loudness engine;
    engine.setInt (10, 0);   // momentary
    engine.setFloat (85, -30.0f);
    // Without a switch midway the options are in force before prepare; otherwise the engine starts
    // with its defaults and gets them while running.
    if (! c.switchMidway)
    {
        engine.setSidechain (c.sidechain);
        engine.setCompensationLearn (c.learning);
    }
    engine.prepare (c.rate, c.hostBlock, c.channels, c.channels);
    engine.setPlaybackState (2);

    Hash hash;
    const int frames = (int) (signal.size() / (size_t) c.channels);
    juce::AudioBuffer<T> block (c.channels, c.hostBlock), sc (c.channels, c.hostBlock);
    int call = 0;

    for (int pos = 0; pos + c.hostBlock <= frames; pos += c.hostBlock, ++call)
    {
        // A third of the way in: the mono case has 1729 calls of 333 frames, so it switches at
        // call 576.
        if (c.switchMidway && call == frames / c.hostBlock / 3)
        {
            engine.setSidechain (c.sidechain);
            engine.setCompensationLearn (c.learning);
        }
        // Halfway through: 1125 calls of 512 frames put the change at call 562.
        if (c.changeWindows && call == frames / c.hostBlock / 2)
        {
            engine.setFloat (105, 400.0f);
            engine.setFloat (106, 800.0f);
            engine.setFloat (104, 30.0f);
        }
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.hostBlock; ++i)
            {
                // Refilled before each call because the engine writes its output into the same
                // buffer.
                block.setSample (ch, i, (T) signal[(size_t) (pos + i) * (size_t) c.channels + (size_t) ch]);
                sc.setSample (ch, i, (T) other[(size_t) (pos + i) * (size_t) c.channels + (size_t) ch]);
            }
        // The block is both input and output, and also stands in as the sidechain when the case
        // has none.
        engine.processBlock (block, c.sidechain ? sc : block, block, pos, false);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.hostBlock; ++i)
                hash.add ((double) block.getSample (ch, i));
        hash.add (engine.getLatestGain());
        hash.add (engine.getCompensationGainDeltaDb());
        const auto latest = engine.getLatestMeasurements();
        for (int type = 0; type < 12; ++type)
            for (int ch = 0; ch < latest.getChannelCount (type); ++ch)
                if (const auto* e = latest.find (0, type, ch))
                    for (float v : e->values)
                        hash.add (v);
    }
    return hash;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Recognised only as the first argument. It adds the value counts to the meter lines and
    // leaves the hashes as they are.
    const bool verbose = argc > 1 && std::strcmp (argv[1], "--verbose") == 0;

    const MeterCase meterCases[] {
        { "meter mono 48k", 1, 48000.0, 480, false, 0, false, false, false, 0, false },
        { "meter stereo 48k edges", 2, 48000.0, 512, true, 0, true, false, false, 0, false },
        { "meter stereo 44.1k threshold", 2, 44100.0, 441, true, 1, true, false, false, 1, false },
        { "meter stereo 44.1k lra", 2, 44100.0, 1024, false, 0, false, true, false, 0, false },
        { "meter 5.1 48k layout", 6, 48000.0, 256, true, 0, true, false, false, 0, true },
        { "meter 3ch 96k contourless", 3, 96000.0, 960, false, 0, true, false, true, 2, false },
        { "meter stereo 192k", 2, 192000.0, 2048, true, 0, false, true, false, 0, false },
        { "meter mono 11025 odd block", 1, 11025.0, 37, true, 0, true, true, false, 0, false },
        { "meter stereo 48k block 1", 2, 48000.0, 1, false, 0, false, false, false, 0, false },
        // Long enough for the windows' periodic exact sums to fall due.
        { "meter stereo 48k long", 2, 48000.0, 1024, false, 0, true, false, false, 0, false, 80.0 },
        { "meter 3ch 44.1k long edges", 3, 44100.0, 441, true, 0, true, true, false, 0, false, 70.0 },
    };

    for (const auto& c : meterCases)
    {
        const auto h = runMeter (c);
        std::cout << c.name << ": " << juce::String::toHexString ((juce::int64) h.h) << (verbose ? " (" + juce::String (h.count) + " values)" : juce::String()) << std::endl;
    }

    const EngineCase engineCases[] {
        { "engine stereo 48k defaults", 2, 48000.0, 512, false, false, false, false },
        { "engine stereo 48k windows", 2, 48000.0, 512, false, false, false, true },
        { "engine stereo 48k sidechain", 2, 48000.0, 512, true, false, false, false },
        { "engine stereo 44.1k learning", 2, 44100.0, 441, false, true, false, false },
        { "engine mono 48k sidechain+learning midway", 1, 48000.0, 333, true, true, true, false },
    };

    for (const auto& c : engineCases)
    {
        // Each case runs once per sample type with a new engine, and both hashes share one line,
        // float first.
        const auto f = runEngine<float> (c);
        const auto d = runEngine<double> (c);
        std::cout << c.name << ": " << juce::String::toHexString ((juce::int64) f.h) << " "
                  << juce::String::toHexString ((juce::int64) d.h) << std::endl;
    }
    return 0;
}
