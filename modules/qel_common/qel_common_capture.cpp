#include "qel_common.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/PluginCaptureOptions.cpp"
#include "capture/PluginCaptureParameters.cpp"
#include "capture/PluginCaptureCamera.cpp"
#include "capture/PluginCaptureAudioFile.cpp"
#include "capture/PluginVideoEncoder.cpp"
#include "capture/PluginFrameRecorder.cpp"
#include "capture/PluginCapture.cpp"
