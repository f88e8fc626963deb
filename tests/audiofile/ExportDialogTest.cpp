/*
 * Builds the export dialog without showing it and checks its layout and how it reads and stores
 * the user's settings. The settings object is shared, so the test takes its mutex for each access
 * and releases it before the dialog is built or clicked. Set values must appear in the fields, and
 * the buttons must write them back.
 */
#include "AudioFileTestSupport.h"

#include <cstdlib>

using namespace qel;

TEST (ExportDialog, LayoutAndSettings)
{
    auto& user = getLoudnessUserSettings();
    {
        const std::lock_guard lock (user.mutex);
        user.exportDirectory = "/music/exports";
        user.exportPattern = "take-%filename%";
    }

    LoudnessAudioFileExportDialog dialog (nullptr);
    EXPECT_EQ (dialog.getWidth(), 600);
    EXPECT_EQ (dialog.getHeight(), 140);
    EXPECT_TRUE (dialog.getDirectoryEditor().isReadOnly());
    EXPECT_EQ (dialog.getDirectoryEditor().getText(), "/music/exports");
    EXPECT_EQ (dialog.getPatternEditor().getText(), "take-%filename%");

    // Rows of 22 inside a 10-pixel border: directory, pattern, note, and the buttons at the bottom.
    EXPECT_EQ (dialog.getDirectoryEditor().getBounds(), juce::Rectangle<int> (138, 10, 600 - 20 - 120 - 8 - 120 - 8, 22));
    EXPECT_EQ (dialog.getBrowseButton().getBounds(), juce::Rectangle<int> (600 - 10 - 120, 10, 120, 22));
    // The second row starts at 10 + 22 + 8 = 40.
    EXPECT_EQ (dialog.getResetButton().getBounds(), juce::Rectangle<int> (600 - 10 - 120, 40, 120, 22));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (600 - 10 - 120, 140 - 10 - 22, 120, 22));
    EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (600 - 10 - 120 - 8 - 120, 140 - 10 - 22, 120, 22));

    // "Reset" stores the default pattern at once.
    testsupport::click (dialog.getResetButton());
    EXPECT_EQ (dialog.getPatternEditor().getText(), "%filename%-optimized");
    {
        const std::lock_guard lock (user.mutex);
        EXPECT_EQ (user.exportPattern, "%filename%-optimized");
    }

    // "OK" stores both fields.
    dialog.getPatternEditor().setText ("%filename%-final");
    testsupport::click (dialog.getOkButton());
    {
        const std::lock_guard lock (user.mutex);
        EXPECT_EQ (user.exportPattern, "%filename%-final");
        EXPECT_EQ (user.exportDirectory, "/music/exports");
    }

    // A picture of it for a look, in the build folder when asked for.
    if (const char* out = std::getenv ("TERVANE_GALLERY_DIR"))
    {
        const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds());
        juce::FileOutputStream stream (juce::File (out).getChildFile ("batch-export-dialog.png"));
        // An existing picture is opened at its end; going back and truncating replaces it.
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
}
