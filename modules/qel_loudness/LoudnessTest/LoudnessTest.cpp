/*
 * A LoudnessTest object is both the test fixture and the parameter store it tests: its constructor
 * writes a fixed starting configuration, and the run methods change parameters by number and check
 * what the getters, curve or meter give back. queueTests puts named tests on the runner, each with
 * a lambda that receives a fixture and calls one run method. Because setRanges writes to the
 * fields of the current loudness type, the type must be set before the ranges. At the end stand
 * two global maps and an object that prints their report when the program exits.
 */
namespace qel
{

namespace
{
    // Parameter numbers of the store, by kind.
    namespace floatParam
    {
        // Numbers count separately for each kind: 0 is blockSize here but blockSizeUnits among the
        // ints. A constant must go with the setter and getter of its own kind, since the compiler
        // sees just an int and accepts a mix-up.
        constexpr int blockSize = 0, attack = 17, attackMs = 18, release = 23, releaseMs = 24;
        // The LUFS and dBFS ranges are separate fields, so a store holds both at once; setRanges
        // picks the set by whether the current loudness type is a peak type.
        constexpr int sourceMinLUFS = 29, sourceMaxLUFS = 30, targetMinLUFS = 31, targetMaxLUFS = 32;
        constexpr int sourceMinDBFS = 33, sourceMaxDBFS = 34, targetMinDBFS = 35, targetMaxDBFS = 36;
        constexpr int lookaheadBudget = 4, lookaheadBudgetMs = 5, lookaheadBudgetBeatsNum = 6, lookaheadBudgetBeatsDen = 7;
        constexpr int knee = 37, lookaheadMsV2 = 39, thresholdLUFS = 85, thresholdDBFS = 86;
        constexpr int ratioCompress = 87, ratioExpand = 88;
        constexpr int rmsWindowMs = 104, momentaryWindowMs = 105, shortTermWindowMs = 106;
        constexpr int distributionMin = 107, distributionMax = 108;
    } // namespace floatParam

    namespace intParam
    {
        constexpr int blockSizeUnits = 0, lookaheadBudgetUnits = 1, attackUnits = 4, releaseUnits = 5, lookaheadModeV2 = 8, loudnessTypeV2 = 10;
        constexpr int meterTypeV2 = 15, dynamicsType = 17, lowLevelTypeV3 = 20, limiterMode = 26;
        constexpr int distributionRangeType = 27, IIRContourTypeV2 = 39, timingModeV3 = 67, guardMode = 68;
    } // namespace intParam

    namespace boolParam
    {
        // The constructor clears the whole run of numbers from enableMomentary to
        // enableIntegrated, 54 to 59, so those two values also serve as loop bounds.
        // enableGainCorrection, at 60, lies just outside and keeps its default.
        constexpr int learnSource = 31, learnTarget = 32, enableMomentary = 54, enableIntegrated = 59;
        constexpr int enableGainCorrection = 60;
    } // namespace boolParam

