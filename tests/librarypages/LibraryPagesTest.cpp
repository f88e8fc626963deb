// The page set's library: the preset browser under the "Presets ..." button, the preset and theme
// manager windows, and the Theme, Update and About pages, each with a picture in the gallery.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "../pages/PageFixture.h"
#include "../update/UpdateTestServer.h"
#include "GalleryOutput.h"
#include "XErrorHandling.h"

using namespace qel;
using pagetest::Fixture;
using pagetest::pump;

namespace
{
    // These values go into selectedTabs[mainTabs] as tab numbers, so they must follow the page
    // set's own tab order. The gaps are tabs that no test here opens.
    enum MainTab { compressionTab = 0, themeTab = 4, updateTab = 6, aboutTab = 7 };

    // Writing selectedTabs only records the choice. The controls get their places in updateLayout,
    // so checks of what is placed must come after both steps.
    void showTab (Fixture& f, int tab)
    {
        f.page().selectedTabs[LoudnessGuiStandard::mainTabs] = tab;
        f.page().updateLayout();
    }

    /** An editor as it looks, drawn without a window over its background colour (the OpenGL view
        stays empty). */
    juce::Image snapshot (juce::AudioProcessorEditor& editor, const PluginTheme* theme)
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        // The background has to be filled before the snapshot is drawn, because the snapshot is
        // blended over it and lets it show through wherever the editor painted nothing.
        g.fillAll (LoudnessAudioProcessorEditor::getBackgroundColour (theme));
        g.drawImageAt (editor.createComponentSnapshot (editor.getLocalBounds()), 0, 0);
        return image;
    }

    juce::Image snapshot (Fixture& f) { return snapshot (*f.editor, f.page().theme); }

    /** The user settings' texture fields, cleared for the test and put back afterwards. */
    struct ScopedTextures
    {
        // Saves and clears under one lock, so another thread that takes the mutex sees either the
        // user's textures or none, not a mixture.
        ScopedTextures()
        {
            auto& s = getLoudnessUserSettings();
            const std::lock_guard lock (s.mutex);
            saved = { s.panelFilename, s.meterFilename, s.sliderFilename, s.backgroundFilename };
            savedFlags = { s.panelExternal, s.meterExternal, s.sliderExternal, s.backgroundExternal };
            s.panelFilename = s.meterFilename = s.sliderFilename = s.backgroundFilename = {};
            s.panelExternal = s.meterExternal = s.sliderExternal = s.backgroundExternal = false;
        }
        ~ScopedTextures()
        {
            auto& s = getLoudnessUserSettings();
            const std::lock_guard lock (s.mutex);
            // The four strings share one type, as do the four flags, so the compiler cannot notice
            // a swapped pair. The order here must stay the same as in the constructor: panel,
            // meter, slider, background.
            std::tie (s.panelFilename, s.meterFilename, s.sliderFilename, s.backgroundFilename) = saved;
            std::tie (s.panelExternal, s.meterExternal, s.sliderExternal, s.backgroundExternal) = savedFlags;
        }
        std::tuple<juce::String, juce::String, juce::String, juce::String> saved;
        std::tuple<bool, bool, bool, bool> savedFlags;
    };

    /** A small picture written under the build folder for the test to choose. */
    juce::File writeUserPicture()
    {
        const auto file = juce::File (TERVANE_BUILD_DIR).getChildFile ("librarypages").getChildFile ("user-panel.png");
        file.getParentDirectory().createDirectory();
        juce::Image image (juce::Image::RGB, 64, 64, true);
        {
            // The graphics context lives in its own block so that it is gone, and its drawing
            // finished, before the image is encoded.
            juce::Graphics g (image);
            g.fillCheckerBoard (image.getBounds().toFloat(), 8.0f, 8.0f, juce::Colours::darkorange, juce::Colours::darkslateblue);
        }
        // A FileOutputStream opens an existing file at its end and appends. Without this deletion
        // a second run would add its picture behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // A stream that did not open stops the condition before anything is written. The failure
        // is recorded but the path is still returned, and the stream closes as the function is
        // left, so the caller finds a complete file.
        EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out));
        return file;
    }

    // Reads a slot's "external" flag and file name as a pair, copied under the settings lock, so a
    // test can compare both at once. Any slot number other than panel, meter or slider gives the
    // background's pair.
    std::pair<bool, juce::String> textureState (int slot)
    {
        auto& s = getLoudnessUserSettings();
        const std::lock_guard lock (s.mutex);
        switch (slot)
        {
            case LoudnessGuiTab::texturePanel:  return { s.panelExternal, s.panelFilename };
            case LoudnessGuiTab::textureMeter:  return { s.meterExternal, s.meterFilename };
            case LoudnessGuiTab::textureSlider: return { s.sliderExternal, s.sliderFilename };
            default:                            return { s.backgroundExternal, s.backgroundFilename };
        }
    }

    // These three tables are indexed by slot number, as textureState is, so each must list its
    // names in the order of the slot constants. A row out of order would make a test click one
    // texture's button and read another's setting.
    const char* const browseNames[] { "browsePanelFilename", "browseMeterFilename", "browseSliderFilename", "browseBackgroundFilename" };
    const char* const closeNames[] { "closePanelTexture", "closeMeterTexture", "closeSliderTexture", "closeBackgroundTexture" };
    const char* const fileLabels[] { "panelTexture", "meterTexture", "sliderTexture", "backgroundTexture" };
}

