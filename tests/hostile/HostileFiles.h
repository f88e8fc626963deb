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

/** Bytes written as hexadecimal text (spaces ignored). */
inline juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock b;
    b.loadFromHexString (hex);
    return b;
}

/** A 64-byte WAV file: 10 samples of 16-bit mono at 48 kHz. Its true peak was measured with an
    unsigned index that wrapped below the start of the interpolator's history. */
inline juce::MemoryBlock tenSampleWav()
{
    return fromHex ("52494646 38000000 57415645 666d7420 10000000 01000100 80bb0000 00770100 02001000 "
                    "64617461 14000000 01000705 0b0a0c0f 0714f918 e21dbe22 8e274d2c");
}

/** An extensible WAV file (16-bit PCM) of `channels` channels and frames of silence. */
inline juce::MemoryBlock extensibleWav (int channels, int frames, juce::uint32 channelMask)
{
    WavBuilder w;
    WavBuilder::id (w.out, "fmt ");
    w.out.writeInt (40);
    w.out.writeShort ((short) 0xfffe);
    w.out.writeShort ((short) channels);
    w.out.writeInt (48000);
    w.out.writeInt (48000 * channels * 2);
    w.out.writeShort ((short) (channels * 2));
    w.out.writeShort (16);
    w.out.writeShort (22);
    w.out.writeShort (16);
    w.out.writeInt ((int) channelMask);
    // KSDATAFORMAT_SUBTYPE_PCM
    const unsigned char pcm[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    w.out.write (pcm, sizeof (pcm));
    w.data (channels, frames);
    return w.bytes();
}

inline juce::MemoryBlock le32Block (std::initializer_list<juce::uint32> values, const char* tail = nullptr)
{
    juce::MemoryOutputStream s;
    for (auto v : values)
        s.writeInt ((int) v);
    if (tail != nullptr)
        s.write (tail, std::strlen (tail));
    return s.getMemoryBlock();
}

/** The damaged WAV files: each made small by the test, each refused before JUCE's reader. */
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
    // A RIFF size that ends before the data chunk: JUCE's reader found no data and read the
    // file as empty (other readers take the data chunk that follows).
    files.push_back ({ "RIFF size ending before the data chunk", WavBuilder (28u).fmt (1, 48000).data (1, 48000).bytes() });
    files.push_back ({ "no data chunk", WavBuilder().fmt (1, 48000).bytes() });

    // An extensible file of 194 channels: JUCE's reader made a channel type for each channel,
    // past the last type there is, while it parsed the header.
    files.push_back ({ "194 channels, extensible", extensibleWav (194, 4, 0x3ffff) });

    files.push_back ({ "deep iXML", WavBuilder().fmt (2, 48000)
                                        .chunk ("iXML", 30000 * 3, [] { juce::MemoryBlock b; for (int i = 0; i < 30000; ++i) b.append ("<a>", 3); return b; }())
                                        .data (2, 100).bytes() });
    return files;
}

} // namespace hostile