    /** What the transfer curve reads of a store. */
    LoudnessCurveParameters curveParametersOf (const PluginParams& store)
    {
        // The result is a snapshot: later changes to the store don't reach it, so compressLoudness
        // builds a new one on every call. Both the LUFS and dBFS fields are copied, and the
        // loudness type is left out because the caller passes it to the curve separately.
        LoudnessCurveParameters p;
        p.dynamicsType = store.getInt (intParam::dynamicsType);
        p.sourceMinLUFS = store.getFloat (floatParam::sourceMinLUFS);
        p.sourceMaxLUFS = store.getFloat (floatParam::sourceMaxLUFS);
        p.targetMinLUFS = store.getFloat (floatParam::targetMinLUFS);
        p.targetMaxLUFS = store.getFloat (floatParam::targetMaxLUFS);
        p.sourceMinDBFS = store.getFloat (floatParam::sourceMinDBFS);
        p.sourceMaxDBFS = store.getFloat (floatParam::sourceMaxDBFS);
        p.targetMinDBFS = store.getFloat (floatParam::targetMinDBFS);
        p.targetMaxDBFS = store.getFloat (floatParam::targetMaxDBFS);
        p.thresholdLUFS = store.getFloat (floatParam::thresholdLUFS);
        p.thresholdDBFS = store.getFloat (floatParam::thresholdDBFS);
        p.ratioCompress = store.getFloat (floatParam::ratioCompress);
        p.ratioExpand = store.getFloat (floatParam::ratioExpand);
        p.knee = store.getFloat (floatParam::knee);
        p.lowLevelType = store.getInt (intParam::lowLevelTypeV3);
        return p;
    }
} // namespace

//==============================================================================
LoudnessTest::LoudnessTest (int testKind)
    : m_testKind (testKind)
{
    // The test configuration every product test starts from: a playing engine at 44100 Hz on
    // momentary loudness, identity ranges from -70 to 0 for every loudness type, 1024-sample
    // blocks, one-sample attack and release, no look-ahead, limiter and range learning off.
    LoudnessParams& p = *this;
    p.setInt (intParam::dynamicsType, 0);
    p.setInt (intParam::distributionRangeType, 0);
    p.setSampleRate (44100.0f);
    p.setInt (intParam::loudnessTypeV2, 0);

    // Each pass makes one type current before setRanges, which looks at the current type to choose
    // between the LUFS and dBFS fields. Setting the ranges once would fill just one of the two
    // sets.
    for (const int type : measurableTypeOrder)
    {
        p.setInt (intParam::loudnessTypeV2, type);
        setRanges (-70.0f, 0.0f, -70.0f, 0.0f);
    }

    // The loop leaves the last type of the list current, so type 0 has to be selected again.
    p.setInt (intParam::loudnessTypeV2, 0);
    p.setFloat (floatParam::distributionMin, -70.0f);
    p.setFloat (floatParam::distributionMax, 0.0f);
    p.setFloat (floatParam::blockSize, 1024.0f);
    p.setInt (intParam::blockSizeUnits, 0);

    // Includes both ends and relies on the numbers between them being the other switches of this
    // group; a new bool placed in that span would be cleared too.
    for (int id = boolParam::enableMomentary; id <= boolParam::enableIntegrated; ++id)
        p.setBool (id, false);

    // At 44100 Hz one sample lasts 1000 / 44100, about 0.0227 ms. It is taken from the rate set
    // above, so the rate must be set first.
    const float oneSampleMs = 1000.0f / p.getSampleRate();
    // Attack and release are each written twice, as 1 sample and as the same length in
    // milliseconds, so both fields describe one duration whichever unit a test selects later.
    p.setInt (intParam::attackUnits, 0);
    p.setFloat (floatParam::attack, 1.0f);
    p.setFloat (floatParam::attackMs, oneSampleMs);
    p.setInt (intParam::releaseUnits, 0);
    p.setFloat (floatParam::release, 1.0f);
    p.setFloat (floatParam::releaseMs, oneSampleMs);
    p.setFloat (floatParam::lookaheadMsV2, 0.0f);
    p.setInt (intParam::lookaheadModeV2, 1);
    setPlaybackState (2);
    p.setInt (intParam::meterTypeV2, 7);
    p.setBool (boolParam::learnSource, false);
    p.setBool (boolParam::learnTarget, false);
    p.setInt (intParam::limiterMode, 0);
    p.setFloat (floatParam::rmsWindowMs, 300.0f);
    p.setFloat (floatParam::momentaryWindowMs, 400.0f);
    p.setFloat (floatParam::shortTermWindowMs, 3000.0f);
    p.setInt (intParam::timingModeV3, 1);
    p.setInt (intParam::guardMode, 0);
    p.setInt (intParam::IIRContourTypeV2, 0);

    // A JUCE format manager starts with no formats and could open no audio file until the built-in
    // ones are registered.
    m_formatManager.registerBasicFormats();
}

LoudnessTest::~LoudnessTest()
{
    // The destructor body runs before the members are destroyed, so the reader is gone while
    // m_formatManager and the other members still exist, whatever order they are declared in.
    m_reader.reset();
}

//==============================================================================
void LoudnessTest::queueTests (PluginTests* runner)
{
    // Queued before the option is looked at, so a null run still has this one test and an ordinary
    // run has it as well.
    startNullTests (runner);

    // Leaves before the fixture check, so a null run neither looks for fixture files nor prints
    // the message about them.
    if (isNullRun (*runner))
        return;

    // Said once, before the tests that need the fixtures fail one by one.
    if (const auto missing = findMissingFixtures(); ! missing.isEmpty())
        std::fprintf (stderr, "[LoudnessTest] %s\n", missingFixturesText (missing).c_str());

    PluginTest::queueCommonTests (runner);

    // The product's test groups follow here, always in this order (each one is added when
    // the code it tests exists): look-ahead budget (base, ms, beats), pass-through,
    // compression curve, Atmos, attack (instant, traditional, beats, look-ahead), release
    // (instant, traditional, beats, look-ahead), rate, look-ahead, soft limiting, true-peak
    // limiting, EBU R128 library, loudness meter, loudness timeline, block size (base, ms,
    // beats), ramp processor, latency, discontinuity, audio processor state.
    startLookaheadBudgetTests (runner);
    startLookaheadBudgetMsTests (runner);
    startLookaheadBudgetBeatsTests (runner);
    startPassthroughTests (runner);
    startCompressionCurveTests (runner);
    startAtmosTests (runner);
    startAttackInstantTests (runner);
    startAttackMsTests (runner);
    startAttackBeatsTests (runner);
    startAttackLookaheadTests (runner);
    startReleaseInstantTests (runner);
    startReleaseMsTests (runner);
    startReleaseBeatsTests (runner);
    startReleaseLookaheadTests (runner);
    startRateTests (runner);
    startLookaheadTests (runner);
    startSoftLimiting (runner);
    startTruePeakLimitingTests (runner);
    startEburTests (runner);
    startLoudnessMeterTests (runner);
    startLoudnessTimelineTests (runner);
    startBlocksizeTests (runner);
    startBlocksizeMsTests (runner);
    startBlocksizeBeatsTests (runner);
    startRampProcessorTests (runner);
    startLatencyTests (runner);
    startDiscontinuityTests (runner);
    startAudioProcessorStateTests (runner);
}

void LoudnessTest::startLoudnessMeterTests (PluginTests* runner)
{
    queueFixtureTest (runner, "LoudnessMeter", "LoudnessChannelLayoutTest", 2,
                      [] (LoudnessTest& fixture) { fixture.runLoudnessChannelLayoutTest(); });
    queueFixtureTest (runner, "LoudnessMeter", "LoudnessMeterTest", 2,
                      [] (LoudnessTest& fixture) { fixture.runLoudnessMeterTest(); });
}

void LoudnessTest::startLookaheadBudgetTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Look-ahead budget test", "LookaheadBudget-base", 22,
                      [] (LoudnessTest& fixture) { fixture.runLookaheadBudgetTest(); });
}

