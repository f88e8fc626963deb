#pragma once

namespace qel
{

/** The videos a capture run can record; the order indexes the recorder's encoders and the
    editor's capture images and cameras. */
enum class CaptureType : int
{
    normal = 0,
    hd720,
    rdaLandscape,
    rdaSquare,
    rdaVertical
};

constexpr int numCaptureTypes = 5;

/** "" for normal, "-720p", "-rda-landscape", "-rda-square", "-rda-vertical"; "-unknown" otherwise. */
const char* getCaptureTypeSuffix (int type) noexcept;

/** True when a capture name can become part of a file name: only letters, digits, ".", "_" and
    "-" (an empty name is allowed), and not "." or "..". */
bool isSafeCaptureName (const juce::String& name);

/** What a capture run reads from the command line. */
struct PluginCaptureOptions
{
    std::string inputPath;
    std::string sidechainPath;
    std::string outputPath;
    std::string exportPath;
    std::string backgroundDir;
    int backgroundFrameCount = 0;
    bool video = true;        ///< false with "--novideo"
    bool videoWrite = true;   ///< false with "--novideo-write"
    bool screenshot = false;  ///< "--screenshot"
    std::array<bool, numCaptureTypes> captureTypes { true, false, false, false, false };

    static PluginCaptureOptions fromArguments (const juce::StringArray& arguments);
};

} // namespace qel
