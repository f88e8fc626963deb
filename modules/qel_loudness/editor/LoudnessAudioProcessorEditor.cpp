namespace qel
{

namespace
{
    juce::var& shaderSetOverride()
    {
        static juce::var set;
        return set;
    }

    std::mutex& shaderSetOverrideMutex()
    {
        static std::mutex m;
        return m;
    }
}

juce::var getEditorShaderSetOverride()
{
    const std::lock_guard<std::mutex> l (shaderSetOverrideMutex());
    return shaderSetOverride();
}

void LoudnessAudioProcessorEditor::setShaderSetOverride (const juce::var& shaderSet)
{
    const std::lock_guard<std::mutex> l (shaderSetOverrideMutex());
    shaderSetOverride() = shaderSet;
}

//==============================================================================
LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& p, int width, int height)
    : juce::AudioProcessorEditor (p),
      loudnessProcessor (p)
{
    textures = std::make_unique<LoudnessEditorTextures>();

    // The hosted GUI: the test window in unit-test mode, else the product's GUI.
    if (isUnitTestMode())
    {
        testWindow = std::make_unique<PluginTestGui>();
        hostedComponent = testWindow.get();

        // The tests start once the window exists, with its table as the runner.
        juce::Component::SafePointer<PluginTestGui> window (testWindow.get());
        juce::MessageManager::callAsync ([window]
        {
            if (window == nullptr)
                return;

            PluginUnitTestRegistry registry;
            registerLoudnessTests (registry);
            registry.startAllTests (&window->table);
        });
    }
    else
    {
        gui = std::make_unique<LoudnessGui> (p);
        hostedComponent = gui.get();
    }

    updateInterfaces (&p.getLoudness(), &p, &p.getAudioFile(), this);

    // The product's look: look-and-feel 1 of the engine's theme for the editor and its children.
    // It is also the default of the windows that have no component of the editor to take theirs
    // from (alerts, call-out boxes), and of text in JUCE's default font, for as long as the theme lives.
    if (auto* t = LoudnessInterfaceRow::theme)
    {
        t->applyLookAndFeel (1, this);
        t->holdDefaultLookAndFeel (1);
    }
    applyScaleAndSize (width, height);

    if (! isUnitTestMode())
    {
        openGLContext.setRenderer (this);
        openGLContext.setComponentPaintingEnabled (true);
        openGLContext.setContinuousRepainting (false);
        openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        // The context keeps a texture per software image it draws (the theme's pictures, the
        // view's axes) up to this many pixels; below the window's pictures at a large size it
        // would load them again every frame.
        openGLContext.setImageCacheSize ((size_t) 32 * 1024 * 1024);
        openGLContext.attachTo (*this);
    }

    addAndMakeVisible (*hostedComponent);
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    removeMouseListener (this);

    // Out of the processor's editor set first: no command reaches a dying editor.
    loudnessProcessor.removeEditor (this);

    if (! isUnitTestMode())
    {
        openGLContext.detach();
        openGLContext.setRenderer (nullptr);
    }

    updateInterfaces (&loudnessProcessor.getLoudness(), &loudnessProcessor, &loudnessProcessor.getAudioFile(), editor);

    if (gui != nullptr && guiAttached)
    {
        detachObserver (gui.get());
        guiAttached = false;
    }

    removeAllChildren();
    testWindow.reset();
    gui.reset();
}

//==============================================================================
PluginTheme* LoudnessAudioProcessorEditor::themeForEngine (Loudness* e)
{
    // The engine's theme: it follows the colour parameters and "preferDark" itself (in the
    // standalone it is the program's published theme).
    return e != nullptr ? &e->getTheme() : nullptr;
}

void LoudnessAudioProcessorEditor::updateInterfaces (Loudness* newEngine, LoudnessAudioProcessor* newProcessor,
                                                     LoudnessAudioFile* newAudioFile, LoudnessAudioProcessorEditor* newEditor)
{
    const std::lock_guard<std::mutex> l (openGLMutex);
    auto* oldTheme = LoudnessInterfaceRow::theme;

    interfacesChanging();

    LoudnessInterfaceRow::engine = newEngine;
    LoudnessInterfaceRow::theme = themeForEngine (newEngine);
    LoudnessInterfaceRow::processor = newProcessor;
    LoudnessInterfaceRow::audioFile = newAudioFile;
    LoudnessInterfaceRow::editor = newEditor;

    auto* editorGui = newEditor != nullptr ? newEditor->gui.get() : nullptr;
    guiStandard = editorGui != nullptr ? &editorGui->getPage() : nullptr;
    guiComponents = guiStandard != nullptr ? &guiStandard->getComponents() : nullptr;
    guiRanges = guiStandard != nullptr ? &guiStandard->getRanges() : nullptr;

    backgroundArgb = getBackgroundColour (theme).getARGB();

    LoudnessInterfaceManager::interfacesChanged();
    releaseOldThemeTextures (oldTheme);
}

