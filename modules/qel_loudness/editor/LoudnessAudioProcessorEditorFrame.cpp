// The OpenGL side of the editor: context start-up, shader programs, render targets, the frame
// and its passes. Everything here runs on the context's render thread.

namespace qel
{

using namespace juce::gl;

namespace
{
    /** Program slots: six delta programs, four raster variants, then the single programs. */
    enum ProgramSlot
    {
        firstDeltaProgram = 0,
        firstRasterProgram = 6,
        nodeltaProgram = 10,
        nullProgram = 11,
        thresholdProgram = 12,
        overlayProgram = 13,
        panelProgram = 14
    };

    constexpr int screenTarget = -1;

    /** The leading decimal number of a GL_VERSION text x 10, to the nearest integer. */
    int parseVersionNumber (const juce::String& text)
    {
        const auto number = text.trimStart().initialSectionContainingOnly ("0123456789.");
        return number.isEmpty() ? 0 : juce::roundToInt (number.getDoubleValue() * 10.0);
    }

    void setUniform (const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Index i, float a)
    {
        if (auto* h = u.get (i)) h->set (a);
    }
    void setUniform (const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Index i, float a, float b)
    {
        if (auto* h = u.get (i)) h->set (a, b);
    }
    void setUniform (const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Index i, float a, float b, float c, float d)
    {
        if (auto* h = u.get (i)) h->set (a, b, c, d);
    }
    void setUniformInt (const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Index i, int a)
    {
        if (auto* h = u.get (i)) h->set ((GLint) a);
    }
    void setUniformColour (const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Index i, juce::Colour c, float alpha)
    {
        setUniform (u, i, c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), alpha);
    }

    juce::var currentShaderSet (const juce::var& overrideSet)
    {
        if (overrideSet.isObject())
            return overrideSet;

        auto& documents = getLoudnessGlobalDocuments();
        juce::var set;
        {
            const std::lock_guard<std::mutex> l (documents.mutex);
            set = documents.shaders.getProperty ("shaders", {});
        }

        if (! set.isObject())
            set = LoudnessEmbeddedDocuments::getParsed (LoudnessEmbeddedDocuments::Id::shaders).getProperty ("shaders", {});

        return set;
    }
}

// Defined with the message-thread part; read here under its own mutex.
juce::var getEditorShaderSetOverride();

//==============================================================================
void LoudnessAudioProcessorEditor::newOpenGLContextCreated()
{
    const std::lock_guard<std::mutex> l (openGLMutex);

    const auto* versionChars = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    const juce::String versionText (versionChars != nullptr ? versionChars : "");
    const int version = parseVersionNumber (versionText);

    bool usable = false;
    juce::String reason;
    int maxTexture = 0;

    // The frame needs vertex arrays, buffer textures and GLSL 1.50: a 3.2 context at least.
    if (version < 32)
    {
        reason = "OpenGL " + (versionText.isEmpty() ? juce::String ("(no version)") : versionText) + " is below 3.2";
    }
    else
    {
        const void* entryPoints[] {
            (const void*) glBindBuffer, (const void*) glUseProgram, (const void*) glActiveTexture,
            (const void*) glBindFramebuffer, (const void*) glGenFramebuffers, (const void*) glFramebufferTexture2D,
            (const void*) glDeleteFramebuffers, (const void*) glDeleteBuffers, (const void*) glVertexAttribPointer,
            (const void*) glDisableVertexAttribArray, (const void*) glBufferData, (const void*) glBufferSubData,
            (const void*) glEnableVertexAttribArray, (const void*) glGenBuffers, (const void*) glGenVertexArrays,
            (const void*) glBindVertexArray, (const void*) glDeleteVertexArrays, (const void*) glTexBuffer,
            (const void*) glBlitFramebuffer
        };

        if (std::any_of (std::begin (entryPoints), std::end (entryPoints), [] (const void* f) { return f == nullptr; }))
        {
            reason = "OpenGL entry points are missing";
        }
        else
        {
            GLint size = 0;
            glGetIntegerv (GL_MAX_TEXTURE_SIZE, &size);
            maxTexture = (int) size;

            {
                const std::lock_guard<std::mutex> s (statusMutex);
                openGLVersion = version;
                maxTextureSize = maxTexture;
            }

            buildShaderPrograms();

            const bool allBuilt = std::all_of (programs.begin(), programs.end(), [] (const auto& p) { return p != nullptr; });
            usable = allBuilt;
            if (! allBuilt)
                reason = "a shader program did not build";
        }
    }

    {
        const std::lock_guard<std::mutex> s (statusMutex);
        openGLVersion = version;
        openGLVersionText = versionText;
        maxTextureSize = maxTexture;
    }

    openGLUsable = usable;
    contextCreated = true;

    if (usable)
    {
        prepareRenderTargets();
    }
    else
    {
        juce::Logger::writeToLog ("QEL Tervane: OpenGL is not usable (" + reason + "); the visualization is not drawn");
        releaseShaderPrograms();
    }

    // The GUI shows the state of the context.
    postCoalescedCommand (relayoutCommand);
    postCoalescedCommand (refreshCommand);
}

