/*
 * Holds the visual state of a GUI: colours, fonts, look-and-feels, alerts and textures. Parameters
 * set the base colours, computeEffectiveColours turns them into the colours that are drawn, and
 * the look-and-feels take those over on the message thread. Each colour is one atomic; fonts and
 * textures sit behind a mutex each. A texture exists as a software image plus a copy for each
 * OpenGL context that loaded it, and a generation number tells which copies are out of date.
 */
#include <QelTextureData.h>

namespace qel
{

namespace
{
    // Points at a theme without owning it; whoever publishes one must withdraw it before it is
    // destroyed.
    std::atomic<PluginTheme*> applicationTheme { nullptr };

    const juce::OpenGLContext* currentOpenGLContext() noexcept
    {
        return juce::OpenGLContext::getCurrentContext();
    }
    // Only saturation and lightness are fixed; the hue comes from the source base colour when the
    // palette is built.
    struct DarkPaletteEntry
    {
        float saturation, lightness;
    };

    // Row i belongs to colour index i, so the rows must keep the order of the theme's colour
    // indices.
    constexpr std::array<DarkPaletteEntry, PluginTheme::numColours> darkPalette {{
        { 0.6872038f, 0.54f },
        { 0.01748276f, 0.105f },
        { 0.21290323f, 0.64f },
        { 0.10810811f, 0.68f },
    }};

    constexpr int preferDarkParamId = 7; // "preferDark"

    // HSL lightness 0..1 of a colour's red, green and blue bytes.
    float hslLightness (juce::Colour c) noexcept
    {
        // The mean of the strongest and weakest channel: (200, 100, 50) gives 250 / 2 / 255 =
        // 0.49, just under the 0.5 that counts as light.
        const auto r = c.getRed(), g = c.getGreen(), b = c.getBlue();
        const auto hi = std::max ({ r, g, b });
        const auto lo = std::min ({ r, g, b });
        return ((float) hi + (float) lo) / 2.0f / 255.0f;
    }

    // One channel of the HSL to RGB conversion, between the low level p and the high level q. Over
    // one turn t climbs from p to q in the first sixth, stays at q to one half, falls back by two
    // thirds and rests at p. One wrap is enough, since callers shift a hue of 0..1 by a third at
    // most.
    float hueChannel (float p, float q, float t) noexcept
    {
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;

        if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
        if (t < 0.5f)        return q;
        if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    }

    juce::uint8 toByte (float channel) noexcept
    {
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (channel * 255.0f));
    }
}

PluginTheme::PluginTheme()
{
    // Starts from the parameters' default values; a channel whose parameter or default is missing
    // stays 0.
    for (int i = 0; i < numColours; ++i)
    {
        std::array<juce::uint8, 3> rgb {};

        for (int c = 0; c < 3; ++c)
            if (const auto* info = getFloatParamInfo (redParamIds[(size_t) i] + c); info != nullptr && info->defaultValue)
                rgb[(size_t) c] = colourByteFromParameter (*info->defaultValue);

        setBaseColour (i, juce::Colour (rgb[0], rgb[1], rgb[2]));
    }

    // No look-and-feel exists yet, so the colours are computed directly, without updateColours and
    // its notification.
    const auto* preferDark = getBoolParamInfo (preferDarkParamId);
    computeEffectiveColours (preferDark != nullptr && preferDark->defaultValue == PluginBoolDefault::on);
}

