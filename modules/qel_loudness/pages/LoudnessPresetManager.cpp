/*
 * Manages the stored list of presets (mode 0) or themes (mode 1) through a multi-select list box
 * and a row of buttons. List operations take the list from the target, change that copy, write it
 * back with storeList and then call refreshAfterListChange. During an edit, parameter callbacks
 * feed a cloned record, directly on the message thread or through a FIFO that a timer drains, and
 * only commitEdit stores it. Rows and list indices differ by hiddenCount, so methods convert
 * between them. Dialogs are asynchronous, and their callbacks check a safe pointer before touching
 * the manager.
 */
namespace qel
{

namespace
{
    namespace P = LoudnessPresetParams;

    // One button of the bottom row. The name finds its action and serves findButton, a face
    // starting with '<' marks an icon, and whileEditing tells which of the two button sets it
    // belongs to.
    struct ButtonSpec
    {
        const char* name;
        const char* face;
        const char* tooltip;
        int width;
        bool whileEditing;
    };

    // The order is part of the layout: resized() addresses the buttons by index, 0 and 1 during an
    // edit, 2 to 9 on the left and 10 and 11 on the right otherwise. Inserting an entry means
    // changing those numbers too.
    const ButtonSpec buttonSpecs[] = {
        { "Cancel", "Cancel", "Cancel preset edit", 60, true },
        { "Commit", "Commit", "Commit preset edit", 60, true },
        { "Load", "Load", "Load currently selected preset", 60, false },
        { "Edit", "Edit", "Edit currently selected preset", 60, false },
        { "Save", "Save", "Save current settings to preset", 60, false },
        { "Delete", "Delete", "Delete currently selected preset(s)", 60, false },
        { "moveUp", "<expand_more>", "Move currently selected preset(s) up", 30, false },
        { "moveDown", "<expand_less>", "Move currently selected preset(s) down", 30, false },
        { "Import", "Import", "Import preset(s) from external file", 60, false },
        { "Export", "Export", "Export currently selected preset(s) to external file", 60, false },
        { "Save as Default", "Save as Default", "Save current settings as default", 120, false },
        { "Factory Reset", "Factory Reset", "Reset to factory set of presets", 120, false },
    };

    // Indexed by the kind of a change: 0 for int, 1 for float, 2 for bool. createRecord also
    // writes the keys in this order.
    const char* const paramsKeys[] = { "parametersInt", "parametersFloat", "parametersBool" };

    /** The sub-object of a record under key, made (or replaced, when it is no object) on demand. */
    juce::DynamicObject& subObject (juce::var& record, const char* key)
    {
        // The record must already hold an object, as there is no check here; record() makes sure
        // of it before calling.
        auto* object = record.getDynamicObject();
        auto value = object->getProperty (key);

        if (value.getDynamicObject() == nullptr)
        {
            value = juce::var (new juce::DynamicObject());
            object->setProperty (key, value);
        }

        // The reference stays valid after the local var is gone, because the record's object holds
        // its own reference to the sub-object.
        return *value.getDynamicObject();
    }