void LoudnessAudioProcessorEditor::releaseOldThemeTextures (PluginTheme* oldTheme)
{
    if (oldTheme == nullptr || oldTheme == LoudnessInterfaceRow::theme || ! openGLContext.isAttached())
        return;

    // The old theme's copies for this context are OpenGL textures: they are deleted on the
    // render thread, which owns them. A job the context never runs drops them where it is
    // destroyed.
    auto images = std::make_shared<std::vector<juce::Image>> (oldTheme->takeEditorTextures (&openGLContext));
    if (images->empty())
        return;

    openGLContext.executeOnGLThread ([images] (juce::OpenGLContext&) { images->clear(); }, false);
}

juce::Colour LoudnessAudioProcessorEditor::getBackgroundColour (const PluginTheme* t)
{
    if (t == nullptr)
        return juce::Colours::black;

    const auto c = t->getColour (PluginTheme::normal);
    if (c.getBrightness() < 0.5f)
        return c;

    const auto half = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255.0 - v) * 0.5); };
    return juce::Colour (half (c.getRed()), half (c.getGreen()), half (c.getBlue()), c.getAlpha());
}

//==============================================================================
bool LoudnessAudioProcessorEditor::isStandalone() const
{
    return isStandaloneApplicationProcess();
}

void LoudnessAudioProcessorEditor::applyScaleAndSize (int width, int height)
{
    const bool sizeGiven = width != -1 && height != -1;

    float scale = PluginUiScale::getScaleFactor();

    if (isCaptureMode())
    {
        const std::lock_guard<std::mutex> l (captureMutex);
        const auto& e = captureSettings.enabled;
        scale = (e[2] || e[3] || e[4]) ? 2.0f : 1.0f;
    }

    // The GUI joins the interface set once, whatever size the editor is given.
    const bool mustAttach = gui != nullptr && ! guiAttached;

    if (scale == uiScale && ! sizeGiven && ! mustAttach)
        return;

    uiScale = scale;

    const bool unitTests = isUnitTestMode();
    const int minW = unitTests ? 240 : minimumWidth;
    const int minH = unitTests ? 120 : minimumHeight;

    setResizable (true, ! isStandalone());
    setResizeLimits (minW, minH, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2);

    if (mustAttach)
    {
        attachObserver (gui.get());
        guiAttached = true;
    }

    // The scale is the whole process's: every editor of this binary takes it.
    auto& desktop = juce::Desktop::getInstance();
    const float current = desktop.getGlobalScaleFactor();
    const float difference = std::abs (current - scale);
    if (difference > std::numeric_limits<float>::min()
        && difference > std::numeric_limits<float>::epsilon() * std::max (std::abs (current), std::abs (scale)))
    {
        // The window keeps its logical bounds through the change: its native frame takes the
        // new scale at once instead of keeping its old pixel size around a larger editor.
        auto* window = findParentComponentOfClass<juce::ResizableWindow>();
        const auto windowBounds = window != nullptr ? window->getBounds() : juce::Rectangle<int>();
        desktop.setGlobalScaleFactor (scale);

        if (window != nullptr && window->getPeer() != nullptr)
        {
            window->setFullScreen (true);
            window->setFullScreen (false);
            window->setBounds (windowBounds);
        }
    }

    // A stored or host-given size is never below the minimum.
    const int w = sizeGiven ? std::max (width, minW) : minW;
    const int h = sizeGiven ? std::max (height, minH) : minH;
    const bool sameSize = getWidth() == w && getHeight() == h;
    setBounds (getX(), getY(), w, h);

    // An editor whose logical size did not change still has a new size in pixels: the window
    // or the host's frame around it must fit it again.
    if (sameSize)
    {
        if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        {
            if (auto* content = window->getContentComponent())
            {
                const auto needed = content->getLocalArea (this, getLocalBounds()).getBottomRight();
                window->setContentComponentSize (std::max (content->getWidth(), needed.x), std::max (content->getHeight(), needed.y));
            }
        }
        else if (auto* parent = getParentComponent())
        {
            parent->childBoundsChanged (this);
        }
    }
}

void LoudnessAudioProcessorEditor::resized()
{
    if (hostedComponent != nullptr)
        hostedComponent->setBounds (getLocalBounds());

    componentWidth = getWidth();
    componentHeight = getHeight();
    storeEditorSize();
}

