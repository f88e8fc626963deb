/*
 * Keeps labels, groups, buttons, links and list boxes in maps by string key. A getter creates,
 * shows and sets up its widget on the first request for a key, and later requests return that same
 * widget untouched, so a layout can ask for it again each time. Group dividers are worked out from
 * the bounds the groups already have, so updateGroupDividers belongs after the layout that
 * positions them.
 */
namespace qel
{

GuiComponentManager::~GuiComponentManager()
{
    // Reverse order of declaration, list boxes first, as the members would go anyway; spelt out
    // because the children must be gone before the Component base.
    listBoxes.clear();
    hyperlinks.clear();
    buttons.clear();
    textEditors.clear();
    groups.clear();
    labels.clear();
}

juce::Font GuiComponentManager::getFont()
{
    return createUiFont (13.0f);
}

// Does nothing itself; the getters call it once per new widget, with 0 for groups, 2 for links and
// 3 for list boxes.
void GuiComponentManager::applyStyle (juce::Component&, int) {}

template <typename Map, typename... Args>
auto& GuiComponentManager::findOrCreate (Map& map, const juce::String& key, bool& created, Args&&... args)
{
    // For a key already present, try_emplace constructs nothing and the arguments go unused.
    const auto [it, inserted] = map.try_emplace (key.toStdString(), std::forward<Args> (args)...);
    created = inserted;

    if (inserted)
    {
        addAndMakeVisible (it->second);
    }

    return it->second;
}

juce::Label& GuiComponentManager::getLabel (const juce::String& text, const juce::String& suffix)
{
    bool created = false;
    // Only the joined string identifies a label: "ab" with no suffix and "a" with suffix "b" share
    // one, which keeps the text of the first request.
    auto& label = findOrCreate (labels, text + suffix, created);

    if (created)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (getFont());
        label.setJustificationType (juce::Justification::left);
        label.setEditable (false, false);
        label.setWantsKeyboardFocus (false);
        label.getProperties().set ("themed", true);
    }

    return label;
}

juce::FlexItem GuiComponentManager::makeLabelItem (const juce::String& text, float width, const juce::String& suffix)
{
    auto& label = getLabel (text, suffix);

    // A width of 0 asks for the measured text width plus 4 px to spare.
    if (width == 0.0f)
        width = label.getFont().getStringWidthFloat (text) + 4.0f;

    // A width of 37.6 sizes the label to 37, while the flex item keeps 37.6 and may shrink but not
    // grow.
    label.setSize (width < 1.0f ? 0 : (int) width, label.getHeight());
    return juce::FlexItem (label).withWidth (width).withFlex (0.0f, 1.0f);
}

juce::GroupComponent& GuiComponentManager::getGroup (const juce::String& title, const juce::String& suffix)
{
    const auto key = title + suffix;
    bool created = false;
    auto& group = findOrCreate (groups, key, created);

    if (created)
    {
        group.setName (key);
        group.setText (title);
        applyStyle (group, 0);
        group.setTextLabelPosition (juce::Justification::centredTop);
    }

    return group;
}

juce::TextButton& GuiComponentManager::getTextButton (const juce::String& key, const juce::String& text, bool symbolic)
{
    bool created = false;
    auto& button = findOrCreate (buttons, key, created);

    if (created)
    {
        button.setName (text);
        button.setTooltip (key);
        button.getProperties().set ("themed", true);

        if (symbolic)
            button.getProperties().set ("symbolic", true);

        button.setButtonText (text);
    }

    return button;
}

juce::TextButton& GuiComponentManager::getIconButton (const juce::String& text, const juce::String& suffix)
{
    const auto symbolic = text.startsWithChar ('<');
    // The key is built from the text before its glyph replaces it, so the tooltip shows the
    // readable form.
    return getTextButton (text + suffix, symbolic ? getIconGlyph (text) : text, symbolic);
}

juce::TextButton& GuiComponentManager::getKeyedIconButton (const juce::String& key, const juce::String& iconText, const juce::String& suffix)
{
    return getTextButton (key + suffix, getIconGlyph (iconText), true);
}

PluginHyperlinkButton& GuiComponentManager::getHyperlink (const juce::String& linkText, const juce::String& urlText)
{
    bool created = false;
    // The key is the link text alone, so a second request with another URL returns the link with
    // its first URL.
    auto& link = findOrCreate (hyperlinks, linkText, created, linkText, juce::URL (urlText));

    if (created)
    {
        applyStyle (link, 2);
        link.setFont (withUnderline (getFont()), false, juce::Justification::centred);
    }

    return link;
}

juce::ListBox& GuiComponentManager::getListBox (const juce::String& key, juce::ListBoxModel* model)
{
    bool created = false;
    // The model counts only on creation; a later call with a different one leaves the list's model
    // as it was.
    auto& list = findOrCreate (listBoxes, key, created, "presets", model);

    if (created)
        applyStyle (list, 3);

    return list;
}

void GuiComponentManager::updateGroupDividers()
{
    const auto countsAsNeighbour = [] (const juce::GroupComponent& g)
    {
        return g.isVisible() && g.getText().isNotEmpty();
    };

    for (auto& [key, group] : groups)
    {
        bool divider = false;

        if (countsAsNeighbour (group))
        {
            const auto g = group.getBounds();

            for (auto& [otherKey, other] : groups)
            {
                if (&other == &group || ! countsAsNeighbour (other))
                    continue;

                const auto p = other.getBounds();
                const auto gap = g.getX() - p.getRight();
                const auto overlap = std::min (p.getBottom(), g.getBottom()) - std::max (p.getY(), g.getY());

                // Marks the group on the right of a pair. With the neighbour ending at x 100 and
                // this one starting at 108, the gap is 8; heights 0 to 200 and 20 to 120 overlap
                // by 100, more than half the smaller height.
                if (gap >= 0 && gap <= 12 && 2 * overlap > std::min (p.getHeight(), g.getHeight()))
                {
                    divider = true;
                    break;
                }
            }
        }

        // Repaints only on a change; a group that is hidden or has lost its title gets its divider
        // cleared here.
        if ((bool) group.getProperties().getWithDefault ("groupDivider", false) != divider)
        {
            group.getProperties().set ("groupDivider", divider);
            group.repaint();
        }
    }
}

} // namespace qel
