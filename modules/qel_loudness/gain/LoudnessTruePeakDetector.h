#pragma once

namespace qel
{

/** The look-ahead limiter's own true-peak detector. The meters keep their 4× interpolator, which
    is within the measurement tolerance as a meter but under-reads a limiter's hardest material
    (broadband bursts, clicks, square waves: whatever lies near half the sample rate). This
    detector reconstructs the signal eight times over the sample rate through three half-band
    stages, the first a long Kaiser-windowed sinc that stays flat to 0.47 × the sample rate, and
    refines every local maximum with a parabola through its neighbours, so that it stays within a
    few hundredths of a dB of the band-limited peak.

    Right below half the sample rate every reconstruction filter has its own transition, so
    references agree on a signal's peak only up to the content there. The detector therefore adds
    a margin: `nyquistMargin` times the envelope of the content within 4 % of the sample rate below
    half of it (the band demodulated to 0 Hz and low-passed). Music has next to nothing there;
    full-band noise, clicks and naive square waves are limited a little harder.

    Each channel keeps a short history; process() runs one block of one channel and returns the
    largest magnitude over the instants that block completes: the reconstruction lags the input by
    `delay` samples, so a block of samples [a, a + n) reports the instants [a − delay, a + n − delay).
    Nothing is allocated after prepare(). Not synchronised: its owner serialises the calls. */
class LoudnessTruePeakDetector
{
public:
    /** Half-lengths (taps on either side) of the three stages. */
    static constexpr int stage1Half = 64, stage2Half = 6, stage3Half = 4;

    /** Samples by which the reported instants lag the input. */
    static constexpr int delay = stage1Half + stage2Half / 2 + stage3Half / 4;

    /** The margin per unit of envelope of the content near half the sample rate. */
    static constexpr float nyquistMargin = 0.3f;

    LoudnessTruePeakDetector();

    /** Keeps a history for channelCount channels, all silent. */
    void prepare (int channelCount);

    /** Silences every channel's history. */
    void reset() noexcept;

    int getNumChannels() const noexcept { return (int) channels.size(); }

    /** Samples beyond this magnitude can overflow the reconstruction's float arithmetic (the
        parabola squares differences of magnitudes). While such samples are in a channel's
        history, its reading is at least four times their peak (at most the largest float), and
        whatever overflowed in its state is cleared, so that the limiter always sees more than
        the samples hold. */
    static constexpr float hugeSample = 1.0e18f;

    /** Runs count samples of one channel (null: silence; non-finite samples count as 0) and
        returns the largest magnitude, as a factor, of the reconstructed signal over the instants
        they complete. 0 for a channel that was not prepared. */
    template <typename T>
    float process (int channel, const T* samples, int count) noexcept;

private:
    static constexpr int chunk = 64;   // input samples per pass through the stages

    struct ChannelState
    {
        std::array<float, 2 * stage1Half> history1 {};
        std::array<float, 2 * stage2Half> history2 {};
        std::array<float, 2 * stage3Half> history3 {};
        float previous1 = 0.0f, previous2 = 0.0f;   // the last two magnitudes, for the parabola

        // The band near half the sample rate: demodulation sign, low-pass states and the
        // magnitudes of its last envelopeSpan samples (a ring, written at envelopePosition).
        float sign = 1.0f;
        std::array<float, 6> band {};
        std::array<float, 96> envelope {};
        int envelopePosition = 0;

        // Samples to go while huge samples are in the history, and the largest of them.
        int hugeHold = 0;
        float hugeLevel = 0.0f;
    };

    /** Replaces whatever overflowed in a channel's state by silence. */
    static void clearOverflow (ChannelState&) noexcept;

    float bandEnvelope (ChannelState&, const float* samples, int count) noexcept;

    float processChunk (ChannelState&, int count) noexcept;

    std::vector<ChannelState> channels;

    // Working buffers of one chunk: each stage's input (its history, then the new samples) and
    // the final eight-fold signal.
    std::array<float, 2 * stage1Half + chunk> input1 {};
    std::array<float, 2 * stage2Half + 2 * chunk> input2 {};
    std::array<float, 2 * stage3Half + 4 * chunk> input3 {};
    std::array<float, 8 * chunk> output {};
    std::array<float, 4 * chunk> midpoints {};
    std::array<float, 8 * chunk + 2> magnitudes {};
};

} // namespace qel