//==============================================================================
void LoudnessAudioProcessorEditor::buildShaderPrograms()
{
    const auto set = currentShaderSet (getEditorShaderSetOverride());
    const auto vertex = set.getProperty ("vertexShader", {}).toString();

    int linked = 0;
    {
        const std::lock_guard<std::mutex> s (statusMutex);
        shaderBuildLog.clear();
    }

    const auto build = [&] (int slot, const juce::var& text, const juce::String& name)
    {
        if (buildShaderProgram (slot, vertex, text.toString(), name))
            ++linked;
    };

    const auto deltas = set.getProperty ("deltaShaders", {});
    for (int i = 0; i < 6; ++i)
        build (firstDeltaProgram + i, deltas.isArray() && i < deltas.size() ? deltas[i] : juce::var(), "deltaShaders[" + juce::String (i) + "]");

    const auto rasters = set.getProperty ("rasterShaders", {});
    for (int i = 0; i < 4; ++i)
        build (firstRasterProgram + i, rasters.isArray() && i < rasters.size() ? rasters[i] : juce::var(), "rasterShaders[" + juce::String (i) + "]");

    build (nodeltaProgram, set.getProperty ("nodeltaShader", {}), "nodeltaShader");
    build (nullProgram, set.getProperty ("nullShader", {}), "nullShader");
    build (thresholdProgram, set.getProperty ("thresholdShader", {}), "thresholdShader");
    build (overlayProgram, set.getProperty ("overlayShader", {}), "overlayShader");
    build (panelProgram, set.getProperty ("panelShader", {}), "panelShader");

    const std::lock_guard<std::mutex> s (statusMutex);
    programsLinked = linked;
}

bool LoudnessAudioProcessorEditor::buildShaderProgram (int slot, const juce::String& vertexText,
                                                       const juce::String& fragmentText, const juce::String& name)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (openGLContext);

    const bool translate = openGLVersion >= 30;
    const auto v = translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexText) : vertexText;
    const auto f = translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentText) : fragmentText;

    const bool ok = vertexText.isNotEmpty() && fragmentText.isNotEmpty()
                 && program->addVertexShader (v) && program->addFragmentShader (f) && program->link();

    if (! ok)
    {
        const auto error = program->getLastError().isNotEmpty() ? program->getLastError() : juce::String ("empty shader text");
        juce::Logger::writeToLog ("QEL Tervane: shader program " + name + " failed: " + error);
        const std::lock_guard<std::mutex> s (statusMutex);
        shaderBuildLog << name << ": " << error << "\n";
        programs[(size_t) slot].reset();
        attributes[(size_t) slot].reset();
        uniforms[(size_t) slot].reset();
        return false;
    }

    attributes[(size_t) slot] = std::make_unique<PluginShaderAttributes> (*program);
    uniforms[(size_t) slot] = std::make_unique<LoudnessShaderUniforms> (*program);
    programs[(size_t) slot] = std::move (program);
    return true;
}

void LoudnessAudioProcessorEditor::releaseShaderPrograms()
{
    for (size_t i = 0; i < programs.size(); ++i)
    {
        uniforms[i].reset();
        attributes[i].reset();
        programs[i].reset();
    }
    currentProgram = -1;
}

void LoudnessAudioProcessorEditor::useProgram (int program)
{
    programs[(size_t) program]->use();
    currentProgram = program;
}

