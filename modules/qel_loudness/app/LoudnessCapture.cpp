/*
 * Runs one offline capture: the object is both the audio processor and the window that holds its
 * own editor. The constructor turns the command line into options, run() sets parameters, preset
 * and editor, and processCaptureFile() loads the input, prepares the engine and streams the
 * blocks. During streaming, script commands reach handleProductCommand() and measurement rows go
 * to a CSV. The steps share failure, which holds the reason to report, and measurementsCurrent,
 * which tells whether the CSV already matches the engine's timeline. Output paths are checked
 * before anything is opened for writing.
 */
namespace qel
{

LoudnessCapture::LoudnessCapture (const juce::StringArray& args)
    : LoudnessAudioProcessor ("QELTervane"),
      PluginCapture ("QEL Tervane", args)
{
    auto& engine = getLoudness();
    // A starting value: processCaptureFile sets the input file's own rate before it prepares the
    // engine.
    engine.setSampleRate (captureSampleRate);
    engine.setPlaybackState (3);

    addAutomationParameters (*this);

    referencePath = getProductOption ("--referencePath").toStdString();
    measurementsPath = getProductOption ("--measurementsPath").toStdString();

    auto& types = options.captureTypes;
    static constexpr std::pair<const char*, CaptureType> typeOptions[] = { { "--720p", CaptureType::hd720 },
                                                                           { "--rda-landscape", CaptureType::rdaLandscape },
                                                                           { "--rda-square", CaptureType::rdaSquare },
                                                                           { "--rda-vertical", CaptureType::rdaVertical } };
    // Naming a special type switches the normal one off, so "--720p --rda-square" sets hd720 and
    // rdaSquare and clears normal. "--normal" is tested after the loop because the loop would
    // otherwise clear it again.
    for (const auto& [option, type] : typeOptions)
    {
        if (hasCommandLineOption (option, arguments))
        {
            types[(size_t) CaptureType::normal] = false;
            types[(size_t) type] = true;
        }
    }
    if (hasCommandLineOption ("--normal", arguments))
        types[(size_t) CaptureType::normal] = true;

    // Filled after the type switches, which write through a reference into options.captureTypes,
    // so the recorder and makeCaptureSettings work from the same set.
    auto& recorder = getFrameRecorder();
    recorder.video = options.video;
    recorder.videoWrite = options.videoWrite;
    recorder.screenshot = options.screenshot;
    recorder.captureTypes = types;
    recorder.backgroundDir = options.backgroundDir;
    recorder.backgroundFrameCount = options.backgroundFrameCount;

    // The export reports its errors as statuses; the run keeps the last one to say it.
    exportStatus.status = [this] (const juce::String& text)
    {
        // Other statuses are ignored. The prefix is cut off, so "Error: disk full" is kept as
        // "disk full", and a later error replaces an earlier one.
        if (text.startsWith ("Error: "))
            lastExportError = text.fromFirstOccurrenceOf ("Error: ", false, false);
    };
    getAudioFile().statusSink = &exportStatus;

    // The editor's OpenGL rendering needs a native window.
    if (options.video || options.screenshot)
        addToDesktop();
}

LoudnessCapture::~LoudnessCapture()
{
    // Still open when processing stopped early, since processCaptureFile closes it only near its
    // successful end.
    if (measurementsFile != nullptr)
        std::fclose (measurementsFile);

    // The editor's processor is this same object, so the editor is taken out of the window while
    // the object is still whole. After a run that reached its cleanup there is no content left and
    // this is skipped.
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }
    captureEditor = nullptr;
}

// Called twice: by run() as soon as the editor exists, and by processCaptureFile() once the
// input's length has given the recorder its real frame count. A relative background folder is
// taken from the current working directory.
LoudnessAudioProcessorEditor::CaptureSettings LoudnessCapture::makeCaptureSettings()
{
    LoudnessAudioProcessorEditor::CaptureSettings settings;
    for (int type = 0; type < numCaptureTypes; ++type)
        settings.enabled[(size_t) type] = options.captureTypes[(size_t) type];
    settings.backgroundFrameCount = options.backgroundFrameCount;
    settings.backgroundFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.backgroundDir.c_str()));
    settings.totalFrames = getFrameRecorder().totalFrames;
    return settings;
}

juce::String LoudnessCapture::getProductOption (const char* option) const
{
    return getCommandLineOptionValue (option, arguments);
}

