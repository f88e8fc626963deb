#pragma once

namespace qel
{

/** The small LED meter beside the analyser: output peak over 40 dB, a red bar while the held
    peak is above 0 dBFS, the limiter ceiling, and at the right edge a strip with the limiter's
    gain reduction (orange, from the top) and the other gain change (yellow).

    The meter never reads the engine while painting: its owner hands it five readings through
    the value block and calls refresh(), which repaints only when a reading moved by 0.01 dB or
    more. A click resets the engine's peak hold. */
class PeakGRMeter : public LoudnessInterfaceObserver,
                    public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    enum Reading
    {
        outputPeak = 0,
        peakHold,
        limiterCeiling,
        gainDelta,
        limiterReduction,
        numReadings
    };

    using Readings = std::array<float, numReadings>;

    /** The readings as the owner writes them and as the meter shows them. */
    struct ValueBlock
    {
        std::mutex lock;
        Readings incoming { initialReadings() };
        bool fresh = false;
        Readings shown { initialReadings() }; // message thread only
    };

    static constexpr Readings initialReadings() noexcept
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return { -inf, -inf, -inf, 0.0f, 0.0f };
    }

    /** Joins the manager's interface set (the editor's). */
    explicit PeakGRMeter (LoudnessInterfaceManager& manager);
    ~PeakGRMeter() override;

    /** Writes fresh readings (owner only; any thread). */
    void pushReadings (const Readings& readings);

    /** Takes fresh readings and repaints when one moved. Message thread. */
    void refresh();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    const Readings& getShownReadings() const noexcept { return meterValueBlock.shown; }

    /** Colours of the meter for the theme's source, normal and output colours. */
    struct Palette
    {
        juce::Colour background, unlit, hot, hold, delta, border, shade, ceiling, lit;
    };
    static Palette makePalette (juce::Colour c0, juce::Colour c1, juce::Colour c3);

    /** Paints the meter of a size and readings with a palette (what paint() does). */
    static void paintMeter (juce::Graphics&, int width, int height, const Readings& shown, const Palette&);

private:
    ValueBlock meterValueBlock;
    LoudnessInterfaceManager* manager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakGRMeter)
};

} // namespace qel
