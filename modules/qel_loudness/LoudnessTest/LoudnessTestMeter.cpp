/*
 * Tests the loudness conversions and the LoudnessMeter in four steps, from plain arithmetic to
 * readings of real and generated audio. The drum step hooks its own meters into readFile through
 * the block callback and counts how often their readings fall to silence and return. The tone step
 * needs no engine: it feeds a sine of known level straight into meters and compares the readings
 * with that level and with each other. The drum step depends on an initial readFile call, which
 * opens m_reader and prepares the engine for the file's rate.
 */
namespace qel
{

void LoudnessTest::runLoudnessMeterTest()
{
    // 1. Gain, decibels and LUFS convert into each other over -60..+60 dB.
    for (const float loudness : { -60.0f, -50.0f, -40.0f, -30.0f, -20.0f, -10.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f })
    {
        // A floor of minus infinity cuts nothing off, so this plain decibel gain can serve as the
        // reference for both units.
        const float gain = dbToGainAboveFloor (loudness, -std::numeric_limits<float>::infinity());

        for (const bool lufs : { false, true })
        {
            const float gainCur = loudnessToGain (loudness, lufs);
            const float loudnessCur = gainToLoudness (gain, lufs);

            if (lufs)
            {
                // The same number read as LUFS must mean another gain. Going back, a gain of 0.1
                // is -20 dB but -20.691 LUFS, which leaves the difference of 0.691 checked next.
                QEL_EXPECT (gain != gainCur);
                QEL_EXPECT (LoudnessParams::equal(loudness - loudnessCur, 0.691f));
            }
            else
            {
                QEL_EXPECT (LoudnessParams::equal(gain, gainCur));
                QEL_EXPECT (LoudnessParams::equal(loudness, loudnessCur));
            }
        }

        const float loudnessDb = gainToLoudness (gain, false);
        const float loudnessLUFS = gainToLoudness (gain, true);
        const float loudnessLUFSDb = loudnessLUFS + 0.691f;
        const float loudnessDbLUFS = loudnessDb - 0.691f;
        QEL_EXPECT (LoudnessParams::equal(loudnessDb, loudnessLUFSDb));
        QEL_EXPECT (LoudnessParams::equal(loudnessLUFS, loudnessDbLUFS));
    }

    // 2. Silence is minus infinity, in decibels and in LUFS.
    for (const bool lufs : { false, true })
    {
        const float loudnessSilence = gainToLoudness (0.0f, lufs);
        // Infinities of the same sign compare equal, while a not-a-number would fail here.
        QEL_EXPECT (loudnessSilence == -INFINITY);
    }

    // 3. The drum loop: plain windows never read below -80 dB; windows that restart at the
    //    edges of its gaps drop out and come back once per hit.
    {
        constexpr int InputChannelCount = 2;
        constexpr int rmsWindowMs = 104, momentaryWindowMs = 105, shortTermWindowMs = 106;
        constexpr int dynamicsType = 17, knee = 37, blockSizeUnits = 0, blockSizeMs = 1;
        constexpr int releaseUnits = 5, releaseMs = 24, attackUnits = 4, attackMs = 18;

        readFile (drums_130_stereo_wav);
        QEL_EXPECT (m_reader != nullptr);
        QEL_EXPECT (m_reader->numChannels == InputChannelCount);

        ReadFileArgs args (drums_130_stereo_wav, false, 1, 0.0f, 0, true, 0.0f, false, true, false);

        // The linked types 5 to 7 have one common reading on channel 0; types 0 to 2 are read for
        // each of the two channels.
        struct DrumCase
        {
            int loudnessType;
            int channelCount;
        };

        for (const auto [loudnessType, channelCount] : { DrumCase { 6, 1 }, { 5, 1 }, { 7, 1 }, { 1, 2 }, { 0, 2 }, { 2, 2 } })
        {
            setLoudnessType (loudnessType);
            setInt (dynamicsType, 5);
            setThreshold (-50.0f);
            setFloat (knee, 0.0f);
            setInt (blockSizeUnits, 1);
            setFloat (blockSizeMs, 1.0f);
            setInt (releaseUnits, 1);
            setFloat (releaseMs, 0.0f);
            setInt (attackUnits, 1);
            setFloat (attackMs, 0.0f);
            // The callback passes this many samples to the meters, so it must equal the block
            // length in readFile, which comes from getBlocksize as well. It is therefore read
            // after the block size has been set.
            const int blockSize = getBlocksize();

            // Copied by value, because the readFile call further down replaces m_reader.
            const double rate = m_reader->sampleRate;
            const int meterType = loudnessType; // a structured binding cannot be captured before clang 16
            auto makeMeter = [&] (int meterBlockSize)
            {
                auto meter = std::make_unique<LoudnessMeter>();
                meter->prepare (2, rate, meterType, meterBlockSize, true);
                meter->setRmsWindowMs (getFloat (rmsWindowMs));
                meter->setMomentaryWindowMs (getFloat (momentaryWindowMs));
                meter->setShortTermWindowMs (getFloat (shortTermWindowMs));
                meter->adaptiveEdges = false;
                return meter;
            };

            // meterA is prepared with block size 0, like the external meters in readFile, and the
            // other two with the engine's block size. Only meterC restarts its windows at edges;
            // its reset comes last, after the edge settings, in the same order as in readFile.
            auto meterA = makeMeter (0);
            auto meterB = makeMeter (blockSize);
            auto meterC = makeMeter (blockSize);
            meterC->adaptiveType = 1;
            meterC->adaptiveEdges = true;
            meterC->adaptiveThreshold = -80.0f;
            meterC->reset();

            // One state per meter, starting high, so the first hit adds no flip and the first
            // change counted is a drop.
            std::array<bool, 3> isHigh { true, true, true };
            std::array<int, 3> flipCount { 0, 0, 0 };
            LoudnessMeter* meters[3] = { meterA.get(), meterB.get(), meterC.get() };

            // readFile calls this before processBlock, so the meters see the input and not what
            // the dynamics settings above make of it. It also runs for the zero padding after the
            // material.
            args.blockCallback = [&, loudnessType = loudnessType, channelCount = channelCount] (int, juce::AudioBuffer<float>& block)
            {
                // Both channels are fed before any reading is taken, so that a linked reading
                // covers the whole block.
                for (int c = 0; c < 2; ++c)
                    for (auto* meter : meters)
                        meter->processChannel (c, block.getReadPointer (c), blockSize);

                for (int i = 0; i < channelCount; ++i)
                {
                    for (size_t k = 0; k < 3; ++k)
                    {
                        const float v = meters[k]->getMeasurement (i, loudnessType, false);

                        // The wide gap between -80 and -20 dB keeps a reading that wavers around
                        // one limit from being counted repeatedly. Both channels of a split type
                        // share this state, so they have to fall together: a channel still above
                        // -20 dB would flip it straight back.
                        if (isHigh[k] && v < -80.0f)
                        {
                            isHigh[k] = false;
                            ++flipCount[k];
                        }
                        else if (! isHigh[k] && v > -20.0f)
                        {
                            isHigh[k] = true;
                            ++flipCount[k];
                        }
                    }
                }
            };

            QEL_EXPECT (readFile(std::move(args)));

            QEL_EXPECT (isHigh[0] == true);
            QEL_EXPECT (flipCount[0] == 0);
            QEL_EXPECT (isHigh[1] == true);
            QEL_EXPECT (flipCount[1] == 0);
            // An odd number of flips from a high start ends low.
            QEL_EXPECT (isHigh[2] == false);
            // Our loop has 16 hits, each followed by digital silence: 16 drops and 15 returns.
            QEL_EXPECT (flipCount[2] == 31);

            // Fresh arguments replace those handed over, so no callback is kept that refers to
            // this pass's meters and counters.
            args = ReadFileArgs (drums_130_stereo_wav, false, 1, 0.0f, 0, true, 0.0f, false, true, false);
        }
    }

    // 4. A steady 100 Hz tone at -18 dB RMS: RMS and integrated readings, linked and split,
    //    at two block sizes, with and without frequency weighting of the integrated reading.
    {
        // Six seconds at 48000 Hz, twice the longest window below. It is a multiple of both block
        // sizes used, 600 blocks of 480 or 300 of 960, so the feeding loop never reads past the
        // end.
        constexpr int toneLength = 288000;
        constexpr float contourlessTargetDb = -18.0f;
        juce::AudioBuffer<float> tone (2, toneLength);

        for (int j = 0; j < toneLength; ++j)
        {
            // The RMS of a sine is its peak divided by the square root of 2, so the peak is raised
            // by that factor: about 0.126 becomes 0.178 for -18 dB RMS.
            const float sample = (float) (std::sin (juce::MathConstants<double>::twoPi * 100.0 * j / 48000.0)
                                          * loudnessToGain (-18.0f, false) * std::sqrt (2.0));
            tone.setSample (0, j, sample);
            tone.setSample (1, j, sample);
        }

        struct ToneResult
        {
            float rms0, rms1, integrated0, integrated1;
        };

        // Runs the whole tone through a new meter and returns its RMS and integrated readings. A
        // linked type has one reading, so the second value of each pair then repeats channel 0.
        auto measure = [&tone] (int type, int blockSize, bool contourless)
        {
            const bool linked = (type >= 5 && type <= 9) || type == 11;
            const int integratedType = linked ? 11 : 10;
            const int rmsType = linked ? 7 : 2;

            LoudnessMeter meter;
            meter.prepare (2, 48000.0, type, blockSize, true);
            meter.contourless = contourless;
            // Adds both types to those the meter already measures, so one pass yields both
            // readings whichever type it was prepared for.
            meter.typeMask |= (1u << rmsType) | (1u << integratedType);
            meter.lraDirty = true;
            meter.contourType = 3;
            meter.contourChanged = true;
            // 14400 samples hold exactly 30 periods of the 100 Hz tone, so the reading does not
            // depend on where the window starts. The windows are updated here and again after the
            // other two lengths, as readFile does for its meters.
            meter.rmsWindowLength = (int32_t) (0.3 * 48000.0);
            meter.updateWindows();
            meter.momentaryWindowLength = (int32_t) (0.4 * 48000.0);
            meter.shortTermWindowLength = (int32_t) (3.0 * 48000.0);
            meter.updateWindows();
            meter.adaptiveEdges = false;

            for (int position = 0; position < toneLength; position += blockSize)
                for (int c = 0; c < 2; ++c)
                    meter.processChannel (c, tone.getReadPointer (c, position), blockSize);

            return ToneResult { meter.getMeasurement (0, rmsType, false), meter.getMeasurement (linked ? 0 : 1, rmsType, false),
                                meter.getMeasurement (0, integratedType, false), meter.getMeasurement (linked ? 0 : 1, integratedType, false) };
        };

        const auto linked480 = measure (7, 480, true);
        const auto linked960 = measure (7, 960, true);
        const auto split480 = measure (2, 480, true);
        const auto split960 = measure (2, 960, true);
        const auto weightedLinked480 = measure (11, 480, false);

        // The tolerance is tight enough to catch a wrong unit or a wrong link: the LUFS offset
        // would give -18.691, and adding the power of the two equal channels about -15.
        QEL_EXPECT (std::abs(linked480.rms0 - contourlessTargetDb) < 0.15f);
        QEL_EXPECT (std::abs(linked480.integrated0 - contourlessTargetDb) < 0.15f);
        QEL_EXPECT (std::abs(linked480.rms0 - linked480.integrated0) < 0.05f);
        // The block size must not influence the result, so these limits are far tighter than those
        // against the target.
        QEL_EXPECT (std::abs(linked960.rms0 - linked480.rms0) < 0.01f);
        QEL_EXPECT (std::abs(linked960.integrated0 - linked480.integrated0) < 0.01f);
        QEL_EXPECT (std::abs(split480.rms0 - contourlessTargetDb) < 0.15f);
        QEL_EXPECT (std::abs(split480.rms1 - contourlessTargetDb) < 0.15f);
        QEL_EXPECT (std::abs(split480.integrated0 - contourlessTargetDb) < 0.15f);
        QEL_EXPECT (std::abs(split480.integrated1 - contourlessTargetDb) < 0.15f);
        // Both channels carry identical samples, so split readings may hardly differ.
        QEL_EXPECT (std::abs(split480.rms0 - split480.rms1) < 0.001f);
        QEL_EXPECT (std::abs(split480.integrated0 - split480.integrated1) < 0.001f);
        QEL_EXPECT (std::abs(split960.rms0 - split480.rms0) < 0.01f);
        QEL_EXPECT (std::abs(split960.integrated0 - split480.integrated0) < 0.01f);
        // Weighting must lower the integrated reading of this low tone clearly and leave the RMS
        // reading of the same meter at the target.
        QEL_EXPECT (std::abs(weightedLinked480.rms0 - contourlessTargetDb) < 0.15f);
        QEL_EXPECT (weightedLinked480.integrated0 < weightedLinked480.rms0 - 5.0f);
    }
}

} // namespace qel