PluginTheme::~PluginTheme()
{
    // Drops a queued handleAsyncUpdate, which would otherwise walk look-and-feels that are being
    // destroyed.
    cancelPendingUpdate();

    // The default goes back to the one before, while the look-and-feels still exist.
    defaultHolder.reset();

    // The Desktop must not keep a default look-and-feel that is about to go. Only the message thread
    // sets one, and asking from another thread would make the Desktop (and open the display) there:
    // a theme that goes on a worker thread was never the default.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
    {
        // Catches a default that was set by other means than the holder, which has already gone.
        auto& current = juce::LookAndFeel::getDefaultLookAndFeel();

        for (const auto& lookAndFeel : lookAndFeels)
            if (lookAndFeel.get() == &current)
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The look-and-feels were built with a reference to this theme, so they go while its other
    // members still exist.
    for (auto& lookAndFeel : lookAndFeels)
        lookAndFeel.reset();
}

const juce::Identifier PluginTheme::lookAndFeelKeyProperty { "lookAndFeelKey" };
// Remembers which state of the look-and-feel a component was last told about, so that unchanged
// colours cause no repeated notification.
const juce::Identifier PluginTheme::lookAndFeelChangeCounterProperty { "lookAndFeelChangeCounter" };

// Drops the fraction and keeps the low eight bits, so values outside 0..255 wrap rather than
// clamp: 255.9 gives 255, 256 gives 0, 300 gives 44 and -1 gives 255.
juce::uint8 PluginTheme::colourByteFromParameter (float value) noexcept
{
    // Values outside int's range (or not numbers) would make the truncation undefined.
    if (! std::isfinite (value))
        return 0;

    // The limits are compared as doubles because a float can't hold the largest int: it would
    // round up to a value the cast can't take.
    const auto clamped = juce::jlimit ((double) std::numeric_limits<int>::min(),
                                       (double) std::numeric_limits<int>::max(), (double) value);
    return (juce::uint8) (((unsigned int) (int) clamped) & 0xffu);
}

void PluginTheme::setBaseColour (int index, juce::Colour colour) noexcept
{
    // Relaxed order is enough for one colour, but several colours are not stored as a unit: a
    // reader on another thread may see some old and some new.
    baseColours[(size_t) index].store (colour.getARGB(), std::memory_order_relaxed);
}

juce::Colour PluginTheme::getColour (int index) const noexcept
{
    return juce::Colour (colours[(size_t) index].load (std::memory_order_relaxed));
}

juce::Colour PluginTheme::getBaseColour (int index) const noexcept
{
    return juce::Colour (baseColours[(size_t) index].load (std::memory_order_relaxed));
}

void PluginTheme::setColoursFromParameters (PluginParams& params)
{
    for (int i = 0; i < numColours; ++i)
    {
        // Green and blue follow red at the next two parameter ids.
        const auto id = redParamIds[(size_t) i];
        setBaseColour (i, juce::Colour (colourByteFromParameter (params.getFloat (id)),
                                        colourByteFromParameter (params.getFloat (id + 1)),
                                        colourByteFromParameter (params.getFloat (id + 2))));
    }

    updateColours (params.getPreferDark());
}

void PluginTheme::updateColours (bool preferDark)
{
    // Computed at once on whichever thread calls, so getColour gives the new values before the
    // look-and-feels have followed.
    computeEffectiveColours (preferDark);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The direct call below does the work of an update still in the queue.
        cancelPendingUpdate();
        applyColoursToLookAndFeels();
    }
    else
    {
        // Look-and-feels and components belong to the message thread: re-apply there. The
        // effective colours are computed once more there from the latest base colours, so
        // concurrent writers settle on the last values.
        triggerAsyncUpdate();
    }
}

void PluginTheme::handleAsyncUpdate()
{
    // Uses the preference stored by the latest computeEffectiveColours, since an async update
    // carries no argument.
    computeEffectiveColours (preferDarkApplied.load());
    applyColoursToLookAndFeels();
}