    /** Whether a parameter belongs in a record: registered with the host, and no meter output. */
    bool isRecordable (int kind, int id)
    {
        // An id without parameter info is refused, as is an unknown kind. Only floats need the
        // extra test for outputs.
        switch (kind)
        {
            case 0:  if (auto* info = getIntParamInfo (id)) return isHostVisibleInThisProcess (info->host); return false;
            case 1:  if (auto* info = getFloatParamInfo (id)) return isHostVisibleInThisProcess (info->host) && ! P::isOutputFloat (id); return false;
            case 2:  if (auto* info = getBoolParamInfo (id)) return isHostVisibleInThisProcess (info->host); return false;
            default: return false;
        }
    }
}

// Any mode other than 1 counts as 0. In mode 0 the first record is hidden from the list box, so
// row 0 is list index 1; in mode 1 rows and indices agree. hiddenCount is computed from the member
// mode, which therefore has to be declared before it.
LoudnessPresetManager::LoudnessPresetManager (int modeToUse, Target targetToUse, LoudnessPresetManagerHost& owner)
    : mode (modeToUse == 1 ? 1 : 0),
      hiddenCount (mode == 0 ? 1 : 0),
      target (targetToUse),
      pageSet (owner)
{
    listBox.setMultipleSelectionEnabled (true);
    addAndMakeVisible (listBox);

    const std::map<juce::String, std::function<void()>> actions {
        { "Cancel", [this] { cancelEdit(); } },
        { "Commit", [this] { commitEdit(); } },
        { "Load", [this] { loadSelected(); } },
        { "Edit", [this] { beginEdit(); } },
        { "Save", [this] { saveCurrentSettings(); } },
        { "Delete", [this] { confirmDeleteSelected(); } },
        { "moveUp", [this] { moveSelectedUp(); } },
        { "moveDown", [this] { moveSelectedDown(); } },
        { "Import", [this] { importFromFile(); } },
        { "Export", [this] { exportToFile(); } },
        { "Save as Default", [this] { confirmSaveAsDefault(); } },
        { "Factory Reset", [this] { confirmFactoryReset(); } },
    };

    for (const auto& spec : buttonSpecs)
    {
        auto* button = buttons.add (new juce::TextButton (spec.name));
        button->setButtonText (getIconGlyph (spec.face));
        button->getProperties().set ("themed", true);

        if (juce::String (spec.face).startsWithChar ('<'))
            button->getProperties().set ("symbolic", true);

        button->setTooltip (spec.tooltip);
        // at() throws when a name has no entry in the map, so a new button needs both a spec and
        // an action under the same name.
        button->onClick = actions.at (spec.name);
        // Added invisible; resized() decides which set is shown.
        addChildComponent (button);
    }

    target.params.addListener (this);
    listBox.updateContent();
    // Setting the size runs resized(), which indexes the buttons, so they must all exist by now.
    setSize (800, 480);
}

LoudnessPresetManager::~LoudnessPresetManager()
{
    // Unregistering comes first, so that parameter changes stop arriving before the rest is taken
    // down.
    target.params.removeListener (this);
    stopTimer();
    listBox.setModel (nullptr);
}

// The record itself tells whether an edit is open. The separate editing flag is what the parameter
// callbacks read, since they may run on other threads and must not touch the record there.
bool LoudnessPresetManager::isEditing() const
{
    return editedRecord.isObject();
}

juce::var LoudnessPresetManager::getEditedRecord() const
{
    // A deep copy, so a caller cannot change the edit in progress; void when there is none.
    return editedRecord.clone();
}

juce::Button* LoudnessPresetManager::findButton (const juce::String& name)
{
    for (auto* button : buttons)
        if (button->getName() == name)
            return button;

    return nullptr;
}

juce::Array<juce::var> LoudnessPresetManager::getList() const
{
    return mode == 0 ? target.presets.getList() : target.themes.getList();
}

int LoudnessPresetManager::getSelectedRow() const
{
    // With several rows selected this is the topmost one, which is the one that load, edit and
    // save work from.
    return listBox.getNumSelectedRows() > 0 ? listBox.getSelectedRow (0) : -1;
}

juce::Array<juce::var> LoudnessPresetManager::getSelectedRecords() const
{
    const auto list = getList();
    juce::Array<juce::var> records;

    // Collected in list order, whatever order the rows were clicked in. With 5 presets the rows 0
    // to 3 stand for the indices 1 to 4.
    for (int row = 0; row + hiddenCount < list.size(); ++row)
        if (listBox.isRowSelected (row))
            records.add (list[row + hiddenCount]);

    return records;
}

juce::Array<juce::var> LoudnessPresetManager::getUnselectedRecords() const
{
    const auto list = getList();
    juce::Array<juce::var> records;

    for (int i = 0; i < list.size(); ++i)
        if (i < hiddenCount || ! listBox.isRowSelected (i - hiddenCount))
            records.add (list[i]);

    return records;
}

void LoudnessPresetManager::storeList (const juce::Array<juce::var>& list)
{
    // Takes the documents mutex itself for the time of the write, so callers need not lock.
    auto& documents = getLoudnessGlobalDocuments();
    const std::lock_guard guard (documents.mutex);

    if (mode == 0)
        target.presets.setList (juce::var (list));
    else
        target.themes.setList (juce::var (list));
}

void LoudnessPresetManager::refreshAfterListChange()
{
    target.globals.synchronize (0);
    target.globals.synchronize (1);
    // The list box learns the new length before the page's selector is refilled. The closing
    // resized() also switches the button set when an edit has just ended.
    listBox.updateContent();
    pageSet.fillSelector (mode);
    resized();
}

//==============================================================================
void LoudnessPresetManager::loadSelected()
{
    const auto row = getSelectedRow();

    if (row < 0)
        return;

    // Presets go by 1-based id, themes by 0-based index. Row 2 is preset id 2 + 1 + 1 = 4, the
    // record at index 3, but theme index 2.
    if (mode == 0)
        pageSet.selectPresetById (row + hiddenCount + 1);
    else
        pageSet.selectThemeByIndex (row + hiddenCount);
}

void LoudnessPresetManager::beginEdit()
{
    const auto row = getSelectedRow();

    if (row < 0)
        return;

    // Loading comes before the edit opens. Changes still queued are then drained while there is no
    // edited record, so record() discards them.
    loadSelected();
    recordPendingChanges();   // what loading changed is the record's own state, not an edit
    queueFifo.reset();

    // Editing a clone leaves the stored record untouched until the commit, which is what makes
    // cancelling possible.
    auto record = getList()[row + hiddenCount].clone();

    // Without an object isEditing() would stay false and changes would be dropped, so a malformed
    // record is edited as an empty one.
    if (! record.isObject())
        record = juce::var (new juce::DynamicObject());

    editedRecord = record;
    // Raised only once the record is in place, as a change arriving earlier would have nowhere to
    // go.
    editing = true;
    startTimer (30);
    // Locks the selection for the user: commitEdit and cancelEdit look the row up again and rely
    // on it still being the edited one.
    listBox.setEnabled (false);
    resized();
}

void LoudnessPresetManager::commitEdit()
{
    const auto row = getSelectedRow();

    if (row < 0 || ! isEditing())
        return;

    // Fetches the changes other threads have queued since the last timer tick, which would
    // otherwise be missing from the stored record.
    recordPendingChanges();
    auto list = getList();

    // The list is read afresh, so it may have become shorter during the edit; then there is no
    // place to write to and the edit is dropped.
    if (row + hiddenCount < list.size())
    {
        list.set (row + hiddenCount, editedRecord);
        storeList (list);
    }

    listBox.setEnabled (true);
    editing = false;
    stopTimer();
    // Cleared before the refresh, because resized() asks isEditing() which buttons to show.
    editedRecord = juce::var();
    refreshAfterListChange();
}

void LoudnessPresetManager::cancelEdit()
{
    // Puts the stored values back. The editing flag is still up, so the changes this causes may
    // land in the edited record, but that is thrown away below.
    loadSelected();
    editing = false;
    stopTimer();
    queueFifo.reset();
    editedRecord = juce::var();
    // Needs the record cleared first, or the Cancel and Commit buttons would stay.
    resized();
    listBox.setEnabled (true);
}

//==============================================================================
juce::var LoudnessPresetManager::createRecord (const juce::String& name, bool forDefault) const
{
    juce::var record;

    // The default record is made by the target of the current mode, a named one by the presets
    // target in both modes.
    if (forDefault)
        record = mode == 0 ? target.presets.createDefaultRecord() : target.themes.createDefaultRecord();
    else
        record = target.presets.createUserRecord (name);

    // Every record carries the three parameter objects, empty ones included, in this order.
    auto* object = record.getDynamicObject();
    // Built anew because properties keep their insertion order. Only the name, the "user" mark and
    // the three parameter objects get across; other keys of the source record are left behind.
    juce::var ordered (new juce::DynamicObject());
    auto* result = ordered.getDynamicObject();
    result->setProperty ("name", forDefault ? juce::String ("default") : name);

    if (! forDefault)
        result->setProperty ("user", true);

    for (auto* key : paramsKeys)
    {
        auto value = object->getProperty (key);
        // A missing or malformed parameter object becomes an empty one, so readers find all three
        // keys.
        result->setProperty (key, value.getDynamicObject() != nullptr ? value : juce::var (new juce::DynamicObject()));
    }

    return ordered;
}

// Returns at once; onConfirm runs later, and only for the confirm button or Return while the
// manager still exists. The callback must guard its own captures as well, which is why callers
// pass a safe pointer.
void LoudnessPresetManager::ask (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                                 std::function<void()> onConfirm)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&getLookAndFeel()); // before its buttons and field are sized and given fonts
    window->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    PluginLookAndFeel::themeAlertButtons (*window);
    PluginLookAndFeel::placeAlertInsideWindow (*window, this);
    // The final true hands the window over: it is deleted when dismissed, so nothing here frees
    // it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, onConfirm = std::move (onConfirm)] (int result)
    {
        if (result == 1 && safeThis != nullptr)
            onConfirm();
    }), true);
}

