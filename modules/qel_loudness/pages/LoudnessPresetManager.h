#pragma once

namespace qel
{

/** What the manager needs from the page set: loading a row, refilling the selectors after the
    list changed, and re-synchronising the GUI after the default preset changed. */
class LoudnessPresetManagerHost
{
public:
    virtual ~LoudnessPresetManagerHost() = default;

    /** Preset mode: selects and loads the preset of a 1-based id. */
    virtual void selectPresetById (int id) = 0;
    /** Theme mode: selects the theme selector's item at an index (nothing when there is none),
        applying it before returning. */
    virtual void selectThemeByIndex (int index) = 0;
    /** Refills the preset selector (and the preset browser's items) or the theme selector. */
    virtual void fillSelector (int mode) = 0;
    /** Marks the pending preset (mode 0) or theme (mode 1) selection and synchronises the GUI. */
    virtual void syncAfterDefaultChange (int mode) = 0;
};

/** The list editor of the global preset list (mode 0) or theme list (mode 1): load, edit with
    commit or cancel, save under a name, delete, move, import, export, save as default and
    factory reset. Every change goes into the process's documents and the shared settings file.
    Message thread, except the parameter callbacks, which may come on any thread. */
class LoudnessPresetManager : public juce::Component,
                              public PluginParamsListener,
                              public juce::ListBoxModel,
                              private juce::Timer
{
public:
    /** The engine the manager works on. */
    struct Target
    {
        PluginParams& params;
        LoudnessGlobals& globals;
        LoudnessPresets<0>& presets;
        LoudnessPresets<1>& themes;
    };

    LoudnessPresetManager (int mode, Target target, LoudnessPresetManagerHost& pageSet);
    ~LoudnessPresetManager() override;

    int getMode() const noexcept { return mode; }
    int getHiddenCount() const noexcept { return hiddenCount; }
    bool isEditing() const;
    /** A copy of the edited record, void while browsing. */
    juce::var getEditedRecord() const;

    //==============================================================================
    void loadSelected();
    void beginEdit();
    void commitEdit();
    void cancelEdit();
    /** Asks for a name (the field holds the keyboard focus), then saveWithName; a name that a
        listed record has is saved only after the user agreed to replace that record. */
    void saveCurrentSettings();
    /** Saves under a name: a new record goes after the selection (or at the end); the listed
        record of that name is replaced, keeping its own keys beside the new values. */
    void saveWithName (const juce::String& name);
    /** The first listed record of a name (the hidden ones not counted), or -1. */
    int findListedRecord (const juce::String& name) const;
    /** Asks first when the selection holds a user record, then deleteSelected. */
    void confirmDeleteSelected();
    void deleteSelected();
    void moveSelectedUp();
    void moveSelectedDown();
    /** Asks for a file, then importFrom. */
    void importFromFile();
    /** Appends every element of a JSON array file; a file that is no array logs
        "Failed to parse JSON data" and changes nothing. */
    void importFrom (const juce::File& file);
    /** Asks for a file, then exportTo. */
    void exportToFile();
    /** Writes the selected records as one JSON array; nothing without a selection. */
    void exportTo (const juce::File& file);
    /** Asks for confirmation, then saveAsDefault. */
    void confirmSaveAsDefault();
    void saveAsDefault();
    /** Asks first when the list holds user records, then factoryReset. */
    void confirmFactoryReset();
    void factoryReset();
    /** The number of user records of the mode's list. */
    int countUserRecords (const juce::Array<juce::var>& records) const;

    /** A replacing record: the new values under the old record's other keys ("category",
        "tags", "description", ...); the old options that describe how its values were stored go. */
    static juce::var mergeReplacement (const juce::var& oldRecord, const juce::var& newRecord);

    /** The records of the selected rows, in row order. */
    juce::Array<juce::var> getSelectedRecords() const;
    /** The hidden leading records, then the records of the unselected rows. */
    juce::Array<juce::var> getUnselectedRecords() const;
    /** The mode's list as it stands in the documents. */
    juce::Array<juce::var> getList() const;

    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::Button* findButton (const juce::String& name);

    /** Records changes made on other threads into the edited record; called by the manager's
        timer, and by tests that want it at once. Message thread. */
    void recordPendingChanges();

    //==============================================================================
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;
    void intParameterChanged (int id, int oldValue, int newValue, bool silent) override;
    void boolParameterChanged (int id, bool oldValue, bool newValue, bool silent) override;

private:
    struct Change
    {
        int kind = 0;   // 0 int, 1 float, 2 bool
        int id = 0;
        double value = 0.0;
    };

    void timerCallback() override;
    void record (const Change& change);
    void queueChange (const Change& change);
    void storeList (const juce::Array<juce::var>& list);
    void refreshAfterListChange();
    /** A modal question over the manager with a confirming button (result 1, Return) and
        "Cancel" (result 0, Escape); onConfirm runs after the confirming button. */
    void ask (const juce::String& title, const juce::String& message, const juce::String& confirmText,
              std::function<void()> onConfirm);
    void reportFailure (const juce::String& title, const juce::String& message);
    juce::var createRecord (const juce::String& name, bool forDefault) const;
    int getSelectedRow() const;

    const int mode;
    const int hiddenCount;
    Target target;
    LoudnessPresetManagerHost& pageSet;

    juce::var editedRecord;

    // Changes from threads other than the message thread wait here (no lock, no allocation).
    static constexpr int queueSize = 1024;
    juce::AbstractFifo queueFifo { queueSize };
    std::array<Change, (size_t) queueSize> queue {};
    std::atomic<bool> editing { false };

    juce::ListBox listBox { "presets", this };
    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessPresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManager)
};

} // namespace qel
