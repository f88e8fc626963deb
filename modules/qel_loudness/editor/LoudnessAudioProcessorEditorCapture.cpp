// Frames on request and their capture images. The render thread never waits for the message
// manager: the window frame and the editor's components (which the context paints only after
// the frame) are painted into the component layer on the message thread, and the render thread
// lays the read-back frame under it.

namespace qel
{

using namespace juce::gl;

namespace
{
    // One output size per capture type. The anchor is the height at which the window's centre
    // sits, as a fraction of the window's own logical height and not of the frame's.
    struct CaptureFormat
    {
        int width, height;
        float anchor;
    };

    // Indexed by capture type. Entry 0 has no size of its own, since capture image 0 takes its
    // size from the window, so the loops that read this table start at 1.
    constexpr std::array<CaptureFormat, LoudnessAudioProcessorEditor::numCaptureTypes> captureFormats { {
        { 0, 0, 0.5f }, { 1280, 720, 0.5f }, { 1920, 1080, 0.48f }, { 1080, 1080, 0.46f }, { 1080, 1920, 0.4f }
    } };

    // Scales the source evenly until it covers the whole area, centres it and lets the excess fall
    // outside. An invalid source draws nothing.
    void drawCovering (juce::Graphics& g, const juce::Image& source, int width, int height)
    {
        if (! source.isValid())
            return;
        // The larger ratio wins, so no side is left bare. A 2048 x 2048 source in 1280 x 720 gives
        // max (0.625, 0.352) = 0.625, is drawn at 1280 x 1280 and starts at y = -280.
        const float s = std::max ((float) width / (float) source.getWidth(), (float) height / (float) source.getHeight());
        const float w = (float) source.getWidth() * s, h = (float) source.getHeight() * s;
        g.drawImage (source, juce::Rectangle<float> (((float) width - w) * 0.5f, ((float) height - h) * 0.5f, w, h));
    }

    // A camera's view moved inside the editor so that a zoomed frame never shows what lies
    // beyond it; along a side where the view is larger than the editor it is centred instead.
    juce::Rectangle<float> keptInside (juce::Rectangle<float> view, float editorWidth, float editorHeight)
    {
        const auto place = [] (float start, float length, float limit)
        {
            // The length test comes first because the upper limit passed to jlimit would otherwise
            // be negative. With a limit of 800, a length of 300 starting at 600 moves back to 500,
            // while a length of 1000 starts at -100.
            return length >= limit ? (limit - length) * 0.5f : juce::jlimit (0.0f, limit - length, start);
        };
        return view.withPosition (place (view.getX(), view.getWidth(), editorWidth),
                                  place (view.getY(), view.getHeight(), editorHeight));
    }

