/*
 * Checks the engine's discontinuity flags, its startup in bypass and in processing, and its stream
 * contexts. The start method queues the tests, and each run method then sets parameters, prepares
 * the fixture and pushes tones through processBlock block by block. The startup test compares the
 * output with its input shifted by the latency. The context test records two streams processed
 * alone and holds later runs against those recordings bit for bit, so its steps build on each
 * other and must stay in order.
 */
namespace qel
{

namespace
{
    /** The product's build flags: no offline analysis build, no optimiser build. */
    constexpr bool hasAnalysis = false;
    constexpr bool isOptimizer = false;

    namespace discontinuityParam
    {
        // Parameter numbers as the fixture's setters take them: outputType goes through setInt,
        // sidechain through setBool, the others through setFloat.
        constexpr int attack = 17, release = 23, sourceMinLUFS = 29, sourceMaxLUFS = 30, targetMinLUFS = 31, targetMaxLUFS = 32;
        constexpr int outputType = 16, sidechain = 0;
    } // namespace discontinuityParam

    // 300 blocks of 441 samples make a stream of 132300 samples.
    constexpr int streamBlock = 441, streamBlocks = 300, streamLength = streamBlock * streamBlocks;
    // Equals 10000 blocks of 441, far past the first stream's end at 132300, so the two streams
    // never share a position.
    constexpr juce::int64 secondStreamOffset = 4410000;

    /** A stereo tone whose level switches at a block: the right channel is the left at half level. */
    juce::AudioBuffer<float> makeTone (float frequency, float levelBefore, float levelAfter, int switchBlock, float rate)
    {
        juce::AudioBuffer<float> buffer (2, streamLength);
        const float omega = frequency * 6.2831855f;

        for (int i = 0; i < streamLength; ++i)
        {
            // The level changes exactly on a block border: with switchBlock 120 the first sample
            // at the new level is 120 * 441 = 52920.
            const float level = i < switchBlock * streamBlock ? levelBefore : levelAfter;
            const float left = std::sin ((float) i * omega / rate) * level;
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, left * 0.5f);
        }

        return buffer;
    }

    /** Both channels bit-identical. */
    bool buffersMatch (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Shapes are compared first, because the byte comparison below reads b with the sample
        // count of a.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        // Comparing bytes is stricter than comparing floats with ==: 0.0 and -0.0 count as
        // different here.
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
} // namespace

//==============================================================================
void LoudnessTest::startDiscontinuityTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Discontinuity", "Discontinuity", 30, [] (LoudnessTest& fixture) { fixture.runDiscontinuityTest(); });

    // Each run of a pair gets a fixture of its own: normal processing first, then bypass.
    for (const bool delayed : { false, true })
    {
        // The lambda captures delayed by value, so the queued test keeps its own copy once the
        // loop variable is gone.
        runner->queueTest ("Discontinuity", delayed ? testName ("Startup bypass (delayed ", "signal", ")") : "Startup bypass",
                           [delayed]
                           {
                               for (const bool bypass : { false, true })
                               {
                                   LoudnessTest fixture (30);
                                   fixture.runStartupBypassTest (bypass, delayed);
                               }
                           },
                           false);
    }

    queueFixtureTest (runner, "Discontinuity", "Streams with contexts of their own", 30,
                      [] (LoudnessTest& fixture) { fixture.runStreamContextTest(); });
}

void LoudnessTest::runDiscontinuityTest()
{
    // The engine class's own answers, not the fixture's switch.
    QEL_EXPECT (Loudness::jumpOnReset() == !hasAnalysis);
    // With both build flags false, the expected answers are true for the reset and false for the
    // discontinuity.
    QEL_EXPECT (Loudness::jumpOnDiscontinuity() == (isOptimizer));
}