void LoudnessCapture::setCaptureSampleRate (double rate)
{
    getLoudness().setSampleRate ((float) rate);
}

// Types 1 to 4 and 6 to 9 share measures in pairs, so 2 and 7 both give 2. Types 10 and 11 give
// 10, and the rest, 0 and 5 among them, give 0. writeMeasurementRow uses the result for the last
// two CSV columns.
int LoudnessCapture::meterMeasureForType (int type) noexcept
{
    switch (type)
    {
        case 1: case 6:   return 1;
        case 2: case 7:   return 2;
        case 3: case 8:   return 3;
        case 4: case 9:   return 4;
        case 10: case 11: return 10;
        default:          return 0;
    }
}

//==============================================================================
int LoudnessCapture::run()
{
    const auto name = juce::String::fromUTF8 (getCaptureName());
    if (! isSafeCaptureName (name))
    {
        std::fprintf (stderr, "Capture name may only hold letters, digits, \".\", \"_\" and \"-\": %s\n", name.toRawUTF8());
        return 1;
    }

    auto& engine = getLoudness();
    // The order decides which setting wins: the reset comes first, then the limiter switch, then
    // the preset, so a value that the preset sets replaces the earlier one.
    engine.resetParams (true, true, true);

    if (hasIntParameter (paramIds::ints::limiterMode))
        engine.setInt (paramIds::ints::limiterMode, hasCommandLineOption ("--nolimiting", arguments) ? 0 : 1);

    if (hasCommandLineOption ("--capturePreset", arguments))
    {
        // An unknown preset ends the run here, before the editor is created or the output is
        // opened.
        const auto presetName = getProductOption ("--capturePreset");
        auto& presets = getPresets();
        const auto record = presets.findByName (presetName);
        if (record.isVoid())
        {
            std::fprintf (stderr, "Capture preset not found: %s\n", presetName.toRawUTF8());
            return 1;
        }
        presets.resetBeforeLoad (record);
        presets.apply (record, true);
    }

    // Applies the script's state at time 0 before the editor is created, with commands disabled
    // because those that act on the editor would find none yet.
    processParameters (0.0f, false);

    std::unique_ptr<juce::AudioProcessorEditor> created (createEditor());
    // A plain view of the object that created owns. Ownership moves to the window with release()
    // below, and editor stays usable until the content is cleared. If the cast fails, created
    // deletes the object when run() returns.
    auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (created.get());

    if (editor != nullptr)
    {
        editor->setCaptureSettings (makeCaptureSettings());

        const int w = editor->getWidth(), h = editor->getHeight();
        setResizable (true, false);
        setResizeLimits (w, h, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2);
        setBounds (50, 50, w, h);
        setContentOwned (created.release(), false);
        // The window grows round the editor (frame and title bar), so the editor keeps its size.
        setContentComponentSize (w, h);
        setVisible (true);
        // Moves the window's top left corner to minus the editor's size, so an 800 x 600 editor
        // puts it at -800, -600. The window keeps its own size, which includes the frame.
        setBounds (-w, -h, getWidth(), getHeight());

        captureEditor = editor;
        // The limits hold the window round the editor, which keeps its size inside them.
        const bool mini = getParams().getBool (paramIds::bools::miniMode);
        // Measured again because the window is now larger than the editor by its frame. In mini
        // mode the maximum equals the minimum, which fixes the size; otherwise the window may only
        // grow.
        const int ww = getWidth(), wh = getHeight();
        setResizeLimits (ww, wh, mini ? ww : std::numeric_limits<int>::max() / 2, mini ? wh : std::numeric_limits<int>::max() / 2);
    }
    else
    {
        failure = "the editor could not be created";
    }

    const bool processed = editor != nullptr && processCaptureFile();

    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }
    // The content is cleared before the window leaves the desktop, and captureEditor does not own
    // the editor, so it is reset to keep later code from following a dangling pointer.
    removeFromDesktop();
    captureEditor = nullptr;

    // A refused view has already printed its own message, so it discards the output and returns 1
    // without a second one. Otherwise failure is reported first, and the audio object's last error
    // stands in when failure is empty, as after a failed loadInputs or openOutput.
    if (! processed || stoppedByView)
    {
        audio.discardOutput();
        const auto reason = failure.isNotEmpty() ? failure : audio.getLastError();
        if (! processed && ! stoppedByView && reason.isNotEmpty())
            std::fprintf (stderr, "Capture failed: %s\n", reason.toRawUTF8());
        return 1;
    }

    // The run went to its end, but a step of it failed (an export): that is no success.
    if (failure.isNotEmpty())
    {
        std::fprintf (stderr, "Capture failed: %s\n", failure.toRawUTF8());
        return 1;
    }

    return 0;
}