//==============================================================================
void LoudnessAudioProcessorEditor::setCommonUniforms (const LoudnessShaderUniforms& u, int width, int height, bool noFill,
                                                      float barMode, float dotted, float edgeScale)
{
    using U = LoudnessShaderUniforms;
    auto& e = *LoudnessInterfaceRow::engine;
    const auto* t = LoudnessInterfaceRow::theme;

    const bool preferDark = e.getBool (paramIds::bools::preferDark);
    const bool milk = e.getBool (paramIds::bools::milkMode);
    const bool vibe = e.getBool (paramIds::bools::vibeCheck);
    const bool deltaOn = e.getBool (paramIds::bools::deltaField) || vibe;
    const double time = e.getEngineTimeMs() / 1000.0;
    const float fade = deltaFade.load();
    const float sx = (float) renderWidth / (float) std::max (1, width);
    const float sy = (float) renderHeight / (float) std::max (1, height);
    const int cw = std::max (1, componentWidth.load()), ch = std::max (1, componentHeight.load());
    const float rs = (float) renderWidth / (float) cw;

    setUniform (u, U::resolution, (float) width, (float) height, (float) std::sin (time / 3.0),
                (float) (0.5 + 0.5 * std::sin (time * 1000.0)));

    // The view rectangle in render pixels (from the top), then in the pass's pixels.
    const float vx = viewX.load() * rs, vy = viewY.load() * rs, vw = viewW.load() * rs, vh = viewH.load() * rs;
    setUniform (u, U::hud, vx / sx, vy / sy, vw / sx, vh / sy);
    setUniform (u, U::center, (vx + vw * 0.5f) / sx, ((float) renderHeight - (vy + vh * 0.5f)) / sy);

    const auto background = juce::Colour (backgroundArgb.load());
    setUniformColour (u, U::background, background, 1.0f);

    if (t != nullptr)
    {
        const float v = e.getFloat (paramIds::floats::panelParam2);
        const float p3 = e.getFloat (paramIds::floats::panelParam3);
        const float w = preferDark ? p3 : 1.0f - p3;
        const int pick = v < 0.25f ? PluginTheme::normal : v < 0.5f ? PluginTheme::source
                       : v < 0.75f ? PluginTheme::target : PluginTheme::output;
        const auto foreground = t->getColour (PluginTheme::output).interpolatedWith (t->getColour (pick), w);
        setUniformColour (u, U::foreground, foreground, 1.0f);
    }

    setUniformInt (u, U::sourceTexture, 0);
    setUniformInt (u, U::panelTexture, 1);
    setUniformInt (u, U::meterTexture, 2);
    setUniform (u, U::themeParam, 1024.0f, 576.0f, barMode, dotted);

    setUniform (u, U::deltaFieldWeight, deltaOn ? fade : 0.0f);

    const double s = time;
    float deltaW = 1.0f;
    if (e.getBool (paramIds::bools::breath) || vibe)
        deltaW = vibe ? 0.25f * e.getFloat (paramIds::floats::gainReduction) : 0.0f; // the engine keeps no breath level yet
    setUniform (u, U::deltaFieldParam,
                e.getFloat (paramIds::floats::deltaX) * (float) (1.0 + 0.25 * std::sin (s)),
                e.getFloat (paramIds::floats::deltaY) * (float) (1.0 + 0.25 * std::cos (s)),
                sx * e.getFloat (paramIds::floats::deltaT) * (float) (1.0 + 0.25 * std::sin (s)),
                deltaW);

    setUniform (u, U::shaderParam, e.getFloat (paramIds::floats::shaderParam1) * fade,
                noFill ? 0.0f : e.getFloat (paramIds::floats::shaderParam2),
                edgeScale * e.getFloat (paramIds::floats::shaderParam3), milk ? 1.0f : 0.0f);

    const float p3 = e.getFloat (paramIds::floats::panelParam3);
    setUniform (u, U::panelParam, e.getFloat (paramIds::floats::panelParam1), e.getFloat (paramIds::floats::panelParam2),
                preferDark ? p3 : 1.0f - p3, milk ? 1.0f : 0.0f);

    setUniform (u, U::mousePos, mouseX.load() * (float) renderWidth / (float) cw,
                (float) renderHeight - mouseY.load() * (float) renderHeight / (float) ch, 0.0f, 0.0f);
}