    // The transform that draws the window image (with its frame) so that the editor's view
    // fills a frame of the given size.
    juce::AffineTransform zoomedTo (juce::Rectangle<float> view, juce::BorderSize<int> border, float renderScale,
                                    float frameWidth, float frameHeight)
    {
        // The view is in logical editor coordinates, but the image holds the border too and is in
        // render pixels, so the border is added before scaling.
        const float vx = ((float) border.getLeft() + view.getX()) * renderScale;
        const float vy = ((float) border.getTop() + view.getY()) * renderScale;
        const float vw = std::max (1.0f, view.getWidth() * renderScale), vh = std::max (1.0f, view.getHeight() * renderScale);
        // The view fills the frame and is cropped along one side if the proportions differ. A view
        // of 800 x 600 pixels in 1920 x 1080 scales by max (2.4, 1.8) = 2.4 and becomes 1440 high,
        // losing 180 at the top and bottom.
        const float s = std::max (frameWidth / vw, frameHeight / vh);
        // The order matters: the view's centre goes to the origin first so that scaling keeps it
        // fixed, and only then moves to the frame's centre.
        return juce::AffineTransform::translation (-(vx + vw * 0.5f), -(vy + vh * 0.5f))
                   .scaled (s)
                   .translated (frameWidth * 0.5f, frameHeight * 0.5f);
    }
}

juce::var getEditorShaderSetOverride();

//==============================================================================
float LoudnessAudioProcessorEditor::captureFade (int d, int e, bool hasBackgroundFrames) noexcept
{
    if (! hasBackgroundFrames)
        return 1.0f;

    const auto smooth = [] (float u) { u = juce::jlimit (0.0f, 1.0f, u); return u * u * (3.0f - 2.0f * u); };

    // The window is hidden for 180 frames, fades in over 60, and fades out between 120 and 60
    // frames before the end. With e = 1000, frame 210 gives 0.5, frames 240 to 879 give 1, frame
    // 910 gives 0.5, and from 940 on it is 0.
    if (d < 180) return 0.0f;
    if (d < 240) return smooth ((float) (d - 180) / 60.0f);
    if (d < e - 120) return 1.0f;
    if (d < e - 60) return 1.0f - smooth ((float) (d - (e - 120)) / 60.0f);
    return 0.0f;
}

juce::String LoudnessAudioProcessorEditor::backgroundFrameName (int frameIndex, int frameCount)
{
    // File numbers start at 1 and wrap around: with 250 frames, index 0 gives 000001.png, 249
    // gives 000250.png and 250 starts again at 000001.png. The test also avoids a modulo by zero.
    const int number = frameCount > 0 ? (frameIndex % frameCount) + 1 : 1;
    return juce::String (number).paddedLeft ('0', 6) + ".png";
}

// Replaces the settings as a whole but makes no images. A type switched on here is skipped by
// composeCaptureFrames until prepareCaptureTargets has given it an image.
void LoudnessAudioProcessorEditor::setCaptureSettings (const CaptureSettings& settings)
{
    const std::lock_guard<std::mutex> l (captureMutex);
    captureSettings = settings;
    // Type 0 can't be switched off, because the other types are composed from its image.
    captureSettings.enabled[0] = true;
}

juce::Image LoudnessAudioProcessorEditor::getCaptureImage (int type) const
{
    const std::lock_guard<std::mutex> l (captureMutex);
    // A juce::Image shares its pixels when copied, so a real copy is needed: composeCaptureFrames
    // draws into the same images again for the next frame. An unknown type gives an invalid image.
    return juce::isPositiveAndBelow (type, numCaptureTypes) ? captureImages[(size_t) type].createCopy() : juce::Image();
}

// Gives the named region to the camera of each enabled type. The cameras work in logical editor
// coordinates, without the window border. Types enabled later don't receive regions set earlier.
void LoudnessAudioProcessorEditor::setCaptureRegion (const juce::String& name, juce::Rectangle<float> area)
{
    if (! isCaptureMode())
        return;

    const std::lock_guard<std::mutex> l (captureMutex);
    for (int type = 0; type < numCaptureTypes; ++type)
        if (captureSettings.enabled[(size_t) type])
            captureCameras[(size_t) type].setRegion (name.toStdString(), area);
}

void LoudnessAudioProcessorEditor::setOverlayText (const std::string& text)
{
    // The renderer list has its own mutex, separate from the one for the capture state.
    const std::lock_guard<std::mutex> l (rendererMutex);
    for (auto* renderer : renderers)
        renderer->setOverlayText (text);
}

// The index selects both the background file and the point in the fade, and is picked up when the
// next frame is composed.
void LoudnessAudioProcessorEditor::setCaptureFrameIndex (int frameIndex)
{
    const std::lock_guard<std::mutex> l (captureMutex);
    captureSettings.frameIndex = frameIndex;
}

// Switching a camera off does not alone bring back the whole window: composeCaptureFrames follows
// the view as long as the camera has regions.
void LoudnessAudioProcessorEditor::setCaptureCamerasEnabled (bool enabled)
{
    const std::lock_guard<std::mutex> l (captureMutex);
    for (int type = 0; type < numCaptureTypes; ++type)
        if (captureSettings.enabled[(size_t) type])
            captureCameras[(size_t) type].enabled = enabled;
}

juce::Rectangle<float> LoudnessAudioProcessorEditor::getCaptureCameraView (int type) const
{
    const std::lock_guard<std::mutex> l (captureMutex);
    // This is the camera's own view, before keptInside moves it within the editor.
    return juce::isPositiveAndBelow (type, numCaptureTypes) ? captureCameras[(size_t) type].view : juce::Rectangle<float>();
}

//==============================================================================
void LoudnessAudioProcessorEditor::paintComponentLayer()
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    // The layer is painted in physical pixels, so text and edges stay sharp on scaled displays.
    // This scale is independent of the render scale; composeCaptureFrames stretches the layer to
    // fit.
    const float scale = (float) juce::Desktop::getInstance().getGlobalScaleFactor()
                      * (getPeer() != nullptr ? (float) getPeer()->getPlatformScaleFactor() : 1.0f);
    // Inside a plug-in host there may be no such window. The border is then empty and the layer
    // covers just the editor.
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    const auto border = window != nullptr ? window->getContentComponentBorder() : juce::BorderSize<int>();