// Called once from run() with commands disabled and then from the block callback with commands
// enabled. Product commands come back through the lambda to handleProductCommand.
bool LoudnessCapture::processParameters (float time, bool commandsEnabled)
{
    return processAutomation (*this, time, commandsEnabled,
                              [this] (PluginCaptureParameters::Range& event, float t) { return handleProductCommand (event, t); });
}

bool LoudnessCapture::processCaptureFile()
{
    // Becomes true only when an export has written the timeline. The end of this method then knows
    // that it need not write it again.
    measurementsCurrent = false;

    // Must come before openOutput and before the measurements file is opened, so that a path
    // naming an input is refused while that input is still intact.
    if (! checkOutputPaths())
        return false;

    // loadInputs takes loopCount, so the script's loop commands have to be applied first.
    if (! applyLoopCommandsBeforeLoading())
    {
        failure = getScriptError();
        return false;
    }
    if (! audio.loadInputs (options, loopCount))
        return false;

    // The engine for the file's rate and channel count must fit in memory, whatever its length.
    if (const auto fits = Loudness::checkMemoryFor (audio.getMain().sampleRate, audio.getMain().numChannels); fits.failed())
    {
        failure = "cannot read " + juce::String::fromUTF8 (options.inputPath.c_str()) + ": " + fits.getErrorMessage();
        return false;
    }
    // Opened only after the input has loaded and the memory check has passed, so an input that
    // fails either leaves the output path alone.
    if (! audio.openOutput (options.outputPath))
        return false;

    auto& engine = getLoudness();
    const auto& main = audio.getMain();
    // Video frames at 60 per second, rounded up to cover the tail: 480480 samples at 48000 Hz last
    // 10.01 s, which is 600.6 and gives 601 frames. A rate of 0 gives no frames instead of a
    // division by zero.
    getFrameRecorder().totalFrames = main.sampleRate > 0.0 ? (int) std::ceil ((double) main.length / main.sampleRate * 60.0) : 0;

    if (captureEditor != nullptr)
    {
        captureEditor->setCaptureSettings (makeCaptureSettings());
    }

    // The frames come from the editor's OpenGL view, which starts on a thread of its own. The run
    // waits for it: a frame due before it has started is never made, and on a loaded machine a
    // short file was processed before it started at all, which ended the run with no picture and
    // no error.
    if ((options.video || options.screenshot) && captureEditor != nullptr)
    {
        // Waits at most 60 seconds. It runs the message loop in steps of 10 ms rather than
        // sleeping, so window messages are still handled meanwhile, and the test after the loop
        // tells a timeout from success.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! captureEditor->isReadyForCaptureFrames() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (! captureEditor->isReadyForCaptureFrames())
        {
            failure = "the editor's OpenGL view did not start, so no frame can be recorded";
            return false;
        }
    }

    engine.setChannelLayout (main.channelLayout);
    engine.setSampleRate ((float) main.sampleRate);
    // Read after the layout and rate are set, and held to at least 1 so that the engine and the
    // block loop never get an empty block size.
    const int blockSize = std::max (1, engine.getBlocksize());
    engine.prepare (main.sampleRate, blockSize, main.numChannels, main.numChannels);
    engine.configure (main.numChannels, main.numChannels, main.sampleRate, false);
    // Read once the engine is prepared and configured. The same value goes to processBlocks and
    // writeOutput, so both work with one latency.
    const int latency = std::max (0, engine.getStreamLatency());

    const bool processed = audio.processBlocks (
        *this, latency, blockSize,
        [this] (const PluginCaptureAudioFile::BlockInfo& block) { return processParameters (block.timeSeconds, true); },
        [this] (const PluginCaptureAudioFile::BlockInfo& block)
        {
            // Blocks that start inside the latency write no row. With a latency of 1000 and blocks
            // of 512, those at 0 and 512 are skipped and the one at 1024 writes row 0.
            if (block.startSample >= block.latency)
                writeMeasurementRow();
        });

    if (! processed)
        return false;

    if (getScriptError().isNotEmpty())
    {
        failure = getScriptError();
        return false;
    }

    // A screenshot asked for and not made is a failed step of the run.
    if (options.screenshot && getFrameRecorder().screenshot && failure.isEmpty())
        failure = "no screenshot could be made";

    // Does nothing when the optimization state is below 5, which leaves the rows written during
    // streaming as the result.
    if (! measurementsCurrent)
        writeTimelineMeasurements();
    // Closes the file of the streamed rows. After a timeline write the pointer is already null.
    if (measurementsFile != nullptr)
    {
        std::fclose (measurementsFile);
        measurementsFile = nullptr;
    }

    // A failed export or missing screenshot does not stop the run before this point: the audio is
    // still written, and run() then returns 1 because failure is set.
    return audio.writeOutput (latency);
}

