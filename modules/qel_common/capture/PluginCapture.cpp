/*
 * Turns a capture's command line into script events and carries them out on the processor's
 * parameters. addAutomationParameters comes first, as it adds the events the others work on.
 * applyLoopCommandsBeforeLoading then deals with loops that start at 0, and processAutomation runs
 * the script for a given time, with lambdas that read values, write values and carry out commands.
 * A false from either asks to stop, and scriptError tells a refused loop count from a requested
 * end.
 */
namespace qel
{

PluginCapture::PluginCapture (const juce::String& windowName, const juce::StringArray& args)
    : juce::DocumentWindow (windowName,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false),
      arguments (args),
      options (PluginCaptureOptions::fromArguments (args))
{
}

PluginCapture::~PluginCapture()
{
    // The content is let go while the window's own members still exist, as this body runs before
    // they are destroyed.
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }
    removeFromDesktop();
}

void PluginCapture::addAutomationParameters (PluginAudioProcessor& processor, const std::function<void (const juce::String&)>& other)
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (processor.hasFloatParameter (id))
            automation.addScriptParameter (PluginCaptureAutomation::floatParameter, id);
    for (int id = 0; id < PluginParams::numInts; ++id)
        if (processor.hasIntParameter (id))
            automation.addScriptParameter (PluginCaptureAutomation::intParameter, id);
    for (int id = 0; id < PluginParams::numBools; ++id)
        if (processor.hasBoolParameter (id))
            automation.addScriptParameter (PluginCaptureAutomation::boolParameter, id);

    automation.addEvents (arguments,
                          [] (int kind, int id)
                          {
                              if (kind == PluginCaptureAutomation::floatParameter) return juce::String::fromUTF8 (getFloatParamId (id));
                              if (kind == PluginCaptureAutomation::intParameter)   return juce::String::fromUTF8 (getIntParamId (id));
                              return juce::String::fromUTF8 (getBoolParamId (id));
                          },
                          other);
}

// The range test is negated so that NaN, which fails both comparisons, is refused. On failure
// count keeps its value.
bool PluginCapture::loopCountOf (float value, int& count) noexcept
{
    // 2147483648 is the first float above what an int holds.
    if (! (value >= 1.0f && value < 2147483648.0f))
        return false;

    // The conversion drops a fraction: 2.7 gives 2.
    count = (int) value;
    return true;
}

namespace
{
    // 3000000000 gets the first text; 0.5 and NaN get the second.
    juce::String badLoopText (float value)
    {
        return "--loop=" + juce::String (value)
               + (value >= 1.0f ? " is too large a loop count" : " is not a loop count (a whole number of at least 1)");
    }
}

bool PluginCapture::applyLoopCommandsBeforeLoading()
{
    for (auto& event : automation.getEvents())
    {
        // An infinite value stays in the script, and the loop command in processAutomation refuses
        // it if it comes up there. When several loops start at 0, the last one sets loopCount.
        if (event.kind == PluginCaptureAutomation::command && event.id == PluginCaptureAutomation::loop
            && event.start <= 0.0f && ! std::isinf (event.value))
        {
            // Marked done even when the count is refused, so a second pass does not take it up
            // again.
            event.kind = PluginCaptureAutomation::commandDone;
            if (! loopCountOf (event.value, loopCount))
            {
                scriptError = badLoopText (event.value);
                return false;
            }
        }
    }
    return true;
}

bool PluginCapture::processAutomation (PluginAudioProcessor& processor, float time, bool commandsEnabled,
                                       const PluginCaptureParameters::CommandHandler& productCommands)
{
    auto& params = processor.getParams();

    // An id out of range reads as 0 and does not reach the parameter store.
    auto getValue = [&params] (int kind, int id) -> float
    {
        switch (kind)
        {
            case PluginCaptureAutomation::floatParameter: return id >= 0 && id < PluginParams::numFloats ? params.getFloat (id) : 0.0f;
            case PluginCaptureAutomation::intParameter:   return id >= 0 && id < PluginParams::numInts ? (float) params.getInt (id) : 0.0f;
            case PluginCaptureAutomation::boolParameter:  return id >= 0 && id < PluginParams::numBools && params.getBool (id) ? 1.0f : 0.0f;
            default: return 0.0f;
        }
    };

    // Only ints and bools use the rounded value: a bool is off at 0.4 and on at 0.5, while a float
    // keeps its fraction.
    auto setValue = [&params] (int kind, int id, float value)
    {
        // Nearest integer, halves away from zero; NaN counts as 0 (range checked before converting).
        const int nearest = std::isnan (value) ? 0 : (int) juce::jlimit (-2.0e9, 2.0e9, std::round ((double) value));
        switch (kind)
        {
            case PluginCaptureAutomation::floatParameter: params.setFloat (id, value); break;
            case PluginCaptureAutomation::intParameter:   params.setInt (id, nearest); break;
            case PluginCaptureAutomation::boolParameter:  params.setBool (id, nearest != 0); break;
            default: break;
        }
    };

    auto commands = [this, &productCommands] (PluginCaptureParameters::Range& event, float t) -> bool
    {
        switch (event.id)
        {
            case PluginCaptureAutomation::loop:
                event.kind = PluginCaptureAutomation::commandDone;
                if (! loopCountOf (event.value, loopCount))
                {
                    scriptError = badLoopText (event.value);
                    return false;
                }
                return true;
            // Stops without a text in scriptError, unlike a refused loop count.
            case PluginCaptureAutomation::terminate:
                event.kind = PluginCaptureAutomation::commandDone;
                return false;
            case PluginCaptureAutomation::sampleRate:
                event.kind = PluginCaptureAutomation::commandDone;
                // Stored before the virtual call, so an override can already read the new rate.
                captureSampleRate = event.value;
                setCaptureSampleRate ((double) event.value);
                return true;
            // Other commands go to the product with their kind unchanged, so marking them done is
            // left to its handler. With no handler they have no effect and the run goes on.
            default:
                return productCommands ? productCommands (event, t) : true;
        }
    };

    return automation.processAutomation (time, commandsEnabled, getValue, setValue, commands);
}

} // namespace qel
