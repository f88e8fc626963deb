// Colour parameters written from several threads (host automation arrives on the audio thread)
// while other threads draw with the theme's look-and-feels: a render thread painting components
// under the message-manager lock, as an editor's OpenGL thread does, and an overlay thread that
// reads the theme's colours, fonts and textures without it. Run under the sanitizers this shows
// that no data race is left.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

using namespace qel;

namespace
{
    class ComponentPainter final : public juce::Thread
    {
    public:
        ComponentPainter (PluginTheme& t, juce::TabbedButtonBar& b) : Thread ("component painter"), theme (t), bar (b) {}

        void run() override
        {
            juce::Image image (juce::Image::ARGB, 400, 120, true, juce::SoftwareImageType());

            while (! threadShouldExit())
            {
                const juce::MessageManagerLock lock (this);

                if (! lock.lockWasGained())
                    return;

                juce::Graphics g (image);

                for (int index = 0; index < PluginTheme::numLookAndFeels; ++index)
                {
                    auto& lnf = *theme.getLookAndFeel (index);
                    g.fillAll (lnf.findColour (juce::ResizableWindow::backgroundColourId));
                    lnf.drawControlShadow (g, bar, { 10.0f, 10.0f, 120.0f, 24.0f });
                    lnf.drawComboBody (g, { 10.0f, 10.0f, 120.0f, 24.0f }, lnf.getPalette().buttonFill, true, index == 1, false, index == 2);
                    g.setColour (lnf.getPalette().text);
                    g.setFont (lnf.getControlFont (20.0f));
                    g.drawText ("Loudness -23.0 LUFS", 10, 40, 300, 20, juce::Justification::centredLeft);
                }

                auto& lnf = *theme.getLookAndFeel (1);
                lnf.drawTabbedButtonBarBackground (bar, g);
                for (int i = 0; i < bar.getNumTabs(); ++i)
                    lnf.drawTabButton (*bar.getTabButton (i), g, i == 1, false);

                ++frames;
            }
        }

        std::atomic<int> frames { 0 };

    private:
        PluginTheme& theme;
        juce::TabbedButtonBar& bar;
    };
}

TEST (ThemeConcurrency, ColourWritersWhileThreadsDraw)
{
    Loudness engine;
    auto& theme = engine.getTheme();

    for (int slot = 0; slot < PluginTheme::numTextures; ++slot)
    {
        const auto embedded = PluginTheme::getEmbeddedTexture (slot);
        theme.loadTexture (slot, {}, PluginTheme::textureHeights[(size_t) slot], embedded.data, embedded.size);
    }

    for (int index = 0; index < PluginTheme::numLookAndFeels; ++index)
        theme.getLookAndFeel (index);

    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (theme.getLookAndFeel (1));
    for (const auto* name : { "Compression", "Loudness", "Limiter" })
        bar.addTab (name, juce::Colours::transparentBlack, -1);
    bar.setBounds (0, 60, 400, 27);

    std::atomic<bool> writing { true };

    // The overlay text of a render thread: colours, the alternative UI font and a texture, with no
    // message-manager lock.
    std::thread overlay ([&]
    {
        juce::Image image (juce::Image::ARGB, 200, 60, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        while (writing)
        {
            for (int i = 0; i < PluginTheme::numColours; ++i)
                g.setColour (theme.getColour (i));
            g.setFont (theme.getAltUiFont (11.0f));
            g.drawText ("source [avg: -18.42]", 0, 0, 200, 20, juce::Justification::centredLeft);
            theme.fillTexture (g, { 0.0f, 20.0f, 200.0f, 40.0f }, false, 0.5f, PluginTheme::panelTexture,
                               PluginTheme::rectangleShape, true);
        }
    });

    ComponentPainter painter (theme, bar);
    painter.startThread();

    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back ([&engine, t]
        {
            juce::Random random (t + 1);
            for (int n = 0; n < 400; ++n)
                engine.setFloat (paramIds::floats::sourceR + (n * 3 + t) % 12, (float) random.nextInt (256));
        });
    writers.emplace_back ([&engine]
    {
        for (int n = 0; n < 200; ++n)
            engine.setBool (paramIds::bools::preferDark, n % 2 == 0);
    });

    // The message thread keeps running: it re-applies the colours and serves the painter's lock.
    std::thread joiner ([&]
    {
        for (auto& writer : writers)
            writer.join();
        writing = false;
    });

    // A loaded machine may start the painter late: it draws at least once before it is stopped.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (writing || (painter.frames.load() == 0 && juce::Time::getMillisecondCounter() < deadline))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    joiner.join();
    overlay.join();
    painter.signalThreadShouldExit();
    while (painter.isThreadRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_GT (painter.frames.load(), 0);

    // Once the message thread has caught up, every look-and-feel shows the last colours.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    for (int index = 0; index < PluginTheme::numLookAndFeels; ++index)
    {
        PluginLookAndFeel fresh (theme, index);
        EXPECT_EQ (theme.getLookAndFeel (index)->getPalette().getEntries(), fresh.getPalette().getEntries()) << index;
        EXPECT_EQ (theme.getLookAndFeel (index)->findColour (juce::Label::textColourId), fresh.getPalette().text) << index;
    }

    bar.setLookAndFeel (nullptr);
}