void PluginTheme::computeEffectiveColours (bool preferDark) noexcept
{
    preferDarkApplied.store (preferDark);

    std::array<juce::Colour, numColours> base;

    // Works from one snapshot, so the light or dark decision and the resulting colours rest on the
    // same base values.
    for (int i = 0; i < numColours; ++i)
        base[(size_t) i] = getBaseColour (i);

    // A dark palette only when asked for and the normal colour is light (HSL lightness >= 0.5).
    const bool buildDark = preferDark && hslLightness (base[normal]) >= 0.5f;
    const auto hue = base[source].getHue();

    for (int i = 0; i < numColours; ++i)
    {
        // The dark palette replaces all colours together and keeps only each one's alpha and the
        // source hue. A normal colour that is already dark leaves the user's colours alone,
        // whatever the preference.
        const auto colour = buildDark ? darkPaletteColour (i, hue, base[(size_t) i].getAlpha())
                                      : base[(size_t) i];
        colours[(size_t) i].store (colour.getARGB(), std::memory_order_relaxed);
    }
}

void PluginTheme::applyColoursToLookAndFeels()
{
    // Message thread only: the look-and-feels' colours are read while components paint.
    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->applyThemeColours();
}

// Standard HSL to RGB conversion. Index 0 with hue 0 has q = 0.856 and p = 0.224, so red takes q
// and the other two take p, which gives (218, 57, 57).
juce::Colour PluginTheme::darkPaletteColour (int index, float hue, juce::uint8 alpha) noexcept
{
    const auto [s, l] = darkPalette[(size_t) index];
    const auto q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;

    if (q == 0.0f)
        return juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, alpha);

    const auto p = 2.0f * l - q;
    return juce::Colour (toByte (hueChannel (p, q, hue + 1.0f / 3.0f)),
                         toByte (hueChannel (p, q, hue)),
                         toByte (hueChannel (p, q, hue - 1.0f / 3.0f)),
                         alpha);
}

// Judges by the strongest channel alone, from 128 upwards, unlike hslLightness: (200, 100, 50) is
// light here at 0.78 but not there at 0.49. The two tests are not interchangeable.
bool PluginTheme::isLightColour (juce::Colour colour) noexcept
{
    return std::max ({ colour.getRed(), colour.getGreen(), colour.getBlue() }) / 255.0f >= 0.5f;
}

// The flag describes the background: on a light one the colour gets brighter, on a dark one
// darker. awayFromBackground does the reverse.
juce::Colour PluginTheme::towardBackground (juce::Colour colour, float amount, bool light) noexcept
{
    return light ? colour.brighter (0.74f * amount) : colour.darker (0.7f * amount);
}

juce::Colour PluginTheme::awayFromBackground (juce::Colour colour, float amount, bool light) noexcept
{
    return light ? colour.darker (0.48f * amount) : colour.brighter (0.55f * amount);
}

// Counts hundredths and drops the rest, so 13.001 and 13.009 share key 1300 and both get the font
// built for whichever came first. Infinite sizes and NaN share key 0 with sizes nearer zero than
// 0.01.
int PluginTheme::fontCacheKey (float size) noexcept
{
    if (! std::isfinite (size))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                               (double) std::numeric_limits<int>::max(), std::trunc ((double) size * 100.0));
}

juce::Font PluginTheme::getUiFont (float size)
{
    // Held while a missing font is built, so two threads can't build the same one. The typeface
    // lifetime lock is taken inside this one.
    const std::lock_guard<std::mutex> lock (fontMutex);
    auto it = uiFonts.find (fontCacheKey (size));

    if (it == uiFonts.end())
        it = uiFonts.emplace (fontCacheKey (size), createUiFont (size)).first;

    return it->second;
}

juce::Font PluginTheme::getAltUiFont (float size)
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    // The key holds only the size, so each typeface needs a map of its own.
    auto it = altUiFonts.find (fontCacheKey (size));

    if (it == altUiFonts.end())
        it = altUiFonts.emplace (fontCacheKey (size), createAltUiFont (size)).first;

    return it->second;
}

juce::Font PluginTheme::getIconFont (float size)
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    auto it = iconFonts.find (fontCacheKey (size));

    if (it == iconFonts.end())
        it = iconFonts.emplace (fontCacheKey (size), createIconFont (size)).first;

    return it->second;
}

