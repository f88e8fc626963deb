/*
 * Builds the GUI's fonts from embedded data, swaps icon names for glyphs and measures controls for
 * layout. The create functions go through createEmbeddedFont, which wraps JUCE's typeface in a
 * ThreadSafeTypeface; only the title font is kept and shared, the others get a new typeface per
 * call. One lock covers making and releasing typefaces, another in each wrapper covers its use.
 */
#include <QelFontData.h>

namespace qel
{

namespace
{
    // JUCE's FreeType typefaces share one FreeType library, whose faces must be created and
    // destroyed one at a time.
    std::mutex& typefaceLifetimeMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    /** A typeface that may be used from several threads at once. JUCE's FreeType typefaces load
        glyphs lazily into unguarded tables, while the message thread and an OpenGL render thread
        both measure and draw text with the same cached fonts: every call goes through a lock. */
    class ThreadSafeTypeface final : public juce::Typeface
    {
    public:
        // The base class is initialised before inner, so the name and style are read before the
        // pointer is moved from.
        explicit ThreadSafeTypeface (juce::Typeface::Ptr typeface)
            : Typeface (typeface->getName(), typeface->getStyle()), inner (std::move (typeface))
        {
        }

        ~ThreadSafeTypeface() override
        {
            // The lifetime lock is taken before the typeface's own; code that needs both must keep
            // that order, or two threads could wait for each other.
            const std::lock_guard<std::mutex> lifetime (typefaceLifetimeMutex());
            const std::lock_guard<std::mutex> lock (mutex);
            // Released by hand, because the member's own destruction would come after both locks
            // have been given up.
            inner = nullptr;
        }

        float getAscent() const override                    { const std::lock_guard<std::mutex> lock (mutex); return inner->getAscent(); }
        float getDescent() const override                   { const std::lock_guard<std::mutex> lock (mutex); return inner->getDescent(); }
        float getHeightToPointsFactor() const override      { const std::lock_guard<std::mutex> lock (mutex); return inner->getHeightToPointsFactor(); }
        float getStringWidth (const juce::String& text) override { const std::lock_guard<std::mutex> lock (mutex); return inner->getStringWidth (text); }
        bool isHinted() const override                      { const std::lock_guard<std::mutex> lock (mutex); return inner->isHinted(); }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            inner->getGlyphPositions (text, glyphs, xOffsets);
        }

        bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return inner->getOutlineForGlyph (glyphNumber, path);
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return inner->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
        }

    private:
        mutable std::mutex mutex;
        juce::Typeface::Ptr inner;
    };

    juce::Typeface::Ptr createEmbeddedTypeface (const char* data, int size)
    {
        // The same lock as in the wrapper's destructor, so one typeface can't be created while
        // another is being destroyed.
        const std::lock_guard<std::mutex> lifetime (typefaceLifetimeMutex());
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        if (typeface == nullptr)
            return nullptr;

        return new ThreadSafeTypeface (std::move (typeface));
    }

    juce::Font createEmbeddedFont (const char* data, int size, float height)
    {
        return juce::Font (createEmbeddedTypeface (data, size)).withHeight (height);
    }

    // The one shared title font. It lives until releaseTitleFont or JUCE's shutdown deletes it.
    class SharedTitleFont final : private juce::DeletedAtShutdown
    {
    public:
        static juce::Font get()
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);

            if (instance == nullptr)
                instance = new SharedTitleFont();

            // Returned by value: the caller's copy keeps the typeface alive by reference count
            // even if the shared object is deleted meanwhile.
            return instance->font;
        }

        static void release()
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            // The destructor runs inside this call and locks the mutex again, which is why the
            // mutex is recursive. With no instance the delete does nothing.
            delete instance;
        }

        ~SharedTitleFont() override
        {
            // Reached from release() (which holds the lock already) or from JUCE's shutdown.
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            // Clearing the pointer lets get() build a new instance later and keeps a second
            // release() from deleting the same object again.
            instance = nullptr;
        }

    private:
        // The height of 13 is only a starting value; createTitleFont sets the one asked for on its
        // own copy.
        SharedTitleFont()
            : font (createEmbeddedFont (QelFontData::AudiowideRegular_ttf,
                                        QelFontData::AudiowideRegular_ttfSize, 13.0f))
        {
        }

        juce::Font font;

        static inline std::recursive_mutex mutex;
        static inline SharedTitleFont* instance = nullptr;
    };

    // Names are unique but glyphs need not be: the reset and restart names share 0xf053, next and
    // optimize share 0xe5c8. The row count is also part of getIconGlyphTable's return type, so a
    // new row changes the number there too.
    constexpr std::array<PluginIconGlyph, 35> iconGlyphs {{
        { "<edit>", 0xe3c9 },
        { "<settings>", 0xe8b8 },
        { "<reset>", 0xf053 },
        { "<open>", 0xeaf3 },
        { "<close>", 0xe5cd },
        { "<play>", 0xe037 },
        { "<pause>", 0xe034 },
        { "<stop>", 0xe047 },
        { "<back>", 0xe5c4 },
        { "<next>", 0xe5c8 },
        { "<optimize>", 0xe5c8 },
        { "<export>", 0xe2c4 },
        { "<link>", 0xe157 },
        { "<link_off>", 0xe16f },
        { "<sync>", 0xe627 },
        { "<sync_disabled>", 0xe628 },
        { "<check_box>", 0xe834 },
        { "<check_box_outline_blank>", 0xe835 },
        { "<timer>", 0xe425 },
        { "<last_page>", 0xe5dd },
        { "<restart>", 0xf053 },
        { "<flash_on>", 0xe3e7 },
        { "<flash_off>", 0xe3e6 },
        { "<layers>", 0xe53b },
        { "<layers_clear>", 0xe53c },
        { "<tune>", 0xe429 },
        { "<graphic_eq>", 0xe1b8 },
        { "<fullscreen>", 0xe5d0 },
        { "<fullscreen_exit>", 0xe5d1 },
        { "<expand_less>", 0xe5cf },
        { "<expand_more>", 0xe5ce },
        { "<lock>", 0xe897 },
        { "<lock_open>", 0xe898 },
        { "<visibility>", 0xe8f4 },
        { "<search>", 0xe8b6 },
    }};
}