//==============================================================================
void LoudnessAudioProcessorEditor::prepareRenderTargets()
{
    const float scale = (float) openGLContext.getRenderingScale();
    const int cw = std::max (1, componentWidth.load()), ch = std::max (1, componentHeight.load());
    const int limit = std::max (1, maxTextureSize);
    const int wantW = juce::jlimit (1, limit, (int) ((float) cw * scale));
    const int wantH = juce::jlimit (1, limit, (int) ((float) ch * scale));

    auto& settings = getLoudnessUserSettings();
    const std::lock_guard<std::mutex> settingsLock (settings.mutex);

    int precision = settings.renderBPP;
    if (precision != 16 && precision != 32)
        precision = 8;

    const bool overlayFits = overlayImage.isValid() && overlayImage.getWidth() == cw && overlayImage.getHeight() == ch;

    if (! (frameBuffers[0] != 0 && wantW == renderWidth && wantH == renderHeight
           && precision == renderPrecision && overlayFits))
    {
        releaseRenderTargets();

        // The shared mesh's vertex objects.
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (1, &vertexBuffer);
        glGenBuffers (1, &indexBuffer);
        mesh.clear();
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData (GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
        vertexCapacity = indexCapacity = 0;

        // The three colour targets.
        const GLint internalFormat = precision == 32 ? (GLint) GL_RGB32F : precision == 16 ? (GLint) GL_RGB16F : (GLint) GL_RGB8;
        const GLenum type = precision == 8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        const auto bg = juce::Colour (backgroundArgb.load());

        for (size_t i = 0; i < 3; ++i)
        {
            glGenTextures (1, &frameBufferTextures[i]);
            glBindTexture (GL_TEXTURE_2D, frameBufferTextures[i]);
            glTexImage2D (GL_TEXTURE_2D, 0, internalFormat, wantW, wantH, 0, GL_RGB, type, nullptr);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

            glGenFramebuffers (1, &frameBuffers[i]);
            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffers[i]);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameBufferTextures[i], 0);
            glViewport (0, 0, wantW, wantH);
            glClearColor (bg.getFloatRed(), bg.getFloatGreen(), bg.getFloatBlue(), 1.0f);
            glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindFramebuffer (GL_FRAMEBUFFER, openGLContext.getFrameBufferID());

        renderPrecision = precision;
        renderWidth = wantW;
        renderHeight = wantH;
        mesh.pixelWidth = wantW;
        mesh.pixelHeight = wantH;

        // The texture buffer: 64 rows of render-width RGBA32F texels.
        glGenBuffers (1, &textureBuffer);
        glBindBuffer (GL_TEXTURE_BUFFER, textureBuffer);
        glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) wantW * 1024, nullptr, GL_DYNAMIC_DRAW);
        ++textureBufferGeneration;
        glGenTextures (1, &textureBufferTexture);
        glBindTexture (GL_TEXTURE_BUFFER, textureBufferTexture);
        glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, textureBuffer);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);

        if (isCaptureMode())
            prepareCaptureTargets (scale);

        // The software layer, in logical pixels; the theme's copies for this context are made
        // afresh below.
        overlayImage = juce::Image (juce::Image::ARGB, cw, ch, true, juce::OpenGLImageType());
        textures->invalidate (LoudnessInterfaceRow::theme);

        postCoalescedCommand (relayoutCommand);
        postCoalescedCommand (refreshCommand);
    }

    if (LoudnessInterfaceRow::theme != nullptr && textures->prepare (*LoudnessInterfaceRow::theme, settings))
    {
        postCoalescedCommand (relayoutCommand);
        postCoalescedCommand (refreshCommand);
    }
}

void LoudnessAudioProcessorEditor::releaseRenderTargets()
{
    for (size_t i = 0; i < 3; ++i)
    {
        if (frameBufferTextures[i] != 0) glDeleteTextures (1, &frameBufferTextures[i]);
        if (frameBuffers[i] != 0) glDeleteFramebuffers (1, &frameBuffers[i]);
        frameBufferTextures[i] = frameBuffers[i] = 0;
    }

    if (textureBufferTexture != 0) glDeleteTextures (1, &textureBufferTexture);
    if (textureBuffer != 0) glDeleteBuffers (1, &textureBuffer);
    textureBufferTexture = textureBuffer = 0;

    if (vertexArray != 0) glDeleteVertexArrays (1, &vertexArray);
    if (vertexBuffer != 0) glDeleteBuffers (1, &vertexBuffer);
    if (indexBuffer != 0) glDeleteBuffers (1, &indexBuffer);
    vertexArray = vertexBuffer = indexBuffer = 0;
    vertexCapacity = indexCapacity = 0;
    renderWidth = renderHeight = renderPrecision = 0;
    pictureValid = lastPictureHashValid = false;
    pictureSteady = false;
}