size_t PluginTheme::getNumCachedUiFonts() const
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    return uiFonts.size();
}

size_t PluginTheme::getNumCachedAltUiFonts() const
{
    const std::lock_guard<std::mutex> lock (fontMutex);
    return altUiFonts.size();
}

//==============================================================================
PluginLookAndFeel* PluginTheme::getLookAndFeel (int index)
{
    // Made on first request and owned by the theme. The index must be in range, as it isn't
    // checked here, and the slots have no lock: this belongs on the message thread.
    auto& slot = lookAndFeels[(size_t) index];

    if (slot == nullptr)
        slot = std::make_unique<PluginLookAndFeel> (*this, index);

    return slot.get();
}

void PluginTheme::holdDefaultLookAndFeel (int index)
{
    // The first call decides; later calls with another index change nothing while the holder
    // exists.
    if (defaultHolder == nullptr)
        defaultHolder = std::make_unique<PluginDefaultLookAndFeel> (getLookAndFeel (index));
}

// Unlike getLookAndFeel this creates nothing: it gives null for an index out of range or a
// look-and-feel not made yet.
PluginLookAndFeel* PluginTheme::findLookAndFeel (int index) const noexcept
{
    if (index < 0 || index >= numLookAndFeels)
        return nullptr;

    return lookAndFeels[(size_t) index].get();
}

void PluginTheme::setComponentLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel, int index, int changeCounter)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();

    // getLookAndFeel also finds one inherited from a parent, so a child that already draws with
    // this look-and-feel takes this branch and is not given it again.
    if (&component->getLookAndFeel() == lookAndFeel)
    {
        // With 3 stored and 4 passed in, the component is told once; further calls with 4 do
        // nothing.
        if ((int) properties.getWithDefault (lookAndFeelChangeCounterProperty, 0) != changeCounter)
        {
            properties.set (lookAndFeelChangeCounterProperty, changeCounter);
            component->colourChanged();
        }
    }
    else
    {
        // Both properties are written first, so code that runs on the look-and-feel change already
        // sees the new values.
        properties.set (lookAndFeelKeyProperty, index);
        properties.set (lookAndFeelChangeCounterProperty, changeCounter);

        // setLookAndFeel tells the component and its children.
        component->setLookAndFeel (lookAndFeel);
    }

    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        recolourTextEditors (component);
}

void PluginTheme::applyLookAndFeel (int index, juce::Component* component)
{
    auto* lookAndFeel = getLookAndFeel (index);
    setComponentLookAndFeel (component, lookAndFeel, index, lookAndFeel->getChangeCounter());
}

int PluginTheme::getLookAndFeelKey (const juce::Component* component)
{
    if (component == nullptr)
        return defaultLookAndFeelIndex;

    const auto* value = component->getProperties().getVarPointer (lookAndFeelKeyProperty);
    return value != nullptr ? (int) *value : defaultLookAndFeelIndex;
}

void PluginTheme::reapplyLookAndFeel (juce::Component* component)
{
    if (component == nullptr)
        return;

    // The stored key is clamped because getLookAndFeel indexes its array without a check.
    const auto index = juce::jlimit (0, numLookAndFeels - 1, getLookAndFeelKey (component));
    auto* lookAndFeel = getLookAndFeel (index);

    auto& properties = component->getProperties();
    properties.set (lookAndFeelKeyProperty, index);
    properties.set (lookAndFeelChangeCounterProperty, lookAndFeel->getChangeCounter());

    // setLookAndFeel does nothing when the component already has this one, so the change is sent
    // by hand. This method notifies every time, whereas setComponentLookAndFeel first compares the
    // counter.
    if (&component->getLookAndFeel() == lookAndFeel)
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel (lookAndFeel);

    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        recolourTextEditors (component);
}

