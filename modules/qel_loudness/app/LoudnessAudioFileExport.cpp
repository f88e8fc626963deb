/*
 * Renders the loaded audio through the loudness engine into WAV files, singly or as a batch.
 * exportFile turns a path, a chooser or the batch dialog into targets, and exportBatch names and
 * checks its outputs before it exports file after file. Both end in exportSingle, which suspends
 * the processor and restores its state and the channel layout around runExportJob. That job
 * prepares the engine and drives renderPass, whose blocks a callback passes straight to the WAV
 * writer. The engine, its history and the playback object are shared with live playback, so
 * playback is stopped before the render.
 */
namespace qel
{

namespace
{
    // Keeps a long system error from filling the message window; text without a line break comes
    // back whole.
    juce::String firstLine (const juce::String& text)
    {
        return text.upToFirstOccurrenceOf ("\n", false, false);
    }
} // namespace

//==============================================================================
// Export naming
juce::String LoudnessAudioFile::getBaseName (const juce::String& path)
{
    // juce::File expects an absolute path, so a relative one is cut at its last slash by hand;
    // without a slash the whole text is the name.
    const auto name = juce::File::isAbsolutePath (path) ? juce::File (path).getFileName()
                                                        : path.fromLastOccurrenceOf ("/", false, false);
    const int dot = name.lastIndexOfChar ('.');
    // Only the last extension goes: "mix.v2.wav" gives "mix.v2". A dot at index 0 is kept, so
    // ".wav" stays ".wav", and a name without a dot (index -1) is returned whole.
    return dot > 0 ? name.substring (0, dot) : name;
}

// Judges the raw pattern before any name is filled in. makeBatchOutput tests the finished name
// again, because an input's own name can bring in characters that the pattern lacks.
juce::Result LoudnessAudioFile::checkExportPattern (const juce::String& pattern, int fileCount)
{
    if (pattern.trim().isEmpty())
        return juce::Result::fail ("The filename pattern is empty.");
    if (pattern.containsAnyOf ("/\\") || pattern.contains ("..") || pattern.startsWithChar ('~'))
        return juce::Result::fail ("The filename pattern must be a file name, not a path: \"/\", \"\\\", \"..\" and a leading \"~\" are not allowed.");
    // A fixed pattern would give several files the same name, but is fine for one. The search is
    // case-sensitive, like the replace in makeBatchOutput, so "%Filename%" does not count.
    if (fileCount > 1 && ! pattern.contains ("%filename%"))
        return juce::Result::fail ("The filename pattern must contain %filename% when several files are exported.");
    return juce::Result::ok();
}

// Does more than check: a missing folder is created, parents included, so an ok result means that
// the folder exists.
juce::Result LoudnessAudioFile::checkExportDirectory (const juce::String& directory)
{
    if (directory.trim().isEmpty() || ! juce::File::isAbsolutePath (directory))
        return juce::Result::fail ("The export directory must be an absolute path.");

    const juce::File folder (directory);
    if (folder.existsAsFile())
        return juce::Result::fail ("The export directory is a file: " + folder.getFullPathName());
    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return juce::Result::fail ("Failed to create the export directory " + folder.getFullPathName() + "\n\n" + firstLine (created.getErrorMessage()));
    }
    return juce::Result::ok();
}

// Builds one output path: the pattern "%filename%-optimized" and the input "/in/a.flac" give
// "a-optimized.wav" in the directory. output is assigned before the last test, so it may be used
// only when the result is ok.
juce::Result LoudnessAudioFile::makeBatchOutput (const juce::File& directory, const juce::String& pattern,
                                                 const juce::String& inputPath, juce::File& output)
{
    const auto name = pattern.replace ("%filename%", getBaseName (inputPath)) + ".wav";
    // A relative input path that ends in a slash has an empty base name, and "%filename%" alone
    // would then leave just ".wav".
    if (name.containsAnyOf ("/\\") || name == ".wav")
        return juce::Result::fail ("The output name is not a file name: " + name);

    output = directory.getChildFile (name);
    // getChildFile can leave the directory: on POSIX systems JUCE reads a leading "~" as a home
    // path, so an input named "~take.wav" would pass the tests above. Comparing the parent catches
    // this.
    if (output.getParentDirectory() != directory)
        return juce::Result::fail ("The output would lie outside the export directory: " + output.getFullPathName());
    return juce::Result::ok();
}