void LoudnessPresetManager::reportFailure (const juce::String& title, const juce::String& message)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::WarningIcon, this);
    window->setLookAndFeel (&getLookAndFeel()); // before its buttons and field are sized and given fonts
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    PluginLookAndFeel::themeAlertButtons (*window);
    PluginLookAndFeel::placeAlertInsideWindow (*window, this);
    // No answer is needed, so there is no callback; the window deletes itself when dismissed, by
    // Return or Escape alike.
    window->enterModalState (true, nullptr, true);
}

void LoudnessPresetManager::saveCurrentSettings()
{
    const auto row = getSelectedRow();
    // Offers the name of the topmost selected record, so that confirming straight away leads to
    // the replace question for it. The field is empty when nothing is selected.
    const auto defaultName = row >= 0 ? getList()[row + hiddenCount].getProperty ("name", {}).toString() : juce::String();

    auto* window = new juce::AlertWindow ("Enter preset name", "Please enter the new preset name:", juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&getLookAndFeel()); // before its buttons and field are sized and given fonts
    window->addTextEditor ("text", defaultName, "Name:");
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    auto* field = window->getTextEditor ("text");
    if (field != nullptr)
    {
        field->setSelectAllWhenFocused (true);
        // The buttons take the focus first by default: the field goes before them, also when
        // the window's peer gets the focus only after it has been mapped.
        field->setExplicitFocusOrder (1);
    }

    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    PluginLookAndFeel::themeAlertButtons (*window);
    PluginLookAndFeel::placeAlertInsideWindow (*window, this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, window] (int result)
    {
        if (result != 1 || safeThis == nullptr)
            return;

        // The window can still be read here, since it is deleted only after its callbacks have
        // run. The name is copied out because the follow-up question outlives the window.
        const auto name = window->getTextEditorContents ("text");
        const auto existing = safeThis->findListedRecord (name);

        if (existing < 0)
        {
            safeThis->saveWithName (name);
            return;
        }

        auto* manager = safeThis.getComponent();
        manager->ask ("Replace preset?",
                      "A preset named \"" + name + "\" already exists. Replace it with the current settings?",
                      "Replace", [safeThis, name] { if (safeThis != nullptr) safeThis->saveWithName (name); });
    }), true);

    // Focus only reaches a component that is on the screen.
    if (field != nullptr)
        field->grabKeyboardFocus();
}

