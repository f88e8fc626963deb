// Kept apart from JUCE's headers: Xlib's macros clash with JUCE's names. Used by the editor tests and vst3-host.

#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace screengrab
{
void ignoreXErrors()
{
    // The handler is set for the whole process, so it also covers the connection that grab opens
    // for itself.
    XSetErrorHandler ([] (Display*, XErrorEvent*) -> int { return 0; });
}

Pixels grab (int x, int y, int width, int height)
{
    Pixels result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;

    // An area reaching outside the root window is an X error; with the handler above installed,
    // the call then returns null and the result stays 0 x 0 with no pixels.
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image != nullptr)
    {
        result.width = width;
        result.height = height;
        result.argb.resize ((size_t) width * (size_t) height);
        // The usual 32-bit layout is read as it stands; any other pixel by pixel.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
                         && image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
        for (int row = 0; direct && row < height; ++row)
        {
            // Rows are stepped by bytes_per_line, since the server may pad them beyond width * 4
            // bytes.
            const auto* src = reinterpret_cast<const std::uint32_t*> (image->data + (size_t) row * (size_t) image->bytes_per_line);
            auto* dst = result.argb.data() + (size_t) row * (size_t) width;
            for (int col = 0; col < width; ++col)
                dst[col] = 0xff000000u | (src[col] & 0xffffffu);
        }
        for (int row = 0; ! direct && row < height; ++row)
            for (int col = 0; col < width; ++col)
            {
                // XGetPixel resolves the image's byte order and pixel size.
                const unsigned long p = XGetPixel (image, col, row);
                const std::uint32_t r = (std::uint32_t) ((p & image->red_mask) >> 16) & 0xff;
                const std::uint32_t g = (std::uint32_t) ((p & image->green_mask) >> 8) & 0xff;
                const std::uint32_t b = (std::uint32_t) (p & image->blue_mask) & 0xff;
                result.argb[(size_t) row * (size_t) width + (size_t) col] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        // This frees the pixel data along with the image, so src must not outlive it.
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return result;
}
} // namespace screengrab
