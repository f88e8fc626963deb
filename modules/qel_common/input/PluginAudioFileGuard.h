#pragma once

namespace qel
{

/** The guard in front of JUCE's audio-file readers: every audio file that comes from outside the
    program is opened through it.

    Before a reader sees a RIFF, RF64 or AIFF(-C) file, its chunk structure is walked: every
    metadata chunk must lie inside the file and inside its container, the counts inside a chunk
    (cue points, markers, comments, "adtl" and "INFO" sub-chunks, sample loops) must fit in the
    chunk and stay within a bound, metadata that JUCE reads whole is bounded in size, and XML
    metadata ("iXML", "axml") must be accepted by PluginXmlReader. Only the sample data may run
    past the end of the file (a truncated file), and then the reader's declared length is
    refused before anything is allocated from it. A WAV file's sample data must lie inside its
    container, and its format chunk must name 1 to 64 channels (checked before JUCE's reader
    parses the header). Every reader, of any format, must also have
    1 to 64 channels, a sample rate from 8 kHz to 384 kHz and a length that its file can hold.
    The walk polls shouldContinue; a cancelled walk refuses the file. */
class PluginAudioFileGuard
{
public:
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 384000.0;
    static constexpr int maximumChannels = 64;
    /** Metadata chunks that JUCE reads into memory whole are refused above this size. */
    static constexpr juce::int64 maximumMetadataChunkBytes = (juce::int64) 16 << 20;
    /** Cue points, markers, comments, loops or sub-chunks of one kind in one file. */
    static constexpr int maximumMetadataEntries = 1024;
    /** Samples per byte of file that a compressed format may claim. */
    static constexpr juce::int64 maximumCompressionRatio = 8192;

    using ShouldContinue = std::function<bool()>;

    /** What the walk found. For other containers only fileSize is known. */
    struct Layout
    {
        enum class Container { other, riff, rf64, aiff };
        Container container = Container::other;
        juce::int64 fileSize = 0;
        juce::int64 dataStart = -1;    ///< first byte of the sample data; -1 without a data chunk
        juce::int64 dataBytes = 0;     ///< bytes of sample data present in the file
        bool dataRunsPastEnd = false;  ///< the data chunk declares more bytes than the file holds
    };

    /** Walks the chunk structure of the stream from its start and leaves it at position 0. */
    static juce::Result checkStructure (juce::InputStream& stream, Layout& layout, const ShouldContinue& shouldContinue = {});

    /** 1 to 64 channels and a whole sample rate from 8 kHz to 384 kHz. */
    static juce::Result checkFormat (const juce::AudioFormatReader& reader);

    /** The reader's length against what its file can hold (see Layout). */
    static juce::Result checkLength (const juce::AudioFormatReader& reader, const Layout& layout);

    /** The structure walk, the format manager's reader, then checkFormat and checkLength. On
        failure the reader is null and error says why. */
    static std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                                  std::unique_ptr<juce::InputStream> stream,
                                                                  juce::String& error,
                                                                  const ShouldContinue& shouldContinue = {});

    static std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                                  const juce::File& file,
                                                                  juce::String& error,
                                                                  const ShouldContinue& shouldContinue = {});

    static constexpr const char* damagedStructure = "The file's structure is damaged: a chunk runs past the end of the file or its container.";
    static constexpr const char* damagedMetadata = "The file's metadata is damaged: it claims more than its chunk holds.";
    static constexpr const char* tooMuchMetadata = "The file holds more metadata than is supported.";
    static constexpr const char* malformedXmlMetadata = "The file's XML metadata is malformed.";
    static constexpr const char* cancelledText = "Cancelled";
    static constexpr const char* notRecognised = "The file is not a readable audio file.";
    static constexpr const char* dataPastEnd = "The audio data runs past the end of the file (the file is truncated or damaged).";
    static constexpr const char* lengthTooLarge = "The file declares more audio than it can hold.";

    /** "Unsupported channel count: N (1 to 64 channels are supported)." */
    static juce::String unsupportedChannelCount (int channels);
};

} // namespace qel