//==============================================================================
bool LoudnessCapture::handleProductCommand (PluginCaptureParameters::Range& event, float time)
{
    using A = PluginCaptureAutomation;

    // Marked done before it runs. The text bubble keeps its kind because its case depends on time
    // passing until its progress reaches 1.
    if (event.id != A::textBubble)
        event.kind = A::commandDone;

    // Only a refused capture view returns false. A failed export records failure and returns true,
    // so the script goes on.
    switch (event.id)
    {
        case A::zoom:
            if (captureEditor != nullptr)
                if (auto* gui = captureEditor->getGui())
                    gui->getPage().setVisualizationMaximized (event.value > 0.5f);
            return true;

        case A::load:
            // Opens the input path again. Measurements written by an earlier export no longer
            // count as current, so the end of the run may write them anew.
            openAudioFiles ({ juce::String::fromUTF8 (options.inputPath.c_str()) });
            measurementsCurrent = false;
            return true;

        case A::optimize:
            if (getAudioFile().optimize (&getPlaybackState()))
                measurementsCurrent = false;
            return true;

        case A::exportFile:
        {
            const auto path = juce::String::fromUTF8 (options.exportPath.c_str());
            if (path.isEmpty())
            {
                if (failure.isEmpty())
                    failure = "export needs an export path (--exportPath)";
                return true;
            }

            // Cleared so that an error left from an earlier export is not reported for this one.
            lastExportError.clear();
            // A successful export writes the timeline at once, and the flag stays false if there
            // was nothing to write. On failure the first recorded reason is kept, and line breaks
            // are flattened to fit one line: "Cannot write\n\nDisk full" becomes "Cannot write:
            // Disk full".
            if (getAudioFile().exportFile (&getPlaybackState(), path, true))
                measurementsCurrent = writeTimelineMeasurements();
            else if (failure.isEmpty())
                failure = "export to " + path + " failed: "
                          + (lastExportError.isNotEmpty() ? lastExportError.replace ("\n\n", ": ").replace ("\n", " ")
                                                          : juce::String ("the file was not written"));
            return true;
        }

        // Converting a float outside the int range is undefined in C++, so the range is tested
        // first, and NaN fails both comparisons. The upper bound is exclusive because 2147483647
        // has no exact float value. Fractions are dropped, so 2.9 starts at 2.
        case A::startPlayback:
            // A start outside what an int holds (or NaN) keeps the position, like -1.
            getPlaybackState().startPlayback (event.value >= -2147483648.0f && event.value < 2147483648.0f
                                                  ? (juce::int64) (int) event.value : (juce::int64) -1);
            return true;

        case A::textBubble:
        {
            // The text is set while progress is below 1, and an empty string then removes it.
            const float p = A::progress (event, time);
            if (captureEditor != nullptr)
                captureEditor->setOverlayText (p < 1.0f ? event.text : std::string());
            return true;
        }

        case A::autoPanZoom:
            if (isCaptureMode() && captureEditor != nullptr)
                captureEditor->setCaptureCamerasEnabled (event.value > 0.5f);
            return true;

        case A::reference:
            if (! referencePath.empty())
            {
                getLoudness().getOptimizationData (1).reset();
                measurementsCurrent = false;
            }
            return true;

        case A::captureView:
            return selectCaptureView (event.text);

        default:
            return true;
    }
}

