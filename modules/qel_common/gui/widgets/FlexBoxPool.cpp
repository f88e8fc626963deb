/*
 * Hands out layout boxes in order from a growing pool; the helpers build on acquire, so each call
 * to them uses up one box.
 */
namespace qel
{

FlexBoxPool::FlexBoxPool (size_t initialSize) : boxes (initialSize) {}

juce::FlexBox& FlexBoxPool::acquire (juce::FlexBox::Direction direction)
{
    if (count == boxes.size())
        boxes.emplace_back();

    auto& box = boxes[count++];
    // Drops the items left from an earlier layout, which may point to other components.
    box = juce::FlexBox();
    box.flexDirection = direction;
    return box;
}

juce::FlexBox& FlexBoxPool::acquireWithItem (juce::Component& component)
{
    auto& box = acquire (juce::FlexBox::Direction::row);
    box.items.add (juce::FlexItem (component).withFlex (1.0f, 1.0f, 0.0f));
    return box;
}

juce::FlexBox& FlexBoxPool::acquireGroupRow (GuiComponentManager& manager, const juce::String& name)
{
    return acquireWithItem (manager.getGroup (name, {}));
}

} // namespace qel