//==============================================================================
void LoudnessAudioFile::reportBatchError (const juce::String& message)
{
    // The window's job only reports and returns false, so batch errors appear in the same way as
    // those raised during an export.
    PluginProgressWindow window ("saving audio file ...", statusSink);
    window.run ([&] { window.reportError (message); return false; });
}

// An empty path means that the user is asked if interactive is set; otherwise the call fails
// without a message. A given path skips all questions and goes to exportSingle. False covers
// cancelling as well as failure.
bool LoudnessAudioFile::exportFile (LoudnessAudioFilePlaybackState* playback, const juce::String& path, bool interactive)
{
    if (interactive && path.isEmpty())
    {
        // A scripted run has nobody to answer a chooser or a dialog.
        if (isCaptureMode())
        {
            std::fputs ("Export needs an export path in a capture run (--exportPath).\n", stderr);
            return false;
        }

        if (files.size() == 1)
        {
            juce::FileChooser chooser ("Select an audio file", {}, "*.wav");
            // The argument true asks before an existing file is replaced; exportSingle itself
            // replaces it without asking.
            if (! chooser.browseForFileToSave (true))
                return false;
            return exportSingle (playback, chooser.getResult());
        }

        // Reached with several files but also with none, in which case exportBatch reports
        // noFileText after the dialog.
        auto dialog = std::make_unique<LoudnessAudioFileExportDialog> (&engine);
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Batch Export";
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        // The launched window takes ownership and deletes the dialog with itself, so the choices
        // are read from the user settings below and not from the dialog.
        options.content.setOwned (dialog.release());
        options.componentToCentreAround = processor.getEditorSet().first();
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = false;
       #if JUCE_MODAL_LOOPS_PERMITTED
        if (options.runModal() == 0)
            return false;
       #else
        return false;
       #endif

        juce::String directory, pattern;
        {
            // Copied under the lock, which is released before the export so that a long render
            // does not hold up the settings.
            auto& user = getLoudnessUserSettings();
            const std::lock_guard lock (user.mutex);
            directory = user.exportDirectory;
            pattern = user.exportPattern;
        }
        return exportBatch (playback, directory, pattern);
    }

    if (path.isEmpty())
        return false;

    const juce::File target = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                                : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    return exportSingle (playback, target);
}

// Once writing has begun, a failure unloads the file and ends the batch; outputs finished earlier
// stay on disk.
bool LoudnessAudioFile::exportBatch (LoudnessAudioFilePlaybackState* playback, const juce::String& directory, const juce::String& pattern)
{
    // A copy, because loadFiles runs inside the loop below and the order of the work must not
    // depend on what it does to files.
    const auto list = files;

    // Every output is named and checked before the first file is written.
    auto fail = [this] (const juce::String& message) { reportBatchError (message); return false; };

    if (list.empty() || getState() < AudioFileState::ready)
        return fail (noFileText);
    if (const auto r = checkExportPattern (pattern, (int) list.size()); r.failed())
        return fail (r.getErrorMessage());
    if (const auto r = checkExportDirectory (directory); r.failed())
        return fail (r.getErrorMessage());

    const juce::File folder (directory);
    std::vector<juce::File> outputs;
    for (const auto& input : list)
    {
        juce::File output;
        if (const auto r = makeBatchOutput (folder, pattern, input, output); r.failed())
            return fail (r.getErrorMessage());

        // Compared with the whole list and not only with its own input: the first output could
        // otherwise overwrite the second input before that is loaded.
        for (const auto& other : list)
            if (output == juce::File (other))
                return fail ("The output file would replace an input file: " + output.getFullPathName());
        // "/x/a.wav" and "/y/a.wav" both become "a-optimized.wav", and the second would replace
        // the first.
        for (const auto& earlier : outputs)
            if (output == earlier)
                return fail ("Two files would be exported to the same output: " + output.getFullPathName());

        outputs.push_back (output);
    }

    for (size_t i = 0; i < list.size(); ++i)
    {
        // The first file is exported from the state it is already in, which the ready test above
        // has confirmed; the later ones are loaded and optimized here.
        if (i > 0)
        {
            if (! loadFiles (playback, juce::StringArray (list[i]), false) || ! optimize (playback))
            {
                unload (playback);
                return false;
            }
        }

        if (! exportSingle (playback, outputs[i]))
        {
            unload (playback);
            return false;
        }
    }

    // The list turns by one: the first path goes to the end.
    if (files.size() > 1)
        std::rotate (files.begin(), files.begin() + 1, files.end());
    return true;
}

