#pragma once

namespace qel
{

class LoudnessAudioProcessor;
class LoudnessGui;

/** The processor's editor: the frame around the top-level GUI, the interface manager of that GUI,
    the receiver of the processor's command messages, and the renderer of its own OpenGL context.

    Threads. Construction, destruction, the interface set, sizes, keys, commands and drops run on
    the message thread. The context's render thread draws each frame holding the OpenGL mutex for
    the whole frame; the interface set is changed under the same mutex, so a frame never sees a
    half-changed set. The renderer list has its own mutex, taken after the OpenGL mutex. The render
    thread touches no component: it reads sizes, the view area and the mouse position from atomics
    the message thread keeps. */
class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public LoudnessInterfaceManager,
                                     public juce::FileDragAndDropTarget,
                                     public juce::OpenGLRenderer
{
public:
    enum Command
    {
        refreshCommand = 0,
        relayoutCommand = 1,
        noCommand = 2,
        slotsCommand = 3,
        openFilesCommand = 4
    };

    /** Everything drawn on the render thread. Renderers add and remove themselves under the
        renderer mutex on the message thread; the list does not own them. */
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        /** Draws traces with drawRaster into the current frame buffer. */
        virtual void drawRasterFX (int meterTexture, int textureBufferTexture) = 0;
        /** Adds the frame's threshold quads to the mesh (addQuad). */
        virtual void updateFrame() = 0;
        /** Paints software graphics into the overlay image, inside the view area only. */
        virtual void renderFrame (juce::Graphics&) = 0;
        /** The renderer's own overlay drawing; the editor never calls it. */
        virtual void drawOverlay() = 0;
        /** Releases the OpenGL images the renderer holds (the context is closing). */
        virtual void releaseGLImages() {}
        /** A text for the overlay (the capture script runner). */
        virtual void setOverlayText (std::string text) = 0;
        /** Adds where the last renderFrame left pixels in the overlay image (its own pixels);
            false when the renderer cannot tell, and then anywhere in the view area may hold some. */
        virtual bool addOverlayArea (juce::RectangleList<int>&) const { return false; }
    };

    static constexpr int numCaptureTypes = 5;
    static constexpr int numPrograms = 15;
    static constexpr int rasterRowCapacity = 64;
    static constexpr int minimumWidth = 1024, minimumHeight = 576;

    /** What a capture run asks of the frame: the enabled capture types (type 0, the window, is
        always made) and the moving background. */
    struct CaptureSettings
    {
        std::array<bool, numCaptureTypes> enabled { true, false, false, false, false };
        int backgroundFrameCount = 0;
        int frameIndex = 0;
        int totalFrames = 0;
        juce::File backgroundFolder;
        bool composeFrames = true;
    };

    /** What newOpenGLContextCreated found and built. */
    struct OpenGLStatus
    {
        bool contextCreated = false;
        bool usable = false;
        int version = 0;                // the driver's version x 10
        juce::String versionText;
        int maxTextureSize = 0;
        int programsLinked = 0;
        juce::String buildLog;          // the info logs of programs that failed; empty when all built
    };