//==============================================================================
void LoudnessAudioProcessorEditor::renderOpenGL()
{
    // The context holds the message manager's lock around this call (it repaints the window's
    // components after it), so the view's picture is composed before, in composeViewFrame, and
    // only copied here. A frame waited for, a capture frame and the first frame of a new size
    // are drawn here in full.
    if (framePending.load() || isCaptureMode() || ! showComposedPicture())
        drawFrame();

    // The picture asked for last is on its way to the screen now, so the next may be asked for.
    // Asking before this point queues a job on the render thread, and queueing a job aborts the
    // context's wait for the message manager's lock: on a loaded machine the window would then
    // never show a frame at all.
    if (lastComposedRequest.load() == lastViewRequest.load())
        frameInFlight = false;
}

void LoudnessAudioProcessorEditor::composeViewFrame (juce::uint64 request)
{
    // Runs on the render thread before the context takes the message manager's lock. A software
    // renderer draws queued commands when they are flushed: they are finished here, or the locked
    // frame that shows the picture would wait for them.
    drawFrame();
    glFinish();
    lastComposedRequest = request;
}

bool LoudnessAudioProcessorEditor::showComposedPicture()
{
    const std::lock_guard<std::mutex> l (openGLMutex);
    if (! pictureValid || ! openGLUsable.load())
        return false;

    const float scale = (float) openGLContext.getRenderingScale();
    return showLastPicture (std::max (1, (int) ((float) componentWidth.load() * scale)),
                            std::max (1, (int) ((float) componentHeight.load() * scale)));
}

