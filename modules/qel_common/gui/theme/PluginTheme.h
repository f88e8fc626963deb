#pragma once

namespace qel
{

class PluginParams;
class PluginLookAndFeel;

/** One texture of a theme: the software copy that the message thread draws with, and one copy
    per OpenGL context that was current when it was made. */
struct ThemeTextureSlot
{
    struct ContextCopy
    {
        juce::Image image;
        juce::int64 generation = 0;
    };

    /** The source name of a slot that must load on the next request. */
    static constexpr const char* forceReload = "<force>";

    juce::Image image;
    std::map<const juce::OpenGLContext*, ContextCopy> contextCopies;
    juce::String sourceName { forceReload };
    juce::int64 generation = 0;
};

/** The colours every GUI part of an editor draws with.

    Four colours, by index: 0 source, 1 normal, 2 target, 3 output. The base colours come from the
    colour parameters; the effective colours, which drawing reads, are the base colours, or with
    "preferDark" and a light normal colour, a dark palette built on the source colour's hue.

    Colour parameters may change on any thread (host automation arrives on the audio thread), so the
    base and effective colours are stored atomically and may be read from any thread. Work that
    touches look-and-feels and components is done on the message thread only. */
class PluginTheme final : private juce::AsyncUpdater
{
public:
    enum ColourIndex : int
    {
        source = 0,
        normal = 1,
        target = 2,
        output = 3
    };

    static constexpr int numColours = 4;

    /** Look-and-feel indices: each look-and-feel takes the effective colour of its index as its
        accent. Index 1 is the default one. */
    static constexpr int numLookAndFeels = 4;
    static constexpr int defaultLookAndFeelIndex = 1;

    /** The texture slots, their picture heights (every picture is textureWidth wide) and the
        settings that switch each to a user file. */
    enum TextureSlot : int
    {
        backgroundTexture = 0,
        panelTexture = 1,
        meterTexture = 2,
        sliderTexture = 3
    };

    static constexpr int numTextures = 4;
    static constexpr int textureWidth = 1024;
    static constexpr std::array<int, numTextures> textureHeights { 1024, 576, 1024, 1024 };

    /** The shapes fillTexture fills: any other value is a rounded rectangle of corner 5. */
    enum TextureShape : int
    {
        rectangleShape = 0,
        roundedRectangleShape = 1,
        ellipseShape = 2
    };

    /** The embedded picture of a texture slot (encoded JPEG data). */
    struct EmbeddedTexture
    {
        const char* data = nullptr;
        size_t size = 0;
    };

    static EmbeddedTexture getEmbeddedTexture (int slot) noexcept;

    /** Float parameter ids of the red components of the four colours ("sourceR", "normalR",
        "targetR", "outputR"); green and blue follow each one. */
    static constexpr std::array<int, numColours> redParamIds { 50, 53, 56, 59 };

    /** Starts with the colours of the parameters' defaults, so a window shown before the engine
        has configured anything is drawn in its proper colours. */
    PluginTheme();
    ~PluginTheme() override;

    PluginTheme (const PluginTheme&) = delete;
    PluginTheme& operator= (const PluginTheme&) = delete;

    /** Takes the base colours from the colour parameters and applies "preferDark". Each float is
        truncated to an integer whose low 8 bits give the byte; the colours are opaque. Any thread. */
    void setColoursFromParameters (PluginParams& params);

    /** Rebuilds the effective colours from the base colours. Any thread. */
    void updateColours (bool preferDark);

    /** Sets one base colour (any thread); the effective colours follow on the next updateColours. */
    void setBaseColour (int index, juce::Colour colour) noexcept;

    juce::Colour getColour (int index) const noexcept;
    juce::Colour getBaseColour (int index) const noexcept;

    /** The effective colour 1 is light (HSB brightness at least 0.5): controls take their flat
        light style and no textures are drawn. */
    bool isLight() const noexcept { return isLightColour (getColour (normal)); }

    static bool isLightColour (juce::Colour colour) noexcept;

    /** The shading operations of the palettes: toward the background is brighter in a light
        palette and darker in a dark one; away from it the opposite. */
    static juce::Colour towardBackground (juce::Colour colour, float amount, bool light) noexcept;
    static juce::Colour awayFromBackground (juce::Colour colour, float amount, bool light) noexcept;

    /** The dark palette's colour of an index for a source hue (0..1) and alpha. */
    static juce::Colour darkPaletteColour (int index, float hue, juce::uint8 alpha) noexcept;

    /** A colour byte from a colour parameter's value: truncated, low 8 bits. */
    static juce::uint8 colourByteFromParameter (float value) noexcept;

    /** The UI font at a size (see createUiFont), from a cache keyed by trunc(size x 100): sizes
        with the same key share one entry. Entries live as long as the theme. Any thread: the
        message thread and the render thread both draw text. */
    juce::Font getUiFont (float size);

    /** The alternative UI font at a size (see createAltUiFont), cached like getUiFont. */
    juce::Font getAltUiFont (float size);

    /** The cache key of a font size: trunc(size x 100). */
    static int fontCacheKey (float size) noexcept;

    /** The icon font at a size (see createIconFont), cached like getUiFont. The symbolic text
        buttons take their font from here. */
    juce::Font getIconFont (float size);

    /** The number of entries of the UI and alternative UI font caches. */
    size_t getNumCachedUiFonts() const;
    size_t getNumCachedAltUiFonts() const;

    //==============================================================================
    // Look-and-feels. They belong to the message thread, like the components that use them.