    /** width or height -1: no size given (the minimum size). */
    LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor, int width, int height);
    ~LoudnessAudioProcessorEditor() override;

    /** Replaces the interface set (the OpenGL mutex is held meanwhile). */
    void updateInterfaces (Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                           LoudnessAudioProcessorEditor* editor);

    /** Applies the UI scale and sets the size; -1 for either means no size given. */
    void applyScaleAndSize (int width, int height);

    //==============================================================================
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    /** Called with every command message after the editor has handled it. */
    virtual void handleEditorCommand (int commandId) { juce::ignoreUnused (commandId); }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void moved() override;
    void parentHierarchyChanged() override;

    /** Drags are declined: the framework never delivers a drop; the application calls
        filesDropped itself. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    //==============================================================================
    /** Posts command 0 or 1 unless one is pending already; other commands always. Any thread. */
    void postCoalescedCommand (int command);

    /** Asks for a frame of the view (the visualisation timers, every 16 ms) unless its picture
        would equal the one on screen: nothing the frame reads has moved (parameters, sizes, view
        area, mouse, meter readings), no animation runs and the last two frames drew the same
        picture. A steady view is drawn again every steadyRecheckMs to catch what moves without
        any of these (a history filling with silence); once steadyFastRechecks checks in a row
        found it steady (five seconds), only every steadyRecheckLongMs. Nothing is asked while a
        frame asked for here is still being drawn, so frames are paced by the time they take.
        Message thread. */
    void requestViewFrame();
    static constexpr double steadyRecheckMs = 250.0, steadyRecheckLongMs = 2000.0;
    static constexpr int steadyFastRechecks = 20;

    /** Where the view's frames spend their time (the benchmark). While profiling is on, every
        step of a frame is finished (glFinish) before the next one starts, and timed. */
    enum FrameStep
    {
        clearStep, deltaStep, rasterStep, pictureCopyStep, panelStep, thresholdStep, overlayPaintStep,
        overlayStep, screenCopyStep, pictureCheckStep, numFrameSteps
    };
    struct FrameProfile
    {
        std::array<double, numFrameSteps> stepMs {};
        juce::int64 frames = 0;
        juce::int64 rasterDraws = 0;
        double rasterPixels = 0.0;          // the pixels the raster quads cover
        juce::int64 bufferUploadBytes = 0;  // trace data sent to the texture buffer
        juce::int64 fullSizePasses = 0;     // full-size quads drawn
        double panelPixels = 0.0;           // the pixels the panel pass draws
        double thresholdPixels = 0.0;       // the pixels the threshold quads cover, each quad counted
        double overlayPixels = 0.0;         // the pixels the overlay pass draws
        juce::int64 overlayPieces = 0;      // the boxes the overlay pass draws under
    };
    static const char* getFrameStepName (int step);
    /** Switches profiling on (and clears the figures) or off. Any thread. */
    void setFrameProfiling (bool on);
    FrameProfile getFrameProfile() const;

    /** During a renderer's renderFrame (render thread): whether the overlay image still holds
        everything the renderers painted in the frame before, so that a renderer need paint only
        what changed (its area cleared first). False after the image was made or cleared. */
    bool isOverlayImageKept() const noexcept { return overlayKept; }

    /** True while the last two frames checked drew the same picture (the benchmark, tests). */
    bool isViewSteady() const noexcept { return pictureSteady.load(); }

    /** Asks for one frame and waits until the render thread has drawn it, at most timeoutMs.
        False when no context is attached, the context went away meanwhile, or the time ran out. */
    bool renderFrameAndWait (int timeoutMs = 2000);

    /** A named region of interest for the capture cameras (capture mode only). */
    void setCaptureRegion (const juce::String& name, juce::Rectangle<float> area);
    void setCaptureSettings (const CaptureSettings&);
    /** The frame number of the next capture frame (drives the capture fade). */
    void setCaptureFrameIndex (int frameIndex);
    /** Switches the capture cameras of the enabled types on or off ("autoPanZoom"). */
    void setCaptureCamerasEnabled (bool enabled);
    /** The view a capture type's camera showed in its last frame (editor pixels). */
    juce::Rectangle<float> getCaptureCameraView (int type) const;
    /** True when capture frames can be rendered (an OpenGL context is attached and created). */
    bool isReadyForCaptureFrames() const noexcept { return openGLContext.isAttached() && contextCreated.load(); }
    /** The image of a capture type after renderFrameAndWait (empty when the type is not made). */
    juce::Image getCaptureImage (int type) const;

    /** The capture fade for frame d of e: without background frames 1; else 0 before frame
        180, a smoothstep up to 1 by frame 240, 1 until e - 120, a smoothstep down to 0 by e - 60. */
    static float captureFade (int d, int e, bool hasBackgroundFrames) noexcept;
    /** "000001.png" for the first background frame; numbers wrap after the count. */
    static juce::String backgroundFrameName (int frameIndex, int frameCount);

    /** The view rectangle and its centre in component pixels; the frame draws the visualisation there. */
    void setViewArea (juce::Rectangle<float> area);

    //==============================================================================
    // For renderers, on the render thread inside a frame.
    void drawRaster (const RasterDrawRequest&);
    /** Sends a request's buckets ahead of its draw, to the row drawRaster gives it once `ahead`
        more rows have been taken; that draw then reads them as sent. A frame that sends all its
        rows before its first draw writes the texture buffer while no draw of it reads that
        buffer, which a software renderer would otherwise wait for at each write. False when
        drawRaster would refuse the request (it takes no row). */
    bool sendRasterRowAhead (int ahead, const RasterDrawRequest&);
    void addQuad (float x, float y, float width, float height, juce::Colour colour, int textureRow,
                  float bucketCount, float bucketOffset);
    int getRasterRowCounter() const noexcept { return rasterRowCounter; }
    /** The render target's size in pixels (render thread). */
    juce::Point<int> getRenderTargetSize() const noexcept { return { renderWidth, renderHeight }; }
    /** The editor's size in component pixels as the frame uses it. */
    juce::Point<int> getComponentSizeForRender() const noexcept { return { componentWidth.load(), componentHeight.load() }; }
    juce::uint64 getTextureBufferGeneration() const noexcept { return textureBufferGeneration; }
    /** How many trace programs built for what a trace uses this context holds (render thread). */
    int getNumRasterVariantsBuilt() const noexcept { return rasterVariants.getNumBuilt(); }

    std::mutex& getRendererMutex() noexcept { return rendererMutex; }
    /** Under the renderer mutex. */
    void addRenderer (Renderer*);
    /** Hands a text bubble to every renderer (capture runs), under the renderer mutex. */
    void setOverlayText (const std::string& text);
    void removeRenderer (Renderer*);

    //==============================================================================
    OpenGLStatus getOpenGLStatus() const;
    bool isOpenGLUsable() const noexcept { return openGLUsable.load(); }
    float getDeltaFade() const noexcept { return deltaFade.load(); }
    juce::int64 getFrameCount() const noexcept { return frameCount.load(); }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    juce::Component* getHostedComponent() const noexcept { return hostedComponent; }
    LoudnessGui* getGui() const noexcept { return gui.get(); }
    float getUiScale() const noexcept { return uiScale; }

    /** The colour every clear uses: theme colour 1, half-way to white when light; opaque black
        without a theme. */
    static juce::Colour getBackgroundColour (const PluginTheme* theme);

    /** A shader set used in place of the embedded one by every editor created afterwards (tests
        of the failure path); a void var restores the embedded set. */
    static void setShaderSetOverride (const juce::var& shaderSet);

    std::atomic<bool> refreshPending { false };
    std::atomic<bool> relayoutPending { false };