// Gives a list index, not a row, or -1. The match is exact and with case, the first of several
// equal names wins, and the hidden record is passed over, so its name counts as free.
int LoudnessPresetManager::findListedRecord (const juce::String& name) const
{
    const auto list = getList();

    for (int i = hiddenCount; i < list.size(); ++i)
        if (list[i].getProperty ("name", {}).toString() == name)
            return i;

    return -1;
}

// Combines a replaced record with its successor at the top level only. Say the old one has "tags"
// and "parametersInt" and the new one "parametersInt": the tags survive, but the new parameter
// object replaces the old one whole, including parameters found only in the old one.
juce::var LoudnessPresetManager::mergeReplacement (const juce::var& oldRecord, const juce::var& newRecord)
{
    auto* oldObject = oldRecord.getDynamicObject();
    auto* newObject = newRecord.getDynamicObject();

    // With nothing to merge key by key, the new record is taken as it is.
    if (oldObject == nullptr || newObject == nullptr)
        return newRecord;

    juce::var merged (new juce::DynamicObject());
    auto* result = merged.getDynamicObject();

    // The new record's keys first, in their order, then what only the old record had.
    for (const auto& property : newObject->getProperties())
        result->setProperty (property.name, property.value);

    for (const auto& property : oldObject->getProperties())
    {
        if (result->hasProperty (property.name))
            continue;

        if (property.name.toString() == "options")
        {
            // The new values are stored as they stand: no look-ahead scaling, current keys.
            auto options = property.value.clone();
            // An "options" value that is no object is left out of the result.
            if (auto* o = options.getDynamicObject())
            {
                o->removeProperty ("scaleLookahead");
                o->setProperty ("version", 2);
                result->setProperty (property.name, options);
            }
            continue;
        }

        // Cloned, so the merged record shares no nested objects with the one it replaces.
        result->setProperty (property.name, property.value.clone());
    }

    return merged;
}