juce::Font createUiFont (float size)
{
    // A size of 13 gives a font 11 high.
    return createEmbeddedFont (QelFontData::IBMPlexMonoMedium_ttf, QelFontData::IBMPlexMonoMedium_ttfSize, size - 2.0f);
}

juce::Font createAltUiFont (float size)
{
    // The alternative UI font is the UI typeface itself: a separate typeface object built from the
    // same embedded data.
    return createEmbeddedFont (QelFontData::IBMPlexMonoMedium_ttf, QelFontData::IBMPlexMonoMedium_ttfSize, size - 2.0f);
}

juce::Font createIconFont (float size)
{
    // A size of 13 gives 15, so icons come out four units taller than UI text asked for at the
    // same size.
    return createEmbeddedFont (QelFontData::MaterialIconsRegular_ttf, QelFontData::MaterialIconsRegular_ttfSize, size + 2.0f);
}

juce::Font createTitleFont (float size)
{
    auto font = SharedTitleFont::get();
    // Zero or a negative size becomes 0.1, so the height stays above zero.
    const auto height = juce::jlimit (0.1f, 10000.0f, size);

    // The font is a copy, so a new height here leaves the shared one at 13.
    if (! juce::approximatelyEqual (font.getHeight(), height))
        font.setHeight (height);

    return font;
}

juce::Font withUnderline (juce::Font font)
{
    font.setUnderline (true);
    return font;
}

void drawBoldText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, bool useEllipses)
{
    g.drawText (text, area, justification, useEllipses);
    g.drawText (text, area.translated (0.6f, 0.0f), justification, useEllipses);
}

void releaseTitleFont()
{
    SharedTitleFont::release();
}

const std::array<PluginIconGlyph, 35>& getIconGlyphTable() noexcept
{
    return iconGlyphs;
}

juce::String getIconGlyph (const juce::String& text)
{
    // Built once on first use and only read afterwards, so lookups need no lock.
    static const auto glyphs = []
    {
        std::map<juce::String, juce::juce_wchar> map;

        for (const auto& entry : iconGlyphs)
            map.emplace (juce::String (entry.name), entry.codePoint);

        return map;
    }();

    // The whole text must equal a name; a name followed by other words is returned as it came.
    if (const auto it = glyphs.find (text); it != glyphs.end())
        return juce::String::charToString (it->second);

    return text;
}

int getPreferredButtonWidth (const juce::Button& button)
{
    // Rounding up keeps the last fraction of a pixel: a text 70.2 wide gives 71 + 36 = 107.
    return (int) std::ceil (createUiFont (13.0f).getStringWidthFloat (button.getButtonText())) + 36;
}

int getPreferredComboBoxWidth (const juce::ComboBox& comboBox)
{
    // The index is -1 when nothing is selected, and the placeholder text is measured instead.
    const auto index = comboBox.getSelectedItemIndex();
    const auto text = index >= 0 ? comboBox.getItemText (index) : comboBox.getTextWhenNothingSelected();
    return (int) std::ceil (createUiFont (13.0f).getStringWidthFloat (text)) + 30;
}

int getPreferredSymbolButtonWidth (const juce::Button& button)
{
    const auto* symbolic = button.getProperties().getVarPointer ("symbolic");
    // A missing property counts as false and selects the UI font; the pointer is tested before it
    // is followed.
    const auto font = symbolic != nullptr && (bool) *symbolic ? createIconFont (13.0f) : createUiFont (13.0f);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 24;
}

} // namespace qel
