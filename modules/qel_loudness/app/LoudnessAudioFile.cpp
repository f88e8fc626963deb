/*
 * Loads an audio file into memory, prepares the engine for its format, has it analysed and
 * optimised, and undoes all this on unload. loadFiles unloads the old file, saves the engine
 * settings and runs runLoadJob behind a progress window; that job reads the samples and passes
 * them to analyzeLoadedAudio, which optimize calls again when the engine's analysis is gone. The
 * audio file state links the steps: loading is set before reading, ready after a complete
 * analysis, and unload does nothing once it is empty. The history, the timeline and the rendered
 * samples each have a mutex of their own, held for short sections.
 */
namespace qel
{

namespace
{
    // Also false when no MessageManager exists; asking does not create one.
    bool onMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }

    /** The registered formats' wildcard, "*" when it holds nothing. */
    juce::String chooserWildcard (juce::AudioFormatManager& formats)
    {
        const auto wildcard = formats.getWildcardForAllFormats();
        return wildcard.trim().isEmpty() ? juce::String ("*") : wildcard;
    }

    /** A fresh instance of one of JUCE's basic formats. */
    std::unique_ptr<juce::AudioFormat> makeFormatLike (juce::AudioFormat& format)
    {
        // registerFormat takes ownership of what it is given, and the source manager already owns
        // its formats, so a second manager needs instances of its own.
        if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr) return std::make_unique<juce::WavAudioFormat>();
        if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr) return std::make_unique<juce::AiffAudioFormat>();
       #if JUCE_USE_FLAC
        if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr) return std::make_unique<juce::FlacAudioFormat>();
       #endif
       #if JUCE_USE_OGGVORBIS
        if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr) return std::make_unique<juce::OggVorbisAudioFormat>();
       #endif
       #if JUCE_USE_MP3AUDIOFORMAT
        if (dynamic_cast<juce::MP3AudioFormat*> (&format) != nullptr) return std::make_unique<juce::MP3AudioFormat>();
       #endif
        // Other formats, such as JUCE's CoreAudioFormat, give null, and registerFormatsForFile
        // leaves them out.
        return nullptr;
    }

    /** The registered formats that claim the file's extension; for a name that no format claims,
        the formats that recognise their files by their first bytes. The MP3 reader is never tried
        on a file not named ".mp3": it takes almost any bytes for MP3 frames. */
    void registerFormatsForFile (juce::AudioFormatManager& all, const juce::File& file, juce::AudioFormatManager& matching)
    {
        for (int i = 0; i < all.getNumKnownFormats(); ++i)
            if (auto* format = all.getKnownFormat (i); format != nullptr && format->canHandleFile (file))
                if (auto copy = makeFormatLike (*format))
                    matching.registerFormat (copy.release(), false);

        // "take.wav" stops here with the WAV format alone, while "take.dat" goes on to the second
        // loop. So does a name claimed only by a format that makeFormatLike cannot copy.
        if (matching.getNumKnownFormats() > 0)
            return;

        for (int i = 0; i < all.getNumKnownFormats(); ++i)
        {
            auto* format = all.getKnownFormat (i);
           #if JUCE_USE_MP3AUDIOFORMAT
            if (dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr)
                continue;
           #endif
            if (format != nullptr)
                if (auto copy = makeFormatLike (*format))
                    matching.registerFormat (copy.release(), false);
        }
    }
} // namespace

/** The engine's history re-sized (and rebuilt): storage made ready without the history mutex,
    put in place under it. */
void configureEngineHistory (Loudness& engine, bool resize, bool rebuild)
{
    auto configuration = engine.getHistory().prepareConfiguration (resize, rebuild);
    const std::lock_guard lock (engine.getHistoryMutex());
    engine.getHistory().commitConfiguration (*configuration);
}

LoudnessAudioFile::LoudnessAudioFile (LoudnessAudioProcessor& p)
    : processor (p), engine (p.getLoudness())
{
}

LoudnessAudioFile::~LoudnessAudioFile()
{
    // Passing null detaches no playback but still restores the engine settings, so the processor
    // and its engine must outlive this object.
    unload (nullptr);
}

//==============================================================================
void LoudnessAudioFile::saveEngineSettings()
{
    // loadFiles calls this after unload, when the settings of the previous load are already
    // restored. In the other order a second load would save the overrides (hold on, raster type 1)
    // as if they were the user's values.
    savedEngineSettings.histogramHold = engine.getHistogramHold();
    savedEngineSettings.showStats = engine.getShowStats();
    savedEngineSettings.liveMonitoring = engine.getLiveMonitoring();
    savedEngineSettings.rasterType = engine.getInt (paramIds::ints::rasterType);
}