    /** The look-and-feel of an index 0 to 3, created with the theme's colours on first request and
        owned by the theme. */
    PluginLookAndFeel* getLookAndFeel (int index);

    /** Makes the look-and-feel of an index the desktop's default from now until the theme goes
        (see PluginDefaultLookAndFeel); a second call changes nothing. Message thread only. */
    void holdDefaultLookAndFeel (int index);

    /** The look-and-feel of an index when it has been created, else null. */
    PluginLookAndFeel* findLookAndFeel (int index) const noexcept;

    /** Gives a component a look-and-feel. When the component already resolves it, only a change
        counter that differs from the one it was styled with makes it recolour itself (its own
        colourChanged, no children). Otherwise the look-and-feel is set and the component and its
        children are told. Alert windows also get their text recoloured. */
    void setComponentLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel, int index, int changeCounter);

    /** setComponentLookAndFeel with the look-and-feel of an index and its current change counter. */
    void applyLookAndFeel (int index, juce::Component* component);

    /** The look-and-feel index a component was styled with; 1 when it carries none. */
    static int getLookAndFeelKey (const juce::Component* component);

    /** Styles a component again with its look-and-feel index and always tells it and its children. */
    void reapplyLookAndFeel (juce::Component* component);

    /** Recolours the existing text of every text editor in a component tree with its current text
        colour. */
    static void recolourTextEditors (juce::Component* component);

    /** The component properties the theme keeps on the components it styles. */
    static const juce::Identifier lookAndFeelKeyProperty;
    static const juce::Identifier lookAndFeelChangeCounterProperty;

    //==============================================================================
    // Alerts

    /** A warning alert in look-and-feel 1. With a second button: the first returns 1 (Return), the
        second 0 (Escape); otherwise the one button returns 0 for both keys. */
    std::unique_ptr<juce::AlertWindow> createAlert (const juce::String& title, const juce::String& message,
                                                    const juce::String& firstButtonText, const juce::String& secondButtonText,
                                                    juce::Component* associatedComponent);

    /** Shows createAlert's window without blocking; onConfirm runs when it ends with the first of
        two buttons, unless the associated component it was given has been deleted meanwhile. */
    void showAlertAsync (const juce::String& title, const juce::String& message,
                         const juce::String& firstButtonText, const juce::String& secondButtonText,
                         juce::Component* associatedComponent, std::function<void()> onConfirm);

    //==============================================================================
    // Textures. Which copy a call concerns follows from the calling thread's current OpenGL
    // context: with none, the software images. Every call holds the texture mutex throughout.

    /** Loads a slot from a user file (path, empty for none) or the embedded data, into a picture
        of textureWidth x height. The software copy is reloaded when the path changed or after an
        invalidation; with an OpenGL context current, a copy for that context is made when it has
        no valid one. True when anything was loaded. */
    bool loadTexture (int slot, const juce::String& path, int height, const void* data, size_t size);

    /** With an OpenGL context current: loads all four slots at their heights, each from its
        user file (an empty path for none) or its embedded picture. True when any slot reloaded;
        false, loading nothing, on a thread without a context. */
    bool loadDefaultTextures (const std::array<juce::String, numTextures>& userPaths);

    /** The copy for the current OpenGL context (null when there is none: no fallback), or the
        software copy. */
    juce::Image getTexture (int slot, bool forCurrentContext);

    /** A context's copy of a slot while it is of the slot's generation, else null. */
    juce::Image findEditorTexture (int slot, const juce::OpenGLContext* context);

    /** With an OpenGL context current: drops that context's copies. Without one: every slot
        reloads on its next loadTexture. */
    void invalidateTextures();

    /** Removes a context's copies from every slot and hands them over, so that they can be
        released on that context's thread. */
    std::vector<juce::Image> takeEditorTextures (const juce::OpenGLContext* context);

    /** The generation of a slot: it grows with every software reload and every invalidation made
        without an OpenGL context. */
    juce::int64 getTextureGeneration (int slot) const;

    /** Fills a shape (TextureShape) over an area with a texture, cover-scaled or at its own size,
        optionally turned by half a turn. Nothing is drawn in a light palette or when the slot has
        no picture. The graphics context is left as it was. */
    void fillTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotateHalfTurn, float opacity,
                      int slot, int shape, bool cover);

    //==============================================================================
    // The standalone program's one theme, shared by all its windows.

    /** Publishes a theme process-wide (the standalone application's). */
    static void publishApplicationTheme (PluginTheme* theme) noexcept;

    /** Clears the published theme when it is the given one. */
    static void withdrawApplicationTheme (PluginTheme* theme) noexcept;

    /** The published theme, or null. */
    static PluginTheme* getApplicationTheme() noexcept;

private:
    void handleAsyncUpdate() override;
    void computeEffectiveColours (bool preferDark) noexcept;
    void applyColoursToLookAndFeels();
    ThemeTextureSlot* getSlot (int slot) noexcept;
    juce::Image findEditorTextureLocked (int slot, const juce::OpenGLContext* context);

    std::array<std::atomic<juce::uint32>, numColours> colours {};
    std::array<std::atomic<juce::uint32>, numColours> baseColours {};
    std::atomic<bool> preferDarkApplied { false };

    std::array<std::unique_ptr<PluginLookAndFeel>, numLookAndFeels> lookAndFeels;
    std::unique_ptr<PluginDefaultLookAndFeel> defaultHolder;

    mutable std::mutex textureMutex;
    std::array<ThemeTextureSlot, numTextures> textures;

    mutable std::mutex fontMutex;
    std::map<int, juce::Font> altUiFonts, uiFonts, iconFonts;
};

} // namespace qel
