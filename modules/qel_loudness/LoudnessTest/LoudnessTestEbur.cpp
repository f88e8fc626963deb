/*
 * Checks the loudness measurement from the bottom up: filters, unit conversion, momentary
 * loudness, then integrated loudness and loudness range. One queued fixture test runs all six
 * parts in sequence, each in a scope of its own with its own filters, states or meters. The
 * expected values are either worked out by hand or come from a second run with one setting
 * changed, such as running windows on and off.
 */
namespace qel
{

void LoudnessTest::startEburTests (PluginTests* runner)
{
    queueFixtureTest (runner, "EBUR128 Library", "Ebur128Test", 1, [] (LoudnessTest& fixture) { fixture.runEburTest(); });
}

void LoudnessTest::runEburTest()
{
    // 1. The biquad cascade: y[n] = x[n] + 0.5 y[n-1] on two channels.
    {
        BiquadCascade filter;
        // The feedback coefficient is stored as -0.5 and subtracted, which gives the +0.5 y[n-1].
        // The magnitude is then 1 / (1 - 0.5) = 2 at 0 Hz and 1 / (1 + 0.5) = 2/3 at 24000 Hz,
        // half the sample rate.
        filter.setSections (2, 48000.0, { BiquadSection { 1.0, 0.0, 0.0, -0.5, 0.0 } });
        QEL_EXPECT (std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001);
        QEL_EXPECT (std::abs(filter.getMagnitude(24000.0) - (2.0 / 3.0)) < 0.000000000001);

        // Three interleaved frames: the left channel gets 1, 0, 0 and gives 1, 0.5, 0.25, the
        // right one gets 2, 0, 0 and gives 2, 1, 0.5.
        const float input[6] = { 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        const double expected[6] = { 1.0, 2.0, 0.5, 1.0, 0.25, 0.5 };
        std::array<double, 6> output {}, resetOutput {};
        filter.processInterleaved (input, output.data(), 3, 1.0);

        for (size_t i = 0; i < 6; ++i)
            QEL_EXPECT (std::abs(output[i] - expected[i]) < 0.000000000001);

        // Without the reset the left channel would go on from 0.25 and start with 1 + 0.5 * 0.25 =
        // 1.125.
        filter.reset();
        filter.processInterleaved (input, resetOutput.data(), 3, 1.0);
        QEL_EXPECT (output == resetOutput);
    }

    // 2. Every weighting design is finite and repeats itself after a reset.
    {
        // Generic because the K-weighting has a filter type of its own, and by reference because
        // processing changes the filter's state.
        auto checkDesign = [] (auto& weightingFilter)
        {
            for (const double frequency : { 50.0, 1000.0, 10000.0 })
                QEL_EXPECT (std::isfinite(weightingFilter.getMagnitude(frequency)));

            std::array<double, 128> impulse {}, firstOutput {}, resetOutput {};
            impulse[0] = 1.0;
            weightingFilter.process (impulse.data(), firstOutput.data(), 128, 1.0);

            for (const double sample : firstOutput)
                QEL_EXPECT (std::isfinite(sample));

            weightingFilter.reset();
            weightingFilter.process (impulse.data(), resetOutput.data(), 128, 1.0);
            QEL_EXPECT (firstOutput == resetOutput);
        };

        for (auto design : { &LoudnessWeightingFilter::designAWeighting, &LoudnessWeightingFilter::designCWeighting,
                             &LoudnessWeightingFilter::designItuR468, &LoudnessWeightingFilter::designEcma418 })
        {
            BiquadCascade cascade;
            design (cascade, 1, 48000.0);
            checkDesign (cascade);
        }

        KWeightingFilter k;
        // Stays outside the loop, since this design fills a KWeightingFilter and takes one more
        // argument.
        LoudnessWeightingFilter::designKWeighting (k, 1, 48000.0, false);
        checkDesign (k);

        KWeightingFilter kWeighting;
        LoudnessWeightingFilter::designKWeighting (kWeighting, 1, 48000.0, true);
        // With the last argument true, the response has to be one at 1 kHz.
        QEL_EXPECT (std::abs(kWeighting.getMagnitude(1000.0) - 1.0) < 0.000000000001);
    }

    // 3. LUFS and mean square convert into each other.
    for (const double loudness : { -23.0, -18.0, -13.0 })
    {
        const double outLoudness = meanSquareToLufs (lufsToMeanSquare (loudness));
        QEL_EXPECT (LoudnessParams::equal(loudness, outLoudness));
    }

    // 4. Running windows agree with the full computation for chunks of one, two and half an
    //    engine block, also over the zero padding after the end of the file.
    {
        const int B = getBlocksize();

        for (const int G : { B, 2 * B, B / 2 })
        {
            m_reader.reset (m_formatManager.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (pink_noise_5s)));
            QEL_EXPECT (m_reader != nullptr);

            const int length = (int) m_reader->lengthInSamples;
            m_fileBuffer.setSize ((int) m_reader->numChannels, length);
            m_reader->read (&m_fileBuffer, 0, length, 0, true, true);
            // Pads with zeros to a multiple of G and keeps the audio, so the loop below can read G
            // samples from every s. A length of 1000 with G = 512 becomes 1024.
            m_fileBuffer.setSize ((int) m_reader->numChannels, roundUp (length, G), true, true, false);

            // Made anew for each G, as the keys depend on the chunk size.
            std::map<int, double> baselines;

            // The full computation has to come first, as it fills the baselines. In the other
            // order the lookup would find no entry and compare against a zero that the map
            // creates.
            for (const bool runningWindows : { false, true })
            {
                // The last argument selects the method: 0 computes in full, G turns on running
                // windows for that chunk size.
                auto state = Ebur128State::create (1, (unsigned) m_reader->sampleRate, 31, runningWindows ? (unsigned) G : 0u);
                QEL_EXPECT (state != nullptr);
                state->setChannel (0, 1);

                LoudnessBlockFifo<float> fifo;
                fifo.prepare (1, B, 2 * (B + G));

                for (int s = 0; s < m_fileBuffer.getNumSamples(); s += G)
                {
                    fifo.push (0, m_fileBuffer.getReadPointer (0, s), s, G, 0.0f, 1.0f);

                    // One push can complete no block, one or two. With G = B / 2 only every second
                    // push yields a value, with G = 2 * B each push yields two.
                    for (int taken = 0; fifo.available (0) >= B; ++taken)
                    {
                        state->addFrames (fifo.readPointer (0, B), (uint64_t) B, 1.0);
                        double value = 0.0;
                        state->momentaryLoudness (value);
                        // Consumed only after addFrames has used the samples behind the read
                        // pointer.
                        fifo.consume (0, B);

                        // Identifies a value by its push and its place within it: with G = 2 * B
                        // the push at s gives the keys s and s + B. Both passes go through the
                        // same keys.
                        const int key = s + B * taken;

                        if (! runningWindows)
                        {
                            baselines[key] = value;
                        }
                        else
                        {
                            const float baseline = (float) baselines[key];
                            const float result = (float) value;
                            QEL_EXPECT (LoudnessParams::equalUI(baseline, result));
                        }
                    }
                }

                // Each pass releases the state it created; the pointer does not do so by itself.
                Ebur128State::destroy (state);
            }
        }
    }

    // 5. Ten minutes of noise in four levels: running windows and the loudness-range switch
    //    leave the integrated loudness and the LRA alone.
    {
        // At 48 kHz the signal is 80 seconds long with 20 seconds per level. Feeding 28800000
        // samples, or 600 seconds, repeats it seven and a half times.
        constexpr int signalLength = 3840000, segment = 960000, total = 28800000;
        const float amplitudes[4] = { 0.5f, 0.001f, 0.0f, 0.05f };
        juce::AudioBuffer<float> noise (2, signalLength);
        // The fixed seed gives the same noise on every run.
        juce::Random random (3342);

        for (int i = 0; i < signalLength; ++i)
            for (int c = 0; c < 2; ++c)
                noise.setSample (c, i, (2.0f * random.nextFloat() - 1.0f) * amplitudes[i / segment]);

        LoudnessMeter unoptimized, optimized, withoutLRA;
        unoptimized.lraEnabled = true;
        optimized.lraEnabled = true;
        withoutLRA.lraEnabled = false;
        // The three meters differ in one setting at a time from the first: the second has running
        // windows for 4096 samples, the third has the loudness range switched off.
        unoptimized.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true);
        optimized.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true);
        withoutLRA.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true);

        // The sizes vary on purpose around the 4096 given to the optimized meter, with some that
        // do not divide it.
        const int chunkSizes[4] = { 997, 4096, 1500, 8192 };

        for (int fed = 0, k = 0; fed < total; ++k)
        {
            const int position = fed % signalLength;
            // Also cut at the end of the signal, where the position wraps to 0, so no chunk reads
            // past the buffer.
            const int chunk = std::min ({ chunkSizes[k % 4], total - fed, signalLength - position });

            for (int c = 0; c < 2; ++c)
                for (auto* meter : { &unoptimized, &optimized, &withoutLRA })
                    meter->processChannel (c, noise.getReadPointer (c, position), chunk);

            fed += chunk;
        }

        // Has to run before the getLRA calls below.
        for (auto* meter : { &unoptimized, &optimized, &withoutLRA })
            meter->updateLRA();

        const float integrated = unoptimized.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
        QEL_EXPECT (std::isfinite(integrated));
        QEL_EXPECT (std::abs(integrated - optimized.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false)) < 0.0001f);
        QEL_EXPECT (std::isfinite(optimized.getLRA()));
        QEL_EXPECT (std::abs(unoptimized.getLRA() - optimized.getLRA()) < 0.0001f);
        // Exact, unlike the comparison with running windows: these two meters compute the loudness
        // the same way and differ only in the switch.
        QEL_EXPECT (integrated == withoutLRA.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false));
        QEL_EXPECT (!std::isfinite(withoutLRA.getLRA()));
    }

    // 6. The LRA of level steps of a 1 kHz tone.
    {
        struct StepCase
        {
            std::vector<double> levels;
            double expectedLra;
        };

        // The expected range is the distance between the steps, but the last case gives 15 instead
        // of 30. Its mean power is near -26.7, and the relative gate of the loudness range lies 20
        // below that, so the -50 steps drop out and -35 to -20 remain. In the third case the gate
        // is near -43 and -40 still counts.
        const StepCase cases[] { { { -20.0, -30.0 }, 10.0 },
                                 { { -20.0, -15.0 }, 5.0 },
                                 { { -40.0, -20.0 }, 20.0 },
                                 { { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 } };

        for (const auto& [levels, expectedLra] : cases)
        {
            constexpr int segment = 960000, chunk = 4096;
            const int length = segment * (int) levels.size();
            juce::AudioBuffer<float> tone (2, length);

            for (int i = 0; i < length; ++i)
            {
                const double level = levels[(size_t) (i / segment)];
                // Turns the level in dB into a peak amplitude: -20 gives 10^(-20 * 0.05) = 0.1.
                const float sample = (float) (std::sin (i * juce::MathConstants<double>::twoPi * 1000.0 / 48000.0) * std::pow (10.0, level * 0.05));
                tone.setSample (0, i, sample);
                tone.setSample (1, i, sample);
            }

            LoudnessMeter meter;
            meter.lraEnabled = true;
            meter.prepare (2, 48000.0, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, juce::AudioChannelSet::stereo());

            // The last chunk may be shorter: 1920000 samples are 468 chunks of 4096 and one of
            // 3072.
            for (int start = 0; start < length; start += chunk)
                for (int c = 0; c < 2; ++c)
                    meter.processChannel (c, tone.getReadPointer (c, start), std::min (chunk, length - start));

            meter.updateLRA();
            QEL_EXPECT (std::abs((double) meter.getLRA() - expectedLra) <= 1.0f);
        }
    }
}

} // namespace qel