//==============================================================================
void LoudnessTest::runStartupBypassTest (bool bypass, bool delayed)
{
    using namespace discontinuityParam;

    const float R = getSampleRate();
    // Number of silent samples at the start: one second's worth for the delayed signal, none
    // otherwise.
    const int S = delayed ? (int) R : 0;
    m_jumpSwitch = true;

    setFloat (attack, R * 0.5f);
    setFloat (release, R * 0.5f);
    setBool (sidechain, false);
    // The one setting that differs between the two runs of a pair, so a difference in their
    // results comes from it.
    setInt (outputType, bypass ? 1 : 0);
    setTargetMax (-12.0f, LOUDNESS_TYPE_CURRENT);

    prepare (R, 512, 2, 2);
    setChannelLayout (juce::AudioChannelSet::stereo());

    const int L = getStreamLatency();
    // The output trails the input by L samples, so L more are needed for three full seconds of
    // input to come out.
    const int N = 3 * (int) R + L;

    // A sine with a period of 48 samples at -6 dBFS, phase 0 at sample 0 of the run, silent
    // before S.
    const float level = std::pow (10.0f, -6.0f / 20.0f);
    // Computes a sample from its position alone, so input and expected output come from the same
    // formula. The phase counts from sample 0, not from S: at a rate of 44100, 44100 % 48 = 36 is
    // three quarters of a period, and the delayed signal starts at its negative peak of about
    // -0.501.
    auto signal = [S, level] (int j)
    {
        return j < S ? 0.0f : std::sin ((float) (j % 48) * 6.2831855f / 48.0f) * level;
    };

    juce::AudioBuffer<float> block (2, 512), sidechainBlock (2, 512);
    float nullError = 0.0f;

    // Runs in whole blocks, so the last one may pass N; signal() has a value there too.
    for (int start = 0; start < N; start += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                block.setSample (c, k, signal (start + k));

        sidechainBlock.makeCopyOf (block);
        // The block is both input and output, so the input is gone after this call and the check
        // below has to compute it again.
        processBlock (getOwnContext(), true, 2, 2, block, sidechainBlock, block, start, false);

        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < 512; ++k)
            {
                // Output sample start + k holds the input from L samples earlier. With L = 100,
                // samples 0 to 99 give a negative j and must be silent, and sample 100 is compared
                // with signal (0).
                const int j = start - L + k;
                const float expected = j >= 0 ? signal (j) : 0.0f;
                nullError = std::max (nullError, std::abs (block.getSample (c, k) - expected));
            }
        }
    }

    // 64 characters are enough: the largest finite float prints as 39 digits, a point and six
    // decimals.
    char error[64];
    std::snprintf (error, sizeof (error), "%f", (double) nullError);
    std::string expression = "Tervane";
    expression += delayed ? " delayed" : "";
    expression += " max null error ";
    expression += error;

    // The two runs need opposite results. Bypass has to null against the delayed input, while
    // processing has to differ clearly, since a setup that changes nothing would pass the bypass
    // check anyway.
    if (bypass)
        throwTestFailure (nullError <= 1.0e-6f, expression + "; bypass must pass the input through from the first audible sample",
                          __FILE__, __LINE__, __func__);
    else
        throwTestFailure (nullError > 0.001f, expression + "; processing must change the fixture for the bypass check to mean anything",
                          __FILE__, __LINE__, __func__);
}

