#pragma once

// The page set of a real processor's editor, laid out at the editor's page size, with helpers to
// open a main tab and to ask where a control went.

#include "../pages/PageFixture.h"

namespace controlpagetest
{
    using namespace qel;

    struct Fixture : pagetest::Fixture
    {
        Fixture()
        {
            page().setSize (1024, 549);
        }

        const LoudnessControlPageIds& cids() const { return controlPageParams(); }

        /** Opens a main tab (0 Compression, 1 Loudness, 2 Limiter) and lays it out afresh. */
        void open (int tab)
        {
            auto& p = page();
            p.selectedTabs[LoudnessGuiStandard::mainTabs] = tab;
            p.syncGui();
            p.updateLayout();
        }

        /** Placed by the last layout: not parked, visible, and inside the page. */
        bool shows (const juce::Component* c)
        {
            return c != nullptr && placed (*c) && c->isVisible() && page().getLocalBounds().contains (c->getBounds())
                && ! c->getBounds().isEmpty();
        }

        juce::Slider* slider (int id) { return page().getComponents().getSlider (id); }
        juce::ComboBox* selector (int id) { return page().getComponents().getComboBox (id); }
        juce::ToggleButton* toggle (int id) { return page().getComponents().getToggle (id); }
    };
} // namespace controlpagetest
