#pragma once

#include <JuceHeader.h>

namespace hostile
{

/** RIFF/WAVE bytes put together chunk by chunk, with whatever lengths a test declares. */
struct WavBuilder
{
    juce::MemoryOutputStream out;

    static void id (juce::MemoryOutputStream& s, const char* fourCC) { s.write (fourCC, 4); }

    /** riffSize: the RIFF length field; by default the true one. */
    explicit WavBuilder (std::optional<juce::uint32> riffSize = {}) : declaredRiffSize (riffSize)
    {
        id (out, "RIFF");
        out.writeInt (0);
        id (out, "WAVE");
    }

    std::optional<juce::uint32> declaredRiffSize;

    WavBuilder& fmt (int channels, juce::uint32 rate, int bits = 16)
    {
        id (out, "fmt ");
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        return *this;
    }

    /** A chunk whose length field says declaredLength, followed by body. */
    WavBuilder& chunk (const char* type, juce::uint32 declaredLength, const juce::MemoryBlock& body = {})
    {
        id (out, type);
        out.writeInt ((int) declaredLength);
        out.write (body.getData(), body.getSize());
        return *this;
    }

    /** A data chunk of frames of silence, declaring its true length unless told otherwise. */
    WavBuilder& data (int channels, int frames, std::optional<juce::uint32> declared = {})
    {
        const auto bytes = (juce::uint32) (channels * frames * 2);
        id (out, "data");
        out.writeInt ((int) declared.value_or (bytes));
        out.writeRepeatedByte (0, bytes);
        return *this;
    }

    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock b (out.getData(), out.getDataSize());
        const auto riffSize = juce::ByteOrder::swapIfBigEndian (declaredRiffSize.value_or ((juce::uint32) b.getSize() - 8));
        std::memcpy (static_cast<char*> (b.getData()) + 4, &riffSize, 4);
        return b;
    }

    bool writeTo (const juce::File& file) const
    {
        const auto b = bytes();
        return file.replaceWithData (b.getData(), b.getSize());
    }
};

inline juce::MemoryBlock le32Block (std::initializer_list<juce::uint32> values, const char* tail = nullptr)
{
    juce::MemoryOutputStream s;
    for (auto v : values)
        s.writeInt ((int) v);
    if (tail != nullptr)
        s.write (tail, std::strlen (tail));
    return s.getMemoryBlock();
}

/** The seven damaged WAV files: each made small by the test, each refused before JUCE's reader. */
struct DamagedWav
{
    const char* name;
    juce::MemoryBlock bytes;
};

inline std::vector<DamagedWav> damagedWavs()
{
    std::vector<DamagedWav> files;

    // A LIST/adtl chunk whose length is near 2^31: JUCE's reader looped for ever at the end of the file.
    files.push_back ({ "adtl chunk of 2 GiB", WavBuilder().fmt (2, 48000).data (2, 100)
                                                  .chunk ("LIST", 0x7ffffff0u, le32Block ({ }, "adtl")).bytes() });

    // An adtl label sub-chunk running past its LIST chunk.
    {
        juce::MemoryOutputStream body;
        body.write ("adtl", 4);
        body.write ("labl", 4);
        body.writeInt (0x7ffffff0);
        body.writeInt (1);
        files.push_back ({ "adtl sub-chunk past its list", WavBuilder().fmt (2, 48000).data (2, 100)
                                                              .chunk ("LIST", (juce::uint32) body.getDataSize(), body.getMemoryBlock()).bytes() });
    }

    // A cue chunk that claims 16.7 million cue points and holds one, and one whose length claims them all.
    files.push_back ({ "16.7 million cue points in a small chunk", WavBuilder().fmt (2, 48000)
                                                                      .chunk ("cue ", 28, le32Block ({ 0xffffffu, 1, 0, 0x61746164, 0, 0, 0 }))
                                                                      .data (2, 100).bytes() });
    files.push_back ({ "16.7 million cue points past the end", WavBuilder().fmt (2, 48000)
                                                                  .chunk ("cue ", 4 + 0xffffffu * 24, le32Block ({ 0xffffffu, 1, 0, 0x61746164, 0, 0, 0 }))
                                                                  .data (2, 100).bytes() });

    // A data chunk that claims 0xffffffff bytes.
    files.push_back ({ "data chunk of 4 GiB", WavBuilder().fmt (2, 48000).data (2, 100, 0xffffffffu).bytes() });

    // iXML metadata nested deeper than any reader should recurse.
    files.push_back ({ "deep iXML", WavBuilder().fmt (2, 48000)
                                        .chunk ("iXML", 30000 * 3, [] { juce::MemoryBlock b; for (int i = 0; i < 30000; ++i) b.append ("<a>", 3); return b; }())
                                        .data (2, 100).bytes() });
    return files;
}

} // namespace hostile