void LoudnessAudioFile::restoreEngineSettings()
{
    engine.setShowStats (savedEngineSettings.showStats);
    engine.setLiveMonitoring (savedEngineSettings.liveMonitoring);
    engine.setHistogramHold (savedEngineSettings.histogramHold);
    engine.setInt (paramIds::ints::rasterType, savedEngineSettings.rasterType);
}

//==============================================================================
bool LoudnessAudioFile::loadFiles (LoudnessAudioFilePlaybackState* playback, const juce::StringArray& paths, bool replaceList)
{
    unload (playback);

    // Read before the job, because prepareEngineForFile puts the file's own layout into the
    // engine; it is set again below whether or not the load succeeds.
    const auto previousLayout = engine.getChannelLayout();
    PluginProgressWindow window ("loading audio source ...", statusSink);

    saveEngineSettings();

    // The formats are registered on the first load and kept for later ones. The chooser's wildcard
    // and registerFormatsForFile both depend on them.
    if (formatManager.getNumKnownFormats() == 0)
    {
        formatManager.clearFormats();
        formatManager.registerBasicFormats();
    }

    juce::String path;
    if (replaceList && ! paths.isEmpty())
    {
        files.assign (paths.begin(), paths.end());
        path = files.front();
    }
    else if (replaceList)
    {
        juce::FileChooser chooser ("Select an audio file", {}, chooserWildcard (formatManager));
        if (! chooser.browseForFileToOpen())
        {
            unload (playback);
            return false;
        }
        files = { chooser.getResult().getFullPathName() };
        path = files.front();
    }
    else
    {
        if (paths.isEmpty())
            return false;
        path = paths[0];
    }

    // juce::File expects an absolute path, so a relative one is shown as given; runLoadJob
    // resolves it against the working directory.
    updateWindowTitle (juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path);

    // Reaches analyzeLoadedAudio, where it decides whether the measured and automatic ranges are
    // renewed.
    const bool interactive = replaceList;
    const bool loaded = window.run ([&] { return runLoadJob (window, playback, path, interactive); });

    // A file that failed to load and was unloaded leaves the playback detached.
    if (getState() != AudioFileState::empty)
        attachPlayback (playback, previousLayout);
    engine.setChannelLayout (previousLayout);

    if (! loaded)
        updateWindowTitle ({});

    return loaded;
}

