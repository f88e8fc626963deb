// The component manager's registries, group dividers, the box pool and the button strip.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

TEST (GuiComponentManager, RegistriesReturnTheSameComponentPerKey)
{
    GuiComponentManager manager;

    // The text and the suffix together form the key, so "Gain" with "#2" is a second label.
    auto& a = manager.getLabel ("Gain", "");
    EXPECT_EQ (&a, &manager.getLabel ("Gain", ""));
    EXPECT_NE (&a, &manager.getLabel ("Gain", "#2"));
    // A label shows the text it is registered under.
    EXPECT_EQ (a.getText(), "Gain");
    EXPECT_TRUE ((bool) a.getProperties()["themed"]);
    EXPECT_EQ (a.getParentComponent(), &manager);
    EXPECT_TRUE (a.isVisible());

    auto& button = manager.getTextButton ("key", "First", false);
    // The key alone finds the button. The text and flag of a later call are ignored, so "First"
    // and the non-symbolic state from the first call remain.
    EXPECT_EQ (&button, &manager.getTextButton ("key", "Second", true));
    EXPECT_EQ (button.getButtonText(), "First");
    EXPECT_FALSE ((bool) button.getProperties()["symbolic"]);
    EXPECT_EQ (button.getTooltip(), "key");

    // A recognised name in angle brackets is replaced by a single symbol character and marks the
    // button as symbolic, while the tooltip keeps the name as passed. A plain word such as "Open"
    // is shown unchanged.
    auto& icon = manager.getIconButton ("<close>", "");
    EXPECT_EQ (icon.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0xE5CD));
    EXPECT_TRUE ((bool) icon.getProperties()["symbolic"]);
    EXPECT_EQ (icon.getTooltip(), "<close>");

    auto& plain = manager.getIconButton ("Open", "");
    EXPECT_EQ (plain.getButtonText(), "Open");
    EXPECT_FALSE ((bool) plain.getProperties()["symbolic"]);

    // The key is separate from the symbol here, so several buttons can share "<close>" and still
    // be distinct. The tooltip comes from the key.
    auto& keyed = manager.getKeyedIconButton ("Threshold link", "<close>", "");
    EXPECT_NE (&keyed, &icon);
    EXPECT_EQ (keyed.getTooltip(), "Threshold link");
    EXPECT_TRUE ((bool) keyed.getProperties()["symbolic"]);

    // The suffix goes into the component name, which keeps keys apart, but not into the visible
    // title.
    auto& group = manager.getGroup ("Limiter", "x");
    EXPECT_EQ (group.getName(), "Limiterx");
    EXPECT_EQ (group.getText(), "Limiter");

    // Both boxes get the same component name whatever their key, so the name cannot be used to
    // tell them apart.
    EXPECT_EQ (manager.getListBox ("a", nullptr).getName(), "presets");
    EXPECT_EQ (manager.getListBox ("b", nullptr).getName(), "presets");
}

TEST (GuiComponentManager, LabelItemWidths)
{
    GuiComponentManager manager;

    // Empty text measures 0, which leaves just the 4 pixels of padding.
    const auto empty = manager.makeLabelItem ("", 0.0f, "");
    EXPECT_FLOAT_EQ (empty.width, 4.0f);
    EXPECT_FLOAT_EQ (empty.flexGrow, 0.0f);
    EXPECT_FLOAT_EQ (empty.flexShrink, 1.0f);

    // Fetches the registered label first, so the test can observe the size that makeLabelItem
    // gives to that same component.
    auto& label = manager.getLabel ("Ratio", "");
    const auto item = manager.makeLabelItem ("Ratio", 0.0f, "");
    EXPECT_FLOAT_EQ (item.width, label.getFont().getStringWidthFloat ("Ratio") + 4.0f);
    EXPECT_EQ (label.getWidth(), (int) item.width);

    // With a non-zero second argument the label is set to width 0 and no longer to its text width.
    manager.makeLabelItem ("Ratio", 0.5f, "");
    EXPECT_EQ (label.getWidth(), 0);
}

