#pragma once

// JUCE installs its X error handlers only in applications. Under Xvfb without a window manager a
// new window's state query names an atom that does not exist, and Xlib's default handler would end
// a test process: tests that put windows on the display ignore X errors, as the program does.

#include <dlfcn.h>

namespace testsupport
{
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (::dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}
} // namespace testsupport