//==============================================================================
TEST (ThemePage, TextureRowsShowAChosenPictureAndCloseBringsBrowseBack)
{
    testsupport::ignoreXErrors();
    // Must be declared before the fixture. The editor is then built with the textures already
    // cleared, and since locals are destroyed in reverse order, it is gone before the user's
    // fields come back.
    const ScopedTextures textures;
    const auto picture = writeUserPicture();
    Fixture f;
    auto& page = f.page();
    showTab (f, themeTab);

    // The helpers look their control up on each call, so a check after a click or a relayout does
    // not depend on a reference taken earlier.
    const auto browse = [&] (int slot) -> juce::TextButton& { return page.getIconButton (browseNames[slot], ""); };
    const auto close = [&] (int slot) -> juce::TextButton& { return page.getIconButton (closeNames[slot], ""); };
    const auto fileName = [&] (int slot) { return page.getLabel (fileLabels[slot], "").getText(); };

    // With no texture set, each row offers "Browse ..." and keeps its "Close" button off the page,
    // with an empty file name.
    for (int slot = 0; slot < LoudnessGuiTab::numTextureSlots; ++slot)
    {
        EXPECT_TRUE (Fixture::placed (browse (slot))) << slot;
        EXPECT_FALSE (Fixture::placed (close (slot))) << slot;
        EXPECT_EQ (browse (slot).getButtonText(), "Browse ...");
        EXPECT_EQ (fileName (slot), "");
    }
    EXPECT_TRUE (Fixture::placed (*page.themeEditButton));
    EXPECT_TRUE (Fixture::placed (*page.themeSelectorBox));

    // Cancelling the chooser changes nothing.
    page.chooseTextureFile = [] { return std::optional<juce::File>(); };
    // Calling onClick runs the handler directly, without a mouse event or a turn of the message
    // loop, so its effect can be checked on the next line.
    browse (LoudnessGuiTab::texturePanel).onClick();
    EXPECT_EQ (textureState (LoudnessGuiTab::texturePanel), std::make_pair (false, juce::String()));

    // A chosen panel picture shows its name and "Close" at once.
    page.chooseTextureFile = [picture] { return std::optional<juce::File> (picture); };
    browse (LoudnessGuiTab::texturePanel).onClick();
    EXPECT_EQ (textureState (LoudnessGuiTab::texturePanel), std::make_pair (true, picture.getFullPathName()));
    EXPECT_EQ (fileName (LoudnessGuiTab::texturePanel), "user-panel.png");
    EXPECT_TRUE (Fixture::placed (close (LoudnessGuiTab::texturePanel)));
    EXPECT_FALSE (Fixture::placed (browse (LoudnessGuiTab::texturePanel)));
    EXPECT_EQ (close (LoudnessGuiTab::texturePanel).getButtonText(), "Close");

    // The background row waits for the next relayout.
    browse (LoudnessGuiTab::textureBackground).onClick();
    // The setting itself changes at once; only the row's label and buttons lag behind it.
    EXPECT_TRUE (textureState (LoudnessGuiTab::textureBackground).first);
    EXPECT_EQ (fileName (LoudnessGuiTab::textureBackground), "");
    EXPECT_TRUE (Fixture::placed (browse (LoudnessGuiTab::textureBackground)));
    page.updateLayout();
    EXPECT_EQ (fileName (LoudnessGuiTab::textureBackground), "user-panel.png");
    EXPECT_TRUE (Fixture::placed (close (LoudnessGuiTab::textureBackground)));

    // Taken while the panel and background rows hold a picture and the other two do not, so the
    // gallery shows both forms of a row.
    EXPECT_TRUE (tervane_test::writePng (snapshot (f), "page-theme.png"));

    // Closing must clear the flag and the file name together, which is why the pair is compared as
    // a whole.
    close (LoudnessGuiTab::texturePanel).onClick();
    EXPECT_EQ (textureState (LoudnessGuiTab::texturePanel), std::make_pair (false, juce::String()));
    EXPECT_EQ (fileName (LoudnessGuiTab::texturePanel), "");
    EXPECT_TRUE (Fixture::placed (browse (LoudnessGuiTab::texturePanel)));

    close (LoudnessGuiTab::textureBackground).onClick();
    EXPECT_EQ (textureState (LoudnessGuiTab::textureBackground), std::make_pair (false, juce::String()));
    EXPECT_EQ (fileName (LoudnessGuiTab::textureBackground), "user-panel.png") << "until the next relayout";
}