bool LoudnessAudioFile::runLoadJob (PluginProgressWindow& window, LoudnessAudioFilePlaybackState* playback,
                                    const juce::String& path, bool interactive)
{
    if (playback != nullptr)
    {
        // Playback stops before the job re-prepares the engine and replaces the samples.
        playback->stopPlayback (false);
        playback->setRequestedStart (0);
    }

    {
        const std::lock_guard lock (engine.getHistoryMutex());
        engine.getHistory().getStore().loudnessHistograms.clearAll();
    }

    // Has to precede the failure paths below: loadFiles left the state empty, and unload returns
    // early in that state without restoring the settings.
    setState (AudioFileState::loading);
    engine.notifyVisualsChanged();

    auto progress = [&window] (double f) { return window.reportProgress (f); };

    juce::String error;
    std::unique_ptr<juce::AudioFormatReader> reader;
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                              : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::AudioFormatManager matching;
    registerFormatsForFile (formatManager, file, matching);
    if (file.existsAsFile() && matching.getNumKnownFormats() > 0)
        reader = PluginAudioFileGuard::createReader (matching, file, error, [&window] { return ! window.isCancelled(); });

    // A missing file, one without a matching format and one that the guard gives no reader for all
    // end here. sampleRate is cleared by hand because unload leaves it alone.
    if (reader == nullptr)
    {
        channelCount = 0;
        sampleRate = 0.0;
        window.reportError (unreadableText);
        engine.enterOptimizationState0();
        unload (playback);
        engine.notifyVisualsChanged();
        return false;
    }

    // The engine for the file's rate and channel count must fit in memory, whatever its length.
    const auto fits = Loudness::checkMemoryFor (reader->sampleRate, (int) reader->numChannels);
    // Both limits are checked before setFormatFromReader touches the engine and before any samples
    // are read. When both fail, the memory message is the one shown.
    if (reader->lengthInSamples > maximumLength || fits.failed())
    {
        channelCount = 0;
        sampleRate = 0.0;
        window.reportError (fits.failed() ? fits.getErrorMessage() : juce::String (fileTooLongText));
        engine.enterOptimizationState0();
        unload (playback);
        engine.notifyVisualsChanged();
        return false;
    }

    // Sets channelCount and lengthInSamples, which the resizing of the buffer below relies on.
    setFormatFromReader (playback, *reader);
    window.setStatusMessage ("reading audio samples ...");

    {
        const std::lock_guard lock (renderedLock);
        renderedSamples = {};
    }

    // Read in whole engine blocks, many at a time.
    const int blockSize = std::max (1, engine.getBlocksize());
    // Blocks of 512 give 128 * 512 = 65536 samples and blocks of 1000 give 65 * 1000 = 65000. A
    // block above 65536 is read one at a time, since the inner max keeps the factor from becoming
    // 0.
    const int chunk = blockSize * std::max (1, 65536 / blockSize);

    bool result = false;
    juce::String readError;
    if (readAudioData (*reader, chunk, progress, readError))
    {
        // The buffer is padded to whole engine blocks, not to whole chunks.
        samples.setSize (channelCount, (int) roundUpToBlocks (lengthInSamples, blockSize), true, true, true);
        window.setStatusMessage ("analyzing loudness ...");
        result = analyzeLoadedAudio (playback, progress, interactive);
    }
    else
    {
        // A read that stops without an error text ends quietly.
        if (readError.isNotEmpty())
            window.reportError (readError);
        engine.enterOptimizationState0();
        engine.notifyVisualsChanged();
    }

    engine.notifyVisualsChanged();
    engine.clearParameterContextAfterStartup();
    {
        // Reached after a failed read or analysis as well as after success. The mutex covers both
        // the fit and the live flags, so others that lock it see them change together.
        const std::lock_guard lock (engine.getHistoryMutex());
        auto& histograms = engine.getHistory().getStore().loudnessHistograms;
        histograms.fitDistributions (engine.getDistribution(), LoudnessDistributionSettings::fromParams (engine), nullptr);
        for (int series = Source; series <= Output; ++series)
            histograms.setLive (series, series == Output);
    }

    return result;
}

void LoudnessAudioFile::setFormatFromReader (LoudnessAudioFilePlaybackState* playback, juce::AudioFormatReader& reader)
{
    channelCount = (int) reader.numChannels;
    sampleRate = reader.sampleRate;
    // A negative length from a reader counts as an empty file.
    lengthInSamples = std::max<juce::int64> (0, reader.lengthInSamples);
    channelLayout = reader.getChannelLayout();

    // Reads the fields set above, so it follows them; the total length comes after it because the
    // latency is asked from the prepared engine.
    prepareEngineForFile (playback);

    if (playback != nullptr)
        playback->setTotalLength (lengthInSamples, engine.getStreamLatency());
}

void LoudnessAudioFile::prepareEngineForFile (LoudnessAudioFilePlaybackState* playback)
{
    // Attaches with the file's own layout for the time of the load; loadFiles attaches again
    // afterwards with the layout from before.
    attachPlayback (playback, channelLayout);
    engine.setChannelLayout (channelLayout);
    engine.prepare (sampleRate, engine.getBlocksize(), channelCount, channelCount);
    engine.configure (channelCount, channelCount, sampleRate, true);
}

void LoudnessAudioFile::attachPlayback (LoudnessAudioFilePlaybackState* playback, std::optional<juce::AudioChannelSet> playbackLayout)
{
    if (playback == nullptr)
        return;

    playback->attach (this, playbackLayout, processor.getSampleRate(), channelLayout, sampleRate, channelCount,
                      lengthInSamples, processor.getBlockSize());
}

void LoudnessAudioFile::detachPlayback (LoudnessAudioFilePlaybackState* playback)
{
    if (playback == nullptr || getState() == AudioFileState::empty)
        return;

    // The load job can get here from the progress window's thread, where the title must not be
    // touched; loadFiles resets it after a failed load.
    if (onMessageThread())
        updateWindowTitle ({});

    playback->detach();
}