void LoudnessAudioProcessorEditor::clearScreen()
{
    const auto bg = juce::Colour (backgroundArgb.load());
    glBindFramebuffer (GL_FRAMEBUFFER, openGLContext.getFrameBufferID());
    glClearColor (bg.getFloatRed(), bg.getFloatGreen(), bg.getFloatBlue(), 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void LoudnessAudioProcessorEditor::bindTarget (int target, int width, int height)
{
    glBindFramebuffer (GL_FRAMEBUFFER, target == screenTarget ? openGLContext.getFrameBufferID() : frameBuffers[(size_t) target]);
    glViewport (0, 0, width, height);
}

void LoudnessAudioProcessorEditor::drawFullScreenQuad (int program)
{
    mesh.setFullScreenQuad (true);
    mesh.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, *attributes[(size_t) program]);
    mesh.setFullScreenQuad (false);
}

void LoudnessAudioProcessorEditor::drawFrame()
{
    const juce::ScopedNoDenormals noDenormals;
    const std::lock_guard<std::mutex> l (openGLMutex);

    // Whoever waits for this frame is released on every way out.
    const juce::ScopeGuard release { [this]
    {
        framePending = false;
        ++frameCount;
    } };

    if (! openGLUsable.load() || LoudnessInterfaceRow::theme == nullptr || LoudnessInterfaceRow::engine == nullptr)
    {
        clearScreen();
        return;
    }

    // JUCE's own drawing on this context (the theme's texture copies, the software layer, the
    // window's components) needs a vertex array bound. A frame composed outside the context's
    // repaint runs with nothing of JUCE's in between, so the array bound on entry (the context's
    // own) is the one bound on every way out, never none.
    GLint entryArray = 0;
    glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &entryArray);
    if (entryArray != 0 && (juce::uint32) entryArray != vertexArray)
        hostVertexArray = (juce::uint32) entryArray;
    glBindVertexArray (hostVertexArray);
    const juce::ScopeGuard restoreArray { [this] { glBindVertexArray (hostVertexArray); } };

    prepareRenderTargets();

    glBindVertexArray (vertexArray);
    glDisable (GL_DEPTH_TEST);

    auto& e = *LoudnessInterfaceRow::engine;
    const int deltaType = juce::jlimit (0, 5, e.getInt (paramIds::ints::deltaFieldType));
    const bool deltaEffect = e.getBool (paramIds::bools::deltaField) || e.getBool (paramIds::bools::vibeCheck);
    const bool capture = isCaptureMode();

    if (! textures->isValid() || ! overlayImage.isValid())
    {
        textures->invalidate (LoudnessInterfaceRow::theme);
        clearScreen();
        return;
    }

    const float scale = (float) openGLContext.getRenderingScale();
    const int viewWidth = std::max (1, (int) ((float) componentWidth.load() * scale));
    const int viewHeight = std::max (1, (int) ((float) componentHeight.load() * scale));
    const int cur = currentFrameBuffer, prev = 1 - cur;
    const auto screen = openGLContext.getFrameBufferID();

    bindTarget (screenTarget, viewWidth, viewHeight);
    clearScreen();

    if (capture)
        deltaFade = 1.0f;

    const auto blit = [&] (GLuint from, GLuint to, int toWidth, int toHeight)
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer (0, 0, renderWidth, renderHeight, 0, 0, toWidth, toHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer (GL_FRAMEBUFFER, screen);
    };

    if (capture && ! framePending.load())
    {
        // Between capture frames the screen shows the last composed frame.
        blit (frameBuffers[2], screen, viewWidth, viewHeight);
    }
    else
    {
        if (e.getBool (paramIds::bools::milkMode))
        {
            drawRasterPass (prev);
            drawDeltaPass (prev, cur, deltaEffect, deltaType);
        }
        else
        {
            drawDeltaPass (prev, cur, deltaEffect, deltaType);
            drawRasterPass (cur);
        }

        // The picture is composed off screen: the frames that only show it again copy it from there.
        const bool panel = e.getFloat (paramIds::floats::panelParam1) > 0.0f;
        blit (frameBuffers[(size_t) cur], frameBuffers[2], renderWidth, renderHeight);
        if (panel)
            drawPanelPass (renderWidth, renderHeight, 2);
        drawThresholdPass (renderWidth, renderHeight, 2);
        paintOverlayImage();
        drawOverlayPass (renderWidth, renderHeight, 2);
        blit (frameBuffers[2], screen, viewWidth, viewHeight);
        pictureValid = true;

        if (capture)
            composeCaptureFrames (scale, viewWidth, viewHeight);
        else
            checkPicture();

        currentFrameBuffer = prev;
    }

    deltaFade = std::min (1.0f, deltaFade.load() + 0.05f);

    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    for (GLenum unit : { GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0 })
    {
        glActiveTexture (unit);
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
    }
    glDisable (GL_BLEND);
    glUseProgram (0);
    currentProgram = -1;
    bindTarget (screenTarget, viewWidth, viewHeight);
}

bool LoudnessAudioProcessorEditor::showLastPicture (int viewWidth, int viewHeight)
{
    // Only a picture of the size the frame would draw now.
    const float scale = (float) openGLContext.getRenderingScale();
    const int limit = std::max (1, maxTextureSize);
    const int wantW = juce::jlimit (1, limit, (int) ((float) std::max (1, componentWidth.load()) * scale));
    const int wantH = juce::jlimit (1, limit, (int) ((float) std::max (1, componentHeight.load()) * scale));
    if (frameBuffers[2] == 0 || wantW != renderWidth || wantH != renderHeight)
        return false;

    const auto screen = openGLContext.getFrameBufferID();
    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[2]);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, screen);
    glBlitFramebuffer (0, 0, renderWidth, renderHeight, 0, 0, viewWidth, viewHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer (GL_FRAMEBUFFER, screen);
    glViewport (0, 0, viewWidth, viewHeight);
    return true;
}

void LoudnessAudioProcessorEditor::checkPicture()
{
    if (! pictureCheckWanted.load())
    {
        lastPictureHashValid = false;
        pictureSteady = false;
        return;
    }

    // The composed picture as the display shows it, 8 bits a channel whatever the target holds.
    const size_t bytes = (size_t) renderWidth * (size_t) renderHeight * 3;
    if (pictureBuffer.size() != bytes)
        pictureBuffer.resize (bytes);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[2]);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, renderWidth, renderHeight, GL_RGB, GL_UNSIGNED_BYTE, pictureBuffer.data());
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer (GL_FRAMEBUFFER, openGLContext.getFrameBufferID());

    const auto hash = std::hash<std::string_view>{} (std::string_view (reinterpret_cast<const char*> (pictureBuffer.data()), bytes));
    pictureSteady = lastPictureHashValid && hash == lastPictureHash;
    lastPictureHash = hash;
    lastPictureHashValid = true;
}

