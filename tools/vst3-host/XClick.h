#pragma once

namespace xclick
{
/** Presses and releases the left mouse button at a point of the X screen, as a user's click
    (XTest); false when there is no display or no XTest. */
bool clickAt (int x, int y);
} // namespace xclick