void LoudnessTest::startLookaheadBudgetMsTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Look-ahead budget test (ms)", "LookaheadBudget-ms", 23,
                      [] (LoudnessTest& fixture) { fixture.runLookaheadBudgetMsTest(); });
}

void LoudnessTest::startLookaheadBudgetBeatsTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Look-ahead budget test (beats)", "LookaheadBudget-beats", 24,
                      [] (LoudnessTest& fixture) { fixture.runLookaheadBudgetBeatsTest(); });
}

void LoudnessTest::startCompressionCurveTests (PluginTests* runner)
{
    // The compensation and sidechain tests have no call of their own in queueTests; they are
    // queued from here, ahead of the curve tests.
    startCompressorCompensationTests (runner);
    queueSidechainTests (runner);

    // One test per loudness type, so a failure names the type it belongs to. The lambda captures
    // type by value because the loop variable no longer exists if the test runs after this method
    // has returned.
    for (const int type : measurableTypeOrder)
        queueFixtureTest (runner, "Compression curve test", testName ("Compression-curve (loudnessTypeActive: ", type, ")"), 6,
                          [type] (LoudnessTest& fixture) { fixture.runCompressionCurveTest (type); });
}

void LoudnessTest::startRampProcessorTests (PluginTests* runner)
{
    // The sizes cover a small block that is not a power of two (44), a small power of two (32) and
    // a very large one (16384). The fixture argument stays unnamed because the ramp check uses
    // none of its state.
    for (const int blockSize : { 44, 32, 16384 })
        queueFixtureTest (runner, "RampProcessor", testName ("RampProcessorTest (blockSize: ", blockSize, ")"), 3,
                          [blockSize] (LoudnessTest&) { runRampProcessorTest (blockSize); });
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    // The empty body checks nothing by itself; the test passes if the runner can carry a fixture
    // test from start to finish.
    queueFixtureTest (runner, "Null test", "Null", 0, [] (LoudnessTest&) {});
}

