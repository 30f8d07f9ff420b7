// ondaro-fake-api: the fake API server as a program, for the try-out and for tests that run
// their client in another process.
//
//   ondaro-fake-api [--port N] [--demo] [--quiet]
//
// Prints "PORT <n>" on standard output, then serves until SIGINT or SIGTERM. --demo seeds the
// demo account "demo", whose password comes from the environment variable ONDARO_FAKE_API_PASSWORD
// (kept off the command line); without it the demo account cannot log in.
#include <fake_api/server.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <pthread.h>

int main(int argc, char** argv)
{
    fake_api::Options options;
    options.log = true;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--demo") {
                options.demo = true;
            } else if (arg == "--quiet") {
                options.log = false;
            } else if (arg == "--port" && i + 1 < argc) {
                options.port = std::stoi(argv[++i]);
            } else {
                std::fprintf(stderr, "ondaro-fake-api: unknown or incomplete option: %s\n"
                                     "usage: ondaro-fake-api [--port N] [--demo] [--quiet]\n",
                             arg.c_str());
                return 2;
            }
        }
        if (const char* password = std::getenv("ONDARO_FAKE_API_PASSWORD")) options.demoPassword = password;

        // Block the stop signals before any thread starts, so that only sigwait sees them.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        fake_api::Server server(options);
        server.start();
        std::cout << "PORT " << server.port() << std::endl;
        int signal = 0;
        sigwait(&signals, &signal);
        server.stop();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ondaro-fake-api: %s\n", error.what());
        return 1;
    }
}