//==============================================================================
namespace
{
    void bindUnits (GLuint meter, GLuint panel, GLenum sourceTarget, GLuint source)
    {
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, meter);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, panel);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glActiveTexture (GL_TEXTURE0);
        if (sourceTarget != GL_TEXTURE_2D)
            glBindTexture (GL_TEXTURE_2D, 0);
        glBindTexture (sourceTarget, source);
    }
}

void LoudnessAudioProcessorEditor::drawDeltaPass (int src, int dst, bool deltaEffect, int deltaType)
{
    bindTarget (dst, renderWidth, renderHeight);
    bindUnits (textures->getMeterTexture(), textures->getPanelTexture(), GL_TEXTURE_2D, frameBufferTextures[(size_t) src]);
    glDisable (GL_BLEND);

    const int program = deltaEffect ? firstDeltaProgram + deltaType : nodeltaProgram;
    useProgram (program);
    setCommonUniforms (*uniforms[(size_t) program], renderWidth, renderHeight, false,
                       LoudnessInterfaceRow::engine->getBool (paramIds::bools::barMode) ? 1.0f : 0.0f, 0.0f, 1.0f);
    drawFullScreenQuad (program);
    glBindFramebuffer (GL_FRAMEBUFFER, openGLContext.getFrameBufferID());
}

void LoudnessAudioProcessorEditor::drawRasterPass (int target)
{
    bindTarget (target, renderWidth, renderHeight);
    bindUnits (textures->getMeterTexture(), textures->getPanelTexture(), GL_TEXTURE_BUFFER, textureBufferTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    rasterRowCounter = 0;
    {
        const std::lock_guard<std::mutex> l (rendererMutex);
        for (auto* r : renderers)
            r->drawRasterFX ((int) textures->getMeterTexture(), (int) textureBufferTexture);
    }

    glDisable (GL_BLEND);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, openGLContext.getFrameBufferID());
}

void LoudnessAudioProcessorEditor::drawPanelPass (int width, int height, int target)
{
    bindTarget (target, width, height);
    bindUnits (textures->getMeterTexture(), textures->getPanelTexture(), GL_TEXTURE_2D, textures->getMeterTexture());
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    useProgram (panelProgram);
    setCommonUniforms (*uniforms[panelProgram], width, height, false, 0.0f, 0.0f, 1.0f);
    drawFullScreenQuad (panelProgram);
}

void LoudnessAudioProcessorEditor::drawThresholdPass (int width, int height, int target)
{
    bindTarget (target, width, height);
    bindUnits (textures->getMeterTexture(), textures->getPanelTexture(), GL_TEXTURE_2D, textures->getMeterTexture());
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    mesh.clear();
    mesh.pixelWidth = renderWidth;
    mesh.pixelHeight = renderHeight;
    {
        const std::lock_guard<std::mutex> l (rendererMutex);
        for (auto* r : renderers)
            r->updateFrame();
    }

    useProgram (thresholdProgram);
    setCommonUniforms (*uniforms[thresholdProgram], width, height, false, 0.0f, 0.0f, 1.0f);
    mesh.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, *attributes[thresholdProgram]);
    mesh.clear();
    glDisable (GL_BLEND);
}

void LoudnessAudioProcessorEditor::paintOverlayImage()
{
    overlayImage.clear (overlayImage.getBounds());
    juce::Graphics g (overlayImage);

    const std::lock_guard<std::mutex> l (rendererMutex);
    for (auto* r : renderers)
        r->renderFrame (g);
}

void LoudnessAudioProcessorEditor::drawOverlayPass (int width, int height, int target)
{
    bindTarget (target, width, height);
    auto* overlayBuffer = juce::OpenGLImageType::getFrameBufferFrom (overlayImage);
    const GLuint overlay = overlayBuffer != nullptr ? overlayBuffer->getTextureID() : 0;
    bindUnits (overlay, overlay, GL_TEXTURE_2D, overlay);
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    useProgram (overlayProgram);
    setCommonUniforms (*uniforms[overlayProgram], width, height, false, 0.0f, 0.0f, 1.0f);
    drawFullScreenQuad (overlayProgram);
    glDisable (GL_BLEND);
    // The context paints the editor's components over this once the frame returns.
}