void PluginTheme::recolourTextEditors (juce::Component* component)
{
    if (component == nullptr)
        return;

    if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
    {
        // Text keeps the colour it was inserted with, so existing text is recoloured here; the
        // true makes text typed later use the same colour.
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), true);
        editor->repaint();
    }

    for (auto* child : component->getChildren())
        recolourTextEditors (child);
}

//==============================================================================
std::unique_ptr<juce::AlertWindow> PluginTheme::createAlert (const juce::String& title, const juce::String& message,
                                                             const juce::String& firstButtonText, const juce::String& secondButtonText,
                                                             juce::Component* associatedComponent)
{
    auto alert = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::WarningIcon, associatedComponent);
    applyLookAndFeel (defaultLookAndFeelIndex, alert.get());

    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // Of two buttons the first returns 1 and the second 0. A lone button returns 0 and answers to
    // both keys, so such an alert never counts as confirmed in showAlertAsync.
    if (secondButtonText.isNotEmpty())
    {
        alert->addButton (firstButtonText, 1, returnKey);
        alert->addButton (secondButtonText, 0, escapeKey);
    }
    else
    {
        alert->addButton (firstButtonText, 0, escapeKey, returnKey);
    }

    PluginLookAndFeel::themeAlertButtons (*alert);
    return alert;
}

void PluginTheme::showAlertAsync (const juce::String& title, const juce::String& message,
                                  const juce::String& firstButtonText, const juce::String& secondButtonText,
                                  juce::Component* associatedComponent, std::function<void()> onConfirm)
{
    auto alert = createAlert (title, message, firstButtonText, secondButtonText, associatedComponent);

    // Confirming acts for the associated component: not once it has gone. An alert without one
    // confirms on its own.
    const bool needsComponent = associatedComponent != nullptr;
    // Turns null when the component is deleted. needsComponent tells that case from an alert that
    // had no component to begin with.
    juce::Component::SafePointer<juce::Component> associated (associatedComponent);

    auto callback = [needsComponent, associated, confirm = std::move (onConfirm)] (int result) mutable
    {
        if (result == 1 && (! needsComponent || associated != nullptr) && confirm)
            confirm();

        // Lets go of whatever the confirm function captured as soon as the alert is answered,
        // whichever button was used.
        confirm = nullptr;
    };

    PluginLookAndFeel::placeAlertInsideWindow (*alert, associatedComponent);
    // Ownership passes to JUCE here: the last argument makes it delete the window once it is
    // dismissed, so the alert must not be used afterwards.
    alert.release()->enterModalState (true, juce::ModalCallbackFunction::create (std::move (callback)), true);
}

//==============================================================================
PluginTheme::EmbeddedTexture PluginTheme::getEmbeddedTexture (int slot) noexcept
{
    switch (slot)
    {
        case backgroundTexture: return { QelTextureData::background_jpg, (size_t) QelTextureData::background_jpgSize };
        case panelTexture:      return { QelTextureData::panel_jpg, (size_t) QelTextureData::panel_jpgSize };
        case meterTexture:      return { QelTextureData::meter_jpg, (size_t) QelTextureData::meter_jpgSize };
        case sliderTexture:     return { QelTextureData::slider_jpg, (size_t) QelTextureData::slider_jpgSize };
        // An unknown slot gives null data of size 0, from which loadTextureImage draws nothing.
        default:                return {};
    }
}

ThemeTextureSlot* PluginTheme::getSlot (int slot) noexcept
{
    // The pointer leads into the shared array, so it is used only while textureMutex is held.
    return slot >= 0 && slot < numTextures ? &textures[(size_t) slot] : nullptr;
}

