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

    /** Whether the frame being drawn on this thread is timed: a frame is timed whole or not at
        all, whenever profiling is switched (frames are drawn one at a time on a render thread). */
    thread_local bool profilingFrame = false;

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
        const bool built = buildShaderProgram (slot, vertex, text.toString(), name);
        if (built)
            ++linked;
        return built;
    };

    const auto deltas = set.getProperty ("deltaShaders", {});
    for (int i = 0; i < 6; ++i)
        build (firstDeltaProgram + i, deltas.isArray() && i < deltas.size() ? deltas[i] : juce::var(), "deltaShaders[" + juce::String (i) + "]");

    const auto rasters = set.getProperty ("rasterShaders", {});
    std::array<juce::String, LoudnessRasterVariants::numTexts> rasterTexts;
    for (int i = 0; i < LoudnessRasterVariants::numTexts; ++i)
    {
        const auto text = rasters.isArray() && i < rasters.size() ? rasters[i] : juce::var();
        if (build (firstRasterProgram + i, text, "rasterShaders[" + juce::String (i) + "]"))
            rasterTexts[(size_t) i] = text.toString();
    }
    // Traces draw with programs built for what they use, from the same texts; a text whose
    // general program did not build gives none.
    rasterVariants.reset (vertex, rasterTexts, openGLVersion >= 30);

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
    juce::String error;
    auto program = compileShaderProgram (openGLContext, vertexText, fragmentText, openGLVersion >= 30, error);

    if (program == nullptr)
    {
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
    rasterVariants.release();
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
        {
            PluginMesh quad;
            quad.setFullScreenQuad (true);
            glGenBuffers (1, &passQuadVertexBuffer);
            glGenBuffers (1, &passQuadIndexBuffer);
            glBindBuffer (GL_ARRAY_BUFFER, passQuadVertexBuffer);
            glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (quad.vertices.size() * sizeof (float)), quad.vertices.data(), GL_STATIC_DRAW);
            glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, passQuadIndexBuffer);
            glBufferData (GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr) (quad.indices.size() * sizeof (juce::uint32)), quad.indices.data(), GL_STATIC_DRAW);
        }
        glGenBuffers (1, &thresholdVertexBuffer);
        glGenBuffers (1, &thresholdIndexBuffer);
        thresholdVertexCapacity = thresholdIndexCapacity = 0;

        // The four colour targets: two frames in turn, the composed picture, the view's background.
        const GLint internalFormat = precision == 32 ? (GLint) GL_RGB32F : precision == 16 ? (GLint) GL_RGB16F : (GLint) GL_RGB8;
        const GLenum type = precision == 8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        const auto bg = juce::Colour (backgroundArgb.load());

        for (size_t i = 0; i < frameBuffers.size(); ++i)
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
        rasterCoverage.reset (rasterRowCapacity, wantW);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);

        if (isCaptureMode())
            prepareCaptureTargets (scale);

        // The software layer, in logical pixels; the theme's copies for this context are made
        // afresh below.
        overlayImage = juce::Image (juce::Image::ARGB, cw, ch, true, juce::OpenGLImageType());
        overlayPaintArea = {};
        textures->invalidate (LoudnessInterfaceRow::theme);

        postCoalescedCommand (relayoutCommand);
        postCoalescedCommand (refreshCommand);
    }

    if (LoudnessInterfaceRow::theme != nullptr && textures->prepare (*LoudnessInterfaceRow::theme, settings))
    {
        ++textureGeneration;
        postCoalescedCommand (relayoutCommand);
        postCoalescedCommand (refreshCommand);
    }
}

