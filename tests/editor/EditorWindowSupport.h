#pragma once

// What the editor's window tests share: the message loop, waiting, the processor's editor in a
// document window, and X screenshots written into the build folder's gallery.

#include <JuceHeader.h>

#include "MessageLoop.h"
#include "ScreenGrab.h"

namespace editortest
{
using namespace qel;

inline void pump (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

inline bool waitFor (const std::function<bool()>& condition, int milliseconds)
{
    return testsupport::runMessagesUntil (condition, milliseconds);
}

/** The processor's editor in a document window with JUCE's own title bar, as the standalone shows it. */
struct EditorWindow
{
    explicit EditorWindow (LoudnessAudioProcessor& processor, int x = 40, int y = 40)
    {
        screengrab::ignoreXErrors();
        window = std::make_unique<juce::DocumentWindow> ("QEL Tervane", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor());
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (x, y);
        window->setVisible (true);
    }

    ~EditorWindow() { window.reset(); }

    std::unique_ptr<juce::DocumentWindow> window;
    LoudnessAudioProcessorEditor* editor = nullptr;
};

inline juce::File galleryFolder()
{
    auto folder = juce::File (TERVANE_BUILD_DIR).getChildFile ("gallery");
    folder.createDirectory();
    return folder;
}

inline juce::Image screenshotPixels (juce::Rectangle<int> area, const juce::String& name);

/** An X screenshot of the editor's area, written as PNG into the gallery. */
inline juce::Image screenshot (juce::Component& c, const juce::String& name)
{
    return screenshotPixels (c.getScreenBounds(), name);
}

/** An X screenshot of a screen area in the display's own pixels, written as PNG into the gallery. */
inline juce::Image screenshotPixels (juce::Rectangle<int> area, const juce::String& name)
{
    const auto pixels = screengrab::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    if (pixels.width == 0)
        return {};

    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels.argb[(size_t) (y * pixels.width + x)]));

    const auto file = galleryFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

/** Screenshots of the component until one shows what is asked for (or the time is up): a drawn
    frame reaches the screen later than it is counted, on a loaded machine much later. */
inline juce::Image screenshotWhen (juce::Component& c, const juce::String& name,
                                   const std::function<bool (const juce::Image&)>& wanted, int milliseconds = 20000)
{
    juce::Image shot;
    waitFor ([&] { shot = screenshot (c, name); return shot.isValid() && wanted (shot); }, milliseconds);
    return shot;
}

/** A component's screen bounds in the display's own pixels (the Desktop's scale applied). */
inline juce::Rectangle<int> physicalScreenBounds (const juce::Component& c)
{
    return (c.getScreenBounds().toFloat() * juce::Desktop::getInstance().getGlobalScaleFactor()).getSmallestIntegerContainer();
}

} // namespace editortest
