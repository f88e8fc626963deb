#pragma once

namespace qel
{

/** One timed event of a capture script, and the script's text rules. */
struct PluginCaptureAutomation
{
    enum Kind : int
    {
        floatParameter = 0,
        intParameter = 1,
        boolParameter = 2,
        command = 3,
        commandDone = 4
    };

    enum Command : int
    {
        loop = 0,
        zoom,
        load,
        optimize,
        exportFile,
        startPlayback,
        terminate,
        textBubble,
        sampleRate,
        autoPanZoom,
        reference,
        captureView
    };

    static constexpr int numCommands = 12;

    struct Range
    {
        int kind = floatParameter;
        int id = 0;
        float start = 0.0f;     ///< seconds; active from here on
        float end = 0.0f;       ///< seconds; removed once the time is past it
        float from = -std::numeric_limits<float>::infinity(); ///< glide start, taken when first active
        float value = 0.0f;     ///< target value, or the command's number
        std::string text;       ///< "textBubble" and "captureView" only
    };

    /** "loop", "zoom", ... "captureView"; "" outside 0-11. */
    static const char* getCommandName (int index) noexcept;

    /** Seconds, or "h:m:s" when the token has exactly three ":"-separated pieces. */
    static float parseTime (const juce::String& token);

    /** The event of one argument ("--name=value[,start[,end]]"), split at "=" and "," outside
        single quotes; none with fewer than two pieces. */
    static std::optional<Range> parseEvent (const juce::String& argument, int kind, int id);

    /** Smoothstep progress of an event at a time: 0 before its start, 1 from its end on. */
    static float progress (const Range& event, float time) noexcept;

    /** The glide value: from, the target, or the smoothstep between them. */
    static float glide (float from, float target, float p) noexcept;
};

/** The script of a capture run: its events in argument order and the parameters it may set. */
class PluginCaptureParameters
{
public:
    using Range = PluginCaptureAutomation::Range;
    using ValueGetter = std::function<float (int kind, int id)>;
    using ValueSetter = std::function<void (int kind, int id, float value)>;
    using CommandHandler = std::function<bool (Range& event, float time)>;

    /** A parameter the script may set (kind 0-2 and its id). */
    void addScriptParameter (int kind, int id);

    /** Builds the events from the command line. identifierOf gives a script parameter's identifier;
        every argument that is no command goes to other (when given). */
    void addEvents (const juce::StringArray& arguments,
                    const std::function<juce::String (int kind, int id)>& identifierOf,
                    const std::function<void (const juce::String&)>& other = {});

    /** One step at a time (seconds). False when a command asked to stop. */
    bool processAutomation (float time, bool commandsEnabled, const ValueGetter& getValue,
                            const ValueSetter& setValue, const CommandHandler& handleCommand);

    std::vector<Range>& getEvents() noexcept { return events; }
    const std::vector<std::pair<int, int>>& getScriptParameters() const noexcept { return parameters; }

private:
    void takeSnapshot (const ValueGetter& getValue);
    float snapshotValue (int kind, int id) const;

    std::vector<Range> events;
    std::vector<std::pair<int, int>> parameters;
    std::map<int, float> floatValues;
    std::map<int, int> intValues;
    std::map<int, bool> boolValues;
};

} // namespace qel