//==============================================================================
void LoudnessAudioProcessorEditor::addQuad (float x, float y, float width, float height, juce::Colour colour,
                                            int textureRow, float bucketCount, float bucketOffset)
{
    const auto n = (juce::uint32) mesh.getNumVertices();
    const juce::Rectangle<float> r (x, y, width, height);
    mesh.addVertex (x, y + height, colour, 1.0f, 1.0f, r, textureRow, bucketCount, bucketOffset);
    mesh.addVertex (x + width, y + height, colour, 0.0f, 1.0f, r, textureRow, bucketCount, bucketOffset);
    mesh.addVertex (x + width, y, colour, 0.0f, 0.0f, r, textureRow, bucketCount, bucketOffset);
    mesh.addVertex (x, y, colour, 1.0f, 0.0f, r, textureRow, bucketCount, bucketOffset);
    mesh.indices.insert (mesh.indices.end(), { n, n + 1, n + 2, n, n + 2, n + 3 });
}

void LoudnessAudioProcessorEditor::drawRaster (const RasterDrawRequest& request)
{
    if (request.upload && request.vertices == nullptr)
        return;

    // A request can carry at most one row of buckets; anything else is not drawn.
    if (! std::isfinite (request.bucketCount) || request.bucketCount < 0.0f)
        return;

    const int row = rasterRowCounter++;
    if (row >= rasterRowCapacity)
        return;

    const float bucketCount = std::min (request.bucketCount, (float) renderWidth);
    const int variant = (request.unflipped ? 0 : 2) + (request.rotate ? 1 : 0);
    const int program = firstRasterProgram + variant;

    if (request.upload)
    {
        glBindBuffer (GL_TEXTURE_BUFFER, textureBuffer);
        glBufferSubData (GL_TEXTURE_BUFFER, (GLintptr) row * renderWidth * 16, (GLsizeiptr) (int) bucketCount * 16,
                         request.vertices);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
    }

    using U = LoudnessShaderUniforms;
    const auto& u = *uniforms[(size_t) program];
    useProgram (program);
    setCommonUniforms (u, renderWidth, renderHeight, request.outlineOnly,
                       LoudnessInterfaceRow::engine->getBool (paramIds::bools::barMode) ? 1.0f : 0.0f,
                       request.dotted ? 1.0f : 0.0f, request.lineWidthScale);

    const auto rectUniform = [&u] (U::Index i, juce::Rectangle<float> r)
    {
        setUniform (u, i, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    };
    rectUniform (U::rectOverscan, request.rect);
    rectUniform (U::rectInner, request.innerRect);
    rectUniform (U::rectOuter, request.outerRect.getWidth() > 0.0f && request.outerRect.getHeight() > 0.0f
                                   ? request.outerRect : request.innerRect);
    setUniform (u, U::bandBounds, request.bandLow, request.bandHigh, request.bandOn ? 1.0f : 0.0f, request.bandAlongX ? 1.0f : 0.0f);
    const auto band = request.bandOn ? juce::Colour (request.bandColour) : juce::Colours::transparentBlack;
    setUniformColour (u, U::bandColor, band, band.getFloatAlpha());
    setUniform (u, U::traceParam, request.traceDot ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);

    mesh.clear();
    addQuad (request.rect.getX(), request.rect.getY(), request.rect.getWidth(), request.rect.getHeight(),
             juce::Colour (request.colour), row, bucketCount, request.bucketOffset);
    mesh.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, *attributes[(size_t) program]);
    mesh.clear();
}

//==============================================================================
void LoudnessAudioProcessorEditor::openGLContextClosing()
{
    const std::lock_guard<std::mutex> l (openGLMutex);

    textures->invalidate (LoudnessInterfaceRow::theme);

    {
        const std::lock_guard<std::mutex> r (rendererMutex);
        for (auto* renderer : renderers)
            renderer->releaseGLImages();
    }

    for (auto& b : captureBackgrounds)
        b = {};
    overlayImage = {};
    releaseRenderTargets();
    {
        const std::lock_guard<std::mutex> c (captureMutex);
        for (auto& image : captureImages)
            image = {};
    }
    releaseShaderPrograms();
    hostVertexArray = 0;

    openGLUsable = false;
    framePending = false;
    frameInFlight = false;
}

} // namespace qel
