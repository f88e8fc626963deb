/*
 * Plays a web server whose answer is fixed at construction, so a test can meet good, stalled,
 * unending or redirecting replies on demand. The constructor opens the listening socket before it
 * starts the thread, and the thread then accepts a client, reads its request header, answers by
 * mode and closes the connection. Destroying the object ends that loop, even in the middle of a
 * reply.
 */
#pragma once

// A one-connection-at-a-time HTTP server on 127.0.0.1 for the update tests.

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace updatetest
{
    /** A one-connection-at-a-time HTTP server with a fixed behaviour. */
    class TestServer : private juce::Thread
    {
    public:
        enum class Mode { body, silent, endless, redirect, trickle };

        TestServer (Mode m, std::string b = {}) : juce::Thread ("update test server"), mode (m), body (std::move (b))
        {
            // Port 0 lets the system pick a free port, which base() reads back.
            EXPECT_TRUE (listener.createListener (0, "127.0.0.1"));
            startThread();
        }

        ~TestServer() override
        {
            // The flag must be set before the socket closes: closing ends the wait for a
            // connection, and the loop then has to find the flag or it would go round again.
            signalThreadShouldExit();
            listener.close();
            stopThread (5000);
        }

        juce::String base() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
        int requests() const { return numRequests.load(); }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

                if (client == nullptr)
                    continue;

                ++numRequests;
                readRequest (*client);
                serve (*client);
            }
        }

        void readRequest (juce::StreamingSocket& client)
        {
            std::string request;
            char c;
            // Stops at the blank line that ends the header, or after 2 s without a byte; a request
            // body is not read.
            while (request.find ("\r\n\r\n") == std::string::npos && client.waitUntilReady (true, 2000) == 1 && client.read (&c, 1, false) == 1)
                request += c;
        }

        void send (juce::StreamingSocket& client, const std::string& text)
        {
            client.write (text.data(), (int) text.size());
        }

        void serve (juce::StreamingSocket& client)
        {
            switch (mode)
            {
                case Mode::body:
                    send (client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
                                      + "\r\nConnection: close\r\n\r\n" + body);
                    break;

                case Mode::redirect:
                    send (client, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    break;

                case Mode::silent:
                    while (! threadShouldExit() && client.isConnected())
                        juce::Thread::sleep (20);
                    break;

                case Mode::endless:
                case Mode::trickle:
                {
                    // Without a Content-Length the body lasts until the connection closes, so the
                    // client cannot tell how much is coming.
                    send (client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                    // Trickle sends about 400 bytes a second.
                    const std::string chunk (mode == Mode::endless ? 65536 : 200, ' ');
                    while (! threadShouldExit() && client.write (chunk.data(), (int) chunk.size()) > 0)
                        if (mode == Mode::trickle)
                            juce::Thread::sleep (500);
                    break;
                }
            }

            client.close();
        }

        juce::StreamingSocket listener;
        Mode mode;
        std::string body;
        std::atomic<int> numRequests { 0 };
    };

} // namespace updatetest