void LoudnessAudioProcessorEditor::releaseRenderTargets()
{
    for (size_t i = 0; i < frameBuffers.size(); ++i)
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
    for (auto* b : { &passQuadVertexBuffer, &passQuadIndexBuffer, &thresholdVertexBuffer, &thresholdIndexBuffer })
    {
        if (*b != 0) glDeleteBuffers (1, b);
        *b = 0;
    }
    thresholdVertexCapacity = thresholdIndexCapacity = 0;
    renderWidth = renderHeight = renderPrecision = 0;
    pictureValid = lastPictureHashValid = false;
    lastOutsideStamp = backgroundStamp = 0;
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
    // frame that shows the picture would wait for them. The screen gets the picture from that
    // frame (showComposedPicture), so it is not copied there now.
    drawFrame (false);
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

void LoudnessAudioProcessorEditor::scissorTo (juce::Rectangle<int> area)
{
    if (area.isEmpty())
    {
        glDisable (GL_SCISSOR_TEST);
        return;
    }
    glEnable (GL_SCISSOR_TEST);
    glScissor (area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

juce::Rectangle<float> LoudnessAudioProcessorEditor::getViewBoxInTargetPixels() const
{
    // As the passes' "hud" has it: the view area at the render scale, bottom-up.
    const float rs = (float) renderWidth / (float) std::max (1, componentWidth.load());
    const float vx = viewX.load() * rs, vy = viewY.load() * rs, vw = viewW.load() * rs, vh = viewH.load() * rs;
    return { vx, (float) renderHeight - (vy + vh), vw, vh };
}

juce::Rectangle<int> LoudnessAudioProcessorEditor::getViewBoxInTarget (int margin) const
{
    const auto b = getViewBoxInTargetPixels();
    const int x0 = (int) std::floor (b.getX()) - margin, y0 = (int) std::floor (b.getY()) - margin;
    const int x1 = (int) std::ceil (b.getRight()) + margin, y1 = (int) std::ceil (b.getBottom()) + margin;
    return juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1).getIntersection ({ 0, 0, renderWidth, renderHeight });
}

juce::Rectangle<int> LoudnessAudioProcessorEditor::getPanelClearArea (int width, int height) const
{
    // The panel is transparent where a pixel's centre lies at least its edge width (two design
    // pixels) inside the view; a pixel more is kept clear of that line.
    const auto b = getViewBoxInTargetPixels();
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f || width != renderWidth || height != renderHeight)
        return {};
    const float ex = 2.0f * (float) width / 1024.0f, ey = 2.0f * (float) height / 576.0f;
    const int x0 = (int) std::ceil (b.getX() + ex) + 1, y0 = (int) std::ceil (b.getY() + ey) + 1;
    const int x1 = (int) std::floor (b.getRight() - ex) - 1, y1 = (int) std::floor (b.getBottom() - ey) - 1;
    if (x1 <= x0 || y1 <= y0)
        return {};
    return juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1);
}

juce::uint64 LoudnessAudioProcessorEditor::computeOutsideStamp (bool deltaEffect) const
{
    // Outside the view the composed picture is the panel pass alone, when that pass is opaque
    // there (a full panel weight, a view that does not fill the target) and nothing under it
    // reads the picture before (no delta field, no milk mode). Then it changes only with what
    // is mixed in here.
    auto& e = *LoudnessInterfaceRow::engine;
    const auto* t = LoudnessInterfaceRow::theme;
    const auto b = getViewBoxInTargetPixels();
    if (t == nullptr || deltaEffect || e.getBool (paramIds::bools::milkMode)
        || ! (e.getFloat (paramIds::floats::panelParam1) >= 1.0f)
        || b.getWidth() <= 0.0f || b.getHeight() <= 0.0f
        || (b.getX() <= 0.0f && b.getY() <= 0.0f && b.getWidth() >= (float) renderWidth && b.getHeight() >= (float) renderHeight))
        return 0;

    LoudnessPictureHash h;

    for (int v : { renderWidth, renderHeight, renderPrecision, componentWidth.load(), componentHeight.load() })
        h.mix ((juce::uint64) (juce::uint32) v);
    for (auto* a : { &viewX, &viewY, &viewW, &viewH })
        h.mixFloat (a->load());
    h.mix (backgroundArgb.load());
    h.mix ((juce::uint64) (juce::pointer_sized_uint) t);
    for (auto c : { PluginTheme::normal, PluginTheme::source, PluginTheme::target, PluginTheme::output })
        h.mix (t->getColour (c).getARGB());
    for (auto f : { paramIds::floats::panelParam1, paramIds::floats::panelParam2, paramIds::floats::panelParam3 })
        h.mixFloat (e.getFloat (f));
    h.mix (e.getBool (paramIds::bools::preferDark) ? 1u : 2u);
    h.mix (textures->getPanelTexture());
    h.mix (textureGeneration);
    return h.value == 0 ? 1 : h.value;
}