    const int logicalW = getWidth() + border.getLeftAndRight();
    const int logicalH = getHeight() + border.getTopAndBottom();
    // The image starts out fully transparent, which lets the rendered frame show through wherever
    // nothing is painted. The minimum of 1 keeps it valid while the editor has no size.
    juce::Image layer (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) logicalW * scale)),
                       std::max (1, juce::roundToInt ((float) logicalH * scale)), true);
    {
        juce::Graphics g (layer);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (scale));

        if (window != nullptr)
        {
            // The frame and the title bar with its buttons, around the content.
            const juce::Graphics::ScopedSaveState frameOnly (g);
            // Cuts out the content area, so that the window's own background can't cover the
            // rendered frame.
            g.excludeClipRegion (border.subtractedFrom (window->getLocalBounds()));
            window->paint (g);
            // Only children that begin above the content are painted here, which picks out the
            // title bar buttons and leaves out the content component.
            for (auto* child : window->getChildren())
                if (child->getY() < border.getTop() && child->isVisible())
                {
                    const juce::Graphics::ScopedSaveState s (g);
                    g.setOrigin (child->getPosition());
                    child->paintEntireComponent (g, false);
                }
        }

        // The editor's components: transparent where the frame shows through.
        const juce::Graphics::ScopedSaveState s (g);
        g.setOrigin ({ border.getLeft(), border.getTop() });
        // Only the children are painted, not the editor's own paint method, whose output would
        // hide the frame beneath.
        for (auto* child : getChildren())
            if (child->isVisible())
            {
                const juce::Graphics::ScopedSaveState cs (g);
                g.setOrigin (child->getPosition());
                child->paintEntireComponent (g, false);
            }
    }

    // The lock is taken only once painting is finished, so the render thread is held up just for
    // the exchange. Layer and border are published together because the compositing needs them to
    // match.
    const std::lock_guard<std::mutex> l (captureMutex);
    componentLayer = layer;
    captureBorder = border;
}

// Requests one frame and waits until framePending is cleared. Returns false if there is no usable
// context, if it goes away, or if the time runs out.
bool LoudnessAudioProcessorEditor::renderFrameAndWait (int timeoutMs)
{
    if (! openGLContext.isAttached() || ! contextCreated.load())
        return false;

    auto* mm = juce::MessageManager::getInstance();
    const bool onMessageThread = mm->isThisTheMessageThread();

    if (isCaptureMode())
    {
        if (onMessageThread)
            paintComponentLayer();
        else
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<LoudnessAudioProcessorEditor> (this)]
            {
                if (safe != nullptr)
                    safe->paintComponentLayer();
            });
    }

    // Must be set before the repaint is triggered; otherwise a quick frame could clear it first
    // and the wait would run into its timeout.
    framePending = true;
    openGLContext.triggerRepaint();

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) std::max (0, timeoutMs);
    while (framePending.load())
    {
        // The context may go away while we wait (the editor is closing): never wait forever.
        if (! openGLContext.isAttached() || juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            framePending = false;
            return false;
        }

        // The message thread has to keep dispatching here, since blocking it would stall work that
        // depends on it. Other callbacks can therefore run inside this call.
        if (onMessageThread)
            mm->runDispatchLoopUntil (1);
        else
            juce::Thread::sleep (1);
    }

    return true;
}

