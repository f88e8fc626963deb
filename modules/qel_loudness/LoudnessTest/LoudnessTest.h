#pragma once

namespace qel
{

/** Averages by loudness type, then by channel. */
using LoudnessAveragesMap = std::map<int, std::map<int, float>>;

/** The fixture files the suites read, relative to the working directory. */
inline constexpr const char* pink_noise_5s = "test/pink-noise-5s-stereo.wav";
inline constexpr const char* drums_130_stereo_wav = "test/Vostrel Drums 01 130-stereo.wav";
inline constexpr const char* drums_130_wav = "test/Vostrel Drums 01 130.wav";
inline constexpr const char* atmos71_wav = "test/atmos-7.1-trimmed.wav";

/** The arguments of LoudnessTest::readFile. */
struct ReadFileArgs
{
    ReadFileArgs (const char* pathToUse, bool fastAnalyzeToUse = false, int loopCountToUse = 1,
                  float loopGainStepDbToUse = 0.0f, int lookaheadSamplesToUse = 0, bool applyChannelLayoutToUse = true,
                  float inputGainDbToUse = 0.0f, bool analysisModeToUse = false, bool signalEndOfInputToUse = true,
                  bool expectUnchangedToUse = false)
        : path (pathToUse), fastAnalyze (fastAnalyzeToUse), loopCount (loopCountToUse),
          loopGainStepDb (loopGainStepDbToUse), lookaheadSamples (lookaheadSamplesToUse),
          applyChannelLayout (applyChannelLayoutToUse), inputGainDb (inputGainDbToUse), analysisMode (analysisModeToUse),
          signalEndOfInput (signalEndOfInputToUse), expectUnchanged (expectUnchangedToUse)
    {
    }

