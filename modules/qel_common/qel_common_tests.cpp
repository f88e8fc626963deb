// Test runner, its reports and crash handling, and the framework's common tests.

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include "qel_common.h"

#include "update/PluginUpdateFeed.cpp"
#include "update/PluginWebLinks.cpp"
#include "PluginTests/PluginTestAssertions.cpp"
#include "PluginTests/PluginTestCrashContext.cpp"
#include "PluginTests/PluginTests.cpp"
#include "PluginTests/PluginTest.cpp"
#include "PluginTests/PluginTestGui.cpp"