//==============================================================================
bool LoudnessAudioFile::exportSingle (LoudnessAudioFilePlaybackState* playback, const juce::File& target)
{
    PluginProgressWindow window ("saving audio file ...", statusSink);

    if (getState() < AudioFileState::ready)
    {
        window.run ([&] { window.reportError (noFileText); return false; });
        return false;
    }

    // This check and the one above return before the processor is suspended, so they have nothing
    // to undo.
    for (const auto& input : files)
    {
        if (target == juce::File (input))
        {
            window.run ([&] { window.reportError ("The output file would replace an input file: " + target.getFullPathName()); return false; });
            return false;
        }
    }

    // Remembered so that a processor that was already suspended stays suspended after the export.
    bool wasSuspended = false;
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        wasSuspended = processor.isSuspended();
    }
    processor.suspendProcessing (true);

    // The job switches playback and engine to the file's layout, so both are set back whatever the
    // job returns.
    const auto previousLayout = engine.getChannelLayout();
    const bool written = window.run ([&] { return runExportJob (window, playback, target); });

    attachPlayback (playback, previousLayout);
    engine.setChannelLayout (previousLayout);
    processor.suspendProcessing (wasSuspended);
    return written;
}

// Expects a suspended processor, as exportSingle provides. The render sits in a lambda so that
// each of its early returns still reaches the cleanup: the flags, the file state, the parameter
// context and the history.
bool LoudnessAudioFile::runExportJob (PluginProgressWindow& window, LoudnessAudioFilePlaybackState* playback, const juce::File& target)
{
    engine.exporting.store (true);

    // Playback is cut off without a fade. With the flag down and the state idle, the later
    // stopPlayback calls return at once instead of sleeping through a fade.
    if (playback != nullptr)
    {
        if (playback->isActive())
        {
            processor.setNonRealtime (false);
            engine.notifyVisualsChanged();
        }
        playback->setRequestedStart (0);
        playback->setState (AudioFadeState::idle);
    }

    // The Output series of the current loudness type is measured afresh by the render.
    const int type = engine.getInt (paramIds::ints::loudnessTypeV2);
    {
        // Timeline mutex first, then history mutex: code that takes both needs the same order, or
        // two threads can deadlock.
        const std::lock_guard timelineLock (engine.getTimelineMutex());
        const std::lock_guard historyLock (engine.getHistoryMutex());
        engine.getHistory().getStore().loudnessHistograms.clear (-1, type, Output);
        auto& timeline = engine.getEngineTimeline();
        // type comes from a parameter and indexes the timeline, so its range is checked first.
        // Writing -infinity leaves no value of an earlier run in blocks that a cancelled render
        // does not reach.
        if (type >= 0 && type < loudness_memory::typeCount)
            for (int b = 0; b < timeline.getBlockCount(); ++b)
                for (int c = 0; c < timeline.getChannelCount (type); ++c)
                    timeline.at (b, type, c)[Output] = -std::numeric_limits<float>::infinity();
    }

    setState (AudioFileState::exporting);
    engine.notifyVisualsChanged();

    bool result = false;
    int failureKind = 0; // 0 none or open failure, 1 other failures

    [&]
    {
        // Written next to the target and renamed over it only when complete, so that a failed
        // export never destroys an existing file.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        // Declared after temporary and before writer: destruction runs in reverse, so on an early
        // return the file is closed before temporary deletes it.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);

        if (stream->failedToOpen())
        {
            window.reportError ("Failed to open file for writing\n\n" + firstLine (stream->getStatus().getErrorMessage()));
            return;
        }

        // From here each early return, cancelling included, counts as kind 1.
        failureKind = 1;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        const int channels = channelCount;

        // The layout is used only if it has as many channels as the file. If the format refuses
        // it, stream still owns the file stream and the next attempt passes the bare channel
        // count.
        if (channelLayout.has_value() && channelLayout->size() == channels)
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, *channelLayout, 32, {}, 0));
        if (writer == nullptr)
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));

        if (writer == nullptr)
        {
            const auto reason = firstLine (stream->getStatus().getErrorMessage());
            window.reportError ("Failed to export file\n\n" + (reason.isNotEmpty() ? reason : juce::String ("Failed to create writer (unsupported format/layout).")));
            return;
        }
        stream.release(); // the writer owns it now

        const int blockSize = std::max (1, engine.getBlocksize());
        attachPlayback (playback, channelLayout);
        engine.setChannelLayout (channelLayout);
        engine.prepare (sampleRate, blockSize, channels, channels);
        engine.configure (channels, channels, sampleRate, false);

        // The engine delays its output by its latency: the render runs that much past the
        // file's end and the written audio starts at the latency, so an impulse keeps its place.
        const juce::int64 exportLength = roundUpToBlocks (lengthInSamples, blockSize);
        const int latency = std::max (0, engine.getStreamLatency());
        const juce::int64 renderedLength = roundUpToBlocks (latency + exportLength, blockSize);

        // Buffer positions are int, as in the cast of start in renderPass, so a longer render is
        // refused before it begins.
        if (renderedLength > (juce::int64) std::numeric_limits<int>::max())
        {
            window.reportError (fileTooLongText);
            return;
        }

        // The render streams into the writer: each processed block goes to the file at once,
        // so an export needs no second copy of the file in memory.
        bool writeFailed = false;
        // Shifts each block back by the latency and clips it to the export range. With latency
        // 100, blocks of 512 and exportLength 1024, the block at 0 gives 412 samples from offset
        // 100, the block at 512 gives all 512, and the block at 1024 gives its first 100: 1024 in
        // total. A block that lies wholly outside writes nothing and still returns true, so the
        // render goes on.
        auto writeBlock = [&] (const juce::AudioBuffer<float>& block, juce::int64 start)
        {
            const juce::int64 first = std::max<juce::int64> (0, start - latency);
            const juce::int64 end = std::min<juce::int64> (exportLength, start - latency + block.getNumSamples());
            if (end <= first)
                return true;
            if (! writer->writeFromAudioSampleBuffer (block, (int) (first - (start - latency)), (int) (end - first)))
            {
                writeFailed = true;
                return false;
            }
            return true;
        };

        auto reportWriteFailure = [&]
        {
            // The writer goes first because it owns the open stream, and Windows does not delete a
            // file that is open in this way.
            writer.reset();
            temporary.deleteTemporaryFile();
            window.reportError ("Failed to write file\n\n" + target.getFullPathName());
        };

        // renderPass returns false for a cancel and for a failed write; only the latter needs a
        // message.
        if (! renderPass (window, playback, blockSize, renderedLength, 0.0, 1.0, false, writeBlock))
        {
            if (writeFailed)
                reportWriteFailure();
            return;
        }

        window.setStatusMessage ("saving audio samples ...");

        // Tested while the writer still exists, since its destructor could not report a failure.
        if (! writer->flush())
        {
            reportWriteFailure();
            return;
        }
        writer.reset(); // completes the header and closes the stream

        // Comes after the reset because the stream must be closed before the file can be moved on
        // Windows.
        if (! temporary.overwriteTargetFileWithTemporary())
        {
            window.reportError ("Failed to write file\n\n" + target.getFullPathName());
            return;
        }

        failureKind = 0;
        result = true;
    }();

    engine.tail.store (false);
    setState (AudioFileState::ready);
    if (playback != nullptr)
    {
        playback->stopPlayback (false);
        playback->setRequestedStart (0);
    }
    engine.notifyVisualsChanged();

    // A file that could not be opened is treated like a success, as the engine had not been
    // prepared for the export by then. A cancel or a later failure takes the other branch.
    if (result || failureKind == 0)
        engine.clearParameterContextAfterStartup();
    else
        engine.setParameterContext (1, -1);

    {
        // Done before exporting is cleared, so that whoever sees the flag down finds the history
        // flushed.
        const std::lock_guard lock (engine.getHistoryMutex());
        const double now = engine.getEngineTimeSamples();
        engine.getHistory().flushHistogramUpdates (now, true);
        engine.getHistory().flushStatisticsUpdates (now, true);
    }
    engine.exporting.store (false);
    return result;
}

