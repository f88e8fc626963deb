/*
 * Checks that a link is a plain https address and starts the desktop's opener on it. Opening
 * applies the check itself, so the hyperlink button passes its address on unchecked.
 */
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qel
{

bool isSafeWebLink (const juce::String& text)
{
    if (! text.startsWith ("https://") || text.length() > 2048)
        return false;

    for (auto c : text)
        if (c <= 0x20 || c >= 0x7f || juce::String ("\"'$`\\<>{}|^").containsChar (c))
            return false;

    // The authority: a host name of letters, digits, dots and hyphens, and an optional port.
    const auto rest = text.substring (8);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end >= 0 ? rest.substring (0, end) : rest;
    const auto colon = authority.indexOfChar (':');
    const auto host = colon >= 0 ? authority.substring (0, colon) : authority;
    // Without a colon, "0" stands in so that the port tests pass; "host:" leaves an empty port and
    // is refused, and a second colon fails the digit test.
    const auto port = colon >= 0 ? authority.substring (colon + 1) : juce::String ("0");

    return host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
           && ! host.startsWithChar ('.') && ! host.startsWithChar ('-')
           && port.isNotEmpty() && port.containsOnly ("0123456789") && port.length() <= 5;
}

bool openWebLink (const juce::String& text)
{
    if (! isSafeWebLink (text))
        return false;

    const std::string address = text.toStdString();
    std::string opener = "xdg-open";
    char* argv[] = { opener.data(), const_cast<char*> (address.c_str()), nullptr };

    pid_t pid = 0;

    if (::posix_spawnp (&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;

    // Reap the opener when it ends; it is never waited for here.
    std::thread ([pid] { int status = 0; ::waitpid (pid, &status, 0); }).detach();
    // True means that the opener started, not that it managed to open the link.
    return true;
}

void PluginHyperlinkButton::clicked()
{
    // The result is dropped: a click on a refused link does nothing.
    openWebLink (getURL().toString (true));
}

} // namespace qel