TEST (ThemePage, TextureNamesAreTheLastPathComponent)
{
    // Both kinds of slash count as separators on every platform, and the last one of either kind
    // decides: "C:/Users/me/mixed\slate.bmp" is cut at the backslash and gives "slate.bmp". A name
    // without a separator comes back whole, and an empty path stays empty.
    const std::pair<const char*, const char*> cases[] {
        { "", "" },
        { "/home/me/pictures/wood.png", "wood.png" },
        { "C:\\Users\\me\\stone.jpg", "stone.jpg" },
        { "C:/Users/me/mixed\\slate.bmp", "slate.bmp" },
        { "plain.gif", "plain.gif" },
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ (LoudnessGuiTab::getTextureFileName (path), name) << path;
}

// Manager windows are found by mode, 0 for presets and 1 for themes. Opening one must not create
// the other.
TEST (ThemePage, EditButtonOpensTheThemeManager)
{
    testsupport::ignoreXErrors();
    Fixture f;
    showTab (f, themeTab);
    f.page().themeEditButton->onClick();
    ASSERT_NE (f.page().getManagerWindow (1), nullptr);
    EXPECT_EQ (f.page().getManagerWindow (1)->getName(), "Theme Manager");
    EXPECT_EQ (f.page().getManagerWindow (0), nullptr);
}

//==============================================================================
TEST (UpdatePage, ACheckFillsTheTableSortsByColumnAndShowsUnsafeDownloadsAsText)
{
    testsupport::ignoreXErrors();
    // The versions 6.1.10, 6.1.9 and 6.1.2 tell a natural sort from a text sort, and the
    // lower-case "beta" shows whether case is ignored. The downloads cover an https address, a
    // shell command, plain http and a file address. The raw string needs its "json" delimiter
    // because the shell command ends in a bracket followed by a quote, which would end a plain raw
    // string early.
    updatetest::TestServer server (updatetest::TestServer::Mode::body, R"json({"projects": [
        {"name": "Tervane", "version": "6.1.10", "download": "https://example.com/tervane"},
        {"name": "beta", "version": "6.1.9", "download": "$(touch /tmp/qel-owned)"},
        {"name": "Gamma", "version": "6.1.2", "download": "http://example.com/plain"},
        {"name": "Delta", "version": "2.0", "download": "file:///etc/passwd"}]})json");

    Fixture f;
    auto& page = f.page();
    showTab (f, updateTab);
    ASSERT_NE (page.getUpdateTable(), nullptr);
    EXPECT_EQ (page.getNumRows(), 0) << "empty before the first check";

    const auto base = server.base();
    // The page keeps this callback, so the address is copied into it. The cancel object is passed
    // on so that the page can still stop the fetch.
    page.updateFetch = [base] (UpdateFetchCancel& c) { return fetchUpdateFeedFrom (base, &c); };
    // The next assertion reads the rows without running the message loop, so the click has to
    // complete the whole check before it returns.
    page.getIconButton ("Check for updates ..", "").onClick();

    const auto names = [&]
    {
        std::vector<std::string> result;
        for (const auto& e : page.updateEntries)
            result.push_back (e.name);
        return result;
    };
    // Before any column click the rows stand in the order of the feed. This is an ASSERT because
    // the loop below goes through four rows.
    ASSERT_EQ (names(), (std::vector<std::string> { "Tervane", "beta", "Gamma", "Delta" }));
    EXPECT_EQ (page.getUpdateTable()->getNumRows(), 4);

    // Only the plain https address becomes a link; the others stay painted text.
    std::vector<bool> links;
    for (int row = 0; row < 4; ++row)
    {
        // With no existing component passed in, the caller owns whatever comes back, hence the
        // unique_ptr. A text cell gives null, which the cast turns into false.
        std::unique_ptr<juce::Component> cell (page.refreshComponentForCell (row, LoudnessUpdateRows::downloadColumn, false, nullptr));
        links.push_back (dynamic_cast<PluginHyperlinkButton*> (cell.get()) != nullptr);
        EXPECT_EQ (page.refreshComponentForCell (row, LoudnessUpdateRows::productColumn, false, nullptr), nullptr);
    }
    EXPECT_EQ (links, (std::vector<bool> { true, false, false, false }));

    // Column clicks sort naturally and ignore case.
    auto& header = page.getUpdateTable()->getHeader();
    // The table header reports a new sort order through an asynchronous update, so the messages
    // must be pumped before the order is checked. The same holds for the two sorts that follow.
    header.setSortColumnId (LoudnessUpdateRows::latestVersionColumn, true);
    pump();
    // Version parts compare as numbers: 2.0, 6.1.2, 6.1.9, 6.1.10. Compared as text, 6.1.10 would
    // come before 6.1.2, and Tervane would land second instead of last.
    EXPECT_EQ (names(), (std::vector<std::string> { "Delta", "Gamma", "beta", "Tervane" }));
    header.setSortColumnId (LoudnessUpdateRows::productColumn, true);
    pump();
    // With case taken into account "beta" would come last, as lower-case letters sort behind
    // capitals.
    EXPECT_EQ (names(), (std::vector<std::string> { "beta", "Delta", "Gamma", "Tervane" }));
    header.setSortColumnId (LoudnessUpdateRows::productColumn, false);
    pump();
    EXPECT_EQ (names(), (std::vector<std::string> { "Tervane", "Gamma", "Delta", "beta" }));

    // No column has the id 99, so there is no text to measure and the width is the minimum of 50
    // plus 8.
    EXPECT_EQ (page.getColumnAutoSizeWidth (99), 58) << "no text: the minimum plus 8";
    EXPECT_GT (page.getColumnAutoSizeWidth (LoudnessUpdateRows::downloadColumn), 58);

    // Another tab and back: a new table over the same rows in the same order.
    showTab (f, compressionTab);
    showTab (f, updateTab);
    EXPECT_EQ (names(), (std::vector<std::string> { "Tervane", "Gamma", "Delta", "beta" }));
    // The table is fetched again because "header" above belongs to the earlier one. The rows and
    // their order are kept in updateEntries, which is why they outlast the table.
    EXPECT_EQ (page.getUpdateTable()->getNumRows(), 4);
    // The "beta" entry's download is a command that would create this file. Its absence shows that
    // fetching, sorting and drawing the row did not run it. A file of that name left from
    // elsewhere would also fail the test.
    EXPECT_FALSE (juce::File ("/tmp/qel-owned").exists());

    // Row 1 is Gamma in the current order; the picture then shows a selected row among unselected
    // ones.
    page.getUpdateTable()->selectRow (1);
    EXPECT_TRUE (tervane_test::writePng (snapshot (f), "page-update.png"));
}