bool LoudnessTest::isNullRun (const PluginTests& runner)
{
    return runner.hasOption ("--null-unit-tests");
}

void LoudnessTest::writeNamePiece (std::ostream& stream, const Fixed2& piece)
{
    // std::fixed and setprecision stay in force on a stream, so the old settings are saved and put
    // back; otherwise later numbers in the same name would change their form too. With two
    // decimals 0.5 is written as 0.50.
    const auto flags = stream.flags();
    const auto precision = stream.precision();
    stream << std::fixed << std::setprecision (2) << piece.value;
    stream.flags (flags);
    stream.precision (precision);
}

// Compares the averages of one loudness type channel by channel, where offset is the level change
// expected between input and output. Anything that can't be compared counts as changed, so a
// missing recording can't pass for a match.
bool LoudnessTest::averagesUnchanged (const LoudnessAveragesMap& inputAverages, const LoudnessAveragesMap& outputAverages,
                                      int loudnessType, int channelCount, float tolerance, float offset)
{
    // With no channels there is nothing to compare, and the answer is true even if the maps lack
    // the loudness type.
    if (channelCount <= 0)
        return true;

    const auto input = inputAverages.find (loudnessType);
    const auto output = outputAverages.find (loudnessType);

    if (input == inputAverages.end() || output == outputAverages.end())
        return false;

    // Channel numbers are the keys of the inner maps, so every key from 0 to channelCount - 1 must
    // be present on both sides; extra channels are ignored.
    for (int channel = 0; channel < channelCount; ++channel)
    {
        const auto in = input->second.find (channel);
        const auto out = output->second.find (channel);

        // A value that was never recorded proves nothing.
        if (in == input->second.end() || out == output->second.end())
            return false;

        const float inputValue = in->second;
        const float outputValue = out->second;

        if (std::isnan (inputValue) || std::isnan (outputValue))
            return false;

        // Silence on both sides: nothing changed.
        if (std::isinf (inputValue) && std::isinf (outputValue) && inputValue < 0 && outputValue < 0)
            continue;

        // The expected change is taken out before the comparison: input -20, output -14 and offset
        // 6 leave 0. With silence on one side only, the difference is infinite and fails below.
        const float difference = outputValue - inputValue - offset;

        // Written as a negated <= so that a difference that is not a number also fails; a plain >
        // would be false for it and let the channel through.
        if (! (std::abs (difference) <= tolerance))
            return false;
    }

    return true;
}

//==============================================================================
void LoudnessTest::runLookaheadBudgetTest()
{
    const float rate = getSampleRate();

    // The smallest budget is 2 samples, so half of it is still one whole sample.
    for (const float lookaheadBudget : { 1024.0f, 2.0f, 2048.0f })
    {
        setInt (intParam::lookaheadBudgetUnits, 0);
        setFloat (floatParam::lookaheadBudget, lookaheadBudget);
        QEL_EXPECT (getLookaheadBudget() == lookaheadBudget);

        // The budget's own length in milliseconds gives it back exactly; half of it gives half,
        // twice of it is held to the budget.
        const float budgetMs = lookaheadBudget * 1000.0f / rate;
        // For 1024 samples at 44100 Hz this is about 23.22 ms and must read back as 1024. The half
        // below must give 512, and twice the length, 2048 samples, must come back as 1024.
        setFloat (floatParam::lookaheadMsV2, budgetMs);
        QEL_EXPECT (getLookahead() == lookaheadBudget);

        setFloat (floatParam::lookaheadMsV2, budgetMs * 0.5f);
        QEL_EXPECT (getLookahead() == lookaheadBudget / 2.0f);

        setFloat (floatParam::lookaheadMsV2, budgetMs + budgetMs);
        QEL_EXPECT (getLookahead() == lookaheadBudget);
    }
}

