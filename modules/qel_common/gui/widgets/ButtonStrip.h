#pragma once

namespace qel
{

/** A right-aligned row of buttons at y = 5 in a container, 4 px apart and ending 4 px short of
    the container's right edge. A null entry keeps a 4 px gap. */
class ButtonStrip
{
public:
    ButtonStrip() = default;
    explicit ButtonStrip (juce::Component* containerToUse) : container (containerToUse) {}

    void setContainer (juce::Component* newContainer) noexcept { container = newContainer; }
    std::vector<juce::Component*>& getEntries() noexcept { return entries; }

    void layout();

private:
    juce::Component* container = nullptr;
    std::vector<juce::Component*> entries;
};

} // namespace qel
