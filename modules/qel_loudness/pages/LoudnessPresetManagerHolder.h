#pragma once

namespace qel
{

/** The top-level window of a preset (mode 0) or theme (mode 1) manager: at least 800 x 480,
    always on top, closed through its owner. */
class LoudnessPresetManagerHolder : public juce::DocumentWindow
{
public:
    /** onClose takes the window out of its owner, which deletes it. */
    LoudnessPresetManagerHolder (int mode, LoudnessPresetManager::Target target, LoudnessPresetManagerHost& pageSet,
                                 juce::LookAndFeel* lookAndFeel, std::function<void()> onClose);
    ~LoudnessPresetManagerHolder() override;

    void closeButtonPressed() override;

    int getMode() const noexcept { return mode; }
    LoudnessPresetManager& getManager() noexcept { return *manager; }

private:
    const int mode;
    LoudnessPresetManager* manager = nullptr;
    std::function<void()> onClose;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManagerHolder)
};

} // namespace qel
