#pragma once

// What the menu and page tests share: the page fixture in a plug-in or in a standalone process,
// the entries of a built popup menu, and the controls a page placed.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "../pages/PageFixture.h"

namespace menupagetest
{
    using namespace qel;
    using pagetest::pump;

    /** Makes the process a standalone program or a plug-in host for its lifetime. */
    struct ProcessKind
    {
        explicit ProcessKind (StandaloneProcessOverride kind) { setStandaloneProcessOverride (kind); }
        ~ProcessKind() { setStandaloneProcessOverride (StandaloneProcessOverride::none); }
    };

    /** The page fixture, made while the process counts as the given kind. */
    struct KindFixture
    {
        explicit KindFixture (bool standalone)
            : kind (standalone ? StandaloneProcessOverride::standalone : StandaloneProcessOverride::plugin) {}

        ProcessKind kind;
        pagetest::Fixture f;
    };

    /** One entry of a built menu, as a user sees it. */
    struct Entry
    {
        juce::String text;
        bool ticked = false, enabled = true, separator = false;
        const juce::PopupMenu* subMenu = nullptr;
        std::function<void()> action;
    };

    inline std::vector<Entry> entriesOf (const juce::PopupMenu& menu, bool withSeparators = false)
    {
        std::vector<Entry> entries;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator && ! withSeparators)
                continue;
            entries.push_back ({ item.text, item.isTicked, item.isEnabled, item.isSeparator, item.subMenu.get(), item.action });
        }
        return entries;
    }

    inline juce::StringArray textsOf (const std::vector<Entry>& entries)
    {
        juce::StringArray texts;
        for (const auto& e : entries)
            texts.add (e.separator ? juce::String ("---") : e.text);
        return texts;
    }

    inline const Entry* find (const std::vector<Entry>& entries, const juce::String& text)
    {
        for (const auto& e : entries)
            if (e.text == text)
                return &e;
        return nullptr;
    }

    /** Runs an entry's action as a click on it would (the menu's own result is ignored). */
    inline void choose (const std::vector<Entry>& entries, const juce::String& text)
    {
        const auto* e = find (entries, text);
        ASSERT_NE (e, nullptr) << text;
        ASSERT_TRUE (e->action != nullptr) << text;
        e->action();
    }

    inline void showTab (LoudnessGuiStandard& page, int tab)
    {
        page.selectedTabs[LoudnessGuiStandard::mainTabs] = tab;
        page.syncGui();
        page.updateLayout();
    }

    inline bool placed (const juce::Component& c)
    {
        return pagetest::Fixture::placed (c) && ! c.getBounds().isEmpty();
    }
} // namespace menupagetest