void LoudnessAudioProcessorEditor::storeEditorSize()
{
    if (isTestMode() || loudnessProcessor.getLoudness().getBool (paramIds::bools::miniMode))
        return;

    auto* peer = getPeer();
    if (peer == nullptr || peer->isFullScreen())
        return;

    loudnessProcessor.getEditorState().setEditorSize (getWidth(), getHeight());
}

void LoudnessAudioProcessorEditor::moved()
{
    juce::AudioProcessorEditor::moved();
}

void LoudnessAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    componentWidth = getWidth();
    componentHeight = getHeight();
}

void LoudnessAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).position;
    mouseX = p.x;
    mouseY = p.y;
}

void LoudnessAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void LoudnessAudioProcessorEditor::mouseEnter (const juce::MouseEvent& e)
{
    pointerInside = true;
    mouseMove (e);
}

void LoudnessAudioProcessorEditor::mouseExit (const juce::MouseEvent& e)
{
    // An exit from one child is followed by an enter into the next while the pointer stays over
    // the editor.
    pointerInside = isMouseOver (true);
    mouseMove (e);
}

void LoudnessAudioProcessorEditor::setViewArea (juce::Rectangle<float> area)
{
    viewX = area.getX();
    viewY = area.getY();
    viewW = area.getWidth();
    viewH = area.getHeight();
}

//==============================================================================
bool LoudnessAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCtrlDown())
        return false;

    const int code = key.getKeyCode();

    if (isStandalone())
    {
        if (code == 'z' || code == 'Z')
        {
            if (mods.isShiftDown())
                loudnessProcessor.redo();
            else
                loudnessProcessor.undo();
            return true;
        }

        if (code == 'y' || code == 'Y')
        {
            loudnessProcessor.redo();
            return true;
        }
    }

    std::optional<MeasurementType> series;
    if (code == '1' || code == juce::KeyPress::numberPad1) series = MeasurementType::Source;
    if (code == '2' || code == juce::KeyPress::numberPad2) series = MeasurementType::Target;
    if (code == '3' || code == juce::KeyPress::numberPad3) series = MeasurementType::Output;

    if (! series)
        return false;

    const bool shift = mods.isShiftDown(), alt = mods.isAltDown();
    if (shift && alt)
        return false;

    auto& e = loudnessProcessor.getLoudness();
    if (alt)
        e.setSnapshotFill (*series, ! e.getSnapshotFill (*series));
    else if (shift)
        e.setSnapshotShow (*series, ! e.getSnapshotShow (*series));
    else
        e.setSnapshotEnable (*series, ! e.getSnapshotEnable (*series));

    return true;
}

//==============================================================================
void LoudnessAudioProcessorEditor::postCoalescedCommand (int command)
{
    if (command == refreshCommand)
    {
        if (! refreshPending.exchange (true))
            postCommandMessage (command);
    }
    else if (command == relayoutCommand)
    {
        if (! relayoutPending.exchange (true))
            postCommandMessage (command);
    }
    else
    {
        postCommandMessage (command);
    }
}

void LoudnessAudioProcessorEditor::handleCommandMessage (int commandId)
{
    runCommand (commandId);
    handleEditorCommand (commandId);
}

void LoudnessAudioProcessorEditor::runCommand (int commandId)
{
    switch (commandId)
    {
        case noCommand:
            return;

        case slotsCommand:
            if (gui != nullptr)
                gui->synchroniseSlots();
            return;

        case openFilesCommand:
        {
            auto files = std::move (droppedFiles);
            droppedFiles.clear();
            if (! files.isEmpty())
                loudnessProcessor.openAudioFiles (files);
            return;
        }

        default:
            break;
    }

    const bool relayout = relayoutPending.exchange (false);
    const bool refresh = refreshPending.exchange (false);

    if (! relayout && ! refresh)
        return;

    // The colours may have changed with the parameters.
    if (LoudnessInterfaceRow::theme != nullptr)
        backgroundArgb = getBackgroundColour (LoudnessInterfaceRow::theme).getARGB();

    // A relayout refreshes the controls too.
    if (hostedComponent != nullptr)
        hostedComponent->handleCommandMessage (relayout ? relayoutCommand : refreshCommand);

    if (openGLContext.isAttached())
        openGLContext.triggerRepaint();
}

