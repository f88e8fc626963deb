/*
 * Takes a capture's audio from input files through a processor to a WAV file. loadInputs comes
 * first, because openOutput takes the rate and channel count from main and processBlocks reads the
 * loaded buffers; writeOutput then needs an open writer and a block loop that has run. There is no
 * separate output buffer: processed samples replace the input in mainBuffer and continue in
 * outputTail, and the getters and writeOutput treat the two as one stretch of audio. Failures go
 * through fail, which stores the reason in lastError.
 */
#include <sys/stat.h>
#include <unistd.h>

namespace qel
{

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    // readInput passes this list on when it creates a reader, so it has to be filled before the
    // first load.
    formats.registerBasicFormats();
}

juce::int64 PluginCaptureAudioFile::getAvailableMemoryBytes()
{
    // What the kernel could give without swapping ("MemAvailable"), else the free pages.
    const auto meminfo = juce::File ("/proc/meminfo").loadFileAsString();
    // The kernel gives this figure in kB, hence the factor: "MemAvailable: 2048 kB" becomes
    // 2097152 bytes, as the number parser stops at the unit. If the file or the line is missing,
    // the page count below is used.
    for (const auto& line : juce::StringArray::fromLines (meminfo))
        if (line.startsWith ("MemAvailable:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

    const long pages = ::sysconf (_SC_AVPHYS_PAGES), pageSize = ::sysconf (_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell, so both figures must be positive. The result 0 means
    // unknown, and readInput then skips its memory check.
    return pages > 0 && pageSize > 0 ? (juce::int64) pages * (juce::int64) pageSize : 0;
}

bool PluginCaptureAudioFile::isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Another name of the same file: a symbolic link, "./" or a hard link.
    struct stat sa {}, sb {};
    // stat follows symbolic links. Inode numbers repeat across file systems, so the device has to
    // match too. If either file is missing, only equal paths count as the same.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PluginCaptureAudioFile::fail (const juce::String& reason)
{
    lastError = reason;
    // Returning false lets a caller store the reason and leave in one statement.
    return false;
}

bool PluginCaptureAudioFile::loadInputs (const PluginCaptureOptions& options, int loopCount)
{
    // Everything from an earlier load is dropped first. An empty sidechain (0 channels) is how
    // processBlocks knows that there is none, and an empty outputTail makes getOutputLength return
    // 0 until the next run.
    main = {};
    sidechain = {};
    mainBuffer.setSize (0, 0);
    sidechainBuffer.setSize (0, 0);
    outputTail.setSize (0, 0);
    lastError = {};

    if (! readInput (options.inputPath, loopCount, main, mainBuffer))
        return false;

    if (options.sidechainPath.empty())
        return true;

    if (! readInput (options.sidechainPath, loopCount, sidechain, sidechainBuffer))
        return false;

    // Nothing here resamples, and processBlocks steps both inputs with one sample index, so
    // differing rates would drift apart. The negated form also refuses a rate that is not a
    // number.
    if (! (main.sampleRate == sidechain.sampleRate))
    {
        std::fputs ("Capture main and sidechain files must have the same sample rate.\n", stderr);
        return fail ({}); // said already

    }

    return true;
}

bool PluginCaptureAudioFile::readInput (const std::string& path, int loopCount, InputInfo& info, juce::AudioBuffer<float>& buffer)
{
    info = {};
    buffer.setSize (0, 0);

    const auto text = juce::String::fromUTF8 (path.c_str());
    if (text.isEmpty())
        return fail ("no input file given (--inputPath)");

    // A relative path is taken from the working directory; an absolute one is used as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    if (! file.existsAsFile())
        return fail ("cannot read " + text + ": the file does not exist");

    juce::String error;
    auto reader = PluginAudioFileGuard::createReader (formats, file, error);
    if (reader == nullptr)
        return fail ("cannot read " + text + ": " + (error.isNotEmpty() ? error : juce::String ("unsupported file type")));

    // A count of 0 or less loads no samples, but still fills in the channels and the rate.
    const juce::int64 loops = std::max (loopCount, 0);
    // The product is formed in 64 bits and checked before it is narrowed, since buffer sizes are
    // int. A file of 28,800,000 samples fits 74 times (2,131,200,000) but not 75 times
    // (2,160,000,000, above 2,147,483,647).
    const juce::int64 total = loops * reader->lengthInSamples;
    const auto looped = loops > 1 ? " times --loop=" + juce::String (loops) : juce::String();
    if (reader->lengthInSamples < 0 || total > (juce::int64) std::numeric_limits<int>::max())
        return fail ("cannot read " + text + ": the file" + looped + " is too long");

    // The run keeps the input (processed in place) and room for as much again, such as the
    // player's copy of a file the run loads: a length that would not fit is refused before
    // anything is allocated.
    const double neededBytes = 2.0 * (double) reader->numChannels * (double) total * (double) sizeof (float);
    // Two channels of 28,800,000 samples need 2 * 2 * 28,800,000 * 4 = 460,800,000 bytes, reported
    // as 439 MB.
    const double available = (double) getAvailableMemoryBytes();
    if (available > 0.0 && neededBytes > available)
        return fail ("cannot read " + text + ": the file" + looped + " needs "
                     + juce::String (juce::roundToInt (neededBytes / 1048576.0)) + " MB of memory, more than the "
                     + juce::String (juce::roundToInt (available / 1048576.0)) + " MB available");

    info.length = (int) total;
    info.numChannels = (int) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    info.channelLayout = reader->getChannelLayout();

    try
    {
        buffer.setSize (info.numChannels, info.length);
        buffer.clear();
    }
    catch (const std::bad_alloc&)
    {
        // Without this, info would still give a length and channels for samples that were never
        // allocated.
        info = {};
        return fail ("cannot read " + text + ": not enough memory");
    }

    // The cast is exact whenever the loop below runs: with at least one pass, the file is no
    // longer than total, which fits an int. Each pass reads the file from its start into the next
    // stretch, so for 1000 samples the third pass begins at 2000.
    const int fileLength = (int) reader->lengthInSamples;
    for (juce::int64 loop = 0; loop < loops; ++loop)
        if (! reader->read (&buffer, (int) (loop * fileLength), fileLength, 0, true, true))
            return fail ("cannot read " + text + ": reading the audio data failed");

    return true;
}

bool PluginCaptureAudioFile::openOutput (const std::string& path)
{
    // An earlier output is closed before outputFile moves on to the new path.
    writer.reset();
    const auto text = juce::String::fromUTF8 (path.c_str());
    if (text.isEmpty())
        return fail ("no output file given (--outputPath)");

    outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    // FileOutputStream continues at the end of an existing file, so an old one has to go or the
    // new WAV data would follow the old.
    outputFile.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (outputFile, 16384);
    if (! stream->openedOk())
        return fail ("cannot write " + text);

    juce::WavAudioFormat wav;
    // JUCE stores 32-bit WAV samples as floating point, so peaks beyond full scale are kept.
    writer.reset (wav.createWriterFor (stream.get(), main.sampleRate, (unsigned int) main.numChannels, 32, {}, 0));
    // With no writer made, the stream still belongs to this method. It is closed before the
    // deletion, because some platforms do not delete an open file.
    if (writer == nullptr)
    {
        stream.reset();
        outputFile.deleteFile();
        return fail ("cannot write " + text + ": no WAV writer for this format");
    }

    stream.release(); // the writer owns it now
    return true;
}

bool PluginCaptureAudioFile::processBlocks (juce::AudioProcessor& processor, int latency, int blockSize,
                                            const std::function<bool (const BlockInfo&)>& onBlock,
                                            const std::function<void (const BlockInfo&)>& afterBlock)
{
    // A block size below 1 would break the rounding division and the loop step below. An input of
    // length 0 is accepted.
    if (main.numChannels <= 0 || ! (main.sampleRate > 0.0) || blockSize < 1 || latency < 0)
        return fail ("nothing to process");

    const bool withSidechain = sidechain.numChannels > 0;
    if (withSidechain && processor.getBusCount (true) < 2)
        return fail ("sidechain input is not supported by this program (--sidechainPath)");

    // Room for the latency, then whole blocks.
    const juce::int64 padded = (juce::int64) main.length + latency;
    // Rounds up to whole blocks: 1000 samples with a latency of 100 and blocks of 256 give (1100 +
    // 255) / 256 = 5 blocks, so 1280 samples.
    const juce::int64 extended = (padded + blockSize - 1) / blockSize * blockSize;
    if (extended > (juce::int64) std::numeric_limits<int>::max())
        return fail ("the input is too long to process");

    // The main input is processed in place: each block is read from it before its output is
    // written back there, so the unprocessed rest of the input follows the processed part (a
    // run that stops early leaves the input there). Only what the latency and the last block
    // add past the input's end is kept apart, starting as silence; the inputs are fed silence
    // past their ends.
    try
    {
        // In that example the tail holds 1280 - 1000 = 280 samples. It may hold none, yet it keeps
        // its channel count, which getOutputLength takes as the sign that a run was set up.
        outputTail.setSize (main.numChannels, (int) (extended - main.length));
        outputTail.clear();
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory for the run");
    }

    // JUCE disables all but the main buses in this call, so the sidechain's layout has to be set
    // after it.
    processor.setPlayConfigDetails (main.numChannels, main.numChannels, main.sampleRate, blockSize);

    if (withSidechain)
    {
        auto layout = processor.getBusesLayout();
        if (layout.inputBuses.size() < 2)
            return fail ("sidechain input is not supported by this program (--sidechainPath)");
        layout.inputBuses.getReference (1) = sidechain.channelLayout.has_value() && ! sidechain.channelLayout->isDisabled()
                                                 ? *sidechain.channelLayout
                                                 : juce::AudioChannelSet::canonicalChannelSet (sidechain.numChannels);
        if (! processor.setBusesLayout (layout))
            return fail ("the processor refused the sidechain's channel layout");
    }

    // The bus layout must be final by now, as a processor sizes its state for it here.
    processor.prepareToPlay (main.sampleRate, blockSize);

    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    // processBlock takes input and output in one buffer, so it needs the larger of the two channel
    // counts, and at least main's channels for the copies below.
    juce::AudioBuffer<float> block (std::max (channels, main.numChannels), blockSize);
    juce::MidiBuffer midi;

    // The samples of a buffer from h on that one block takes (none past its end).
    const auto available = [blockSize] (const juce::AudioBuffer<float>& buffer, int h)
    {
        // With 1000 samples and blocks of 256, h = 768 gives 232, and h = 1024 gives 0 instead of
        // -24.
        return juce::jlimit (0, blockSize, buffer.getNumSamples() - h);
    };

    for (int h = 0; h < (int) extended; h += blockSize)
    {
        // The block still holds the previous output. Clearing it also provides the silence past
        // the ends of the inputs.
        block.clear();
        if (const int n = available (mainBuffer, h); n > 0)
            for (int c = 0; c < main.numChannels; ++c)
                block.copyFrom (c, 0, mainBuffer, c, h, n);

        if (withSidechain)
        {
            // The sidechain's channels have their own place in the shared buffer; count keeps the
            // copy within the block's channels.
            const int first = processor.getChannelIndexInProcessBlockBuffer (true, 1, 0);
            const int count = std::min (sidechain.numChannels, block.getNumChannels() - first);
            if (const int n = available (sidechainBuffer, h); n > 0)
                for (int c = 0; c < count; ++c)
                    block.copyFrom (first + c, 0, sidechainBuffer, c, h, n);
        }

        const BlockInfo info { h, latency, main.sampleRate > 0.0 ? (float) ((double) h / main.sampleRate) : 0.0f };
        // This runs before the block is processed, so changes made in the callback already apply
        // to it. Stopping here is no failure: the method still returns true and the output can be
        // written.
        if (onBlock && ! onBlock (info))
            break;

        processor.processBlock (block, midi);

        if (afterBlock)
            afterBlock (info);

        // The block that crosses the input's end is split. In the example, h = 768 puts 232
        // samples back in mainBuffer and the other 24 at tail index 768 + 232 - 1000 = 0; the next
        // block starts at tail index 24.
        const int inPlace = available (mainBuffer, h);
        for (int c = 0; c < main.numChannels; ++c)
        {
            if (inPlace > 0)
                mainBuffer.copyFrom (c, h, block, c, 0, inPlace);
            if (inPlace < blockSize)
                outputTail.copyFrom (c, h + inPlace - main.length, block, c, inPlace, blockSize - inPlace);
        }
    }

    return true;
}

bool PluginCaptureAudioFile::writeOutput (int latency)
{
    if (writer == nullptr)
        return fail ("the output file is not open");

    // For a non-empty input this also refuses a call made before processBlocks, when the output
    // length is 0.
    if (latency < 0 || (juce::int64) latency + main.length > getOutputLength())
        return fail ("the processed audio is shorter than the input");

    // The writer converts what it is given at once into a buffer of its own: a piece at a time
    // keeps that small.
    const auto write = [this] (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        constexpr int piece = 1 << 16;
        for (int done = 0; done < count; done += piece)
            if (! writer->writeFromAudioSampleBuffer (buffer, start + done, std::min (piece, count - done)))
                return false;
        return true;
    };

    // main.length samples from the latency on: the processed input's part, then the tail's.
    const int fromInput = std::max (0, main.length - latency);
    const int fromTail = main.length - fromInput;
    const bool ok = write (mainBuffer, latency, fromInput)
                 && write (outputTail, latency + fromInput - main.length, fromTail)
                 && writer->flush();
    // The file is closed on failure as well, and a second call needs a new openOutput. outputFile
    // is kept, so discardOutput can still delete the file.
    writer.reset();
    return ok ? true : fail ("writing " + outputFile.getFullPathName() + " failed");
}

void PluginCaptureAudioFile::discardOutput()
{
    // The path is tested as well as the writer, because writeOutput has already closed the writer.
    // A file that was written in full is deleted too, so this is only for results that are not
    // wanted.
    if (writer != nullptr || outputFile != juce::File())
    {
        writer.reset();
        outputFile.deleteFile();
    }
}

} // namespace qel