bool PluginTheme::loadTexture (int slotIndex, const juce::String& path, int height, const void* data, size_t size)
{
    const std::lock_guard<std::mutex> lock (textureMutex);
    auto* slot = getSlot (slotIndex);

    if (slot == nullptr || height <= 0)
        return false;

    bool reloaded = false;

    // Only a new path or a missing image causes a reload; another height alone does not. The
    // raised generation makes the copies of all contexts out of date at once.
    if (path != slot->sourceName || ! slot->image.isValid())
    {
        // Cleared to black first, because an embedded picture is drawn at its own size and may not
        // cover the image.
        slot->image = juce::Image (juce::Image::RGB, textureWidth, height, true, juce::SoftwareImageType());
        loadTextureImage (slot->image, data, size, path);
        slot->sourceName = path;
        ++slot->generation;
        reloaded = true;
    }

    const auto* context = currentOpenGLContext();

    if (context == nullptr)
        return reloaded;

    if (findEditorTextureLocked (slotIndex, context).isValid())
        return reloaded;

    // The context's copy is decoded afresh rather than copied from the software image.
    auto& copy = slot->contextCopies[context];
    copy.image = juce::Image (juce::Image::ARGB, textureWidth, height, true, juce::OpenGLImageType());
    loadTextureImage (copy.image, data, size, path);
    // Marks the copy as current; findEditorTextureLocked rejects it once the slot's generation
    // moves on.
    copy.generation = slot->generation;
    return true;
}

bool PluginTheme::loadDefaultTextures (const std::array<juce::String, numTextures>& userPaths)
{
    if (currentOpenGLContext() == nullptr)
        return false;

    bool reloaded = false;
    for (int slot = 0; slot < numTextures; ++slot)
    {
        const auto embedded = getEmbeddedTexture (slot);
        // The call stands before the "or", so a slot that has reloaded doesn't make the later ones
        // be skipped.
        reloaded = loadTexture (slot, userPaths[(size_t) slot], textureHeights[(size_t) slot], embedded.data, embedded.size) || reloaded;
    }
    return reloaded;
}

juce::Image PluginTheme::findEditorTexture (int slotIndex, const juce::OpenGLContext* context)
{
    const std::lock_guard<std::mutex> lock (textureMutex);
    return findEditorTextureLocked (slotIndex, context);
}

// The caller must hold textureMutex. It isn't recursive, which is why loadTexture and fillTexture
// use this form and not findEditorTexture.
juce::Image PluginTheme::findEditorTextureLocked (int slotIndex, const juce::OpenGLContext* context)
{
    if (context == nullptr)
        return {};

    const auto* slot = getSlot (slotIndex);

    if (slot == nullptr)
        return {};

    const auto it = slot->contextCopies.find (context);

    // A copy counts only if it exists, matches the slot's generation and still has a frame buffer
    // behind it.
    if (it == slot->contextCopies.end() || it->second.generation != slot->generation
        || juce::OpenGLImageType::getFrameBufferFrom (it->second.image) == nullptr)
        return {};

    return it->second.image;
}

juce::Image PluginTheme::getTexture (int slotIndex, bool forCurrentContext)
{
    const std::lock_guard<std::mutex> lock (textureMutex);

    if (forCurrentContext)
        return findEditorTextureLocked (slotIndex, currentOpenGLContext());

    const auto* slot = getSlot (slotIndex);
    return slot != nullptr ? slot->image : juce::Image();
}

void PluginTheme::invalidateTextures()
{
    const std::lock_guard<std::mutex> lock (textureMutex);

    // With a context current, only that context's copies go, while it can still release them; the
    // software images stay.
    if (const auto* context = currentOpenGLContext())
    {
        for (auto& slot : textures)
            slot.contextCopies.erase (context);

        return;
    }

    for (auto& slot : textures)
    {
        // The mark replaces the path so that the next loadTexture sees a difference and decodes
        // again. The old software image stays until then, so fillTexture still has something to
        // draw.
        slot.sourceName = ThemeTextureSlot::forceReload;
        ++slot.generation;
    }
}