bool LoudnessCapture::selectCaptureView (const std::string& viewText)
{
    const auto text = juce::String::fromUTF8 (viewText.c_str());
    // The sidechain tab counts as present only when the code is not running as an application,
    // which shifts the tab indices that resolve() returns.
    const auto view = LoudnessCaptureView::resolve (text, ! isRunningAsApplication());

    switch (view.outcome)
    {
        case LoudnessCaptureView::Outcome::unknown:
            std::fprintf (stderr, "Unknown capture view: %s\n", viewText.c_str());
            // Tells run() that the reason is already printed and that the output must be
            // discarded.
            stoppedByView = true;
            return false;

        case LoudnessCaptureView::Outcome::unavailable:
            std::fprintf (stderr, "Capture view is unavailable: %s\n", viewText.c_str());
            stoppedByView = true;
            return false;

        case LoudnessCaptureView::Outcome::presets:
            if (captureEditor != nullptr)
                if (auto* gui = captureEditor->getGui())
                    gui->getPage().openPresetBrowser();
            return true;

        case LoudnessCaptureView::Outcome::page:
            if (captureEditor != nullptr)
            {
                if (auto* gui = captureEditor->getGui())
                {
                    // Selected tabs: main, limiter, gate, leveler, leveler ballistics.
                    auto& page = gui->getPage();
                    // The page goes into slot 0 and the sub tabs into slots 1 and 3. A sub tab of
                    // -1 leaves the earlier choice alone. The page is synchronised and laid out
                    // after all slots are set, so it sees one consistent selection.
                    page.selectedTabs[0] = view.page;
                    if (view.limiterTab >= 0)
                        page.selectedTabs[1] = view.limiterTab;
                    if (view.levelerTab >= 0)
                        page.selectedTabs[3] = view.levelerTab;
                    page.syncGui();
                    page.updateLayout();
                }
            }
            return true;
    }

    return true;
}

//==============================================================================
bool LoudnessCapture::checkOutputPaths()
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // An option that was not given becomes an empty juce::File, which the checks below skip.
    // Relative paths start at the current working directory.
    const auto resolve = [&cwd] (const std::string& path)
    {
        return path.empty() ? juce::File() : cwd.getChildFile (juce::String::fromUTF8 (path.c_str()));
    };

    const std::pair<const char*, juce::File> inputs[] = { { "--inputPath", resolve (options.inputPath) },
                                                          { "--sidechainPath", resolve (options.sidechainPath) } };
    const std::pair<const char*, juce::File> outputs[] = { { "--outputPath", resolve (options.outputPath) },
                                                           { "--measurementsPath", resolve (measurementsPath) },
                                                           { "--exportPath", resolve (options.exportPath) } };

    // Each output is compared with both inputs, and the first clash names both options in the
    // message.
    for (const auto& [outputOption, output] : outputs)
        for (const auto& [inputOption, input] : inputs)
            if (output != juce::File() && input != juce::File() && PluginCaptureAudioFile::isSameFile (output, input))
            {
                failure = juce::String (outputOption) + " would replace the input file " + output.getFullPathName()
                          + " (" + inputOption + ")";
                return false;
            }

    const auto measurements = resolve (measurementsPath);
    if (measurements != juce::File() && (measurements.isDirectory() || ! measurements.getParentDirectory().isDirectory()))
    {
        failure = "cannot write the measurements file " + measurements.getFullPathName()
                  + (measurements.isDirectory() ? ": it is a folder" : ": its folder does not exist");
        return false;
    }

    return true;
}

// Opens the file when the first line is due and returns true at once if it is already open.
// Opening with "wt" empties an existing file and restarts the row count. An empty path returns
// false without counting as a failure, while a failed open sets failure, which makes the run
// return 1.
bool LoudnessCapture::openMeasurementsFile()
{
    if (measurementsPath.empty())
        return false;
    if (measurementsFile != nullptr)
        return true;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (measurementsPath.c_str()));
    measurementsFile = std::fopen (file.getFullPathName().toRawUTF8(), "wt");
    measurementRowCount = 0;
    if (measurementsFile == nullptr && failure.isEmpty())
        failure = "cannot write the measurements file " + file.getFullPathName();
    return measurementsFile != nullptr;
}

void LoudnessCapture::writeMeasurementLine (int index, const std::array<float, 5>& values)
{
    if (measurementsFile == nullptr)
        return;

    std::array<double, 5> linear {};
    // Converts decibels to linear amplitude: -20 becomes 0.1, 0 becomes 1, and minus infinity,
    // which stands for no value, becomes 0.
    for (size_t i = 0; i < values.size(); ++i)
        linear[i] = std::isinf (values[i]) && values[i] < 0.0f ? 0.0 : std::pow (10.0, (double) values[i] / 20.0);

    std::fprintf (measurementsFile, "%d,%f,%f,%f,%f,%f\n", index, linear[0], linear[1], linear[2], linear[3], linear[4]);
}