//==============================================================================
void LoudnessAudioProcessorEditor::prepareCaptureTargets (float renderScale)
{
    CaptureSettings settings;
    juce::BorderSize<int> border;
    {
        const std::lock_guard<std::mutex> l (captureMutex);
        settings = captureSettings;
        border = captureBorder;
    }

    const auto backgroundFile = juce::File::getCurrentWorkingDirectory().getChildFile ("images/capture-background.png");
    // If the file can't be loaded, this background simply stays transparent.
    juce::Image background (juce::Image::ARGB, 2048, 2048, true);
    if (auto loaded = juce::ImageFileFormat::loadFrom (backgroundFile); loaded.isValid())
    {
        juce::Graphics g (background);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (loaded, background.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    std::array<juce::Image, numCaptureTypes> images, backgrounds;
    backgrounds[0] = background;

    // The border is truncated to whole pixels exactly as in composeCaptureFrames; a different
    // rounding would make that method replace the image. A border of 2 at scale 1.25 adds 2
    // pixels.
    const int w0 = std::max (1, renderWidth + (int) ((float) border.getLeftAndRight() * renderScale));
    const int h0 = std::max (1, renderHeight + (int) ((float) border.getTopAndBottom() * renderScale));
    images[0] = juce::Image (juce::Image::ARGB, w0, h0, true);

    for (int type = 1; type < numCaptureTypes; ++type)
    {
        // A disabled type keeps an invalid image, which is how composeCaptureFrames knows to skip
        // it.
        if (! settings.enabled[(size_t) type])
            continue;

        const auto& f = captureFormats[(size_t) type];
        backgrounds[(size_t) type] = juce::Image (juce::Image::ARGB, f.width, f.height, true);
        {
            juce::Graphics g (backgrounds[(size_t) type]);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            drawCovering (g, background, f.width, f.height);
        }
        images[(size_t) type] = juce::Image (juce::Image::ARGB, f.width, f.height, true);
    }

    // These two are written without the lock, so this method must not run at the same time as
    // composeCaptureFrames.
    captureBackgrounds = backgrounds;
    readBackBuffer.assign ((size_t) w0 * (size_t) h0 * 4, 0);

    const std::lock_guard<std::mutex> l (captureMutex);
    captureImages = images;
}

// Needs the OpenGL context to be active. Image 0 is completed first, then the other types are
// drawn from it, and last of all it is zoomed itself.
void LoudnessAudioProcessorEditor::composeCaptureFrames (float renderScale, int viewWidth, int viewHeight)
{
    CaptureSettings settings;
    juce::Image layer;
    juce::BorderSize<int> border;
    {
        const std::lock_guard<std::mutex> l (captureMutex);
        settings = captureSettings;
        // Copying the handle is enough, because paintComponentLayer makes a new image each time
        // and doesn't draw into a published one.
        layer = componentLayer;
        border = captureBorder;
    }

    if (! settings.composeFrames)
        return;

    // Held to the end, so readers get a finished set of images. The mutex is not recursive:
    // calling getCaptureImage or another locking method from here would deadlock.
    const std::lock_guard<std::mutex> l (captureMutex);
    auto& image0 = captureImages[0];

    // The window's frame may have become known after the targets were made.
    const int w0 = viewWidth + (int) ((float) border.getLeftAndRight() * renderScale);
    const int h0 = viewHeight + (int) ((float) border.getTopAndBottom() * renderScale);
    if (! image0.isValid() || image0.getWidth() != w0 || image0.getHeight() != h0)
        image0 = juce::Image (juce::Image::ARGB, w0, h0, true);

    // Read back the frame (bottom-up rows) into capture image 0 below the window frame.
    const size_t needed = (size_t) viewWidth * (size_t) viewHeight * 4;
    if (readBackBuffer.size() < needed)
        readBackBuffer.resize (needed);

    glUseProgram (0);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, openGLContext.getFrameBufferID());
    // With four bytes per pixel each row is already a multiple of 4, so rows follow each other
    // without padding, as the index arithmetic below expects.
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, viewWidth, viewHeight, GL_BGRA, GL_UNSIGNED_BYTE, readBackBuffer.data());

    image0.clear (image0.getBounds());
    {
        const int ox = (int) ((float) border.getLeft() * renderScale);
        const int oy = (int) ((float) border.getTop() * renderScale);
        juce::Image::BitmapData data (image0, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < viewHeight && oy + y < image0.getHeight(); ++y)
        {
            // Flips the image: with a height of 600, row 0 is read from row 599 of the buffer.
            const auto* src = readBackBuffer.data() + (size_t) (viewHeight - 1 - y) * (size_t) viewWidth * 4;
            for (int x = 0; x < viewWidth && ox + x < image0.getWidth(); ++x)
            {
                const auto* p = src + (size_t) x * 4;
                // The bytes arrive as blue, green, red, alpha. Alpha is forced to opaque so that
                // transparency left in the framebuffer doesn't show in the capture.
                data.setPixelColour (ox + x, oy + y, juce::Colour (p[2], p[1], p[0], (juce::uint8) 255));
            }
        }
    }

    // The window frame and the components over it.
    if (layer.isValid())
    {
        juce::Graphics g (image0);
        g.drawImage (layer, image0.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    // Moving background frames replace background 0.
    auto& background0 = captureBackgrounds[0];
    if (settings.backgroundFrameCount > 0)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (settings.backgroundFolder.getFileName())
                              .getChildFile (backgroundFrameName (settings.frameIndex, settings.backgroundFrameCount));
        if (auto loaded = juce::ImageFileFormat::loadFrom (file); loaded.isValid())
            background0 = loaded;
        else
        {
            const auto panel = PluginTheme::getEmbeddedTexture (PluginTheme::panelTexture);
            background0 = juce::ImageFileFormat::loadFrom (panel.data, panel.size);
        }
    }

    const float t = captureFade (settings.frameIndex, settings.totalFrames, settings.backgroundFrameCount > 0);
    const auto bg = juce::Colour (backgroundArgb.load());

    for (int type = 1; type < numCaptureTypes; ++type)
    {
        auto& image = captureImages[(size_t) type];
        if (! settings.enabled[(size_t) type] || ! image.isValid())
            continue;

        const int B = image.getWidth(), H = image.getHeight();
        // L and K are the window's logical size. A window of 2000 x 1280 pixels at render scale 2
        // gives 1000 x 640, and in a 1280 x 720 frame the offsets are 140 and 40. A window larger
        // than the frame gets negative offsets and is cut off.
        const int L = (int) ((float) image0.getWidth() / renderScale), K = (int) ((float) image0.getHeight() / renderScale);
        const int ox = (B - L) / 2, oy = (H - K) / 2;

        // The whole window, placed in the frame; once the type's camera has regions of interest
        // it pans and zooms to its view instead.
        const float wv = (float) image0.getWidth(), hv = (float) image0.getHeight();
        auto& camera = captureCameras[(size_t) type];
        const float editorWidth = (wv - (float) border.getLeftAndRight() * renderScale) / renderScale;
        const float editorHeight = (hv - (float) border.getTopAndBottom() * renderScale) / renderScale;
        // The camera advances by a fixed 1/60 second per composed frame, so its motion depends on
        // the number of frames and not on how long they take to render.
        const auto view = keptInside (camera.update (1.0f / 60.0f, { 0.0f, 0.0f, editorWidth, editorHeight }, (float) B / (float) H),
                                      editorWidth, editorHeight);

        juce::AffineTransform transform;
        if (camera.enabled || ! camera.regions.empty())
            transform = zoomedTo (view, border, renderScale, (float) B, (float) H);
        else
        {
            // Brings the window back to its logical size, about 1 / renderScale. For the same
            // window in 1920 x 1080, the offset of 220 plus 640 * 0.48 puts its centre at y =
            // 527.2, slightly above the middle.
            const float s = std::min ((float) K / hv, (float) L / wv);
            transform = juce::AffineTransform::scale (s).translated ((float) ox + (float) L * 0.5f - (wv * 0.5f) * s,
                                                                    (float) oy + (float) K * captureFormats[(size_t) type].anchor - (hv * 0.5f) * s);
        }

        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);
        if (bg.getAlpha() > 0)
            g.fillAll (bg);

        const auto& typeBackground = captureBackgrounds[(size_t) type].isValid() ? captureBackgrounds[(size_t) type] : background0;
        drawCovering (g, typeBackground, B, H);

        if (t > 0.0f)
        {
            juce::Path frame;
            frame.addRectangle (0.0f, 0.0f, wv, hv);
            // The outline goes through the same transform as the image, so the shadow follows
            // every pan and zoom.
            frame.applyTransform (transform);
            {
                const juce::Graphics::ScopedSaveState save (g);
                // The layer fades the shadow as a whole, whatever opacity its own drawing uses.
                g.beginTransparencyLayer (t);
                captureShadow.drawForPath (g, frame);
                g.endTransparencyLayer();
            }
            // Set after the saved state is restored, which would otherwise bring back full
            // opacity.
            g.setOpacity (t);
            g.drawImageTransformed (image0, transform);
        }
    }

    // The "normal" frame follows its camera too, once the other types have taken the whole window.
    auto& camera0 = captureCameras[0];
    if (camera0.enabled || ! camera0.regions.empty())
    {
        const float wv = (float) image0.getWidth(), hv = (float) image0.getHeight();
        const float editorWidth = (wv - (float) border.getLeftAndRight() * renderScale) / renderScale;
        const float editorHeight = (hv - (float) border.getTopAndBottom() * renderScale) / renderScale;
        const auto view = keptInside (camera0.update (1.0f / 60.0f, { 0.0f, 0.0f, editorWidth, editorHeight }, wv / std::max (1.0f, hv)),
                                      editorWidth, editorHeight);

        // The copy is needed because the image can't be both source and target of the same
        // drawing. Image 0 keeps its size, so it is reused for the next frame.
        const auto window = image0.createCopy();
        juce::Graphics g (image0);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.fillAll (bg.getAlpha() > 0 ? bg : juce::Colours::black);
        g.drawImageTransformed (window, zoomedTo (view, border, renderScale, wv, hv));
    }
}

} // namespace qel
