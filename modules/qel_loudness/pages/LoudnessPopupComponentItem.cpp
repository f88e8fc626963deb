/*
 * Lends a page's component to an open popup menu: the constructor makes it a child and fixes the
 * item's size from it, and the destructor reparents it, with safe pointers covering the case where
 * either component is deleted first.
 */
namespace qel
{

LoudnessPopupComponentItem::LoudnessPopupComponentItem (juce::Component& c, juce::Component& h)
    : juce::PopupMenu::CustomComponent (false), shown (&c), home (&h)
{
    width = juce::jmax (240, c.getWidth());
    height = juce::jmax (24, c.getHeight());
    addAndMakeVisible (c);
}

LoudnessPopupComponentItem::~LoudnessPopupComponentItem()
{
    if (shown == nullptr)
        return;

    if (home == nullptr)
    {
        removeChildComponent (shown.getComponent());
        return;
    }

    home->addChildComponent (shown.getComponent());
    shown->setTopLeftPosition (pagemaths::getParkedPosition (shown->getPosition()));
    shown->setVisible (true);
    // Posted rather than called, so the relayout runs after this destructor has finished.
    home->postCommandMessage (LoudnessAudioProcessorEditor::relayoutCommand);
}

void LoudnessPopupComponentItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = width;
    idealHeight = height;
}

void LoudnessPopupComponentItem::resized()
{
    if (shown != nullptr)
        shown->setBounds (getLocalBounds());
}

} // namespace qel