void LoudnessTest::runLookaheadBudgetMsTest()
{
    // The budget is stored in milliseconds before the sample rate changes, so the number of
    // samples must follow the rate in force when it is read. As an example, 10 ms is 480 samples
    // at 48000 Hz.
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        setInt (intParam::lookaheadBudgetUnits, 1);
        setFloat (floatParam::lookaheadBudgetMs, ms);
        setSampleRate (sampleRate);
        QEL_EXPECT (getLookaheadBudget() == expected);
    });
}

void LoudnessTest::runLookaheadBudgetBeatsTest()
{
    // A budget in beats depends on the sample rate, the tempo and both parts of the fraction, so
    // all four are set before the one read. Any value left over from the previous case would spoil
    // the result.
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        setInt (intParam::lookaheadBudgetUnits, 2);
        setSampleRate (sampleRate);
        applyBpm (bpm);
        setFloat (floatParam::lookaheadBudgetBeatsNum, numerator);
        setFloat (floatParam::lookaheadBudgetBeatsDen, denominator);
        QEL_EXPECT (getLookaheadBudget() == expected);
    });
}

//==============================================================================
void LoudnessTest::runLoudnessChannelLayoutTest()
{
    using ChannelSet = juce::AudioChannelSet;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;
    // Read once from the fixture's store and given to every meter below, so all measurements are
    // made under the same setting.
    const bool gainCorrection = getBool (boolParam::enableGainCorrection);

    const auto channelSet714 = ChannelSet::create7point1point4();
    // JUCE keeps the channels of a set in the order of their type values, not in the order a
    // layout is usually spoken. That puts the rear surrounds after the height channels, and buffer
    // indices follow this order.
    const std::vector<ChannelSet::ChannelType> expectedChannelTypes {
        ChannelSet::left, ChannelSet::right, ChannelSet::centre, ChannelSet::LFE,
        ChannelSet::leftSurroundSide, ChannelSet::rightSurroundSide, ChannelSet::topFrontLeft, ChannelSet::topFrontRight,
        ChannelSet::topRearLeft, ChannelSet::topRearRight, ChannelSet::leftSurroundRear, ChannelSet::rightSurroundRear
    };

    // The table has twelve entries, and the sizes must agree because the loop uses the channel
    // number as an index into it.
    QEL_EXPECT (channelSet714.size() == static_cast<int>(expectedChannelTypes.size()));

    for (int channel = 0; channel < channelSet714.size(); ++channel)
        QEL_EXPECT (channelSet714.getTypeOfChannel(channel) == expectedChannelTypes[static_cast<size_t>(channel)]);

    // Built type by type; the positions are then looked up with getChannelIndexForType, so nothing
    // below depends on the order in which the types are added.
    ChannelSet channelSet71;
    for (const auto type : { ChannelSet::left, ChannelSet::right, ChannelSet::centre, ChannelSet::LFE,
                             ChannelSet::leftSurroundSide, ChannelSet::rightSurroundSide,
                             ChannelSet::leftSurroundRear, ChannelSet::rightSurroundRear })
        channelSet71.addChannel (type);

    // A 1 kHz sine of amplitude 0.1 on one channel for one second, silence on the others;
    // the latest value of the type (the channel's own, or the linked one for linked types).
    auto measureChannel = [gainCorrection] (const ChannelSet& layout, int loudnessType, int channelIndex)
    {
        const int channelCount = layout.size();
        // A new meter for every call, so no level from an earlier measurement can remain in the
        // result.
        LoudnessMeter meter;
        meter.prepare (channelCount, sampleRate, loudnessType, blockSize, gainCorrection, layout);
        meter.adaptiveEdges = false;

        std::vector<float> sine ((size_t) blockSize), silence ((size_t) blockSize, 0.0f);

        // One second in steps of 480 samples makes 100 blocks. Using start + i keeps the phase
        // running across blocks, and each block holds exactly ten cycles of 48 samples.
        for (int start = 0; start < (int) sampleRate; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
                sine[(size_t) i] = (float) (std::sin ((start + i) / sampleRate * juce::MathConstants<double>::twoPi * 1000.0) * 0.1);

            // The silent channels are fed as well, so all channels have received the same number
            // of samples when the value is read.
            for (int channel = 0; channel < channelCount; ++channel)
                meter.processChannel (channel, channel == channelIndex ? sine.data() : silence.data(), blockSize);
        }

        return meter.getMeasurement (channelIndex, loudnessType, false);
    };

    {
        // No layout is passed here, unlike the meters below, so this checks that a plain
        // two-channel meter still counts both channels.
        LoudnessMeter stereoMeter;
        stereoMeter.prepare (2, sampleRate, 0, blockSize, gainCorrection);
        QEL_EXPECT (stereoMeter.channelIsUsed(0));
        QEL_EXPECT (stereoMeter.channelIsUsed(1));
    }

    {
        const int sideIndex = channelSet71.getChannelIndexForType (ChannelSet::leftSurroundSide);
        const int rearIndex = channelSet71.getChannelIndexForType (ChannelSet::leftSurroundRear);

        LoudnessMeter splitMeter;
        splitMeter.prepare (channelSet71.size(), sampleRate, 0, blockSize, gainCorrection, channelSet71);
        QEL_EXPECT (splitMeter.channelIsUsed(sideIndex));
        QEL_EXPECT (splitMeter.channelIsUsed(rearIndex));

        const float sideSplit = measureChannel (channelSet71, 0, sideIndex);
        const float rearSplit = measureChannel (channelSet71, 0, rearIndex);
        QEL_EXPECT (std::isfinite(sideSplit));
        QEL_EXPECT (std::isfinite(rearSplit));
        // Both channels carry the same tone, so only their weights can make the readings differ.
        // ITU-R BS.1770 weights side surrounds by 1.41 and rear channels by 1.0 in power, and 10 *
        // log10(1.41) is about 1.5 dB.
        QEL_EXPECT (std::abs((sideSplit - rearSplit) - 1.5f) < 0.25f);
    }

    {
        const int lfeIndex = channelSet714.getChannelIndexForType (ChannelSet::LFE);
        const int topFrontLeftIndex = channelSet714.getChannelIndexForType (ChannelSet::topFrontLeft);
        const int topRearLeftIndex = channelSet714.getChannelIndexForType (ChannelSet::topRearLeft);

        LoudnessMeter splitMeter;
        splitMeter.prepare (channelSet714.size(), sampleRate, 0, blockSize, gainCorrection, channelSet714);
        QEL_EXPECT (!splitMeter.channelIsUsed(lfeIndex));
        QEL_EXPECT (splitMeter.channelIsUsed(topFrontLeftIndex));
        QEL_EXPECT (splitMeter.channelIsUsed(topRearLeftIndex));

        // Type 0 gives the channel's own value and type 5 the linked one. With the tone on a
        // single channel the silent ones add no energy, so the two must agree to within 0.25 dB
        // for a height channel.
        const float topFrontSplit = measureChannel (channelSet714, 0, topFrontLeftIndex);
        const float topFrontLinked = measureChannel (channelSet714, 5, topFrontLeftIndex);
        const float topRearSplit = measureChannel (channelSet714, 0, topRearLeftIndex);
        const float topRearLinked = measureChannel (channelSet714, 5, topRearLeftIndex);
        const float lfeSplit = measureChannel (channelSet714, 0, lfeIndex);
        const float lfeLinked = measureChannel (channelSet714, 5, lfeIndex);

        QEL_EXPECT (std::isfinite(topFrontSplit));
        QEL_EXPECT (std::isfinite(topFrontLinked));
        QEL_EXPECT (std::isfinite(topRearSplit));
        QEL_EXPECT (std::isfinite(topRearLinked));
        QEL_EXPECT (std::abs(topFrontSplit - topFrontLinked) < 0.25f);
        QEL_EXPECT (std::abs(topRearSplit - topRearLinked) < 0.25f);
        // The LFE channel is left out of the loudness, so the tone on it counts for nothing. The
        // linked value is infinite as well because all other channels are silent, and the
        // logarithm of zero energy is minus infinity.
        QEL_EXPECT (std::isinf(lfeSplit));
        QEL_EXPECT (std::isinf(lfeLinked));
    }
}

