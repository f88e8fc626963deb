// fuzz-seeds OUTDIR: writes the fuzz drivers' seeds, each made by the product itself, into
// OUTDIR/<driver>/: a state of the product processor (as block text and as state file), a snapshot
// export, a settings file as the product writes it, an update manifest, preset and theme exchange
// files of factory records, and WAV and AIFF files with metadata.

#include <JuceHeader.h>
#include "HostileFiles.h"

#include <iostream>

// The factory function that a JUCE plugin defines, declared by hand so that this tool can link
// against the product's own processor. The caller owns what it returns, so main puts it straight
// into a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace qel;

namespace
{
// Creates the driver's folder on first use. The result of createDirectory is not checked here; a
// folder that could not be made shows up as a failed write at the caller.
juce::File folderFor (const juce::File& root, const char* driver)
{
    auto folder = root.getChildFile (driver);
    folder.createDirectory();
    return folder;
}

// Writes 300 frames of a half-scale sine, each channel shifted by 7 samples against the one
// before: channel 0 starts at 0, channel 1 at 0.5 * sin (0.35), about 0.17. Returns false if the
// file cannot be opened or the format refuses the layout, rate or bit depth.
bool writeAudio (const juce::File& file, juce::AudioFormat& format, int channels, double rate, int bits,
                 const juce::StringPairArray& metadata)
{
    // FileOutputStream continues at the end of an existing file, so without this a second run
    // would append to the old seed.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;

    // The writer gets the raw pointer and owns the stream only if it was created; until that is
    // known, the unique_ptr keeps it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned) channels, bits,
                                                                              metadata, 0));
    if (writer == nullptr)
        return false;
    // From here the writer deletes the stream, so releasing it avoids a double delete.
    stream.release();

    juce::AudioBuffer<float> buffer (channels, 300);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * (i + 7 * c)));

    // The writer is destroyed on return, which completes the header and closes the file.
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Cue metadata under the key names JUCE's audio formats use. Entries are numbered from 0 while
// labels, notes and regions refer to a cue by its identifier, so CueLabel1 with identifier 2 names
// the cue at frame 120.
juce::StringPairArray cueMetadata()
{
    juce::StringPairArray m;
    // Each Num... value has to match the number of indexed entries that follow it, as the writers
    // loop up to that count.
    m.set ("NumCuePoints", "2");
    m.set ("Cue0Identifier", "1");
    m.set ("Cue0Offset", "10");
    m.set ("Cue1Identifier", "2");
    m.set ("Cue1Offset", "120");
    m.set ("NumCueLabels", "2");
    m.set ("CueLabel0Identifier", "1");
    m.set ("CueLabel0Text", "intro");
    m.set ("CueLabel1Identifier", "2");
    m.set ("CueLabel1Text", "verse");
    m.set ("NumCueNotes", "1");
    m.set ("CueNote0Identifier", "1");
    m.set ("CueNote0Text", "a note");
    m.set ("NumCueRegions", "1");
    // The region starts at cue 2 and runs from frame 120 to 170, inside the 300 frames writeAudio
    // produces.
    m.set ("CueRegion0Identifier", "2");
    m.set ("CueRegion0SampleLength", "50");
    m.set ("CueRegion0Text", "region");
    return m;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz-seeds OUTDIR" << std::endl;
        return 1;
    }

    // Has to exist before the processor is created and outlive everything below that uses JUCE's
    // message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it is.
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    root.createDirectory();
    // Each write is chained as ok && ..., so after the first failure no further seed is written,
    // and those already written stay in place.
    bool ok = true;

    // A product state: the block as the host stores it, and its XML text alone.
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        ok = ok && folderFor (root, "state-file").getChildFile ("product.state").replaceWithData (state.getData(), state.getSize());
        // Cuts off the 8 header bytes and the closing zero byte, which the state-block driver adds
        // again itself: a state of 1009 bytes gives 1000 bytes of text. The size test comes first
        // because size - 9 is unsigned and would wrap on a shorter state.
        ok = ok && state.getSize() > 9
             && folderFor (root, "state-block").getChildFile ("product.xml")
                    .replaceWithData (static_cast<const char*> (state.getData()) + 8, state.getSize() - 9);

        PluginParameterHostProcessor framework ("QELTervane");
        juce::MemoryBlock frameworkState;
        framework.getStateInformation (frameworkState);
        ok = ok && folderFor (root, "state-file").getChildFile ("framework.state").replaceWithData (frameworkState.getData(), frameworkState.getSize());
    }

    // A stereo snapshot export.
    {
        LoudnessSnapshots snapshots;
        snapshots.prepare (2);
        std::vector<juce::int32> buckets ((size_t) LoudnessSnapshots::loudnessBinCount);
        // 97 is prime and does not divide 7919, so just the multiples of 97 get a count, equal to
        // their index: bucket 97 holds 97, bucket 194 holds 194, the others 0.
        for (size_t k = 0; k < buckets.size(); ++k)
            buckets[k] = (juce::int32) ((k * 7919) % 97 == 0 ? k : 0);
        for (int c = 0; c < 2; ++c)
            snapshots.setBuckets (loudness_memory::Source, c, (int) buckets.size(), buckets.data(), true);

        std::mutex mutex;
        PluginParams params;
        LoudnessSnapshotTransfer transfer (snapshots, mutex, params);
        ok = ok && transfer.writeSnapshotFile (loudness_memory::Source, folderFor (root, "snapshot-file").getChildFile ("stereo.xml"));
    }

    // The settings file the product writes, and its JSON documents as exchange-file seeds.
    {
        Loudness engine;
        PluginSettingsFile settings (folderFor (root, "settings-file").getChildFile ("global.settings"));
        // The engine's values and the extra one must both be set before save writes the file.
        engine.writeSettings (settings);
        settings.setValue ("scaleFactor", "100%");
        ok = ok && settings.save();

        const auto presets = LoudnessEmbeddedDocuments::getParsed (LoudnessEmbeddedDocuments::Id::presets);
        const auto themes = LoudnessEmbeddedDocuments::getParsed (LoudnessEmbeddedDocuments::Id::themes);
        const auto exchange = folderFor (root, "exchange-json");
        const auto presetList = LoudnessGlobalDocuments::getList (presets, "presets");
        const auto themeList = LoudnessGlobalDocuments::getList (themes, "themes");
        // Up to three presets and two themes are taken; a shorter list gives what it has.
        juce::Array<juce::var> somePresets, someThemes;
        for (int i = 0; i < 3 && i < presetList.size(); ++i) somePresets.add (presetList[i]);
        for (int i = 0; i < 2 && i < themeList.size(); ++i) someThemes.add (themeList[i]);
        ok = ok && LoudnessPresets<0>::exportRecords (exchange.getChildFile ("factory.preset"), somePresets).wasOk();
        ok = ok && LoudnessPresets<1>::exportRecords (exchange.getChildFile ("factory.theme"), someThemes).wasOk();
    }

    // An update manifest in the service's form.
    {
        // Reference counted: the juce::var built from it below takes it over, so there is no
        // delete.
        auto* project = new juce::DynamicObject();
        project->setProperty ("name", "QEL Tervane");
        project->setProperty ("version", "6.1.6");
        project->setProperty ("download", "https://example.invalid/tervane");
        juce::Array<juce::var> projects { juce::var (project) };
        auto* manifest = new juce::DynamicObject();
        manifest->setProperty ("projects", projects);
        ok = ok && folderFor (root, "update-feed").getChildFile ("latest.json").replaceWithText (PluginJson::toText (juce::var (manifest)));
    }

    // Audio files: plain and with cue points, labels, notes and regions.
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        const auto wavFolder = folderFor (root, "wav-file");
        const auto aiffFolder = folderFor (root, "aiff-file");
        // juce::Time counts months from 0, so this is January. A fixed time instead of the current
        // one keeps the seed from changing with each run.
        auto withBext = juce::WavAudioFormat::createBWAVMetadata ("seed", "QEL", "ref", juce::Time (2024, 0, 1, 0, 0), 0, "A=PCM");
        withBext.addArray (cueMetadata());

        ok = ok && writeAudio (wavFolder.getChildFile ("mono16.wav"), wav, 1, 48000.0, 16, {});
        ok = ok && writeAudio (wavFolder.getChildFile ("stereo24-cues.wav"), wav, 2, 44100.0, 24, withBext);
        // JUCE writes 32-bit WAV samples as floating point, so this seed covers the float path
        // besides the integer ones.
        ok = ok && writeAudio (wavFolder.getChildFile ("stereo32f.wav"), wav, 2, 96000.0, 32, {});

        // Small hostile files that once found a fault: a 64-byte file of 10 samples (the
        // true-peak interpolator's history), 194 channels in an extensible header, a RIFF size
        // that ends before the data chunk, 64 channels at 384 kHz.
        const auto write = [&wavFolder] (const char* name, const juce::MemoryBlock& bytes)
        {
            return wavFolder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
        };
        ok = ok && write ("ten-samples.wav", hostile::tenSampleWav());
        ok = ok && write ("extensible-194.wav", hostile::extensibleWav (194, 4, 0x3ffff));
        // A RIFF size counts what follows its own field: 4 bytes for WAVE and 24 for a plain fmt
        // chunk with its header make 28, so the RIFF ends where the data chunk begins.
        ok = ok && write ("riff-before-data.wav", hostile::WavBuilder (28u).fmt (1, 48000).data (1, 64).bytes());
        ok = ok && write ("wide-384k.wav", hostile::WavBuilder().fmt (64, 384000).data (64, 100).bytes());

        ok = ok && writeAudio (aiffFolder.getChildFile ("mono16.aiff"), aiff, 1, 48000.0, 16, {});
        ok = ok && writeAudio (aiffFolder.getChildFile ("stereo24-markers.aiff"), aiff, 2, 44100.0, 24, cueMetadata());
    }

    if (! ok)
    {
        std::cerr << "fuzz-seeds: could not write every seed into " << root.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "fuzz-seeds: seeds written into " << root.getFullPathName() << std::endl;
    return 0;
}
