/*
 * Keeps a process-wide list of live holders and makes the newest surviving look-and-feel the
 * desktop's default. The constructor registers a holder and the destructor removes it, both under
 * holdersMutex; applyNewest then works the default out again from the whole list, so holders may
 * go in any order.
 */
namespace qel
{

namespace
{
    std::mutex& holdersMutex()
    {
        static std::mutex m;
        return m;
    }

    std::vector<PluginDefaultLookAndFeel*>& holders()
    {
        static std::vector<PluginDefaultLookAndFeel*> list;
        return list;
    }

    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

PluginDefaultLookAndFeel::PluginDefaultLookAndFeel (juce::LookAndFeel* lookAndFeelToUse)
    : lookAndFeel (lookAndFeelToUse)
{
    if (lookAndFeelToUse == nullptr || PluginTheme::getApplicationTheme() != nullptr || ! onMessageThread())
        return;

    holding = true;
    {
        const std::lock_guard<std::mutex> l (holdersMutex());
        holders().push_back (this);
    }
    applyNewest();
}

PluginDefaultLookAndFeel::~PluginDefaultLookAndFeel()
{
    if (! holding)
        return;

    {
        const std::lock_guard<std::mutex> l (holdersMutex());
        auto& list = holders();
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
    }
    if (onMessageThread())
        applyNewest();
}

void PluginDefaultLookAndFeel::applyNewest()
{
    // Stays null when no holder has a living look-and-feel; setDefaultLookAndFeel then restores
    // JUCE's own.
    juce::LookAndFeel* newest = nullptr;
    {
        const std::lock_guard<std::mutex> l (holdersMutex());
        for (auto it = holders().rbegin(); it != holders().rend() && newest == nullptr; ++it)
            newest = (*it)->lookAndFeel.get();
    }

    // The lock has ended by here: the change calls out to windows, and a holder made or destroyed
    // in such a callback takes the same non-recursive mutex.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == newest)
        return;

    juce::LookAndFeel::setDefaultLookAndFeel (newest);

    // Fonts in JUCE's default typeface were looked up through the old default: look them up anew.
    juce::Typeface::clearTypefaceCache();
}

} // namespace qel