//==============================================================================
float LoudnessTest::compressLoudness (float level, float passThrough, float* passThroughOut, float holdDb)
{
    // The engine's curve for the current loudness type, built from the fixture's store.
    return LoudnessTransferCurve::fromParameters (curveParametersOf (*this), getInt (intParam::loudnessTypeV2))
        .compressLoudness (level, passThrough, passThroughOut, holdDb);
}

// Writes the four limits to the dBFS fields if the current loudness type is a peak type and to the
// LUFS fields otherwise. Changing the type afterwards makes the other set the relevant one, so
// select the type first.
void LoudnessTest::setRanges (float sourceMin, float sourceMax, float targetMin, float targetMax)
{
    const bool peak = LoudnessParams::isPeakLoudnessType ((LoudnessWindowType) getInt (intParam::loudnessTypeV2));
    setFloat (peak ? floatParam::sourceMinDBFS : floatParam::sourceMinLUFS, sourceMin);
    setFloat (peak ? floatParam::sourceMaxDBFS : floatParam::sourceMaxLUFS, sourceMax);
    setFloat (peak ? floatParam::targetMinDBFS : floatParam::targetMinLUFS, targetMin);
    setFloat (peak ? floatParam::targetMaxDBFS : floatParam::targetMaxLUFS, targetMax);
}