void LoudnessAudioProcessorEditor::requestViewFrame()
{
    // Events the window's X connection has read but not yet handed over are handed over now.
    LoudnessXEventWake::wakeIfEventsWait();

    if (! openGLUsable.load() || ! openGLContext.isAttached())
        return;

    // One frame at a time: the next is asked for once this one is shown (a lost one after a second).
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (frameInFlight.load() && now - frameRequestedAt < 1000.0)
        return;

    const auto stamp = computeViewStamp();
    const bool moved = stamp != lastViewStamp;
    lastViewStamp = stamp;

    // The delta field changes with the clock and with the frame before it. Its fade-in weighs the
    // field alone: while the field is off the fade moves nothing, and it goes on with the frames
    // that are drawn.
    bool animating = isCaptureMode();
    if (auto* e = LoudnessInterfaceRow::engine)
        animating = animating || e->getBool (paramIds::bools::deltaField) || e->getBool (paramIds::bools::vibeCheck);

    // A view steady for steadyRecheckMs x steadyFastRechecks is checked only every steadyRecheckLongMs.
    const bool steady = ! moved && ! animating && pictureSteady.load();
    if (! steady)
        steadyRechecks = 0;
    const double recheckMs = steadyRechecks < steadyFastRechecks ? steadyRecheckMs : steadyRecheckLongMs;
    if (steady && now - frameRequestedAt < recheckMs)
        return;
    if (steady)
        ++steadyRechecks;

    pictureCheckWanted = ! moved && ! animating;
    frameInFlight = true;
    frameRequestedAt = now;

    // Composed on the render thread ahead of the frame that shows it, outside the message
    // manager's lock; a capture run's frames are drawn by its own clock.
    if (isCaptureMode())
        openGLContext.triggerRepaint();
    else
    {
        const auto request = ++lastViewRequest;
        openGLContext.executeOnGLThread ([this, request] (juce::OpenGLContext&) { composeViewFrame (request); }, false);
    }
}

juce::uint64 LoudnessAudioProcessorEditor::computeViewStamp() const
{
    LoudnessPictureHash h;

    for (auto* a : { &viewX, &viewY, &viewW, &viewH, &mouseX, &mouseY })
        h.mixFloat (a->load());
    h.mix ((juce::uint64) componentWidth.load());
    h.mix ((juce::uint64) componentHeight.load());
    h.mix (backgroundArgb.load());
    h.mix ((juce::uint64) (juce::pointer_sized_uint) LoudnessInterfaceRow::theme);

    // The pointer over the window (mouseX and mouseY above, from its events, and whether it is
    // over the editor at all), and its buttons and keys. The pointer is not asked of the X
    // server here: that query would wait, on every tick, for the render thread's buffer swap,
    // which holds the display.
    h.mixFloat (pointerInside.load() ? 1.0f : 0.0f);
    h.mix ((juce::uint64) juce::ModifierKeys::currentModifiers.getRawFlags());

    if (auto* e = LoudnessInterfaceRow::engine)
    {
        for (int i = 0; i < PluginParams::numFloats; ++i)
            h.mixFloat (e->getFloat (i));
        for (int i = 0; i < PluginParams::numInts; ++i)
            h.mix ((juce::uint64) (juce::uint32) e->getInt (i));
        for (int i = 0; i < PluginParams::numBools; ++i)
            h.mix (e->getBool (i) ? 1u : 0u);
        for (float f : { e->getOutputPeak(), e->getOutputPeakHold(), e->getPublishedLimiterCeiling(),
                         e->getLatestGain(), e->getPublishedLimiterReduction() })
            h.mixFloat (f);
        h.mix ((juce::uint64) e->getSettingsGeneration());
        h.mix ((juce::uint64) e->getChannelCount());
    }

    return h.value;
}

void LoudnessAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    droppedFiles.addArray (files);
    // Paths differ by letter case only where the file system says so.
    droppedFiles.removeDuplicates (! juce::File::areFileNamesCaseSensitive());
    postCommandMessage (openFilesCommand);
}

//==============================================================================
void LoudnessAudioProcessorEditor::addRenderer (Renderer* r)
{
    const std::lock_guard<std::mutex> l (rendererMutex);
    if (std::find (renderers.begin(), renderers.end(), r) == renderers.end())
        renderers.push_back (r);
}

void LoudnessAudioProcessorEditor::removeRenderer (Renderer* r)
{
    const std::lock_guard<std::mutex> l (rendererMutex);
    renderers.remove (r);
}

LoudnessAudioProcessorEditor::OpenGLStatus LoudnessAudioProcessorEditor::getOpenGLStatus() const
{
    const std::lock_guard<std::mutex> l (statusMutex);
    OpenGLStatus s;
    s.contextCreated = contextCreated.load();
    s.usable = openGLUsable.load();
    s.version = openGLVersion;
    s.versionText = openGLVersionText;
    s.maxTextureSize = maxTextureSize;
    s.programsLinked = programsLinked;
    s.buildLog = shaderBuildLog;
    return s;
}

} // namespace qel