//==============================================================================
void LoudnessTest::runStreamContextTest()
{
    using namespace discontinuityParam;

    const float rate = getSampleRate();
    // These ranges have to make the engine change both tones. Steps 1 and 3 check that, because
    // matching outputs would say little about contexts if the audio merely passed through.
    setFloat (sourceMinLUFS, -40.0f);
    setFloat (sourceMaxLUFS, -10.0f);
    setFloat (targetMinLUFS, -30.0f);
    setFloat (targetMaxLUFS, -20.0f);
    setFloat (attack, 2205.0f);
    setFloat (release, 8820.0f);
    prepare (rate, streamBlock, 2, 2);
    configure (2, 2, rate, true);

    // The levels move in opposite directions at different blocks, 0.5 down to 0.05 at block 120
    // and 0.02 up to 0.3 at block 190, so the two streams call for different gains.
    const auto firstStream = makeTone (1000.0f, 0.5f, 0.05f, 120, rate);
    const auto secondStream = makeTone (220.0f, 0.02f, 0.3f, 190, rate);

    // Scratch block shared by the lambdas below through capture by reference; each call refills it
    // before processing.
    juce::AudioBuffer<float> block (2, streamBlock);

    // One block of a stream, processed in place in a context, into block b of an output.
    auto processStreamBlock = [&] (LoudnessStreamContext& context, bool ownContext, const juce::AudioBuffer<float>& stream,
                                   juce::int64 offset, int b, juce::AudioBuffer<float>& output)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, stream, c, b * streamBlock, streamBlock);

        // The stream is its own detector input here. Positions run on without gaps within a
        // stream: block 1 of the second stream is at 4410000 + 441 = 4410441.
        processBlock (context, ownContext, 2, 2, block, block, block, offset + b * streamBlock, false);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, b * streamBlock, block, c, 0, streamBlock);
    };

    auto processStream = [&] (LoudnessStreamContext& context, const juce::AudioBuffer<float>& stream, juce::int64 offset)
    {
        juce::AudioBuffer<float> output (2, streamLength);
        // The own-context flag follows from the address of the context, so foreign contexts run
        // with false.
        for (int b = 0; b < streamBlocks; ++b)
            processStreamBlock (context, &context == &getOwnContext(), stream, offset, b, output);
        return output;
    };

    auto freshContext = [] { return std::make_unique<LoudnessStreamContext>(); };

    // 1. Alone, in the own context.
    const auto firstAlone = processStream (getOwnContext(), firstStream, 0);
    QEL_EXPECT (!buffersMatch(firstAlone, firstStream));
    // Kept as the reference for step 6, and read now, before any other stream is processed.
    const float peakLatestDb = getPeakLatestDb();
    const float gainDeltaLatestDb = getLatestGainDeltaDb();
    const auto processedSamples = getCounter<COUNTER_TYPE_SAMPLE>();

    // 2. A fresh foreign context gives the own context's output.
    auto firstContext = freshContext();
    auto secondContext = freshContext();
    QEL_EXPECT (buffersMatch(processStream(*firstContext, firstStream, 0), firstAlone));

    // 3. The second stream alone.
    const auto secondAlone = processStream (*secondContext, secondStream, secondStreamOffset);
    QEL_EXPECT (!buffersMatch(secondAlone, secondStream));
    QEL_EXPECT (!buffersMatch(secondAlone, firstAlone));

    // 4. Interleaved blocks of two contexts: no cross-talk.
    auto firstTogetherContext = freshContext();
    auto secondTogetherContext = freshContext();
    juce::AudioBuffer<float> firstTogether (2, streamLength), secondTogether (2, streamLength);

    // Each context sees its own stream without a gap, although the engine switches between them at
    // every block.
    for (int b = 0; b < streamBlocks; ++b)
    {
        processStreamBlock (*firstTogetherContext, false, firstStream, 0, b, firstTogether);
        processStreamBlock (*secondTogetherContext, false, secondStream, secondStreamOffset, b, secondTogether);
    }

    QEL_EXPECT (buffersMatch(firstTogether, firstAlone));
    QEL_EXPECT (buffersMatch(secondTogether, secondAlone));

    // 5. One shared context mixes the streams.
    auto sharedContext = freshContext();
    juce::AudioBuffer<float> firstShared (2, streamLength), secondShared (2, streamLength);

    // The same interleaving as in step 4, but the single context sees positions 0, 4410000, 441,
    // 4410441 and so on. The outputs must now differ, which shows that step 4 could notice streams
    // affecting each other.
    for (int b = 0; b < streamBlocks; ++b)
    {
        processStreamBlock (*sharedContext, false, firstStream, 0, b, firstShared);
        processStreamBlock (*sharedContext, false, secondStream, secondStreamOffset, b, secondShared);
    }

    QEL_EXPECT (!buffersMatch(firstShared, firstAlone));
    QEL_EXPECT (!buffersMatch(secondShared, secondAlone));

    // 6. Foreign contexts published nothing.
    QEL_EXPECT (getPeakLatestDb() == peakLatestDb);
    // Comparing floats exactly fits here: the value must not have been written since step 1.
    QEL_EXPECT (getLatestGainDeltaDb() == gainDeltaLatestDb);
    QEL_EXPECT (getCounter<COUNTER_TYPE_SAMPLE>() == processedSamples);

    // 7. The own-context flag publishes, whichever context it comes with, without changing the audio.
    auto meteredContext = freshContext();
    juce::AudioBuffer<float> secondMetered (2, streamLength);

    // Passes true by hand, as processStream would derive false for this context from its address.
    for (int b = 0; b < streamBlocks; ++b)
        processStreamBlock (*meteredContext, true, secondStream, secondStreamOffset, b, secondMetered);

    QEL_EXPECT (buffersMatch(secondMetered, secondAlone));
    QEL_EXPECT (getLatestGainDeltaDb() != gainDeltaLatestDb);
    QEL_EXPECT (getCounter<COUNTER_TYPE_SAMPLE>() > processedSamples);

    // 8. A forced reconfiguration restarts the own context and brings a used foreign one in line.
    configure (2, 2, rate, true);
    juce::AudioBuffer<float> firstBeside (2, streamLength), secondBeside (2, streamLength);

    // Both contexts have already run to the end of their streams, in steps 1 and 4. Neither is
    // replaced, so matching the recordings shows that both start over after configure.
    for (int b = 0; b < streamBlocks; ++b)
    {
        processStreamBlock (getOwnContext(), true, firstStream, 0, b, firstBeside);
        processStreamBlock (*secondTogetherContext, false, secondStream, secondStreamOffset, b, secondBeside);
    }

    QEL_EXPECT (buffersMatch(firstBeside, firstAlone));
    QEL_EXPECT (buffersMatch(secondBeside, secondAlone));

    // 9. A reset returns a used context to its initial state.
    resetStreamContext (*secondTogetherContext);
    // The context comes straight from the end of its stream in step 8, so without the reset it
    // would carry that state into the first block.
    QEL_EXPECT (buffersMatch(processStream(*secondTogetherContext, secondStream, secondStreamOffset), secondAlone));

    // 10. The gain follows the detector input.
    QEL_EXPECT (derivesGainFromInput());

    // 11. With the gain taken from the first stream, the main input only passes through a
    //     time-varying gain: outputs add up, and the output of ones is the gain curve itself.
    juce::AudioBuffer<float> rest (2, streamLength), ones (2, streamLength);
    // The rest is the first stream minus the second, so the two parts add up to the first. With
    // samples 0.5 and 0.02 the rest is 0.48, and a gain of 0.5 gives 0.01 + 0.24 = 0.25, the same
    // as 0.5 * 0.5.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < streamLength; ++i)
            rest.setSample (c, i, firstStream.getSample (c, i) - secondStream.getSample (c, i));
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, streamLength);

    // Every call starts from a fresh context and feeds the first stream as detector, so all the
    // runs get the same gain curve whatever their main input is.
    auto processWithDetector = [&] (const juce::AudioBuffer<float>& input)
    {
        auto context = freshContext();
        juce::AudioBuffer<float> output (2, streamLength), detector (2, streamBlock);

        for (int b = 0; b < streamBlocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
            {
                block.copyFrom (c, 0, input, c, b * streamBlock, streamBlock);
                detector.copyFrom (c, 0, firstStream, c, b * streamBlock, streamBlock);
            }

            // Main input, detector and output, in that order. The detector has a buffer of its own
            // because the block is overwritten.
            processBlock (*context, false, 2, 2, block, detector, block, b * streamBlock, false);

            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, b * streamBlock, block, c, 0, streamBlock);
        }

        return output;
    };

    const auto wholeOutput = processWithDetector (firstStream);
    const auto partOutput = processWithDetector (secondStream);
    const auto restOutput = processWithDetector (rest);
    const auto gainOutput = processWithDetector (ones);
    // A gain of one throughout would satisfy the sums below without proving anything, so both
    // outputs must differ from their inputs.
    QEL_EXPECT (!buffersMatch(wholeOutput, firstStream));
    QEL_EXPECT (!buffersMatch(partOutput, secondStream));

    // 12. Compare from the latency on; a latency beyond the stream would compare nothing.
    const int L = getStreamLatency();
    QEL_EXPECT (L < streamLength);

    float largestSumError = 0.0f, largestGainError = 0.0f;

    for (int c = 0; c < 2; ++c)
    {
        // Starts at L because n - L indexes the input and would be negative before that.
        for (int n = L; n < streamLength; ++n)
        {
            // All three outputs carry the same latency, so they are added at the same n without a
            // shift.
            largestSumError = std::max (largestSumError,
                                        std::abs (partOutput.getSample (c, n) + restOutput.getSample (c, n) - wholeOutput.getSample (c, n)));
            // The gain curve at n was applied to the input sample from n - L, so that input sample
            // times the gain must give the output at n.
            largestGainError = std::max (largestGainError,
                                         std::abs (gainOutput.getSample (c, n) * secondStream.getSample (c, n - L) - partOutput.getSample (c, n)));
        }
    }

    // A tolerance instead of a bit match: adding separately rounded products does not give exactly
    // the rounded whole.
    QEL_EXPECT (largestSumError <= 1.0e-5f);
    QEL_EXPECT (largestGainError <= 1.0e-5f);
}

} // namespace qel