void LoudnessTest::runCompressionCurveTest (int loudnessType)
{
    setFloat (floatParam::attack, 0.0f);
    setFloat (floatParam::release, 0.0f);
    // Must come before the checks below: setRanges and compressLoudness both read the current type
    // from the store.
    setInt (intParam::loudnessTypeV2, loudnessType);

    // No jump where the curve meets the floor (-70) and the top (+20) of the level scale.
    auto checkContinuity = [this] (float sourceMin, float sourceMax, float targetMin, float targetMax)
    {
        setRanges (sourceMin, sourceMax, targetMin, targetMax);
        setFloat (floatParam::knee, 0.0f);

        // Two levels 0.002 dB apart, one on each side of -70, must give outputs that count as
        // equal in the interface. Level and pass-through are the same and the hold gain is 0, so a
        // step can come only from the curve.
        float belowT = compressLoudness (-70.001f, -70.001f, nullptr, 0.0f);
        float aboveT = compressLoudness (-69.999f, -69.999f, nullptr, 0.0f);
        QEL_EXPECT (LoudnessParams::equalUI(aboveT, belowT));

        belowT = compressLoudness (19.999f, 19.999f, nullptr, 0.0f);
        aboveT = compressLoudness (20.001f, 20.001f, nullptr, 0.0f);
        QEL_EXPECT (LoudnessParams::equalUI(aboveT, belowT));
    };

    auto checkOutput = [this] (float sourceMin, float sourceMax, float targetMin, float targetMax, float input, float expected)
    {
        setRanges (sourceMin, sourceMax, targetMin, targetMax);
        // Set on every call because the hold case leaves a knee of 12 behind, which would
        // otherwise carry over into the checks for the next low-level types.
        setFloat (floatParam::knee, 0.0f);

        const float targetLoudness = compressLoudness (input, input, nullptr, 0.0f);
        const float targetLoudnessExpected = expected;
        QEL_EXPECT (LoudnessParams::equalUI(targetLoudnessExpected, targetLoudness));
    };

    // Continuity must hold for all four low-level types, since each treats levels below the source
    // range in its own way.
    for (const int lowLevelType : { 0, 1, 2, 3 })
    {
        setInt (intParam::lowLevelTypeV3, lowLevelType);

        // Source 30 dB wide onto a target of 20 dB compresses; the next line swaps the two widths
        // and expands.
        checkContinuity (-45.0f, -15.0f, -40.0f, -20.0f);   // compressing
        checkContinuity (-40.0f, -20.0f, -45.0f, -15.0f);   // expanding

        switch (lowLevelType)
        {
            case 0: // makeup: the source-to-target mapping goes on below the range
                // Both ranges are 20 dB wide, so the mapping is a plain shift of +10 dB, and -50
                // becomes -40 although it lies below the source minimum.
                checkOutput (-40.0f, -20.0f, -30.0f, -10.0f, -50.0f, -40.0f);
                break;

            case 1: // hold: the passed-through loudness plus the hold gain, also inside the knee
                // The hold gain is 0 in checkOutput, so -50 stays at -50 instead of getting the 10
                // dB of the mapping.
                checkOutput (-40.0f, -20.0f, -30.0f, -10.0f, -50.0f, -50.0f);
                setRanges (-40.0f, -20.0f, -30.0f, -10.0f);
                setFloat (floatParam::knee, 12.0f);
                // With a hold gain of -6 the results are -45 - 6 = -51 and -41 - 6 = -47. The
                // second level is only 1 dB below the range, where a knee blending towards the
                // mapping would pull the output up.
                QEL_EXPECT (LoudnessParams::equalUI(compressLoudness(-45.0f, -45.0f, nullptr, -6.0f), -51.0f));
                QEL_EXPECT (LoudnessParams::equalUI(compressLoudness(-41.0f, -41.0f, nullptr, -6.0f), -47.0f));
                break;

            case 2: // bypass: the passed-through loudness unchanged
                checkOutput (-40.0f, -20.0f, -30.0f, -10.0f, -50.0f, -50.0f);
                break;

            case 3: // gate: the passed-through loudness, at most -70
                // The lower of the level and -70 is expected: -50 drops to -70, while -80 in the
                // next line is already lower and must not be raised.
                checkOutput (-40.0f, -20.0f, -30.0f, -10.0f, -50.0f, -70.0f);
                checkOutput (-40.0f, -20.0f, -30.0f, -10.0f, -80.0f, -80.0f);
                break;

            default:
                break;
        }
    }
}

