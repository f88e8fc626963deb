#pragma once

namespace xclick
{
/** Presses and releases a mouse button (1 left, 2 middle, 3 right) at a point of the X screen,
    `clicks` times in a row (2 is a double-click), as a user's click (XTest); false when there is
    no display or no XTest. */
bool clickAt (int x, int y, int button = 1, int clicks = 1);
/** Types lower-case letters, digits and spaces into the window with the keyboard focus (XTest);
    false when there is no display or no XTest. */
bool typeText (const char* text);
/** Moves the pointer to a point of the X screen (XTest); false when there is no display or no XTest. */
bool moveTo (int x, int y);
} // namespace xclick