TEST (UpdatePage, AFailedCheckLeavesTheOneRowThatLinksToTheWebSite)
{
    testsupport::ignoreXErrors();
    // The server does answer, but with a body that is not JSON, so this is the failure of an
    // unreadable feed rather than of a missing server.
    updatetest::TestServer server (updatetest::TestServer::Mode::body, "not json");
    Fixture f;
    auto& page = f.page();
    showTab (f, updateTab);

    const auto base = server.base();
    page.updateFetch = [base] (UpdateFetchCancel& c) { return fetchUpdateFeedFrom (base, &c); };
    page.checkForUpdates();

    ASSERT_EQ (page.updateEntries.size(), 1u);
    EXPECT_EQ (page.updateEntries[0].name, "update check failed");
    EXPECT_EQ (page.updateEntries[0].download, LoudnessUpdateRows::getWebSiteAddress().toStdString());
    // The failure row carries the web site's address as its download, so the cell becomes a link
    // like any accepted address, here with the row passed as selected.
    std::unique_ptr<juce::Component> cell (page.refreshComponentForCell (0, LoudnessUpdateRows::downloadColumn, true, nullptr));
    EXPECT_NE (dynamic_cast<PluginHyperlinkButton*> (cell.get()), nullptr);
}

//==============================================================================
TEST (AboutPage, DescriptionLogoAndTheHostsBadge)
{
    testsupport::ignoreXErrors();

    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool vstBadge;
    };
    // On this platform the standalone program has no ASIO badge to show.
    const Case cases[] { { juce::AudioProcessor::wrapperType_VST3, true },
                         { juce::AudioProcessor::wrapperType_Standalone, false },
                         { juce::AudioProcessor::wrapperType_Undefined, false } };

    for (const auto& c : cases)
    {
        // The processor's constructor picks the wrapper type up from this per-thread setting, so
        // it must be set before the processor is made. It is put back right after, or processors
        // created later on this thread would take the same type.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        auto processor = std::make_unique<LoudnessAudioProcessor> ("QELTervane");
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto& page = dynamic_cast<LoudnessAudioProcessorEditor&> (*editor).getGui()->getPage();
        pump();

        page.selectedTabs[LoudnessGuiStandard::mainTabs] = aboutTab;
        page.updateLayout();

        // The version is written out here, so this line has to change along with the product's
        // version.
        EXPECT_EQ (page.getLabel ("About:Description", "").getText(), "QEL Tervane v6.1.6");
        EXPECT_FALSE (page.getLabel ("About:Copyright", "").getText().isEmpty());
        ASSERT_NE (page.getLogoComponent(), nullptr);
        EXPECT_FALSE (page.getLogoComponent()->getImage().isNull());
        EXPECT_TRUE (Fixture::placed (*page.getLogoComponent()));
        // A badge that does not apply is not created at all, so the checks are for null and not
        // for an unplaced component.
        EXPECT_EQ (page.getAsioBadgeComponent(), nullptr);
        EXPECT_EQ (page.getVstBadgeComponent() != nullptr, c.vstBadge) << (int) c.wrapper;

        const auto logo = page.getLogoComponent()->getBounds();
        if (c.vstBadge)
        {
            const auto badge = page.getVstBadgeComponent()->getBounds();
            EXPECT_TRUE (Fixture::placed (*page.getVstBadgeComponent()));
            EXPECT_EQ (badge.getY(), logo.getY());
            EXPECT_EQ (badge.getX(), logo.getRight() + 18) << "beside the logo: its margin, the 10 px gap with its margins, the badge's margin";
            // One pixel is allowed for rounding when the sizes are worked out.
            EXPECT_NEAR (logo.getWidth(), badge.getWidth(), 1);
        }
        else
        {
            // The few pixels of tolerance take up the integer halving and small uneven margins.
            EXPECT_NEAR (logo.getCentreX(), page.getWidth() / 2, 3) << "the logo alone in the middle";
        }

        for (const auto& link : { LoudnessUpdateRows::getWebSiteAddress(), LoudnessUpdateRows::getDocumentationAddress() })
            EXPECT_TRUE (Fixture::placed (page.getHyperlink (link, link))) << link;

        // Only the pass with the badge writes the picture; otherwise the later passes would
        // overwrite it with a page that has no badge.
        if (c.vstBadge)
        {
            EXPECT_TRUE (tervane_test::writePng (snapshot (*editor, page.theme), "page-about.png"));
        }

        // The Update page shows the same logo; other pages park it.
        page.selectedTabs[LoudnessGuiStandard::mainTabs] = updateTab;
        page.updateLayout();
        EXPECT_TRUE (Fixture::placed (*page.getLogoComponent()));
        EXPECT_EQ (page.getLogoComponent()->getWidth(), 125);
        page.selectedTabs[LoudnessGuiStandard::mainTabs] = compressionTab;
        page.updateLayout();
        // Parked means that the component still exists but has no place on the page, so it can be
        // asked for its state here.
        EXPECT_FALSE (Fixture::placed (*page.getLogoComponent()));

        // The editor has to go before its processor, which it refers to. "page" belongs to the
        // editor and must not be used from here on.
        editor.reset();
        processor.reset();
    }
}