    /** Fixture path, resolved against the current working directory. */
    const char* path;
    /** The engine's offline analysis over the whole signal instead of block processing. */
    bool fastAnalyze;
    /** How often the file is laid end to end. */
    int loopCount;
    /** Level step per pass in dB: pass i (from 0) is scaled by 10^(i * step / 20). */
    float loopGainStepDb;
    /** Look-ahead (and look-ahead budget) in samples of the file's rate. */
    int lookaheadSamples;
    /** Hand the file's layout to the engine and prepare it for the file's rate and channels. */
    bool applyChannelLayout;
    /** Gain in dB on the whole looped signal; minus infinity feeds silence. */
    float inputGainDb;
    /** Put the engine into its analysing state first; compare input measurements only. */
    bool analysisMode;
    /** Flag blocks that start after the end of the material as padding. */
    bool signalEndOfInput;
    /** Also require, per block, the engine's Source and Output values to agree. */
    bool expectUnchanged;
    /** Called before the engine processes each block, with its start and the block buffer. */
    std::function<void (int, juce::AudioBuffer<float>&)> blockCallback;
};

/**
    The product's test suite and the fixture that every product test builds afresh, runs on
    and destroys.

    Registration: the product's only queue function is LoudnessTest::queueTests (added to a
    PluginUnitTestRegistry by registerLoudnessTests).  It queues the null test, then (unless
    the command line holds "--null-unit-tests") the framework's common tests and the
    product's test groups in their fixed order, each group through a static start function.

    A test group is a static start function that queues one fixture test per case, called
    from queueTests at its place in the order; for example:

        static void startRateTests (PluginTests* runner)
        {
            for (int n = 0; n <= 9; ++n)
                queueFixtureTest (runner, "Rate test", testName ("Rate (loudnessTypeActive: ", n, ")"), 18,
                                  [n] (LoudnessTest& fixture) { fixture.runRateTest (n); });
        }

    Checks inside a test use QEL_EXPECT (condition) or QEL_EXPECT_THROWS (expression).

    The fixture is a complete engine (its first base, so it serves wherever an engine is
    expected) with its own parameter store, put into one test configuration at 44100 Hz:
    momentary loudness, identity ranges from -70 to 0 for every loudness type, 1024-sample
    blocks, one-sample attack and release, no look-ahead (mode "Offset"), limiter and range
    learning off, windows of 300, 400 and 3000 ms, K-weighting, playing.  Both jump rules
    answer the fixture's own switch, off unless a test turns it on.  The constructor does not
    prepare the engine.
*/
class LoudnessTest : public Loudness,
                     public PluginTest
{
public:
    explicit LoudnessTest (int testKind);
    ~LoudnessTest() override;

    /** Both jump rules answer m_jumpSwitch. */
    bool jumpOnReset() override { return m_jumpSwitch; }
    bool jumpOnDiscontinuity() override { return m_jumpSwitch; }

    /** The product's queue function. */
    static void queueTests (PluginTests* runner);

    /** Row 0: the null test, which only builds and destroys a fixture. */
    static void startNullTests (PluginTests* runner);

    /** The look-ahead budget in samples, milliseconds and beats, and the look-ahead it limits. */
    static void startLookaheadBudgetTests (PluginTests* runner);
    static void startLookaheadBudgetMsTests (PluginTests* runner);
    static void startLookaheadBudgetBeatsTests (PluginTests* runner);

    /** The static transfer curve, one test per loudness type in the type order. */
    static void startCompressionCurveTests (PluginTests* runner);

    /** "Compressor gain compensation", queued first among the compression curve tests. */
    static void startCompressorCompensationTests (PluginTests* runner);

    /** The loudness meter's treatment of channel layouts. */
    static void startLoudnessMeterTests (PluginTests* runner);

    /** The per-sample gain ramp at the block sizes 44, 32 and 16384. */
    static void startRampProcessorTests (PluginTests* runner);

    /** The engine leaves audio untouched with identical source and target ranges. */
    static void startPassthroughTests (PluginTests* runner);

    /** The measurement library below the engine: filters, running windows, integrated loudness, LRA. */
    static void startEburTests (PluginTests* runner);

    /** The engine's per-block measurement grid. */
    static void startLoudnessTimelineTests (PluginTests* runner);

    /** The reported latency is the delay of the signal path. */
    static void startLatencyTests (PluginTests* runner);

    /** Jump rules, bypass from the first sample, independent stream contexts. */
    static void startDiscontinuityTests (PluginTests* runner);

    /** Loudness types that can be measured, in the order the tests visit them: momentary,
        short term, integrated, RMS, true peak, peak, then the same six channel-linked.
    */
    static constexpr std::array<int, 12> measurableTypeOrder { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

    /** Queues one product test whose body builds a fixture of the given kind, calls the
        function with it and destroys it.  The function holds its case values by value.
    */
    template <typename Body>
    static void queueFixtureTest (PluginTests* runner, std::string category, std::string testName, int testKind, Body body)
    {
        runner->queueTest (std::move (category), std::move (testName),
                           [testKind, body = std::move (body)]
                           {
                               LoudnessTest fixture (testKind);
                               body (fixture);
                           },
                           false);
    }

    /** True when the run is restricted to the null test ("--null-unit-tests" among the
        runner's arguments).
    */
    static bool isNullRun (const PluginTests& runner);

    //==============================================================================
    /** A float written with exactly two decimals in a test name (for example 32.00). */
    struct Fixed2
    {
        double value;
    };

    /** Builds a test name from its literal pieces and case values with a string stream:
        integers plainly, floats in the stream's default notation, Fixed2 values with two
        decimals, booleans as "true" or "false".  The caller closes the name with ")".
    */
    template <typename... Pieces>
    static std::string testName (const Pieces&... pieces)
    {
        std::ostringstream stream;
        stream << std::boolalpha;
        (writeNamePiece (stream, pieces), ...);
        return stream.str();
    }

    //==============================================================================
    /** Whether the output averages equal the input averages (less the offset) within the
        tolerance for the first channelCount channels of a loudness type.  Both values minus
        infinity count as equal; a missing entry, a value that is not a number, or one
        infinite value against a finite one fails.
    */
    static bool averagesUnchanged (const LoudnessAveragesMap& inputAverages, const LoudnessAveragesMap& outputAverages,
                                   int loudnessType, int channelCount, float tolerance, float offset);

    //==============================================================================
    /** Opens a fixture file, prepares the engine for it, runs the (looped, level-stepped) signal
        through the engine block by block and measures input and output again with two external
        meters per loudness type.  The engine's own per-block measurements must agree with the
        external ones: the Source values with the input, the Output values with the output
        taken the engine's latency later.  Fills the averages maps.  Returns false only when
        the file cannot be opened; a failed comparison fails the test.
    */
    bool readFile (ReadFileArgs&& args);

    /** The fixture files (names) that are not in test/ below the working directory. */
    static juce::StringArray findMissingFixtures();
    /** Where the fixtures are looked for and how to make them, with the missing names. */
    static std::string missingFixturesText (const juce::StringArray& missing);

    bool readFile (const char* path, bool fastAnalyze = false, int loopCount = 1, float loopGainStepDb = 0.0f,
                   int lookaheadSamples = 0, bool applyChannelLayout = true, float inputGainDb = 0.0f,
                   bool analysisMode = false, bool signalEndOfInput = true, bool expectUnchanged = false);

    /** readFile that also requires the engine's Source and Output values to agree per block. */
    bool readFileUnchanged (const char* path);

    /** Whether, for the current loudness type, the external output meter's whole-run value
        equals the input meter's (less the offset) within the tolerance on every channel.
    */
    bool unchanged (float tolerance = 0.0f, float offset = 0.0f);

    /** The means of the Source, Target and Output values of a timeline into the three timeline
        averages maps, per loudness type and channel (infinite values left out).
    */
    void averageTimeline (const LoudnessSeriesTimeline& timeline);

    /** Writes a buffer as a 24-bit WAV (or FLAC) file; true when the whole file was written. */
    bool writeFileCheckFixture (const juce::File& file, const juce::AudioBuffer<float>& source, double sampleRate,
                                bool flac, const juce::AudioChannelSet& layout = {});

    /** The blocks of the engine's measurement timeline (read under its mutex). */
    int getMeasurementBlockCount();

    /** The engine's measurement timeline: one row per engine block of the run.  Read it
        holding timelineMutex.
    */
    LoudnessSeriesTimeline& measurementTimeline();

    //==============================================================================
    /** With the source range equal to the target range the output's loudness equals the input's. */
    void runPassthroughTest (float blockSize, float threshold, float ratio, int loudnessType);

    /** Biquads, weighting designs, conversions, running windows against full computation,
        integrated loudness and LRA over ten minutes, LRA of level steps. */
    void runEburTest();

    /** Conversions, silence, adaptive edges on a drum loop, RMS and integrated readings of a tone. */
    void runLoudnessMeterTest();

    /** Refused sizes, the empty grid, and a distinct slot for every cell of a 4-channel grid. */
    void runLoudnessTimelineTest();

    /** An impulse comes out unchanged exactly at the reported latency, for small budgets, odd
        engine blocks and host blocks of 1, 2 and 7 samples. */
    void runLatencyTest();
    /** The audio-file player's stream ends at the input length plus the latency the engine has
        once prepared for the file (not the latency of an earlier preparation). */
    void runPlaybackStreamLengthTest();

    /** The engine class's jump rules. */
    void runDiscontinuityTest();

    /** Bypass passes the input through, delayed by the latency, from the first audible sample;
        normal processing changes the same fixture. */
    void runStartupBypassTest (bool bypass, bool delayed);

    /** Streams in contexts of their own, interleaved, shared, published, reconfigured, reset, and
        the engine acting on its main input as a pure gain. */
    void runStreamContextTest();

    /** The engine's published values, under the names the tests read them by. */
    enum CounterType { COUNTER_TYPE_SAMPLE = 0 };
    float getPeakLatestDb() const noexcept { return getOutputPeak(); }
    float getLatestGainDeltaDb() const noexcept { return getLatestGain(); }
    template <int counterType>
    juce::uint64 getCounter() const noexcept { return processedSamples.load(); }
    bool derivesGainFromInput() { return isProcessingEnabled(); }

    //==============================================================================
    /** Budgets of 1024, 2 and 2048 samples convert exactly, and a look-ahead of the budget's
        length, half of it and twice it gives the budget, half the budget and the budget.
    */
    void runLookaheadBudgetTest();

    /** Budgets in milliseconds at two sample rates round up to whole samples. */
    void runLookaheadBudgetMsTest();

    /** Budgets in beats at two sample rates, three tempi and beat fractions round up to
        whole samples.
    */
    void runLookaheadBudgetBeatsTest();

    //==============================================================================
    /** JUCE's 7.1.4 order, both channels of an unlabelled pair measured, surround sides
        +1.5 dB against rears, the LFE left out, height channels measured like any other.
    */
    void runLoudnessChannelLayoutTest();

    //==============================================================================
    /** The continuity of the transfer curve at -70 and +20 for every low-level mode, and the
        output of each mode below the source range, for one loudness type.
    */
    void runCompressionCurveTest (int loudnessType);

    /** The compressor gain compensation from the host down to the audio: its host parameters,
        automation, state and reset, the output meter while learning, learning in both modes,
        and the compensation gain on processed and bypassed audio.
    */
    void runCompressorCompensationTest();

    /** Unity ramps pass audio through bit-exactly and ramps of blockSize steps land exactly
        on their targets, in dB and in LUFS, 100 times over.
    */
    static void runRampProcessorTest (int blockSize);

    /** The output loudness of the static transfer curve for the fixture's parameters (the
        ranges and knee of the current loudness type): level selects the region of the curve,
        passThrough is what the low-level modes pass on (written to passThroughOut when not
        null), holdDb the hold gain.
    */
    float compressLoudness (float level, float passThrough, float* passThroughOut, float holdDb);

    /** Writes the four range parameters of the current loudness type: the DBFS set for the
        peak types, the LUFS set for every other type.
    */
    void setRanges (float sourceMin, float sourceMax, float targetMin, float targetMax);

    //==============================================================================
    juce::AudioFormatManager m_formatManager;
    std::unique_ptr<juce::AudioFormatReader> m_reader;
    juce::AudioBuffer<float> m_fileBuffer;
    juce::AudioBuffer<float> m_sidechainBuffer;
    juce::AudioBuffer<float> m_outputBuffer;
    LoudnessAveragesMap m_meterInputAverages, m_meterOutputAverages, m_sourceAverages, m_targetAverages, m_outputAverages;

    /** The answer of both jump rules; only the startup-bypass test turns it on. */
    bool m_jumpSwitch = false;

    /** The number of the test group that built the fixture. */
    int m_testKind = 0;

    //==============================================================================
    // Ballistics, rate, look-ahead, block-size, multichannel, sidechain and limiting groups.

    /** Attack and release in beats at two sample rates, three tempi and beat fractions. */
    static void startAttackBeatsTests (PluginTests* runner);
    static void startReleaseBeatsTests (PluginTests* runner);

    /** The engine block size in milliseconds and in beats. */
    static void startBlocksizeMsTests (PluginTests* runner);
    static void startBlocksizeBeatsTests (PluginTests* runner);

    /** The look-ahead patterns: 3, 5 and 7 blocks, every mode, three burst positions, both signs. */
    static void startLookaheadTests (PluginTests* runner);

    /** Where the engine reduces the gain of a square wave when its detector sees a one-block
        burst (trigger -1: first block, 0: middle block, 1: last block), with a look-ahead of
        lookaheadBlocks engine blocks, positive or negative.
    */
    void runLookaheadTest (int lookaheadBlocks, int lookaheadMode, int trigger, bool negativeLookahead);

    /** The sidechain tests of the compression-curve group: the companion history, low-level hold
        and source-range learning driven by the sidechain.
    */
    static void queueSidechainTests (PluginTests* runner);

    /** With the sidechain and the companion display on, the history keeps the sidechain's
        loudness beside the source series, 20 dB below it for a sidechain 20 dB lower.
    */
    void runSidechainCompanionTest();

    /** Mode 1 (hold): the gain settles on the mapping's +10 dB and holds when the sidechain falls
        below the source range or goes silent.  Other modes: source-range learning lowers the
        source minimum for a -60 dB sidechain.
    */
    void runSidechainLowLevelTest (int mode);

    /** The 7.1 fixture, one test per loudness type 0 to 9. */
    static void startAtmosTests (PluginTests* runner);

    /** Attack and release, instant and slow, and the fixed-rate limit, one test per loudness type 0 to 9. */
    static void startAttackInstantTests (PluginTests* runner);
    static void startAttackMsTests (PluginTests* runner);
    static void startAttackLookaheadTests (PluginTests* runner);
    static void startReleaseInstantTests (PluginTests* runner);
    static void startReleaseMsTests (PluginTests* runner);
    static void startReleaseLookaheadTests (PluginTests* runner);
    static void startRateTests (PluginTests* runner);

    /** Soft limiting against a -12 dBFS threshold, true-peak limiting at every block offset. */
    static void startSoftLimiting (PluginTests* runner);
    static void startTruePeakLimitingTests (PluginTests* runner);

    /** Doubling the block size. */
    static void startBlocksizeTests (PluginTests* runner);

    /** The 7.1 fixture through the engine for one loudness type: per-channel (or linked)
        measurements, the LFE channel left out, every other channel shifted by exactly 2 dB.
    */
    void runAtmosTest (int loudnessTypeActive);

    /** One run of the looped pink noise per ballistics type.  The target series follows the
        transfer curve; instant ballistics put the output on the curve; a slow attack (ratio
        above 1) or release (otherwise) lasting the run puts the output halfway.  With expectThrow
        a failed check throws a TestFailure without failure text, for the rate test to expect.
    */
    void runBallisticsTest (int loudnessTypeActive, bool instant, float ratio, bool expectThrow,
                            bool keepRateMode, float sourceRiseDb);

    /** Rate mode off ignores rates of 0 dB/s; the fixed rate of 0 dB/s holds the gain; unlimited
        fixed rates follow the curve.
    */
    void runRateTest (int loudnessTypeActive);

    /** The output's sample peak stays within 0.1 dB of the soft limiter's -12 dBFS threshold. */
    void runSoftLimitingTest (int ballisticsType, float attackMs);

    /** The true peak of limited inter-sample bursts lies at the -1 dBTP ceiling: not above it and
        not more than 0.5 dB below, wherever a burst falls in the block grid.
    */
    void runTruePeakLimitingTest (float blockSizeMs);

    /** A processor clamps the limiter's look-ahead into a new look-ahead budget at once: 3 ms
        stays within a 100 ms budget and falls to 0 with a budget of 0.
    */
    static void runLimiterLookaheadBudgetTest();

    /** Block i of a run at twice the block size equals block 2i + 1 of the run before, bit for
        bit, for every non-peak type; twice, from 1024 to 2048 and 4096 samples.
    */
    void runBlocksizeTest();

    /** Attack and release times convert into exactly the generators' sample counts. */
    void runAttackMsTest();
    void runReleaseMsTest();
    void runAttackBeatsTest();
    void runReleaseBeatsTest();
    void runAttackLookaheadTest();
    void runReleaseLookaheadTest();

    /** The engine block size converts into exactly the generators' sample counts. */
    void runBlocksizeMsTest();
    void runBlocksizeBeatsTest();
    // (end of ballistics, rate, look-ahead, block-size, multichannel, sidechain and limiting groups)

    //==============================================================================
    // The processor-state group.

    /** "AudioProcessorState", the last product group. */
    static void startAudioProcessorStateTests (PluginTests* runner);

    /** The host-facing processor as a whole, in eight phases: the main input stays stereo under
        every sidechain mode; publishing the store to the host snaps only the host's copy and
        tells the host once; a change from a playback thread during a publication survives it;
        a histogram update queued while frozen is held, then counted; the comparison slots
        through the state and a state file, with the two output parameters kept out of them;
        a state without "showCompanion" restores it as off; every float setting survives a
        state round trip exactly; the host reads every float setting right after preparation.
    */
    void runAudioProcessorStateTest();

    /** Records the index of every host parameter change a processor reports. */
    class HostParameterObserver : public juce::AudioProcessorListener
    {
    public:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
        {
            const std::lock_guard lock (mutex);
            parameterIndices.push_back (parameterIndex);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

        /** Read it once the observer is detached. */
        std::vector<int> parameterIndices;

    private:
        std::mutex mutex;
    };

    /** Hands every value change of one host parameter to a callback (index, normalised value).
        The callback must not be empty: calling an empty one throws.
    */
    class ParameterChangeObserver : public juce::AudioProcessorParameter::Listener
    {
    public:
        explicit ParameterChangeObserver (std::function<void (int, float)> callbackToUse)
            : callback (std::move (callbackToUse)) {}

        void parameterValueChanged (int parameterIndex, float newValue) override { callback (parameterIndex, newValue); }
        void parameterGestureChanged (int, bool) override {}

    private:
        std::function<void (int, float)> callback;
    };

    /** Records the change-source flag of every change of one float parameter of a store. */
    class FloatSilenceObserver : public PluginParamsListener
    {
    public:
        void floatParameterChanged (int id, float, float, bool isSilent) override
        {
            if (id != watchedId)
                return;

            const std::lock_guard lock (mutex);
            silent.push_back (isSilent);
        }

        /** The float id watched; -1 watches nothing. */
        int watchedId = -1;
        /** Read it once the observer is detached. */
        std::vector<bool> silent;

    private:
        std::mutex mutex;
    };
    // (end of the processor-state group)

private:
    static void writeNamePiece (std::ostream& stream, const Fixed2& piece);

    template <typename Piece>
    static void writeNamePiece (std::ostream& stream, const Piece& piece)
    {
        stream << piece;
    }

    JUCE_DECLARE_NON_COPYABLE (LoudnessTest)
};

//==============================================================================
/** Calls check (sampleRate, ms, expectedSamples) for the rates 44100 and 22050 Hz and the times
    5, 10 and 100 ms; the expectation is the time rounded up to whole samples.
*/
template <typename Check>
void forEachMsCase (Check check)
{
    for (const float sampleRate : { 44100.0f, 22050.0f })
        for (const float ms : { 5.0f, 10.0f, 100.0f })
            check (sampleRate, ms, (int) std::ceil ((sampleRate / 1000.0f) * ms));
}

/** Calls check (sampleRate, bpm, numerator, denominator, expectedSamples) for the rates 44100
    and 22050 Hz, the tempi 128, 128.5 and 256 BPM and the beat fractions numerator / denominator
    with both in 1, 2.5 and 16 (denominator innermost); the expectation is the length rounded up
    to whole samples, at least one.
*/
template <typename Check>
void forEachBeatsCase (Check check)
{
    for (const float sampleRate : { 44100.0f, 22050.0f })
        for (const float bpm : { 128.0f, 128.5f, 256.0f })
            for (const float numerator : { 1.0f, 2.5f, 16.0f })
                for (const float denominator : { 1.0f, 2.5f, 16.0f })
                    check (sampleRate, bpm, numerator, denominator,
                           std::max (1, (int) std::ceil (((60000.0f / bpm) / denominator) * numerator * (sampleRate / 1000.0f))));
}

/** Calls check (sampleRate, lookaheadMs, percent, expectedSamples) for the rates 44100 and 22050
    Hz, the look-ahead times 0, 100, 200 and -200 ms and the percentages 0, 50, 100 and 200
    (innermost); the expectation is the magnitude of the length rounded up to whole samples.
*/
template <typename Check>
void forEachLookaheadCase (Check check)
{
    for (const float sampleRate : { 44100.0f, 22050.0f })
        for (const float lookaheadMs : { 0.0f, 100.0f, 200.0f, -200.0f })
            for (const float percent : { 0.0f, 50.0f, 100.0f, 200.0f })
                check (sampleRate, lookaheadMs, percent,
                       std::abs ((int) std::ceil (percent * 0.01f * lookaheadMs * (sampleRate / 1000.0f))));
}

/** Adds the product's queue function to a registry. */
void registerLoudnessTests (PluginUnitTestRegistry& registry);

//==============================================================================
/** Values that tests may record for the report printed when the process ends: each key whose
    second value is not 0 prints "%s: %.04f, %.04f\n" with both values.
*/
extern std::map<std::string, float> reportFirstValues;
extern std::map<std::string, float> reportSecondValues;

/** The text of the exit report for the two maps. */
std::string formatExitReport (const std::map<std::string, float>& firstValues, const std::map<std::string, float>& secondValues);

} // namespace qel