void LoudnessPresetManager::saveWithName (const juce::String& name)
{
    const auto row = getSelectedRow();
    const auto record = createRecord (name, false);
    auto list = getList();
    const auto existing = findListedRecord (name);

    int newRow = -1;

    if (existing >= 0)
    {
        // Replaces in place; position and selection stay as they are, and newRow stays -1.
        list.set (existing, mergeReplacement (list[existing], record));
    }
    else if (row < 0)
    {
        list.add (record);
        // Appended at the end: a list grown to 5 presets gives 5 - 1 - 1 = row 3.
        newRow = list.size() - 1 - hiddenCount;
    }
    else
    {
        // Goes directly below the topmost selected row. With row 1 selected in mode 0, the record
        // is inserted at index 1 + 1 + 1 = 3, which is row 2.
        list.insert (row + hiddenCount + 1, record);
        newRow = row + 1;
    }

    storeList (list);
    // The list box ignores rows beyond the count it knows, so it has to learn the new length
    // before selectRow.
    listBox.updateContent();

    if (newRow >= 0)
        listBox.selectRow (newRow);

    refreshAfterListChange();
}

int LoudnessPresetManager::countUserRecords (const juce::Array<juce::var>& records) const
{
    int count = 0;

    // A record without a "user" property is not counted.
    for (const auto& record : records)
        if ((bool) record.getProperty ("user", false))
            ++count;

    return count;
}

