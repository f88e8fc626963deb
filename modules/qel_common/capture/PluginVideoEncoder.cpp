/*
 * Pipes raw RGB frames into the standard input of a child process that encodes them to a file. The
 * first writeFrame() calls open(), and each frame is then packed into one buffer and pushed out by
 * writeAll(). close(), run by the destructor, ends the stream and waits for the child. The state
 * sits in started and pipeWrite: started with pipeWrite at -1 means that the encoder has gone and
 * further frames are dropped.
 */
namespace qel
{

namespace
{
    std::atomic<bool> encoderMissingReported { false };

    /** Broken pipes are reported by write(), not by a signal that would end the run. */
    void ignoreBrokenPipes()
    {
        // The static initialiser runs once, even with several encoders. The setting holds for the
        // whole process, after which a write to a broken pipe fails with EPIPE.
        static const bool done = []
        {
            struct sigaction action {};
            action.sa_handler = SIG_IGN;
            sigemptyset (&action.sa_mask);
            sigaction (SIGPIPE, &action, nullptr);
            return true;
        }();
        juce::ignoreUnused (done);
    }
}

PluginVideoEncoder::PluginVideoEncoder (juce::File root, juce::String name, juce::String typeSuffix)
    : outputRoot (std::move (root)), captureName (std::move (name)), suffix (std::move (typeSuffix))
{
}

PluginVideoEncoder::~PluginVideoEncoder()
{
    close();
}

juce::String& PluginVideoEncoder::encoderProgram()
{
    static juce::String program ("ffmpeg");
    return program;
}

juce::File PluginVideoEncoder::getOutputFile() const
{
    return outputRoot.getChildFile ("tmp." + captureName + suffix + ".mkv");
}

juce::StringArray PluginVideoEncoder::makeArguments (int w, int h, const juce::File& output)
{
    juce::StringArray args { encoderProgram(), "-y", "-r", "60", "-f", "rawvideo", "-pixel_format", "rgb24",
                             "-video_size", juce::String (w) + "x" + juce::String (h), "-i", "-",
                             "-c:v", "libx265", "-crf", "0", "-pix_fmt", "yuv420p", "-r", "60" };
    // Keep the encoders' own chatter out of the run's output.
    args.insert (1, "-loglevel");
    args.insert (2, "error");
    // The index is looked up afresh because the insertions above have shifted the list.
    args.insert (args.indexOf ("libx265") + 1, "-x265-params");
    args.insert (args.indexOf ("-x265-params") + 1, "log-level=error");
    args.add (output.getFullPathName());
    return args;
}

bool PluginVideoEncoder::open (int w, int h)
{
    if (w <= 0 || h <= 0)
        return false;

    ignoreBrokenPipes();

    int fds[2] = { -1, -1 };
    // Close-on-exec keeps the write end out of the child. A child holding its own copy would never
    // see the end of its input. The dup2 action below gives it the read end as standard input,
    // without that flag.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    const auto args = makeArguments (w, h, getOutputFile());
    std::vector<std::string> storage;
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    // Pointers are taken after storage is complete, since a growing vector may move its strings.
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);

    pid_t pid = -1;
    const int result = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[0]);

    // posix_spawnp returns the error number itself, hence strerror (result) and not errno.
    if (result != 0)
    {
        ::close (fds[1]);
        // The flag is shared by all encoders, so a missing program is reported once per run,
        // although writeFrame() tries again with each frame while started is false.
        if (! encoderMissingReported.exchange (true))
            std::fprintf (stderr, "Capture video: the encoder \"%s\" could not be started (%s); no video is written.\n",
                          argv[0], std::strerror (result));
        return false;
    }

    pipeWrite = fds[1];
    process = pid;
    width = w;
    height = h;
    started = true;
    return true;
}

bool PluginVideoEncoder::writeAll (const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        // A pipe may take part of the data, so the loop goes on from where the last write ended.
        const auto n = ::write (pipeWrite, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= (size_t) n;
    }
    return true;
}

void PluginVideoEncoder::writeFrame (const juce::Image& image)
{
    // yuv420p needs even sizes: an odd last row or column is left out.
    const int w = image.isValid() ? (image.getWidth() & ~1) : 0;
    const int h = image.isValid() ? (image.getHeight() & ~1) : 0;

    if (! started)
    {
        if (! open (w, h))
            return;
        buffer.assign ((size_t) w * (size_t) h * 3, 0);
    }

    if (w != width || h != height || pipeWrite < 0)
        return;

    juce::Image source (image); // shares the pixels
    const juce::Image::BitmapData data (source, 0, 0, w, h, juce::Image::BitmapData::readOnly);
    auto* out = buffer.data();
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            *out++ = c.getRed();
            *out++ = c.getGreen();
            *out++ = c.getBlue();
        }
    }

    // The raw stream has no frame marks; the child cuts it by size alone, 640 x 360 x 3 = 691200
    // bytes for instance. Each frame therefore has to go out whole.
    if (! writeAll (buffer.data(), buffer.size()))
    {
        // The encoder went away: stop feeding it, keep the run going.
        ::close (pipeWrite);
        // started stays set, so the next frame does not open a new encoder, which would overwrite
        // the file because of "-y".
        pipeWrite = -1;
    }
}

void PluginVideoEncoder::close()
{
    if (! started)
        return;

    // The child sees the end of its input once the pipe is closed, so this has to come before the
    // wait.
    if (pipeWrite >= 0)
        ::close (pipeWrite);
    pipeWrite = -1;

    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) closeTimeoutMs;
    for (;;)
    {
        const auto r = ::waitpid (process, &status, WNOHANG);
        // Besides the child's exit, an error other than an interruption ends the wait, for example
        // when there is no child left to wait for.
        if (r == process || (r < 0 && errno != EINTR))
            break;
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (process, SIGKILL);
            ::waitpid (process, &status, 0);
            std::fprintf (stderr, "Capture video: the encoder of %s did not finish and was stopped.\n",
                          getOutputFile().getFullPathName().toRawUTF8());
            break;
        }
        juce::Thread::sleep (10);
    }

    process = -1;
    width = height = 0;
    started = false;
}

} // namespace qel