void LoudnessCapture::writeMeasurementRow()
{
    auto& engine = getLoudness();
    // Streamed rows are written only while the optimization state is below 5. From 5 on
    // writeTimelineMeasurements takes over, so the two never write in the same state.
    if (measurementsPath.empty() || engine.getOptimizationState() >= 5 || ! openMeasurementsFile())
        return;

    const int type = engine.getInt (paramIds::ints::loudnessTypeV2);
    const int measure = meterMeasureForType (type);
    const float negInf = -std::numeric_limits<float>::infinity();
    std::array<float, 5> values { negInf, negInf, negInf, negInf, negInf };

    {
        const std::lock_guard<std::mutex> lock (engine.getHistoryMutex());
        auto& history = engine.getHistory();
        // Updates that are due are applied under the lock before reading, so the push counts below
        // include them.
        history.applyDueUpdates();

        // Row r wants the value pushed as number r + 1. With a ring of 100 and 250 pushes, the
        // oldest value held is number 151 at index 0, and number 250 is at index 99. A number
        // outside that span leaves the column at minus infinity, written as 0.
        const juce::int64 n = (juce::int64) measurementRowCount + 1;
        for (int series = 0; series < 3; ++series)
        {
            if (const auto* ring = history.getStore().getSeries (0, type, series, false))
            {
                const juce::int64 first = ring->pushCount - (juce::int64) ring->ring.size() + 1; // oldest value still held
                if (n >= first && n <= ring->pushCount)
                    values[(size_t) series] = ring->ring[(size_t) (n - first)];
            }
        }
    }

    {
        // Locked in a scope of its own after the history lock is released, so the two mutexes are
        // never held together here.
        auto& context = engine.getOwnContext();
        const std::lock_guard<std::mutex> lock (context.mutex);
        auto read = [measure] (const std::unique_ptr<LoudnessMeter>& meter)
        {
            // A missing meter and a lookup that throws out_of_range both count as no value, so the
            // row is still written.
            try
            {
                return meter != nullptr ? meter->getMeasurement (0, measure, false) : -std::numeric_limits<float>::infinity();
            }
            catch (const std::out_of_range&)
            {
                return -std::numeric_limits<float>::infinity();
            }
        };
        values[3] = read (context.state.detectorMeter);
        values[4] = read (context.state.outputMeter);
    }

    writeMeasurementLine (measurementRowCount, values);
    // Advances even when columns had no value, which keeps each row tied to its own push number.
    ++measurementRowCount;
}

bool LoudnessCapture::writeTimelineMeasurements()
{
    auto& engine = getLoudness();
    if (measurementsPath.empty() || engine.getOptimizationState() < 5)
        return false;

    // Closing first makes openMeasurementsFile open the path again and empty it, so the timeline
    // replaces streamed rows instead of following them.
    if (measurementsFile != nullptr)
    {
        std::fclose (measurementsFile);
        measurementsFile = nullptr;
    }
    if (! openMeasurementsFile())
        return false;

    const int type = engine.getInt (paramIds::ints::loudnessTypeV2);
    const float negInf = -std::numeric_limits<float>::infinity();
    {
        const std::lock_guard<std::mutex> lock (engine.getTimelineMutex());
        const auto& timeline = engine.getEngineTimeline();
        // Every block gets a line, even one the timeline does not hold, so the line index stays
        // equal to the block index. Only the first three columns can be filled here; the last two
        // are written as 0.
        for (int block = 0; block < timeline.getBlockCount(); ++block)
        {
            std::array<float, 5> values { negInf, negInf, negInf, negInf, negInf };
            if (const auto m = timeline.find (block, type, 0))
                for (size_t series = 0; series < 3; ++series)
                    values[series] = m->getMeasurement ((MeasurementType) series);
            writeMeasurementLine (block, values);
        }
    }

    // Closed at once so that the data is on its way to disk, and set to null so that neither
    // processCaptureFile nor the destructor closes it a second time.
    std::fclose (measurementsFile);
    measurementsFile = nullptr;
    return true;
}

} // namespace qel