//==============================================================================
TEST (PresetBrowserInPageSet, OpensUnderThePresetsButtonAndLoadsTheChosenPreset)
{
    testsupport::ignoreXErrors();
    Fixture f;
    auto& page = f.page();
    showTab (f, compressionTab);
    ASSERT_NE (page.getPresetBrowser(), nullptr);
    ASSERT_NE (page.presetsButton, nullptr);
    auto& browser = *page.getPresetBrowser();
    EXPECT_FALSE (browser.isVisible());

    page.presetsButton->onClick();
    ASSERT_TRUE (browser.isVisible());
    // The browser component covers the whole page, and the visible panel is a smaller area inside
    // it, so the position checks below use the panel's bounds.
    EXPECT_EQ (browser.getBounds(), page.getLocalBounds());
    const auto button = page.presetsButton->getBounds();
    const auto panel = browser.getPanelBounds();
    // The 16 px are the 8 px margins on both sides. A page 500 px wide, for example, gives a panel
    // of 484 px instead of 620.
    EXPECT_EQ (panel.getWidth(), std::min (620, page.getWidth() - 16));
    EXPECT_EQ (panel.getHeight(), std::min (390, page.getHeight() - 16));
    // Under the button, or above it when there is no room below; pulled left to end 8 px before
    // the right edge; never less than 8 px from the top and left edges.
    const bool below = button.getBottom() + 4 + panel.getHeight() <= page.getHeight() - 8;
    // On a page 600 px high, a button ending at 30 puts a 390 px panel at 34, as 34 + 390 is
    // within 592. For a button from 500 to 524 the panel would end at 918, so it goes above, at
    // 500 - 390 - 4 = 106.
    EXPECT_EQ (panel.getY(), std::max (8, below ? button.getBottom() + 4 : button.getY() - panel.getHeight() - 4));
    // On a page 800 px wide, a button at 300 would let a 620 px panel end at 920, past the limit
    // of 792, so the panel moves left to 800 - 620 - 8 = 172.
    EXPECT_EQ (panel.getX(), std::max (8, button.getX() + panel.getWidth() > page.getWidth() - 8 ? page.getWidth() - panel.getWidth() - 8
                                                                                                  : button.getX()));
    EXPECT_EQ (browser.getItems().size(), (size_t) page.getNumPresetSelectorItems());

    EXPECT_TRUE (tervane_test::writePng (snapshot (f), "page-presets-browser.png"));

    // A relayout keeps it in place and on top.
    page.updateLayout();
    EXPECT_EQ (browser.getPanelBounds(), panel);
    // A higher child index means further in front, so the browser must come after the button and
    // the meter to be drawn over them.
    const auto index = page.getIndexOfChildComponent (&browser);
    EXPECT_GT (index, page.getIndexOfChildComponent (page.presetsButton));
    EXPECT_GT (index, page.getIndexOfChildComponent (&page.getVisualization()->getMeter()));

    // Choosing the third preset loads it and closes the browser.
    browser.selectItemById ("3");
    browser.openSelectedItem (true);
    pump();
    EXPECT_EQ (page.getSelectedPresetId(), 3);
    EXPECT_FALSE (browser.isVisible());
    // Preset ids count from 1 and the selector's items from 0, so id 3 is the item at index 2.
    EXPECT_EQ (page.presetsButton->getButtonText(), page.presetSelectorBox->getItemText (2));
}