void LoudnessPresetManager::confirmDeleteSelected()
{
    const auto selected = getSelectedRecords();
    const auto users = countUserRecords (selected);

    // The question is asked only when user records are among the selected ones; otherwise the
    // deletion goes ahead at once.
    if (users == 0)
    {
        deleteSelected();
        return;
    }

    // A single record is named, several are counted: 3 selected with 1 of the user's gives "Delete
    // the 3 selected presets (1 user preset)? This cannot be undone."
    const auto message = selected.size() == 1
        ? "Delete the preset \"" + selected.getReference (0).getProperty ("name", {}).toString() + "\"? This cannot be undone."
        : "Delete the " + juce::String (selected.size()) + " selected presets (" + juce::String (users)
              + (users == 1 ? " user preset)? " : " user presets)? ") + "This cannot be undone.";

    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    ask ("Delete presets?", message, "Delete", [safeThis] { if (safeThis != nullptr) safeThis->deleteSelected(); });
}

void LoudnessPresetManager::deleteSelected()
{
    storeList (getUnselectedRecords());
    refreshAfterListChange();
    // Deselecting has to wait until the unselected records have been stored, as the selection
    // defines what is deleted. Afterwards the same row numbers would point at other records.
    listBox.deselectAllRows();
}

void LoudnessPresetManager::moveSelectedUp()
{
    auto list = getList();
    const auto rows = list.size() - hiddenCount;

    // Starts at row 1, since row 0 has nothing above it and the hidden record must keep its place.
    // Going downwards moves a block in step: with rows 2 and 3 selected, 2 changes places with 1,
    // then 3 with the freed 2, and the selection ends on 1 and 2.
    for (int i = 1; i < rows; ++i)
        if (listBox.isRowSelected (i))
        {
            listBox.deselectRow (i);
            listBox.selectRangeOfRows (i - 1, i - 1, true);
            list.swap (i - 1 + hiddenCount, i + hiddenCount);
        }

    storeList (list);
    refreshAfterListChange();
}

void LoudnessPresetManager::moveSelectedDown()
{
    auto list = getList();
    const auto rows = list.size() - hiddenCount;

    // Runs from the bottom, starting at the last row that has one below it. In the other direction
    // the row just selected at i + 1 would be met next and carried on to the end of the list. Rows
    // 1 and 2 become 2 and 3.
    for (int i = rows - 2; i >= 0; --i)
        if (listBox.isRowSelected (i))
        {
            listBox.deselectRow (i);
            listBox.selectRangeOfRows (i + 1, i + 1, true);
            list.swap (i + hiddenCount, i + 1 + hiddenCount);
        }

    storeList (list);
    refreshAfterListChange();
}

//==============================================================================
void LoudnessPresetManager::importFromFile()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // Kept in a member because the chooser has to outlive this call while its dialog is open.
    chooser = std::make_unique<juce::FileChooser> ("Select a file to import", desktop.isDirectory() ? desktop : juce::File(),
                                                   mode == 0 ? "*.preset" : "*.theme");
    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis] (const juce::FileChooser& c)
                          {
                              // A cancelled dialog reports an empty file, and then nothing is
                              // imported.
                              if (safeThis != nullptr && c.getResult() != juce::File())
                                  safeThis->importFrom (c.getResult());
                          });
}

void LoudnessPresetManager::importFrom (const juce::File& file)
{
    const auto result = mode == 0 ? target.presets.importRecords (file, target.globals)
                                  : target.themes.importRecords (file, target.globals);

    // The list box and selector are refreshed only when the import succeeded.
    if (result.wasOk())
        refreshAfterListChange();
}

void LoudnessPresetManager::exportToFile()
{
    if (getSelectedRecords().isEmpty())
        return;

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    chooser = std::make_unique<juce::FileChooser> ("Select a file to export", desktop.isDirectory() ? desktop : juce::File(),
                                                   mode == 0 ? "*.preset" : "*.theme");
    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safeThis] (const juce::FileChooser& c)
                          {
                              if (safeThis != nullptr && c.getResult() != juce::File())
                                  safeThis->exportTo (c.getResult());
                          });
}

