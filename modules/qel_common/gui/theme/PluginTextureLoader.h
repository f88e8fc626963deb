#pragma once

namespace qel
{

/** Paints a picture into an image that the caller has already created at the size it needs,
    over its present contents (nothing is cleared first).

    When path names an image file (PNG, JPEG or GIF) the file's picture is stretched over the whole
    image, each direction on its own, at high resampling quality. Otherwise (no path, or a file that
    is missing, unreadable or of another format) the encoded picture in data is drawn at its own
    size at the top-left corner. Data of 4 bytes or fewer, or that no format recognises, leaves the
    image as it was. Nothing is reported: a user's texture file that can't be used simply gives the
    embedded picture.

    Touches nothing but the image and the file; runs on the caller's thread. */
void loadTextureImage (juce::Image& image, const void* data, size_t size, const juce::String& path);

} // namespace qel