TEST (ManagerWindows, OneWindowPerModeReplacedWhenOpenedAgainAndClosedThroughThePageSet)
{
    testsupport::ignoreXErrors();
    Fixture f;
    auto& page = f.page();

    page.presetManagerButton->onClick();
    // A SafePointer turns null when its component is deleted, which lets the test see the moment
    // the page set drops a window. A plain pointer would be left dangling.
    juce::Component::SafePointer<LoudnessPresetManagerHolder> first (page.getManagerWindow (0));
    ASSERT_NE (first.getComponent(), nullptr);
    EXPECT_EQ (first->getName(), "Preset Manager");
    EXPECT_TRUE (first->isVisible());

    page.openPresetManager (1);
    juce::Component::SafePointer<LoudnessPresetManagerHolder> themes (page.getManagerWindow (1));
    ASSERT_NE (themes.getComponent(), nullptr);
    EXPECT_EQ (page.getManagerWindow (0), first.getComponent()) << "both modes open at once";

    // The selection marks this window: if opening the mode again reused it, the row would still be
    // selected in the check below.
    first->getManager().getListBox().selectRow (2);
    page.openPresetManager (0);
    EXPECT_EQ (first.getComponent(), nullptr) << "the earlier window of the mode is gone";
    ASSERT_NE (page.getManagerWindow (0), nullptr);
    EXPECT_EQ (page.getManagerWindow (0)->getManager().getListBox().getNumSelectedRows(), 0) << "a fresh window";

    // The close button hides at once and lets the page set delete the window.
    page.getManagerWindow (0)->closeButtonPressed();
    // The window is still inside its own close call at this point, so it is only hidden. The
    // deletion arrives as a message, which is why it is gone only after the pump.
    EXPECT_FALSE (page.getManagerWindow (0)->isVisible());
    pump();
    EXPECT_EQ (page.getManagerWindow (0), nullptr);
    EXPECT_EQ (page.getManagerWindow (1), themes.getComponent());

    // A window closed just before a new one of its mode opened does not take the new one along.
    themes->closeButtonPressed();
    page.openPresetManager (1);
    // The old window's deletion is still waiting in the message queue here. If it went by mode
    // alone, the pump would remove this new window instead. The pointer is only compared
    // afterwards and not followed, so it does no harm if the window has gone.
    auto* reopened = page.getManagerWindow (1);
    pump();
    EXPECT_EQ (page.getManagerWindow (1), reopened);
    // Needed beside the comparison above, which would also hold if both pointers were null.
    EXPECT_NE (reopened, nullptr);
}