private:
    // Message-thread helpers.
    void runCommand (int commandId);
    PluginTheme* themeForEngine (Loudness* engine);
    void releaseOldThemeTextures (PluginTheme* oldTheme);
    void storeEditorSize();
    bool isStandalone() const;

    // Render thread (OpenGL mutex held).
    void buildShaderPrograms();
    bool buildShaderProgram (int slot, const juce::String& vertexText, const juce::String& fragmentText, const juce::String& name);
    void releaseShaderPrograms();
    void prepareRenderTargets();
    void releaseRenderTargets();
    /** Composes the view's picture; toScreen: and copies it to the screen (a picture composed
        ahead of the context's frame is copied there by that frame). */
    void drawFrame (bool toScreen = true);
    void drawDeltaPass (int src, int dst, bool deltaEffect, int deltaType);
    void drawRasterPass (int target);
    /** Writes a row of buckets to the texture buffer and the coverage's copy. */
    void sendRasterRow (int row, const float* texels, int bucketCount);
    void drawPanelPass (int width, int height, int target);
    void drawThresholdPass (int width, int height, int target);
    void paintOverlayImage();
    void drawOverlayPass (int width, int height, int target);
    void composeCaptureFrames (float renderScale, int viewWidth, int viewHeight);
    void prepareCaptureTargets (float renderScale);
    void paintComponentLayer();
    void setCommonUniforms (const LoudnessShaderUniforms&, int width, int height, bool noFill,
                            float barMode, float dotted, float edgeScale);
    void drawFullScreenQuad (int program);
    juce::uint32 getBlitFilter (int toWidth, int toHeight) const;
    /** The full-screen quad with a program under each of the scissor boxes (none drawn when
        empty), from a vertex buffer of its own that no frame writes: drawing it never waits for
        the draws before it. One pass for the frame's profile. */
    void drawPassQuad (int program, const juce::Rectangle<int>* boxes, int numBoxes);
    void bindTarget (int target, int width, int height);
    void clearScreen();
    void useProgram (int program);
    void scissorTo (juce::Rectangle<int> area);   // an empty area: no scissor
    juce::Rectangle<float> getViewBoxInTargetPixels() const;
    juce::Rectangle<int> getViewBoxInTarget (int margin) const;
    juce::Rectangle<int> getPanelClearArea (int width, int height) const;
    juce::uint64 computeOutsideStamp (bool deltaEffect) const;
    void composeViewFrame (juce::uint64 request);
    bool showComposedPicture();
    bool showLastPicture (int viewWidth, int viewHeight);
    void checkPicture();
    juce::uint64 computeViewStamp() const;

    //==============================================================================
    LoudnessAudioProcessor& loudnessProcessor;

    int renderWidth = 0, renderHeight = 0;
    int renderPrecision = 0;

    std::mutex openGLMutex;
    std::mutex rendererMutex;
    std::list<Renderer*> renderers;

    std::unique_ptr<PluginTestGui> testWindow;
    std::unique_ptr<LoudnessGui> gui;
    juce::Component* hostedComponent = nullptr;

    juce::StringArray droppedFiles;

    std::atomic<bool> openGLUsable { false };
    std::atomic<bool> contextCreated { false };
    int openGLVersion = 0;
    int maxTextureSize = 0;
    juce::String openGLVersionText, shaderBuildLog;
    int programsLinked = 0;
    mutable std::mutex statusMutex;

    juce::OpenGLContext openGLContext;

    juce::Image overlayImage;
    juce::Rectangle<int> overlayPaintArea; // render thread: where the renderers painted the overlay last
    bool overlayKept = false;              // render thread: the overlay image holds the renderers' last painting
    juce::RectangleList<int> overlayArea, overlayTargetArea; // render thread: where the overlay has pixels (image, target)
    static constexpr int maxOverlayDraws = 256;
    std::array<juce::Image, numCaptureTypes> captureImages, captureBackgrounds;
    mutable std::mutex captureMutex;
    CaptureSettings captureSettings;
    std::array<PluginCaptureCamera, numCaptureTypes> captureCameras;
    juce::Image componentLayer;        // the window frame and components, painted on the message thread
    juce::BorderSize<int> captureBorder;
    std::vector<juce::uint8> readBackBuffer;

    std::array<juce::uint32, 4> frameBuffers {}, frameBufferTextures {};
    juce::uint32 textureBuffer = 0, textureBufferTexture = 0;
    std::atomic<bool> framePending { false };
    int currentFrameBuffer = 0;
    int rasterRowCounter = 0;
    std::array<bool, rasterRowCapacity> rasterRowSent {};   // rows sent ahead of their draw in this pass
    juce::uint64 textureBufferGeneration = 0;

    std::array<std::unique_ptr<juce::OpenGLShaderProgram>, numPrograms> programs;
    std::array<std::unique_ptr<PluginShaderAttributes>, numPrograms> attributes;
    std::array<std::unique_ptr<LoudnessShaderUniforms>, numPrograms> uniforms;
    int currentProgram = -1;

    PluginMesh mesh;
    LoudnessRasterCoverage rasterCoverage;              // render thread
    LoudnessRasterVariants rasterVariants;              // render thread: trace programs built for what a trace uses
    std::vector<juce::Rectangle<int>> rasterBoxes;      // render thread: a trace's boxes, reused
    juce::uint32 vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    juce::uint32 hostVertexArray = 0; // the context's own vertex array (render thread)
    juce::uint64 vertexCapacity = 0, indexCapacity = 0;
    // The layer passes' full-screen quad, written once; the threshold quads, written once a frame
    // into buffers of their own (a software renderer waits for every queued draw that reads a
    // buffer before that buffer is written).
    juce::uint32 passQuadVertexBuffer = 0, passQuadIndexBuffer = 0;
    juce::uint32 thresholdVertexBuffer = 0, thresholdIndexBuffer = 0;
    juce::uint64 thresholdVertexCapacity = 0, thresholdIndexCapacity = 0;

    std::unique_ptr<LoudnessEditorTextures> textures;

    // Kept by the message thread for the render thread.
    std::atomic<float> viewX { 0.0f }, viewY { 0.0f }, viewW { 0.0f }, viewH { 0.0f };
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 };
    std::atomic<float> mouseX { 0.0f }, mouseY { 0.0f };
    std::atomic<bool> pointerInside { false };
    std::atomic<juce::uint32> backgroundArgb { 0xff000000 };
    std::atomic<int> frameCount { 0 };

    // Frame pacing and the steady view: requestViewFrame (message thread) asks for a frame only
    // when the last one has been shown (renderOpenGL has run after it was composed); the render
    // thread hashes the composed picture of the frames asked for with pictureCheckWanted and says
    // whether it equalled the one before.
    std::atomic<bool> frameInFlight { false }, pictureCheckWanted { false }, pictureSteady { false };
    std::atomic<juce::uint64> lastViewRequest { 0 }, lastComposedRequest { 0 }; // a lost request is asked again
    double frameRequestedAt = 0.0;       // message thread
    juce::uint64 lastViewStamp = 0;      // message thread
    int steadyRechecks = 0;              // message thread: checks in a row that found the view steady
    bool pictureValid = false;           // render thread: frameBuffers[2] holds the last composed picture
    juce::uint64 lastOutsideStamp = 0;   // render thread: what the last picture's outside of the view was drawn with
    juce::uint64 backgroundStamp = 0;    // render thread: the outside stamp frameBuffers[3]'s background was drawn with
    juce::uint64 textureGeneration = 0;  // render thread: counts the theme textures' reloads
    juce::Rectangle<int> composeBox;     // render thread: the part of the target the passes draw (empty: all)
    static constexpr int boxMargin = 4;
    bool lastPictureHashValid = false;   // render thread
    size_t lastPictureHash = 0;          // render thread
    std::vector<juce::uint8> pictureBuffer;

    std::atomic<bool> frameProfiling { false };
    FrameProfile frameProfile;           // render thread, read under profileMutex
    mutable std::mutex profileMutex;
    double profileStepStart = 0.0;       // render thread
    void endFrameStep (int step);

    std::atomic<float> deltaFade { 0.0f };
    float uiScale = 1.0f;
    bool guiAttached = false;

    juce::DropShadow captureShadow { juce::Colour ((juce::uint32) 0x33000000), 2, { 2, 2 } };

    // The editor's own theme while the engine carries none.

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};

} // namespace qel
