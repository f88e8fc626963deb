// The capture run's audio loop and frame recorder, with real WAV files and a stand-in encoder.

#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <TestTempFolder.h>

using namespace qel;

namespace
{
    // Writes a quiet sine as a 32-bit WAV file. Channel 1 runs 7 samples ahead of channel 0, so
    // swapped channels would give different values, and a test can recalculate a sample from its
    // index.
    juce::File writeWav (const juce::File& file, int channels, double rate, int length, float level = 0.25f)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, level * (float) std::sin (0.01 * (double) (i + 7 * c)));

        // A FileOutputStream on an existing file continues at its end, so an old file has to go
        // first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        // Once created, the writer owns the stream; without the release it would be deleted twice.
        // The writer itself is destroyed on return, which completes the file before a test opens
        // it.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file;
    }

    /** Doubles every sample, counting its blocks. */
    struct Doubler : juce::AudioProcessor
    {
        // The sidechain is added as the second input bus, so its two channels follow the main ones
        // in the block, at 2 and 3.
        explicit Doubler (bool sidechain = false)
            : juce::AudioProcessor (sidechain ? BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                                 .withOutput ("Out", juce::AudioChannelSet::stereo())
                                                                 .withInput ("Side", juce::AudioChannelSet::stereo())
                                              : BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                                 .withOutput ("Out", juce::AudioChannelSet::stereo())) {}
        const juce::String getName() const override { return "Doubler"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
        {
            ++blocks;
            // Only the channels of the main bus get the gain; sidechain channels pass unchanged.
            for (int c = 0; c < getMainBusNumInputChannels(); ++c)
                b.applyGain (c, 0, b.getNumSamples(), 2.0f);
        }
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        int blocks = 0;
    };

    // A default-constructed File stands for no sidechain and leaves the path in the options
    // untouched.
    PluginCaptureOptions optionsFor (const juce::File& in, const juce::File& side = {})
    {
        PluginCaptureOptions o;
        o.inputPath = in.getFullPathName().toStdString();
        if (side != juce::File())
            o.sidechainPath = side.getFullPathName().toStdString();
        return o;
    }
}

TEST (CaptureAudio, BlocksLatencyLoopsAndTerminate)
{
    testsupport::TempFolder temp;
    const auto in = writeWav (temp.folder.getChildFile ("in.wav"), 2, 48000.0, 1000);
    const auto out = temp.folder.getChildFile ("out.wav");

    // 1000 samples with block 512 and latency 100: 1100 padded to 1536, three blocks.
    {
        PluginCaptureAudioFile audio;
        ASSERT_TRUE (audio.loadInputs (optionsFor (in), 1));
        ASSERT_TRUE (audio.openOutput (out.getFullPathName().toStdString()));
        Doubler doubler;
        std::vector<int> starts;
        // The callback gets each block and returns whether to go on. The start positions it
        // collects show that the blocks follow each other without gaps.
        ASSERT_TRUE (audio.processBlocks (doubler, 100, 512, [&] (const auto& b) { starts.push_back (b.startSample); return true; }, {}));
        EXPECT_EQ (starts, std::vector<int> ({ 0, 512, 1024 }));
        EXPECT_EQ (doubler.blocks, 3);
        EXPECT_EQ (audio.getOutputLength(), 1536);
        // The working output holds 1000 + 100 + 436 samples, but the file read back has 1000:
        // neither the latency nor the padding makes it longer.
        ASSERT_TRUE (audio.writeOutput (100));

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The capture object is still alive here, so writeOutput itself must have finished the
        // file for the reader to open it.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 1000);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
    }

    // Three loops make the input three files long; a stop leaves the input in the output.
    {
        PluginCaptureAudioFile audio;
        ASSERT_TRUE (audio.loadInputs (optionsFor (in), 3));
        EXPECT_EQ (audio.getMain().length, 3000);
        Doubler doubler;
        // The callback is asked before a block is processed: it agrees at 0 and 512 and refuses at
        // 1024, so two blocks run and the third does not.
        ASSERT_TRUE (audio.processBlocks (doubler, 0, 512, [] (const auto& b) { return b.startSample < 1024; }, {}));
        EXPECT_EQ (doubler.blocks, 2);
        // 1000 samples of the file, then its repeat; processed (doubled) up to 1024, the input after.
        const float original = 0.25f * (float) std::sin (0.01 * 10.0);
        // Index 1010 is sample 10 of the second pass and lies before 1024, so it is doubled. Index
        // 2010 is sample 10 of the third pass, after the stop, and keeps the input value.
        EXPECT_FLOAT_EQ (audio.getOutputSample (0, 1010), 2.0f * original);
        EXPECT_FLOAT_EQ (audio.getOutputSample (0, 2010), original);
    }

    // A loop count of 0 is an empty input, and a count that overflows is refused.
    {
        PluginCaptureAudioFile audio;
        EXPECT_TRUE (audio.loadInputs (optionsFor (in), 0));
        EXPECT_EQ (audio.getMain().length, 0);
        // 1000 samples times 2147483647 loops does not fit an int length.
        EXPECT_FALSE (audio.loadInputs (optionsFor (in), std::numeric_limits<int>::max()));
        EXPECT_TRUE (audio.getLastError().contains ("too long"));
    }
}