// Feeds the file block by block from a reset stream context and hands each processed block with
// its start to consume, which may be empty. False means cancelled or stopped by consume. Blocks
// are always full, so a renderedLength that is no multiple of blockSize is overrun by the last
// one.
bool LoudnessAudioFile::renderPass (PluginProgressWindow& window, LoudnessAudioFilePlaybackState* playback,
                                    int blockSize, juce::int64 renderedLength, double passIndex, double passCount,
                                    bool measuring, const std::function<bool (const juce::AudioBuffer<float>&, juce::int64)>& consume)
{
    engine.resetStreamContext (engine.getOwnContext());
    configureEngineHistory (engine, true, false);

    if (playback != nullptr)
    {
        playback->stopPlayback (false);
        playback->setRequestedStart (0);
    }

    window.setStatusMessage (measuring ? "measuring export compensation ..." : "applying loudness optimization ...");

    const int channels = channelCount;
    const juce::int64 available = std::min<juce::int64> (samples.getNumSamples(), std::numeric_limits<int>::max());
    juce::AudioBuffer<float> working (channels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 start = 0; start < renderedLength; start += blockSize)
    {
        // Cancelling is noticed between blocks. Like the other ways out, this one clears the tail
        // flag so that it does not outlive the pass.
        if (window.isCancelled())
        {
            engine.tail.store (false);
            return false;
        }

        // Spreads several passes over one bar: halfway through the second of two passes gives (1 +
        // 0.5) / 2 = 0.75.
        window.setProgress ((passIndex + (double) start / (double) renderedLength) / passCount);

        // The file's samples, silence past its (padded) end.
        working.clear();
        // With 1000 samples and blocks of 512, n is 512, then 488, then 0; the lower limit keeps
        // it from going negative past the end.
        const int n = (int) juce::jlimit<juce::int64> (0, blockSize, available - start);
        for (int ch = 0; ch < channels && n > 0; ++ch)
            working.copyFrom (ch, 0, samples, ch, (int) start, n);

        // Judged by the block's start: for a length of 1000 the block at 512 still belongs to the
        // file, and the one at 1024 is tail.
        engine.tail.store (start >= lengthInSamples);
        processor.renderOfflineBlock (working, midi, start);

        if (consume && ! consume (working, start))
        {
            engine.tail.store (false);
            return false;
        }
    }

    engine.tail.store (false);
    return true;
}

} // namespace qel