void LoudnessAudioProcessorEditor::drawFullScreenQuad (int program)
{
    if (profilingFrame)
    {
        const std::lock_guard<std::mutex> p (profileMutex);
        ++frameProfile.fullSizePasses;
    }
    mesh.setFullScreenQuad (true);
    mesh.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, *attributes[(size_t) program]);
    mesh.setFullScreenQuad (false);
}

void LoudnessAudioProcessorEditor::drawPassQuad (int program, const juce::Rectangle<int>* boxes, int numBoxes)
{
    if (profilingFrame)
    {
        const std::lock_guard<std::mutex> p (profileMutex);
        ++frameProfile.fullSizePasses;
        double pixels = 0.0;
        for (int i = 0; i < numBoxes; ++i)
        {
            const auto drawn = boxes[i].getIntersection ({ 0, 0, renderWidth, renderHeight });
            pixels += (double) drawn.getWidth() * (double) drawn.getHeight();
        }
        if (program == panelProgram)
            frameProfile.panelPixels += pixels;
        if (program == overlayProgram)
        {
            frameProfile.overlayPixels += pixels;
            frameProfile.overlayPieces += numBoxes;
        }
    }
    glBindBuffer (GL_ARRAY_BUFFER, passQuadVertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, passQuadIndexBuffer);
    const auto& a = *attributes[(size_t) program];
    a.enable();
    for (int i = 0; i < numBoxes; ++i)
    {
        if (boxes[i].isEmpty())
            continue;
        scissorTo (boxes[i]);
        glDrawElements (GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }
    a.disable();
}

void LoudnessAudioProcessorEditor::drawFrame (bool toScreen)
{
    const juce::ScopedNoDenormals noDenormals;
    const std::lock_guard<std::mutex> l (openGLMutex);

    // Whoever waits for this frame is released on every way out.
    const juce::ScopeGuard release { [this]
    {
        framePending = false;
        profilingFrame = false;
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

    const bool profiling = profilingFrame = frameProfiling.load();
    if (profiling)
    {
        glFinish();
        profileStepStart = juce::Time::getMillisecondCounterHiRes();
    }

    // Every way on copies a whole picture to the screen: it is not cleared first.
    bindTarget (screenTarget, viewWidth, viewHeight);
    endFrameStep (clearStep);

    if (capture)
        deltaFade = 1.0f;

    const auto blit = [&] (GLuint from, GLuint to, int toWidth, int toHeight)
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer (0, 0, renderWidth, renderHeight, 0, 0, toWidth, toHeight, GL_COLOR_BUFFER_BIT,
                           getBlitFilter (toWidth, toHeight));
        glBindFramebuffer (GL_FRAMEBUFFER, screen);
    };
    // The same area of two targets of the render size.
    const auto copyRegion = [&] (GLuint from, GLuint to, juce::Rectangle<int> r)
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer (r.getX(), r.getY(), r.getRight(), r.getBottom(),
                           r.getX(), r.getY(), r.getRight(), r.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer (GL_FRAMEBUFFER, screen);
    };

    if (capture && ! framePending.load())
    {
        // Between capture frames the screen shows the last composed frame.
        blit (frameBuffers[2], screen, viewWidth, viewHeight);
    }
    else
    {
        // Outside the view the picture is the opaque panel, which changes only with what the
        // outside stamp covers: while it stands, the last picture's outside is kept and only
        // the view's box is composed again.
        const auto outside = computeOutsideStamp (deltaEffect);
        const bool boxOnly = ! capture && pictureValid && outside != 0 && outside == lastOutsideStamp;
        const juce::Rectangle<int> whole (0, 0, renderWidth, renderHeight);
        const auto box = boxOnly ? getViewBoxInTarget (boxMargin) : whole;
        composeBox = boxOnly ? box : juce::Rectangle<int>();

        if (e.getBool (paramIds::bools::milkMode))
        {
            drawRasterPass (prev);
            endFrameStep (rasterStep);
            drawDeltaPass (prev, cur, deltaEffect, deltaType);
            endFrameStep (deltaStep);
        }
        else
        {
            // Without the delta field the view's background stands still: it is drawn once per
            // outside stamp and copied.
            if (outside != 0 && outside == backgroundStamp)
            {
                copyRegion (frameBuffers[3], frameBuffers[(size_t) cur], box);
            }
            else
            {
                composeBox = {};
                drawDeltaPass (prev, cur, deltaEffect, deltaType);
                composeBox = boxOnly ? box : juce::Rectangle<int>();
                backgroundStamp = outside;
                if (outside != 0)
                    copyRegion (frameBuffers[(size_t) cur], frameBuffers[3], whole);
            }
            endFrameStep (deltaStep);
            drawRasterPass (cur);
            endFrameStep (rasterStep);
        }

        // The picture is composed off screen: the frames that only show it again copy it from there.
        const bool panel = e.getFloat (paramIds::floats::panelParam1) > 0.0f;
        copyRegion (frameBuffers[(size_t) cur], frameBuffers[2], box);
        endFrameStep (pictureCopyStep);
        if (panel)
            drawPanelPass (renderWidth, renderHeight, 2);
        endFrameStep (panelStep);
        drawThresholdPass (renderWidth, renderHeight, 2);
        endFrameStep (thresholdStep);
        paintOverlayImage();
        endFrameStep (overlayPaintStep);
        drawOverlayPass (renderWidth, renderHeight, 2);
        endFrameStep (overlayStep);
        composeBox = {};
        if (toScreen || capture)
            blit (frameBuffers[2], screen, viewWidth, viewHeight);
        endFrameStep (screenCopyStep);
        pictureValid = true;
        lastOutsideStamp = outside;

        if (capture)
            composeCaptureFrames (scale, viewWidth, viewHeight);
        else
            checkPicture();
        endFrameStep (pictureCheckStep);

        if (profiling)
        {
            const std::lock_guard<std::mutex> p (profileMutex);
            ++frameProfile.frames;
        }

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
    glBlitFramebuffer (0, 0, renderWidth, renderHeight, 0, 0, viewWidth, viewHeight, GL_COLOR_BUFFER_BIT,
                       getBlitFilter (viewWidth, viewHeight));
    glBindFramebuffer (GL_FRAMEBUFFER, screen);
    glViewport (0, 0, viewWidth, viewHeight);
    return true;
}

juce::uint32 LoudnessAudioProcessorEditor::getBlitFilter (int toWidth, int toHeight) const
{
    // At the render size every pixel lands on a pixel's centre, where linear filtering takes that
    // pixel alone: nearest gives the same picture and reads a quarter as much.
    return toWidth == renderWidth && toHeight == renderHeight ? (juce::uint32) GL_NEAREST : (juce::uint32) GL_LINEAR;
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
    scissorTo (composeBox);
    drawFullScreenQuad (program);
    scissorTo ({});
    glBindFramebuffer (GL_FRAMEBUFFER, openGLContext.getFrameBufferID());
}

void LoudnessAudioProcessorEditor::drawRasterPass (int target)
{
    bindTarget (target, renderWidth, renderHeight);
    bindUnits (textures->getMeterTexture(), textures->getPanelTexture(), GL_TEXTURE_BUFFER, textureBufferTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    rasterRowCounter = 0;
    rasterRowSent.fill (false);
    scissorTo (composeBox);
    {
        const std::lock_guard<std::mutex> l (rendererMutex);
        for (auto* r : renderers)
            r->drawRasterFX ((int) textures->getMeterTexture(), (int) textureBufferTexture);
    }
    scissorTo ({});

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

    // Well inside the view the panel is transparent: only the bands around that are drawn.
    const auto outer = composeBox.isEmpty() ? juce::Rectangle<int> (0, 0, width, height) : composeBox;
    const auto inner = getPanelClearArea (width, height).getIntersection (outer);
    if (inner.isEmpty())
    {
        drawPassQuad (panelProgram, &outer, 1);
    }
    else
    {
        // The band above the clear area starts at its top edge; the rectangle is not moved there
        // whole, which would draw the opaque panel again far outside the box.
        const juce::Rectangle<int> bands[] { outer.withBottom (inner.getY()), outer.withTop (inner.getBottom()),
                                             inner.withX (outer.getX()).withRight (inner.getX()),
                                             inner.withX (inner.getRight()).withRight (outer.getRight()) };
        drawPassQuad (panelProgram, bands, 4);
    }
    scissorTo ({});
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

    if (profilingFrame)
    {
        // Each quad's vertices carry its rectangle (left, top, right, bottom in target pixels),
        // after the position, the colour and the texture coordinate.
        const auto clip = composeBox.isEmpty() ? juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height) : composeBox.toFloat();
        double pixels = 0.0;
        constexpr size_t quadFloats = 4 * PluginMesh::floatsPerVertex, rectFloat = 2 + 4 + 2;
        for (size_t q = 0; q + quadFloats <= mesh.vertices.size(); q += quadFloats)
        {
            const float* r = mesh.vertices.data() + q + rectFloat;
            const auto covered = juce::Rectangle<float>::leftTopRightBottom (r[0], r[1], r[2], r[3]).getIntersection (clip);
            pixels += (double) covered.getWidth() * (double) covered.getHeight();
        }
        const std::lock_guard<std::mutex> p (profileMutex);
        frameProfile.thresholdPixels += pixels;
    }

    useProgram (thresholdProgram);
    setCommonUniforms (*uniforms[thresholdProgram], width, height, false, 0.0f, 0.0f, 1.0f);
    scissorTo (composeBox);
    mesh.draw (thresholdVertexBuffer, thresholdIndexBuffer, thresholdVertexCapacity, thresholdIndexCapacity, *attributes[thresholdProgram]);
    scissorTo ({});
    mesh.clear();
    glDisable (GL_BLEND);
}

void LoudnessAudioProcessorEditor::paintOverlayImage()
{
    // Renderers paint inside the view area only. While the view stays where it was, the image
    // keeps what they painted last and each renderer paints again what changed; otherwise that
    // area is cleared, and the one before it when the view has moved.
    const auto view = juce::Rectangle<float> (viewX.load(), viewY.load(), viewW.load(), viewH.load())
                          .getSmallestIntegerContainer().expanded (1).getIntersection (overlayImage.getBounds());
    overlayKept = ! overlayPaintArea.isEmpty() && view == overlayPaintArea;
    if (! overlayKept)
        overlayImage.clear (view.getUnion (overlayPaintArea).getIntersection (overlayImage.getBounds()));
    overlayPaintArea = view;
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
    // The renderers paint the overlay inside the view only, and a transparent overlay pixel
    // leaves the picture as it is: outside the view's box (with room for the overlay's filtering
    // at the render scale) the pass has nothing to add.
    auto box = composeBox;
    bool areaKnown = false;
    overlayTargetArea.clear();
    if (! isCaptureMode() && width == renderWidth && height == renderHeight)
    {
        const float rs = (float) renderWidth / (float) std::max (1, componentWidth.load());
        const int margin = (int) std::ceil (rs) + 2;
        const auto view = getViewBoxInTarget (margin);
        // At the overlay's own size a pixel samples one overlay pixel only.
        const bool sameSize = overlayImage.getWidth() == width && overlayImage.getHeight() == height;
        const int areaMargin = sameSize ? 1 : margin;
        if (! view.isEmpty())
            box = box.isEmpty() ? view : box.getIntersection (view);

        // Where the renderers left pixels in the overlay, at the render scale with the same
        // room for the filtering: only there can the pass change the picture.
        overlayArea.clear();
        areaKnown = true;
        {
            const std::lock_guard<std::mutex> l (rendererMutex);
            for (auto* r : renderers)
                areaKnown = r->addOverlayArea (overlayArea) && areaKnown;
        }
        if (areaKnown)
        {
            const auto clip = box.isEmpty() ? juce::Rectangle<int> (0, 0, renderWidth, renderHeight) : box;
            for (const auto& r : overlayArea)
            {
                const int x0 = (int) std::floor ((float) r.getX() * rs) - areaMargin, x1 = (int) std::ceil ((float) r.getRight() * rs) + areaMargin;
                const int top = (int) std::floor ((float) r.getY() * rs) - areaMargin, bottom = (int) std::ceil ((float) r.getBottom() * rs) + areaMargin;
                overlayTargetArea.add (juce::Rectangle<int>::leftTopRightBottom (x0, renderHeight - bottom, x1, renderHeight - top)
                                           .getIntersection (clip));
            }
            if (overlayTargetArea.getNumRectangles() > maxOverlayDraws)
                overlayTargetArea.consolidate();
            if (overlayTargetArea.getNumRectangles() > maxOverlayDraws)
                areaKnown = false;
        }
    }
    // Where each of the target's pixels samples one overlay pixel at its centre, nearest takes
    // the same value as linear filtering, at a quarter of the reads.
    const bool nearest = overlay != 0 && overlayImage.getWidth() == width && overlayImage.getHeight() == height;
    if (nearest)
    {
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    if (areaKnown)
    {
        // The pieces do not overlap, so no pixel is blended twice.
        drawPassQuad (overlayProgram, overlayTargetArea.begin(), overlayTargetArea.getNumRectangles());
    }
    else
    {
        const auto whole = box.isEmpty() ? juce::Rectangle<int> (0, 0, width, height) : box;
        drawPassQuad (overlayProgram, &whole, 1);
    }
    scissorTo ({});
    if (nearest)
    {
        // The image's texture goes back to JUCE's filtering.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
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

namespace
{
    // A request can carry at most one row of buckets; anything else is not drawn and takes no row.
    bool takesRasterRow (const RasterDrawRequest& request) noexcept
    {
        return ! (request.upload && request.vertices == nullptr)
            && std::isfinite (request.bucketCount) && request.bucketCount >= 0.0f;
    }
}

void LoudnessAudioProcessorEditor::sendRasterRow (int row, const float* texels, int bucketCount)
{
    rasterCoverage.storeRow (row, texels, bucketCount);
    glBindBuffer (GL_TEXTURE_BUFFER, textureBuffer);
    glBufferSubData (GL_TEXTURE_BUFFER, (GLintptr) row * renderWidth * 16, (GLsizeiptr) bucketCount * 16, texels);
    glBindBuffer (GL_TEXTURE_BUFFER, 0);
}

bool LoudnessAudioProcessorEditor::sendRasterRowAhead (int ahead, const RasterDrawRequest& request)
{
    if (! takesRasterRow (request))
        return false;

    const int row = rasterRowCounter + ahead;
    if (request.upload && ahead >= 0 && row < rasterRowCapacity && ! rasterRowSent[(size_t) row])
    {
        sendRasterRow (row, request.vertices, (int) std::min (request.bucketCount, (float) renderWidth));
        rasterRowSent[(size_t) row] = true;
    }
    return true;
}

void LoudnessAudioProcessorEditor::drawRaster (const RasterDrawRequest& request)
{
    if (! takesRasterRow (request))
        return;

    const int row = rasterRowCounter++;
    if (row >= rasterRowCapacity)
        return;
    const bool sent = std::exchange (rasterRowSent[(size_t) row], false);

    const float bucketCount = std::min (request.bucketCount, (float) renderWidth);
    const int variant = (request.unflipped ? 0 : 2) + (request.rotate ? 1 : 0);
    const int program = firstRasterProgram + variant;

    if (profilingFrame)
    {
        const std::lock_guard<std::mutex> p (profileMutex);
        const auto covered = request.rect.getIntersection ({ 0.0f, 0.0f, (float) renderWidth, (float) renderHeight });
        ++frameProfile.rasterDraws;
        frameProfile.rasterPixels += (double) (covered.getWidth() * covered.getHeight());
        if (request.upload)
            frameProfile.bufferUploadBytes += (juce::int64) bucketCount * 16;
    }

    if (request.upload && ! sent)
        sendRasterRow (row, request.vertices, (int) bucketCount);

    // The programs built for what this trace uses, where they build: they draw the general
    // program's pixels for the trace at less work per fragment. Boxes clear of the newest-value
    // dot's reach take a program without the dot, which colours nothing there.
    const bool bars = LoudnessInterfaceRow::engine->getBool (paramIds::bools::barMode);
    const bool bandShown = request.bandOn && juce::Colour (request.bandColour).getAlpha() > 0;
    const auto outer = request.outerRect.getWidth() > 0.0f && request.outerRect.getHeight() > 0.0f ? request.outerRect : request.innerRect;
    const auto& inner = request.innerRect;
    // The programs' own tests, in the same single-precision steps.
    const bool split = inner.getX() > outer.getX() + 0.5f || inner.getRight() < outer.getRight() - 0.5f
                    || inner.getY() > outer.getY() + 0.5f || inner.getBottom() < outer.getBottom() - 0.5f;
    using F = LoudnessRasterVariants;
    const int features = (bars ? F::bars : 0) | (request.dotted ? F::dotted : 0) | (request.traceDot ? F::newestDot : 0)
                       | (bandShown ? F::band : 0) | (split ? F::splitEdges : 0);
    const auto* whole = rasterVariants.get (openGLContext, variant, features);
    const auto* apart = request.traceDot && whole != nullptr ? rasterVariants.get (openGLContext, variant, features & ~F::newestDot)
                                                             : whole;

    using U = LoudnessShaderUniforms;
    const auto prepare = [&] (const LoudnessRasterVariants::Program* built) -> const PluginShaderAttributes&
    {
        const auto& u = built != nullptr ? *built->uniforms : *uniforms[(size_t) program];
        if (built != nullptr)
        {
            built->program->use();
            currentProgram = -1;
        }
        else
        {
            useProgram (program);
        }
        setCommonUniforms (u, renderWidth, renderHeight, request.outlineOnly, bars ? 1.0f : 0.0f,
                           request.dotted ? 1.0f : 0.0f, request.lineWidthScale);

        const auto rectUniform = [&u] (U::Index i, juce::Rectangle<float> r)
        {
            setUniform (u, i, r.getX(), r.getY(), r.getWidth(), r.getHeight());
        };
        rectUniform (U::rectOverscan, request.rect);
        rectUniform (U::rectInner, request.innerRect);
        rectUniform (U::rectOuter, outer);
        setUniform (u, U::bandBounds, request.bandLow, request.bandHigh, request.bandOn ? 1.0f : 0.0f, request.bandAlongX ? 1.0f : 0.0f);
        const auto band = request.bandOn ? juce::Colour (request.bandColour) : juce::Colours::transparentBlack;
        setUniformColour (u, U::bandColor, band, band.getFloatAlpha());
        setUniform (u, U::traceParam, request.traceDot ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
        return built != nullptr ? *built->attributes : *attributes[(size_t) program];
    };

    mesh.clear();
    addQuad (request.rect.getX(), request.rect.getY(), request.rect.getWidth(), request.rect.getHeight(),
             juce::Colour (request.colour), row, bucketCount, request.bucketOffset);

    // The quad is drawn only where the trace can colour it: in the boxes around its values, each
    // a draw of the same quad under its own scissor, so that every fragment is shaded as the
    // whole quad would shade it. A fill of alpha 0 (an outline) colours nothing inside, clear of
    // the trace's line and dot; bars draw edges inside it, so with them all of it is drawn.
    const float edgeScale = request.lineWidthScale * LoudnessInterfaceRow::engine->getFloat (paramIds::floats::shaderParam3);
    const bool clearFill = ! bars && (request.outlineOnly || LoudnessInterfaceRow::engine->getFloat (paramIds::floats::shaderParam2) == 0.0f);
    if (rasterCoverage.findBoxes (request, row, bucketCount, renderWidth, renderHeight, edgeScale, composeBox, rasterBoxes, clearFill))
    {
        // The boxes do not overlap, so the order they are drawn in leaves the same pixels.
        const auto reach = LoudnessRasterCoverage::findReach (request, renderWidth, renderHeight, edgeScale);
        const auto nearDot = [&] (const juce::Rectangle<int>& box)
        {
            if (! request.traceDot)
                return false;
            const int start = request.rotate ? box.getY() : box.getX();
            const int end = request.rotate ? box.getBottom() : box.getRight();
            return ! ((float) end <= reach.dotCentre - reach.dotAlong || (float) start >= reach.dotCentre + reach.dotAlong);
        };
        bool uploaded = false;
        for (const bool withDot : { false, true })
        {
            const PluginShaderAttributes* programAttributes = nullptr;
            for (const auto& box : rasterBoxes)
            {
                if (nearDot (box) != withDot && apart != whole)
                    continue;
                if (! withDot && apart == whole)
                    break; // one program draws every box, in the second round
                if (programAttributes == nullptr)
                    programAttributes = &prepare (withDot ? whole : apart);
                scissorTo (box);
                if (! uploaded)
                {
                    mesh.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, *programAttributes);
                    uploaded = true;
                }
                else
                {
                    programAttributes->enable();
                    glDrawElements (GL_TRIANGLES, (GLsizei) mesh.indices.size(), GL_UNSIGNED_INT, nullptr);
                    programAttributes->disable();
                }
            }
        }
        scissorTo (composeBox);
    }
    else
    {
        mesh.draw (vertexBuffer, indexBuffer, vertexCapacity, indexCapacity, prepare (whole));
    }
    mesh.clear();
}

//==============================================================================
void LoudnessAudioProcessorEditor::endFrameStep (int step)
{
    if (! profilingFrame)
        return;

    glFinish();
    const double now = juce::Time::getMillisecondCounterHiRes();
    const std::lock_guard<std::mutex> p (profileMutex);
    frameProfile.stepMs[(size_t) step] += now - profileStepStart;
    profileStepStart = now;
}

const char* LoudnessAudioProcessorEditor::getFrameStepName (int step)
{
    static constexpr const char* names[] { "clear", "delta pass", "raster pass", "copy to picture", "panel pass",
                                           "threshold pass", "overlay paint", "overlay pass", "copy to screen",
                                           "picture check" };
    return step >= 0 && step < numFrameSteps ? names[step] : "";
}

void LoudnessAudioProcessorEditor::setFrameProfiling (bool on)
{
    const std::lock_guard<std::mutex> p (profileMutex);
    frameProfile = {};
    frameProfiling = on;
}

LoudnessAudioProcessorEditor::FrameProfile LoudnessAudioProcessorEditor::getFrameProfile() const
{
    const std::lock_guard<std::mutex> p (profileMutex);
    return frameProfile;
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