TEST (CaptureAudio, FailuresSayWhyAndLeaveNoOutput)
{
    testsupport::TempFolder temp;
    const auto in = writeWav (temp.folder.getChildFile ("in.wav"), 2, 48000.0, 1000);
    const auto side44 = writeWav (temp.folder.getChildFile ("side44.wav"), 2, 44100.0, 1000);
    const auto side48 = writeWav (temp.folder.getChildFile ("side48.wav"), 2, 48000.0, 1000);
    const auto broken = temp.folder.getChildFile ("broken.wav");
    // This file exists and begins like a WAV file but holds no audio, so it has to fail with a
    // different message from the missing one.
    broken.replaceWithText ("RIFF0000WAVEnot really audio");

    PluginCaptureAudioFile audio;
    EXPECT_FALSE (audio.loadInputs (optionsFor (temp.folder.getChildFile ("missing.wav")), 1));
    EXPECT_TRUE (audio.getLastError().contains ("does not exist")) << audio.getLastError();
    EXPECT_FALSE (audio.loadInputs (optionsFor (broken), 1));
    EXPECT_TRUE (audio.getLastError().startsWith ("cannot read")) << audio.getLastError();
    // The previous call left an error text in the same object, so an empty one here also shows
    // that a new load clears it.
    EXPECT_FALSE (audio.loadInputs (optionsFor (in, side44), 1));
    EXPECT_TRUE (audio.getLastError().isEmpty()) << "the mismatch has its own message";

    // A sidechain for a processor without a sidechain bus is refused, never written past its buses.
    ASSERT_TRUE (audio.loadInputs (optionsFor (in, side48), 1));
    Doubler plain;
    EXPECT_FALSE (audio.processBlocks (plain, 0, 512, {}, {}));
    EXPECT_TRUE (audio.getLastError().contains ("sidechain"));
    // The refusal comes before the first block, so the processor has not been called at all.
    EXPECT_EQ (plain.blocks, 0);

    Doubler withSidechain (true);
    // Both callbacks may be empty; the run then goes through to the end. 1000 samples without
    // latency are padded to 1024, which makes two blocks.
    EXPECT_TRUE (audio.processBlocks (withSidechain, 0, 512, {}, {}));
    EXPECT_EQ (withSidechain.blocks, 2);

    // An output that cannot be written.
    EXPECT_FALSE (audio.openOutput (temp.folder.getChildFile ("no-such-folder").getChildFile ("out.wav").getFullPathName().toStdString()));

    // A failed run removes its output.
    const auto out = temp.folder.getChildFile ("out.wav");
    ASSERT_TRUE (audio.openOutput (out.getFullPathName().toStdString()));
    // The file already exists after opening, before a sample is written. That is why a failed run
    // has to delete it explicitly.
    EXPECT_TRUE (out.existsAsFile());
    audio.discardOutput();
    EXPECT_FALSE (out.existsAsFile());
}

namespace
{
    juce::Image frame (int w, int h, juce::Colour c)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), c);
        return image;
    }

    // Replaces the encoder program for the length of a scope. The setting is reached through a
    // reference and shared by the encoders, so the destructor puts the old value back even when a
    // failed ASSERT leaves the test early.
    struct EncoderProgram
    {
        explicit EncoderProgram (const juce::String& program) : saved (PluginVideoEncoder::encoderProgram())
        {
            PluginVideoEncoder::encoderProgram() = program;
        }
        ~EncoderProgram() { PluginVideoEncoder::encoderProgram() = saved; }
        juce::String saved;
    };
}