bool LoudnessAudioFile::analyzeLoadedAudio (LoudnessAudioFilePlaybackState* playback,
                                            const std::function<bool (double)>& progress, bool interactive)
{
    {
        // The braces release the timeline mutex before configureEngineHistory takes the history
        // mutex, so the two are not nested here.
        const std::lock_guard timelineLock (engine.getTimelineMutex());
        engine.getEngineTimeline().clear();
    }
    configureEngineHistory (engine, true, true);

    // These overrides are why loadFiles saves the settings first; unload puts the old values back.
    engine.setHistogramHold (true);
    engine.setInt (paramIds::ints::rasterType, 1);
    engine.enterOptimizationState2();
    engine.notifyVisualsChanged();

    // An empty progress function means carry on; otherwise its false answer is passed to the
    // engine.
    const bool analysed = engine.analyze (samples, [&progress] (float f) { return ! progress || progress ((double) f); });

    if (! analysed)
    {
        detachPlayback (playback);
        engine.enterOptimizationState3();
        return false;
    }

    engine.enterOptimizationState3();

    if (interactive)
    {
        // The measured range of every loudness type, then the automatic ranges from them.
        for (const int type : LoudnessAnalysis::typeOrder)
        {
            for (int c = 0; c < engine.getTypeChannelCount (type); ++c)
            {
                // low starts above high, an inverted range until getPercentileRange fills it in.
                float low = 0.0f, high = -70.0f;
                engine.getPercentileRange (type, c, 0.1f, 0.95f, low, high);
                // Taken anew for every channel and only after the percentile query, so the mutex
                // covers just the update of measuredRanges.
                const std::lock_guard lock (engine.getHistoryMutex());
                // Channels count up from 0, so the ranges grow as needed. They are not shrunk:
                // after a file with more channels, the entries above the current count stay.
                if (engine.measuredRanges.size() <= c)
                    engine.measuredRanges.resize (c + 1);
                engine.measuredRanges.setLow (low, type, c);
                engine.measuredRanges.setHigh (high, type, c);
            }
        }
        engine.updateAutoRanges (13);
    }

    engine.linkLimiterCeiling();
    engine.setInt (paramIds::ints::rasterType, 1);
    // Set last, so that isLoaded does not turn true before the analysis is complete.
    setState (AudioFileState::ready);
    return true;
}

void LoudnessAudioFile::unload (LoudnessAudioFilePlaybackState* playback)
{
    if (getState() == AudioFileState::empty)
        return;

    // Must come before the state becomes empty, because detachPlayback does nothing in that state.
    detachPlayback (playback);
    setState (AudioFileState::empty);
    restoreEngineSettings();

    // The files list is not cleared here, so loadFiles can load another path with the list kept.
    samples = {};
    channelCount = 0;
    lengthInSamples = 0;
    const std::lock_guard lock (renderedLock);
    renderedSamples = {};
}

//==============================================================================
juce::String LoudnessAudioFile::makeWindowTitle (const juce::String& name)
{
    if (name.isEmpty())
        return "QEL Tervane";
    // 75 characters pass unchanged; 76 are cut to 72 plus three dots, again 75.
    if (name.length() <= 75)
        return name;
    return name.substring (0, 72) + "...";
}

void LoudnessAudioFile::updateWindowTitle (const juce::String& name)
{
    if (! onMessageThread())
        return;

    const auto title = makeWindowTitle (name);
    // Without an open editor, or without a juce::DocumentWindow above it, no title changes.
    if (auto* editor = processor.getEditorSet().first())
        if (auto* window = editor->findParentComponentOfClass<juce::DocumentWindow>())
            window->setName (title);
}

//==============================================================================
bool LoudnessAudioFile::optimize (LoudnessAudioFilePlaybackState* playback)
{
    // Refuses an empty state and a file whose load did not reach ready.
    if (getState() < AudioFileState::ready)
        return false;

    PluginProgressWindow window ("optimizing audio file ...", statusSink);
    window.setStatusMessage ("optimizing loudness ...");

    return window.run ([&]
    {
        auto progress = [&window] (double f) { return window.reportProgress (f); };

        // A settings change since the load discards the engine's analysis: measure again.
        if (engine.getOptimizationState() < LoudnessOptimizationState::analysed
            && ! analyzeLoadedAudio (playback, progress, false))
            return false;

        if (! engine.startOptimizing (true, true, [&progress] (float f) { return progress ((double) f); }))
            return false;

        // A true answer from startOptimizing is not enough; the engine must also have reached the
        // optimised state.
        return engine.getOptimizationState() == LoudnessOptimizationState::optimised;
    });
}

} // namespace qel
