#pragma once

namespace qel
{

class GuiComponentManager;

/** Reusable FlexBox objects for relayouts that allocate nothing once the pool is warm. The owner
    calls reset() at the start of every relayout; acquire() then hands out the boxes in order.
    When every box of the pool is in use the pool grows, so a box that is still part of the layout
    being built is never handed out a second time. */
class FlexBoxPool
{
public:
    explicit FlexBoxPool (size_t initialSize = 1024);

    void reset() noexcept { count = 0; }

    /** The next box, reset to an empty FlexBox with the given direction. */
    juce::FlexBox& acquire (juce::FlexBox::Direction direction);

    /** A row box holding one item for the component (grow 1, shrink 1, basis 0). */
    juce::FlexBox& acquireWithItem (juce::Component& component);

    /** A row box holding the manager's group of that name. */
    juce::FlexBox& acquireGroupRow (GuiComponentManager& manager, const juce::String& name);

    size_t getNumInUse() const noexcept { return count; }
    size_t getCapacity() const noexcept { return boxes.size(); }

private:
    // A deque keeps the addresses of boxes already handed out when it grows.
    std::deque<juce::FlexBox> boxes;
    size_t count = 0;

    JUCE_DECLARE_NON_COPYABLE (FlexBoxPool)
};

} // namespace qel