TEST (FrameRecorder, FramesFollowTheAudioClock)
{
    PluginFrameRecorder recorder;
    recorder.video = true;
    recorder.captureTypes[0] = true;
    int renders = 0;
    auto render = [&renders] { ++renders; };
    // No image is delivered here, so the test counts only how often a render is requested.
    auto none = [] (int) -> std::optional<juce::Image> { return std::nullopt; };

    // At 48 kHz frame n is due at sample 800 n.
    juce::int64 position = 0;
    std::vector<int> perBlock;
    for (int block = 0; block < 20; ++block)
    {
        const int before = renders;
        // The position passed on is the end of the block, so a frame due inside the block is taken
        // in the same call.
        position += 512;
        recorder.captureDueFrames (48000.0, position, render, none);
        perBlock.push_back (renders - before);
    }
    // 20 blocks end at sample 10240; 10240 / 800 gives 12, and with frame 0 that makes 13 renders.
    EXPECT_EQ (renders, (int) (position / 800) + 1);
    EXPECT_LE (*std::max_element (perBlock.begin(), perBlock.end()), 2); // the first block also takes frame 0
    // A block of 512 is shorter than the 800 samples between frames, so after the first one it can
    // contain at most one due frame.
    EXPECT_LE (*std::max_element (perBlock.begin() + 1, perBlock.end()), 1);

    const int before = renders;
    // A long step must catch up on each frame it passed: from 10240 to 14336 frames 13 to 17 fall
    // due, which is 5.
    position += 4096;
    recorder.captureDueFrames (48000.0, position, render, none);
    EXPECT_GE (renders - before, 5);
    EXPECT_LE (renders - before, 6);

    // Without video, only the frame that takes the screenshot is rendered.
    testsupport::TempFolder temp;
    // The screenshot goes to a path below the working directory, so the test moves into the
    // temporary folder. The directory belongs to the whole process and is put back at the end.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    temp.folder.setAsCurrentWorkingDirectory();
    PluginFrameRecorder shot;
    shot.video = false;
    shot.screenshot = true;
    // Type 0 is off, types 1 and 2 are on. Both would deliver an image, red for 1 and blue for 2,
    // so the colour in the file tells which one was used.
    shot.captureTypes = { false, true, true, false, false };
    int shots = 0;
    // By sample 4096 frames 0 to 5 are due, yet one render is enough for the screenshot.
    shot.captureDueFrames (48000.0, 4096, [&shots] { ++shots; },
                           [] (int type) -> std::optional<juce::Image>
                           { return frame (16, 8, type == 1 ? juce::Colours::red : juce::Colours::blue); });
    // The flag was cleared by the first call, so this one neither renders nor replaces the red
    // picture with a green one.
    shot.captureDueFrames (48000.0, 8192, [&shots] { ++shots; }, [] (int) -> std::optional<juce::Image> { return frame (16, 8, juce::Colours::green); });
    EXPECT_EQ (shots, 1);
    EXPECT_FALSE (shot.screenshot);
    const auto png = juce::ImageFileFormat::loadFrom (temp.folder.getChildFile ("agents/Tervane.png"));
    ASSERT_TRUE (png.isValid());
    EXPECT_EQ (png.getPixelAt (3, 3), juce::Colours::red) << "the first type in order with an image";
    cwd.setAsCurrentWorkingDirectory();
}

