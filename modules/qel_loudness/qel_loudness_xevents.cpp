// The X11 declarations JUCE keeps to its own native code; this unit alone sees them, and none of
// the module's other headers (X11's macros would clash with their names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include "editor/LoudnessXEventWake.h"
#include "editor/LoudnessXEventWake.cpp"