void LoudnessTest::runRampProcessorTest (int blockSize)
{
    // The ramp's own check runs every case; the first failed check names the test's failure.
    const auto failures = checkRampProcessor (blockSize, 100);
    // Only the first failure is passed on. The arguments are evaluated even when nothing failed,
    // so the message is chosen by the same emptiness test and stays blank on success.
    throwTestFailure (failures.isEmpty(), failures.isEmpty() ? std::string() : failures[0].toStdString(),
                      __FILE__, __LINE__, __func__);
}

//==============================================================================
void registerLoudnessTests (PluginUnitTestRegistry& registry)
{
    // Hands over the function without queuing anything; the tests are added once it is called with
    // a runner.
    registry.addQueueFunction (&LoudnessTest::queueTests);
}

//==============================================================================
std::map<std::string, float> reportFirstValues;
// Belongs to reportFirstValues by key. The report walks the first map, so a key that exists only
// here is not printed.
std::map<std::string, float> reportSecondValues;

// Builds one line per key, in the sorted order of the map: a key "gain" with 1.5 and 2 gives
// "gain: 1.5000, 2.0000".
std::string formatExitReport (const std::map<std::string, float>& firstValues, const std::map<std::string, float>& secondValues)
{
    std::string report;

    for (const auto& [key, first] : firstValues)
    {
        const auto second = secondValues.find (key);
        // A key without a second value counts as 0 and is dropped by the test below, just like one
        // whose second value really is 0.
        const float secondValue = second != secondValues.end() ? second->second : 0.0f;

        if (secondValue != 0.0f) // a value that is not a number is not 0 either
        {
            // Large enough for any two floats: the longest takes a sign, 39 digits, the point and
            // 4 decimals, 45 characters, so the text needs at most 95 and the closing null. The
            // key is added as a string, so its length doesn't matter here.
            char numbers[128];
            std::snprintf (numbers, sizeof (numbers), ": %.04f, %.04f\n", (double) first, (double) secondValue);
            report += key + numbers;
        }
    }

    return report;
}

namespace
{
    /** Created after both maps, so destroyed before them: prints the exit report. */
    struct ReportPrinter
    {
        ~ReportPrinter()
        {
            const auto report = formatExitReport (reportFirstValues, reportSecondValues);

            // With nothing to report the program's output stays untouched, without even an empty
            // line.
            if (! report.empty())
            {
                // Writes the text as it is, by length, so a percent sign in a key is not taken for
                // a format.
                std::fwrite (report.data(), 1, report.size(), stdout);
                std::fflush (stdout);
            }
        }
    };

    // Exists only for its destructor, which runs at a normal end of the program, by return from
    // main or std::exit; after an abort no report appears.
    ReportPrinter reportPrinter;
} // namespace

} // namespace qel
