/*
 * Places the non-null entries left to right in the container, raising each one above its siblings
 * without giving it focus.
 */
namespace qel
{

void ButtonStrip::layout()
{
    if (entries.empty() || container == nullptr)
        return;

    int total = 0;

    for (auto* entry : entries)
        total += (entry != nullptr ? entry->getWidth() : 0) + 4;

    // Width 200 with buttons 30 and 40 wide gives total 78, so they start at 122 and 156.
    auto x = container->getWidth() - total;

    for (auto* entry : entries)
    {
        if (entry != nullptr)
        {
            entry->setTopLeftPosition (x, 5);
            entry->toFront (false);
            x += entry->getWidth();
        }

        x += 4;
    }
}

} // namespace qel
