// Texture copies per OpenGL context: made on the context's thread, refused after a software reload,
// dropped by an invalidation on that thread and handed over by takeEditorTextures. Needs an OpenGL
// context (Mesa's software renderer under Xvfb); skipped where none can be made.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "XErrorHandling.h"

#include <dlfcn.h>

using namespace qel;

namespace
{
    constexpr int slot = PluginTheme::panelTexture;

    struct Probe final : juce::OpenGLRenderer
    {
        explicit Probe (PluginTheme& t) : theme (t) {}

        void newOpenGLContextCreated() override {}
        void openGLContextClosing() override {}

        void renderOpenGL() override
        {
            const auto embedded = PluginTheme::getEmbeddedTexture (slot);
            const auto load = [&] { return theme.loadTexture (slot, {}, 576, embedded.data, embedded.size); };
            const auto hasCopy = [&] { return theme.getTexture (slot, true).isValid(); };

            if (request == 1)
            {
                firstLoad = load();
                copyAfterLoad = hasCopy();
                const auto copy = theme.getTexture (slot, true);
                copyIsFrameBuffer = juce::OpenGLImageType::getFrameBufferFrom (copy) != nullptr;
                copySize = copy.getBounds();
                secondLoad = load();
                context = juce::OpenGLContext::getCurrentContext();
                request = 0;
                done = 1;
            }
            else if (request == 2)
            {
                // The message thread reloaded the software copy meanwhile: this copy is stale.
                copyAfterSoftwareInvalidation = hasCopy();
                reloadLoad = load();
                copyAfterReload = hasCopy();

                theme.invalidateTextures(); // with this context current: only its copies go
                copyAfterContextInvalidation = hasCopy();
                loadAfterContextInvalidation = load();
                request = 0;
                done = 2;
            }
        }

        PluginTheme& theme;
        std::atomic<int> request { 0 }, done { 0 };
        std::atomic<const juce::OpenGLContext*> context { nullptr };
        bool firstLoad = false, copyAfterLoad = false, copyIsFrameBuffer = false, secondLoad = true;
        bool copyAfterSoftwareInvalidation = true, reloadLoad = false, copyAfterReload = false;
        bool copyAfterContextInvalidation = true, loadAfterContextInvalidation = false;
        juce::Rectangle<int> copySize;
    };

    bool waitFor (const std::function<bool()>& condition, juce::OpenGLContext& context)
    {
        for (int i = 0; i < 500 && ! condition(); ++i)
        {
            context.triggerRepaint();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return condition();
    }

    using testsupport::ignoreXErrors;
}

TEST (TextureContextCopies, GenerationsAndOwnership)
{
    ignoreXErrors();
    PluginTheme theme;
    Probe probe (theme);

    juce::Component window;
    window.setBounds (0, 0, 64, 64);
    window.addToDesktop (0);
    window.setVisible (true);

    juce::OpenGLContext context;
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setRenderer (&probe);
    context.setComponentPaintingEnabled (false);
    context.attachTo (window);

    probe.request = 1;
    if (! waitFor ([&] { return probe.done == 1; }, context))
    {
        context.detach();
        GTEST_SKIP() << "no OpenGL context could be made";
    }

    EXPECT_TRUE (probe.firstLoad);
    EXPECT_TRUE (probe.copyAfterLoad);
    EXPECT_TRUE (probe.copyIsFrameBuffer);
    EXPECT_EQ (probe.copySize, juce::Rectangle<int> (0, 0, 1024, 576));
    EXPECT_FALSE (probe.secondLoad);   // nothing left to load
    EXPECT_EQ (theme.getTextureGeneration (slot), 1);
    EXPECT_TRUE (theme.getTexture (slot, false).isValid());
    EXPECT_FALSE (theme.getTexture (slot, true).isValid()); // the message thread has no context

    // A software invalidation on the message thread: the copy made before it is refused.
    theme.invalidateTextures();
    probe.request = 2;
    ASSERT_TRUE (waitFor ([&] { return probe.done == 2; }, context));

    EXPECT_FALSE (probe.copyAfterSoftwareInvalidation);
    EXPECT_TRUE (probe.reloadLoad);
    EXPECT_TRUE (probe.copyAfterReload);
    EXPECT_FALSE (probe.copyAfterContextInvalidation);
    EXPECT_TRUE (probe.loadAfterContextInvalidation);
    EXPECT_EQ (theme.getTextureGeneration (slot), 3); // +1 invalidation, +1 reload; the context's own invalidation adds none

    // The context's copies are handed over once.
    const auto* glContext = probe.context.load();
    ASSERT_NE (glContext, nullptr);
    EXPECT_TRUE (theme.findEditorTexture (slot, glContext).isValid());
    std::vector<juce::Image> taken;
    context.executeOnGLThread ([&] (juce::OpenGLContext&) { taken = theme.takeEditorTextures (glContext); }, true);
    EXPECT_EQ (taken.size(), 1u);
    EXPECT_FALSE (theme.findEditorTexture (slot, glContext).isValid());
    EXPECT_TRUE (theme.takeEditorTextures (glContext).empty());

    // Released on the context's thread.
    context.executeOnGLThread ([&] (juce::OpenGLContext&) { taken.clear(); }, true);
    context.detach();
}