std::vector<juce::Image> PluginTheme::takeEditorTextures (const juce::OpenGLContext* context)
{
    const std::lock_guard<std::mutex> lock (textureMutex);
    std::vector<juce::Image> taken;

    for (auto& slot : textures)
    {
        if (const auto it = slot.contextCopies.find (context); it != slot.contextCopies.end())
        {
            // Moved out before the entry is erased, so the image outlives the lock and the caller
            // decides where it is released.
            taken.push_back (std::move (it->second.image));
            slot.contextCopies.erase (it);
        }
    }

    return taken;
}

juce::int64 PluginTheme::getTextureGeneration (int slotIndex) const
{
    const std::lock_guard<std::mutex> lock (textureMutex);
    return slotIndex >= 0 && slotIndex < numTextures ? textures[(size_t) slotIndex].generation : 0;
}

void PluginTheme::fillTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotateHalfTurn, float opacity,
                               int slotIndex, int shape, bool cover)
{
    // Held until the drawing is done, so no other thread can replace the image meanwhile.
    const std::lock_guard<std::mutex> lock (textureMutex);
    const auto* slot = getSlot (slotIndex);

    if (slot == nullptr)
        return;

    juce::Image image;

    // The context's own copy is preferred; without a current one the software image is drawn.
    if (const auto* context = currentOpenGLContext())
        image = findEditorTextureLocked (slotIndex, context);

    if (! image.isValid())
        image = slot->image;

    // Textures belong to the dark palettes only.
    if (! image.isValid() || isLightColour (getColour (normal)))
        return;

    const auto imageW = (float) image.getWidth();
    const auto imageH = (float) image.getHeight();
    juce::AffineTransform transform;

    if (cover)
    {
        // The larger ratio fills the area in both directions and the excess is shared between
        // opposite sides: a 200 x 100 image in a 400 x 100 area is scaled by 2 and starts 50 above
        // it.
        const auto scale = std::max (area.getWidth() / imageW, area.getHeight() / imageH);
        const auto offsetX = (area.getWidth() - scale * imageW) / 2.0f + area.getX();
        const auto offsetY = (area.getHeight() - scale * imageH) / 2.0f + area.getY();

        // A negative scale is a half turn about the origin, which puts the image at negative
        // coordinates; adding its scaled size brings it back over the same rectangle.
        transform = rotateHalfTurn ? juce::AffineTransform::scale (-scale).translated (scale * imageW + offsetX, scale * imageH + offsetY)
                                   : juce::AffineTransform::scale (scale).translated (offsetX, offsetY);
    }
    else
    {
        // Turned about its own centre, so it covers the same rectangle as before. It keeps its
        // size here, and the fill repeats it where the area is larger.
        if (rotateHalfTurn)
            transform = juce::AffineTransform::rotation (juce::MathConstants<float>::pi, imageW / 2.0f, imageH / 2.0f);

        transform = transform.translated (area.getX(), area.getY());
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setFillType (juce::FillType (image, transform));
    // Set after the fill type, because a new fill brings its own opacity with it.
    g.setOpacity (opacity);

    switch (shape)
    {
        case rectangleShape: g.fillRect (area); break;
        case ellipseShape:   g.fillEllipse (area); break;
        default:             g.fillRoundedRectangle (area, 5.0f); break;
    }
}

//==============================================================================
void PluginTheme::publishApplicationTheme (PluginTheme* theme) noexcept
{
    applicationTheme.store (theme);
}

void PluginTheme::withdrawApplicationTheme (PluginTheme* theme) noexcept
{
    // Clears the pointer only if it still names this theme, so an older theme that goes late can't
    // withdraw a newer one. The exchange writes to its first argument on failure, hence the local
    // copy.
    auto expected = theme;
    applicationTheme.compare_exchange_strong (expected, nullptr);
}

PluginTheme* PluginTheme::getApplicationTheme() noexcept
{
    // Null when none is published; PluginDefaultLookAndFeel registers its holders only in that
    // case.
    return applicationTheme.load();
}

} // namespace qel
