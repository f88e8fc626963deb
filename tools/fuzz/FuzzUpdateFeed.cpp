// The update manifest as the update check reads it.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzsupport::initialiseJuce();

    // As the fetch reads the body: UTF-8 text up to the first zero byte.
    const auto* text = reinterpret_cast<const char*> (data);
    const auto length = std::find (text, text + size, '\0') - text;
    const auto feed = qel::parseUpdateFeed (juce::String::fromUTF8 (text, (int) length));

    if (! feed.error.empty() && ! feed.entries.empty())
        fuzzsupport::fail ("an update feed with an error also has entries");

    return 0;
}