void LoudnessPresetManager::exportTo (const juce::File& file)
{
    // Read again rather than passed on, since the selection may have changed while the dialog was
    // open.
    const auto records = getSelectedRecords();

    if (records.isEmpty())
        return;

    const auto result = LoudnessPresets<0>::exportRecords (file, records);

    if (result.failed())
        reportFailure ("Export failed", result.getErrorMessage() + ".");
}

void LoudnessPresetManager::confirmSaveAsDefault()
{
    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    ask ("Save as default?",
         "Save the current settings as the default for all instances? "
         "You can always restore the original defaults using the Factory Reset button.",
         "OK", [safeThis] { if (safeThis != nullptr) safeThis->saveAsDefault(); });
}

void LoudnessPresetManager::saveAsDefault()
{
    target.globals.setDefaultPreset (createRecord ("default", true));
    // The page set takes over the new default before the list and selector are refreshed.
    pageSet.syncAfterDefaultChange (mode);
    refreshAfterListChange();
}

void LoudnessPresetManager::confirmFactoryReset()
{
    const auto users = countUserRecords (getList());

    // Without user records there is nothing that could not be restored, so no question is asked.
    if (users == 0)
    {
        factoryReset();
        return;
    }

    juce::Component::SafePointer<LoudnessPresetManager> safeThis (this);
    ask ("Factory reset?",
         "Restore the factory presets? Your " + juce::String (users) + (users == 1 ? " user preset" : " user presets")
             + " will be removed. This cannot be undone.",
         "Factory Reset", [safeThis] { if (safeThis != nullptr) safeThis->factoryReset(); });
}

void LoudnessPresetManager::factoryReset()
{
    // The saved default goes as well, not only the list; this is what undoes saveAsDefault().
    target.globals.clearDefaultPreset();

    {
        // Locked here because the list is restored directly instead of through storeList. The
        // block releases the mutex before the page set and the globals are called.
        auto& documents = getLoudnessGlobalDocuments();
        const std::lock_guard guard (documents.mutex);

        if (mode == 0)
            target.presets.restoreFactoryList (documents);
        else
            target.themes.restoreFactoryList (documents);
    }

    pageSet.syncAfterDefaultChange (mode);
    refreshAfterListChange();
}

//==============================================================================
void LoudnessPresetManager::floatParameterChanged (int id, float, float newValue, bool)
{
    // Outside an edit the callback ends after reading the flag. All three callbacks carry the
    // value as a double, which holds every 32-bit int exactly, so one queue serves all kinds.
    if (editing.load() && isRecordable (1, id))
        queueChange ({ 1, id, (double) newValue });
}

void LoudnessPresetManager::intParameterChanged (int id, int, int newValue, bool)
{
    if (editing.load() && isRecordable (0, id))
        queueChange ({ 0, id, (double) newValue });
}

void LoudnessPresetManager::boolParameterChanged (int id, bool, bool newValue, bool)
{
    if (editing.load() && isRecordable (2, id))
        queueChange ({ 2, id, newValue ? 1.0 : 0.0 });
}

void LoudnessPresetManager::queueChange (const Change& change)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        recordPendingChanges();   // keeps the order of earlier changes from other threads
        record (change);
        return;
    }

    // Any other thread: the change waits for the message thread (a full queue drops it).
    const auto scope = queueFifo.write (1);

    // A write of one element uses only the first block; its size is 0 when the queue is full. The
    // entry becomes readable when the scope ends, after it has been filled.
    if (scope.blockSize1 > 0)
        queue[(size_t) scope.startIndex1] = change;
}

void LoudnessPresetManager::recordPendingChanges()
{
    // Belongs on the message thread, the only place where the edited record is changed. The read
    // takes everything ready at this moment, and forEach also covers entries that wrap round the
    // end of the buffer.
    const auto scope = queueFifo.read (queueFifo.getNumReady());
    scope.forEach ([this] (int index) { record (queue[(size_t) index]); });
}

void LoudnessPresetManager::timerCallback()
{
    recordPendingChanges();
}

