/*
 * Plays a capture script: arguments become timed events, which then set parameters and trigger
 * commands as time advances. Parameters have to be registered before addEvents, which matches
 * arguments against them. processAutomation is then called with rising times; it reads current
 * values through the getter, writes glided ones through the setter, passes commands to the handler
 * and removes events that are over.
 */
namespace qel
{

const char* PluginCaptureAutomation::getCommandName (int index) noexcept
{
    // The order must follow the Command enum, because addEvents stores the index as the event's
    // id.
    static constexpr const char* names[numCommands] = { "loop", "zoom", "load", "optimize", "export", "startPlayback",
                                                        "terminate", "textBubble", "sampleRate", "autoPanZoom",
                                                        "reference", "captureView" };
    return index >= 0 && index < numCommands ? names[index] : "";
}

float PluginCaptureAutomation::parseTime (const juce::String& token)
{
    juce::StringArray pieces;
    pieces.addTokens (token, ":", "");

    // "1:02:03.5" gives 3723.5. A token with two pieces is read as a plain number up to the colon,
    // so "2:30" gives 2.
    if (pieces.size() == 3)
        return (float) (pieces[0].getDoubleValue() * 3600.0 + pieces[1].getDoubleValue() * 60.0 + pieces[2].getDoubleValue());

    return (float) token.getDoubleValue();
}

std::optional<PluginCaptureAutomation::Range> PluginCaptureAutomation::parseEvent (const juce::String& argument, int kind, int id)
{
    juce::StringArray tokens;
    // Separators inside single quotes do not split, so --textBubble='a, b',2,5 gives four tokens.
    // The quotes stay in the token until unquoted removes them.
    tokens.addTokens (argument, "=,", "'");

    if (tokens.size() < 2)
        return std::nullopt;

    Range event;
    event.kind = kind;
    event.id = id;

    if (kind == command && (id == textBubble || id == captureView))
    {
        event.text = tokens[1].unquoted().toStdString();
        event.value = 0.0f;
    }
    else
    {
        event.value = (float) tokens[1].getDoubleValue();
    }

    event.start = tokens.size() > 2 ? parseTime (tokens[2]) : 0.0f;
    // Without an end the event has no duration, and its value applies at once.
    event.end = tokens.size() > 3 ? parseTime (tokens[3]) : event.start;
    return event;
}

float PluginCaptureAutomation::progress (const Range& event, float time) noexcept
{
    // This fraction is linear and unclamped: an event from 2 to 6 gives 0.5 at 4 and 1.5 at 8.
    // glide does the limiting and the smoothing. An event without duration gives 1, which avoids a
    // division by zero.
    return event.end > event.start ? (time - event.start) / (event.end - event.start) : 1.0f;
}

float PluginCaptureAutomation::glide (float from, float target, float p) noexcept
{
    if (p <= 0.0f)
        return from;
    if (p >= 1.0f)
        return target;

    // The curve is flat at both ends, so a glide starts and stops gently: p = 0.25 gives s =
    // 0.15625, and from 0 to 8 that is 1.25.
    const float s = (3.0f - 2.0f * p) * p * p;
    return from * (1.0f - s) + target * s;
}

//==============================================================================
void PluginCaptureParameters::addScriptParameter (int kind, int id)
{
    parameters.emplace_back (kind, id);
}

void PluginCaptureParameters::addEvents (const juce::StringArray& arguments,
                                         const std::function<juce::String (int, int)>& identifierOf,
                                         const std::function<void (const juce::String&)>& other)
{
    for (const auto& argument : arguments)
    {
        // The "=" in the comparison stops one identifier from matching a longer one that begins
        // with it. There is no break, so parameters that share an identifier each get an event.
        for (const auto& [kind, id] : parameters)
            if (argument.startsWith ("--" + identifierOf (kind, id) + "="))
                if (auto event = PluginCaptureAutomation::parseEvent (argument, kind, id))
                    events.push_back (std::move (*event));

        bool isCommand = false;
        for (int index = 0; index < PluginCaptureAutomation::numCommands; ++index)
        {
            // A command can be given by name or by number: "--zoom=" and "--special:1=" mean the
            // same.
            if (argument.startsWith (juce::String ("--") + PluginCaptureAutomation::getCommandName (index) + "=")
                || argument.startsWith ("--special:" + juce::String (index) + "="))
            {
                if (auto event = PluginCaptureAutomation::parseEvent (argument, PluginCaptureAutomation::command, index))
                    events.push_back (std::move (*event));
                // Set even when no event came out of the argument, so a command never reaches
                // other. Parameter arguments do reach it.
                isCommand = true;
                break;
            }
        }

        if (! isCommand && other)
            other (argument);
    }
}

void PluginCaptureParameters::takeSnapshot (const ValueGetter& getValue)
{
    for (const auto& [kind, id] : parameters)
    {
        const float v = getValue (kind, id);
        if (kind == PluginCaptureAutomation::floatParameter)
            floatValues[id] = v;
        else if (kind == PluginCaptureAutomation::intParameter)
            intValues[id] = (int) v;
        else if (kind == PluginCaptureAutomation::boolParameter)
            boolValues[id] = v != 0.0f;
    }
}

float PluginCaptureParameters::snapshotValue (int kind, int id) const
{
    auto find = [id] (const auto& map) -> float
    {
        const auto it = map.find (id);
        return it != map.end() ? (float) it->second : 0.0f;
    };

    if (kind == PluginCaptureAutomation::floatParameter) return find (floatValues);
    if (kind == PluginCaptureAutomation::intParameter)   return find (intValues);
    if (kind == PluginCaptureAutomation::boolParameter)  return find (boolValues);
    return 0.0f;
}

bool PluginCaptureParameters::processAutomation (float time, bool commandsEnabled, const ValueGetter& getValue,
                                                 const ValueSetter& setValue, const CommandHandler& handleCommand)
{
    // Taken before any event runs, so events that become active in the same step glide from the
    // same value, whatever their order.
    takeSnapshot (getValue);

    // The handler must not add or remove events during this loop, as that would invalidate its
    // iterators.
    for (auto& event : events)
    {
        if (event.start > time)
            continue;

        if (event.kind >= PluginCaptureAutomation::floatParameter && event.kind <= PluginCaptureAutomation::boolParameter)
        {
            // Minus infinity marks a start value not taken yet. It is taken once, so later steps
            // do not restart the glide from its own output.
            if (std::isinf (event.from) && event.from < 0.0f)
                event.from = snapshotValue (event.kind, event.id);

            setValue (event.kind, event.id,
                      PluginCaptureAutomation::glide (event.from, event.value, PluginCaptureAutomation::progress (event, time)));
        }
        else if (event.kind == PluginCaptureAutomation::command)
        {
            // A command is offered again at each step until it is removed. The handler gets the
            // event itself and can end this by setting its kind to commandDone or its value to
            // infinity. A false result leaves at once, without the removal and the snapshot below.
            if (commandsEnabled && ! std::isinf (event.value) && handleCommand && ! handleCommand (event, time))
                return false;
        }
    }

    // Removal follows the loop, so a step that lands past the end still sets the exact target: an
    // event from 2 to 4 with steps at 3.9 and 4.1 reaches its value at 4.1 and is then dropped.
    events.erase (std::remove_if (events.begin(), events.end(), [time] (const Range& e) { return e.end < time; }), events.end());
    takeSnapshot (getValue);
    return true;
}

} // namespace qel