TEST (FrameRecorder, EncodersGetEvenFramesOfOneSizeThroughAPipe)
{
    testsupport::TempFolder temp;
    const auto encoder = temp.folder.getChildFile ("encoder.sh");
    // Stands in for ffmpeg: the raw frames go to the file named by the last argument.
    encoder.replaceWithText ("#!/bin/sh\nfor last; do :; done\ncat > \"$last\"\n", false, false, "\n");
    // The script is started as a program, which needs the execute permission.
    encoder.setExecutePermission (true);
    const EncoderProgram program (encoder.getFullPathName());

    // The output path must come last in the argument list, because the script above writes to its
    // last argument.
    const auto args = PluginVideoEncoder::makeArguments (1280, 720, temp.folder.getChildFile ("tmp.x.mkv"));
    EXPECT_TRUE (args.contains ("1280x720"));
    EXPECT_TRUE (args.contains ("libx265"));
    EXPECT_EQ (args[args.size() - 1], temp.folder.getChildFile ("tmp.x.mkv").getFullPathName());

    {
        // The inner scope destroys both encoders before the files are read, so their output has to
        // be complete by then. The two share folder and name and differ only in the suffix, which
        // must keep their files apart.
        PluginVideoEncoder first (temp.folder, "take", "-720p");
        PluginVideoEncoder second (temp.folder, "take", "");
        // Each side is rounded down to an even number, 11 x 7 to 10 x 6, and the first frame fixes
        // the size for the rest of the video.
        first.writeFrame (frame (11, 7, juce::Colour (10, 20, 30)));  // started at 10 x 6
        second.writeFrame (frame (4, 2, juce::Colours::white));
        first.writeFrame (frame (10, 6, juce::Colour (10, 20, 30)));  // same even size: sent
        first.writeFrame (frame (20, 6, juce::Colours::white));       // another size: dropped
        EXPECT_TRUE (first.isStarted());
        EXPECT_EQ (first.getWidth(), 10);
        EXPECT_EQ (first.getHeight(), 6);
        // Closing the first must not wait for the second encoder: each pipe end stays with its own.
    }

    juce::MemoryBlock data;
    ASSERT_TRUE (temp.folder.getChildFile ("tmp.take-720p.mkv").loadFileAsData (data));
    // Two frames of 10 x 6 pixels with 3 bytes each are 360 bytes. The 20 x 6 frame would add to
    // that if it were sent.
    ASSERT_EQ (data.getSize(), (size_t) (2 * 10 * 6 * 3));
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // The first three bytes are the top left pixel in the order red, green, blue, without padding
    // or alpha.
    EXPECT_EQ (bytes[0], 10);
    EXPECT_EQ (bytes[1], 20);
    EXPECT_EQ (bytes[2], 30);
    EXPECT_TRUE (temp.folder.getChildFile ("tmp.take.mkv").existsAsFile());
}

TEST (FrameRecorder, AMissingEncoderLeavesNoVideoAndTheRunGoesOn)
{
    testsupport::TempFolder temp;
    const EncoderProgram program ("qel-no-such-encoder");

    PluginFrameRecorder recorder;
    recorder.video = recorder.videoWrite = true;
    // Only type 0 is enabled, so start creates an encoder for it and none for type 1.
    recorder.captureTypes[0] = true;
    ::setenv ("QEL_TEMP_RUN", temp.folder.getFullPathName().toRawUTF8(), 1);
    // The variable is removed right after this call, so the output folder has to be looked up
    // while start runs.
    recorder.start ("missing", [] (int type) { return getCaptureTypeSuffix (type); });
    ::unsetenv ("QEL_TEMP_RUN");
    // The encoder object exists although its program does not; the failure shows only in
    // isStarted(), after a frame was offered.
    ASSERT_NE (recorder.getEncoder (0), nullptr);
    EXPECT_EQ (recorder.getEncoder (1), nullptr);

    int renders = 0;
    recorder.captureDueFrames (48000.0, 2000, [&renders] { ++renders; },
                               [] (int) -> std::optional<juce::Image> { return frame (8, 8, juce::Colours::red); });
    // Frames 0, 1 and 2 are due at samples 0, 800 and 1600, all before 2000. The failed encoder
    // must not cut the rendering short.
    EXPECT_EQ (renders, 3);
    EXPECT_FALSE (recorder.getEncoder (0)->isStarted());
    EXPECT_FALSE (temp.folder.getChildFile ("tmp.missing.mkv").exists());

    // An unset or empty QEL_TEMP_RUN means the working directory.
    ::setenv ("QEL_TEMP_RUN", "  ", 1);
    // A value of spaces alone counts as empty and is not taken as a folder name.
    EXPECT_EQ (PluginFrameRecorder::getOutputRoot(), juce::File::getCurrentWorkingDirectory());
    ::unsetenv ("QEL_TEMP_RUN");
    EXPECT_EQ (PluginFrameRecorder::getOutputRoot(), juce::File::getCurrentWorkingDirectory());
}