TEST (GuiComponentManager, GroupDividersFollowTheNeighbourRule)
{
    struct Case { int gap; int leftHeight; juce::String leftTitle; bool expected; };
    const Case cases[] = {
        { 12, 100, "Left", true },
        { 13, 100, "Left", false },
        { 0, 100, "Left", true },
        { -1, 100, "Left", false },      // overlapping horizontally
        { 12, 100, "", false },          // an untitled group is no neighbour
        { 12, 40, "Left", false },       // overlapping by exactly half the smaller height
    };

    for (const auto& c : cases)
    {
        GuiComponentManager manager;
        // The untitled case is registered under "L" and its text is then cleared, which shows that
        // the rule looks at the visible title and not at the key.
        auto& left = manager.getGroup (c.leftTitle.isEmpty() ? juce::String ("L") : c.leftTitle, "");
        left.setText (c.leftTitle);
        auto& right = manager.getGroup ("Right", "");

        left.setBounds (0, 0, 100, c.leftHeight);
        // A left group of height 100 lines up fully with the right one. A left group of height 40
        // meets a right one starting at y = 20, so they share 20 pixels: exactly half of 40, which
        // is not enough.
        right.setBounds (100 + c.gap, c.leftHeight == 100 ? 0 : 20, 100, 100);
        manager.updateGroupDividers();

        SCOPED_TRACE (c.gap);
        EXPECT_EQ ((bool) right.getProperties()["groupDivider"], c.expected);
        // The mark belongs to the group on the right of the gap; the left one stays unmarked.
        EXPECT_FALSE ((bool) left.getProperties()["groupDivider"]);
    }

    // A neighbour that goes away clears the divider again.
    GuiComponentManager manager;
    auto& left = manager.getGroup ("A", "");
    auto& right = manager.getGroup ("B", "");
    left.setBounds (0, 0, 100, 50);
    right.setBounds (105, 0, 100, 50);
    manager.updateGroupDividers();
    EXPECT_TRUE ((bool) right.getProperties()["groupDivider"]);
    // A hidden group no longer counts as a neighbour, but the mark changes only when the dividers
    // are updated again.
    left.setVisible (false);
    manager.updateGroupDividers();
    EXPECT_FALSE ((bool) right.getProperties()["groupDivider"]);
}

TEST (FlexBoxPool, HandsOutFreshBoxesAndGrowsPastItsSize)
{
    FlexBoxPool pool (1024);
    juce::Component c;

    std::vector<juce::FlexBox*> handed;

    for (int i = 0; i < 1024; ++i)
        handed.push_back (&pool.acquireWithItem (c));

    // This is request 1025 of a pool built for 1024. It must return a new box and leave the
    // earlier ones in place, since the test still reads through their pointers.
    auto& extra = pool.acquire (juce::FlexBox::Direction::column);
    EXPECT_EQ (std::find (handed.begin(), handed.end(), &extra), handed.end());
    EXPECT_EQ (extra.flexDirection, juce::FlexBox::Direction::column);
    EXPECT_TRUE (extra.items.isEmpty());
    EXPECT_EQ (handed.back()->items.size(), 1); // the last box keeps its item
    EXPECT_EQ (pool.getNumInUse(), 1025u);

    // Resetting starts again at the first box, which is reused. Its old item must be gone by the
    // time it is handed out.
    pool.reset();
    auto& first = pool.acquire (juce::FlexBox::Direction::row);
    EXPECT_EQ (&first, handed.front());
    EXPECT_TRUE (first.items.isEmpty());
}

TEST (ButtonStrip, RightAlignedWithFourPixelGaps)
{
    juce::Component container;
    container.setSize (200, 40);
    juce::TextButton a, b;
    container.addAndMakeVisible (a);
    container.addAndMakeVisible (b);
    // The strip positions the buttons by the widths they already have, so these are set before
    // layout.
    a.setSize (30, 20);
    b.setSize (40, 20);

    ButtonStrip strip (&container);
    strip.getEntries() = { &a, &b };
    strip.layout();
    // Working from the right edge: 200 - 4 - 40 = 156 for b, then 156 - 4 - 30 = 122 for a.
    EXPECT_EQ (a.getPosition(), juce::Point<int> (122, 5));
    EXPECT_EQ (b.getPosition(), juce::Point<int> (156, 5));

    // A null entry has no width but still adds a gap of 4, which moves a from 122 to 118 and
    // leaves b in place.
    strip.getEntries() = { &a, nullptr, &b };
    strip.layout();
    EXPECT_EQ (a.getX(), 118);
    EXPECT_EQ (b.getX(), 156);
}
