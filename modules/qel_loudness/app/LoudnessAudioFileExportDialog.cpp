/*
 * Lays out and runs the batch export form, whose only output is the stored user settings and the
 * modal result. The constructor fills the editors from the settings, the browse button changes
 * only the editor text, and OK writes both texts back before it ends the modal state. The code
 * that launched the window then reads the settings, so nothing is handed over directly. Access to
 * the settings is guarded by their mutex.
 */
namespace qel
{

// The search starts at the parent, so a dialog window passed in is not itself the result. A null
// component gives null.
juce::DialogWindow* findEnclosingDialogWindow (juce::Component* component)
{
    return component != nullptr ? component->findParentComponentOfClass<juce::DialogWindow>() : nullptr;
}

LoudnessAudioFileExportDialog::LoudnessAudioFileExportDialog (Loudness* engineToUse)
    : engine (engineToUse)
{
    for (auto* c : std::initializer_list<juce::Component*> { &directoryLabel, &patternLabel, &directoryEditor, &patternEditor,
                                                              &noteLabel, &browseButton, &resetButton, &okButton, &cancelButton })
        addAndMakeVisible (c);

    for (auto* b : { &browseButton, &resetButton, &okButton, &cancelButton })
        b->addListener (this);

    // Read-only, so the folder comes from the settings or the chooser and not from typing.
    directoryEditor.setReadOnly (true);
    {
        auto& user = getLoudnessUserSettings();
        const std::lock_guard lock (user.mutex);
        // The argument false sends no change message, as this is not an edit by the user.
        directoryEditor.setText (user.exportDirectory, false);
        patternEditor.setText (user.exportPattern, false);
    }

    setSize (600, 140);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog()
{
    for (auto* b : { &browseButton, &resetButton, &okButton, &cancelButton })
        b->removeListener (this);
}

void LoudnessAudioFileExportDialog::resized()
{
    using Item = juce::FlexItem;
    // At the constructor's 600 x 140 the area inside the margin is 580 x 120. The editors get 580
    // - 2 * 120 - 2 * 8 = 324 of the width, and the flexible spacer above the buttons takes the
    // remaining 16 of the height.
    constexpr float rowHeight = 22.0f, labelWidth = 120.0f, gap = 8.0f;

    auto row = [] (std::initializer_list<Item> items)
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        for (const auto& i : items)
            box.items.add (i);
        return box;
    };

    auto directoryRow = row ({ Item (directoryLabel).withWidth (labelWidth), Item().withWidth (gap),
                               Item (directoryEditor).withFlex (1.0f), Item().withWidth (gap), Item (browseButton).withWidth (labelWidth) });
    auto patternRow = row ({ Item (patternLabel).withWidth (labelWidth), Item().withWidth (gap),
                             Item (patternEditor).withFlex (1.0f), Item().withWidth (gap), Item (resetButton).withWidth (labelWidth) });
    // Empty items as wide as the label and button columns keep the note aligned with the editors
    // above it.
    auto noteRow = row ({ Item().withWidth (labelWidth), Item().withWidth (gap), Item (noteLabel).withFlex (1.0f),
                          Item().withWidth (gap), Item().withWidth (labelWidth) });
    auto buttonRow = row ({ Item().withFlex (1.0f), Item (okButton).withWidth (labelWidth), Item().withWidth (gap),
                            Item (cancelButton).withWidth (labelWidth) });

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    // An item made from a FlexBox refers to that box and does not copy it, so the rows have to be
    // locals that live until performLayout.
    column.items.add (Item (directoryRow).withHeight (rowHeight));
    column.items.add (Item().withHeight (gap));
    column.items.add (Item (patternRow).withHeight (rowHeight));
    column.items.add (Item().withHeight (gap));
    column.items.add (Item (noteRow).withHeight (rowHeight));
    column.items.add (Item().withFlex (1.0f));
    column.items.add (Item (buttonRow).withHeight (rowHeight));
    column.performLayout (getLocalBounds().reduced (10));
}

void LoudnessAudioFileExportDialog::buttonClicked (juce::Button* button)
{
    auto& user = getLoudnessUserSettings();

    if (button == &browseButton)
    {
        // Held in a member because launchAsync returns at once; a local chooser would be destroyed
        // while still open.
        chooser = std::make_unique<juce::FileChooser> ("Select export directory...",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*");
        // The dialog may be closed before the chooser answers; the safe pointer is then null and
        // the callback does nothing.
        juce::Component::SafePointer<LoudnessAudioFileExportDialog> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (safe == nullptr || fc.getURLResults().isEmpty())
                                      return;
                                  safe->directoryEditor.setText (fc.getResult().getFullPathName(), false);
                              });
    }
    else if (button == &resetButton)
    {
        // The editor is filled from the stored value, so it shows what the settings now hold. A
        // later Cancel does not bring the old pattern back.
        LoudnessGlobals::setExportPattern (defaultPattern);
        const std::lock_guard lock (user.mutex);
        patternEditor.setText (user.exportPattern, false);
    }
    else if (button == &okButton)
    {
        {
            // Stored before the modal state ends, because the caller reads the settings as soon as
            // its modal loop returns. The texts are not checked here; exportBatch does that.
            const std::lock_guard lock (user.mutex);
            user.exportDirectory = directoryEditor.getText();
        }
        {
            const std::lock_guard lock (user.mutex);
            user.exportPattern = patternEditor.getText();
        }
        if (auto* dialog = findEnclosingDialogWindow (this))
            dialog->exitModalState (1);
    }
    else if (button == &cancelButton)
    {
        if (auto* dialog = findEnclosingDialogWindow (this))
            dialog->exitModalState (0);
    }
    juce::ignoreUnused (engine);
}

} // namespace qel