void LoudnessPresetManager::record (const Change& change)
{
    // Changes that arrive with no edit open end here; beginEdit relies on this.
    if (! editedRecord.isObject())
        return;

    auto& object = subObject (editedRecord, paramsKeys[change.kind]);
    const juce::Identifier identifier (P::getIdentifier (change.kind, change.id));

    // Restores the parameter's own type, so that a bool queued as 1.0 is stored as true. Setting
    // the same key again overwrites it, so the last value of each parameter is the one kept.
    switch (change.kind)
    {
        case 0:  object.setProperty (identifier, (int) change.value); break;
        case 1:  object.setProperty (identifier, change.value); break;
        default: object.setProperty (identifier, change.value != 0.0); break;
    }
}

//==============================================================================
int LoudnessPresetManager::getNumRows()
{
    // An empty preset list would otherwise give 0 - 1 = -1 rows.
    return std::max (0, getList().size() - hiddenCount);
}

void LoudnessPresetManager::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto text = findColour (juce::ListBox::textColourId);
    const auto back = findColour (juce::ListBox::backgroundColourId);
    const auto odd = (row % 2) != 0;
    // Odd rows are told apart by mixing 3 percent of the opposite colour into both fill and ink.
    // Selection swaps the two roles, so the stripes stay visible there as well.
    const auto textBlend = text.interpolatedWith (back, 0.03f);
    const auto backBlend = back.interpolatedWith (text, 0.03f);

    const auto fill = selected ? (odd ? textBlend : text) : (odd ? backBlend : back);
    const auto ink = selected ? (odd ? backBlend : back) : (odd ? textBlend : text);

    g.setColour (fill);
    g.fillRect (0, 0, width, height);

    const auto list = getList();

    // A row the list no longer reaches gets its background only.
    if (row + hiddenCount < list.size())
    {
        g.setColour (ink);
        g.setFont (createUiFont (13.0f));
        g.drawText (list[row + hiddenCount].getProperty ("name", {}).toString(), 2, 0, width - 4, height,
                    juce::Justification::centredLeft, true);
    }
}

void LoudnessPresetManager::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    loadSelected();
}

void LoudnessPresetManager::resized()
{
    const auto editingNow = isEditing();

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;

    const auto add = [&row] (juce::Component& c, float width) { row.items.add (juce::FlexItem (c).withWidth (width).withHeight (22.0f)); };
    const auto gap = [&row] { row.items.add (juce::FlexItem().withWidth (5.0f)); };

    // Relies on the buttons having been created in the order of the table.
    for (size_t i = 0; i < std::size (buttonSpecs); ++i)
        buttons[(int) i]->setVisible (buttonSpecs[i].whileEditing == editingNow);

    if (editingNow)
    {
        add (*buttons[0], 60.0f); gap(); add (*buttons[1], 60.0f); gap();
    }
    else
    {
        for (int i = 2; i <= 9; ++i)
        {
            add (*buttons[i], (float) buttonSpecs[i].width);
            if (i < 9)
                gap();
        }

        // The flexible item takes the spare width and pushes the last two buttons to the right
        // edge. At 800 pixels the row has 784: 455 for the left group, 245 for the right one, 84
        // between.
        row.items.add (juce::FlexItem().withFlex (1.0f));
        add (*buttons[10], 120.0f); gap(); add (*buttons[11], 120.0f);
    }

    auto area = getLocalBounds();
    area.removeFromLeft (8);
    area.removeFromRight (8);
    area.removeFromTop (16);
    area.removeFromBottom (8);

    // Buttons take their height first and the list gets the rest. At 480 pixels, 456 remain inside
    // the margins, which leaves 430 for the list after 22 and 4.
    auto buttonArea = area.removeFromBottom (std::min (22, area.getHeight()));
    area.removeFromBottom (std::min (4, area.getHeight()));
    listBox.setBounds (area);
    row.performLayout (buttonArea);
    repaint();
}

} // namespace qel
