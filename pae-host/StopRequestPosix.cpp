#include "pae-host/StopRequest.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace RuDad::PaeHost {

namespace {

// A closed pipe stops the job like the others, but says nothing more: its
// writes would only raise it again, and it is never a second stop.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kWake = 0;  // the byte that ends the watcher

int wakeUp[2] = {-1, -1};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// Only what a signal handler may do: note the signal and pass it on.
extern "C" void NoteStop(int signal)
{
    const int saved = errno;
    int expected = 0;
    stopSignal.compare_exchange_strong(expected, signal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(wakeUp[1], &byte, 1);
    errno = saved;
}

void Say(const char* text)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

std::thread watcher;

}  // namespace

StopRequest::StopRequest(std::function<void()> urgent)
{
    stopSignal = 0;
    if (pipe(wakeUp) != 0) {
        wakeUp[0] = wakeUp[1] = -1;
    }
    watcher = std::thread([urgent = std::move(urgent)] {
        bool stopping = false;
        for (unsigned char byte = 0; read(wakeUp[0], &byte, 1) == 1 && byte != kWake;) {
            if (byte == SIGPIPE) {
                continue;
            }
            if (!stopping) {
                stopping = true;
                Say("pae-host: stopping... (a second Ctrl-C ends at once)\n");
                continue;
            }
            Say("pae-host: second stop: ending at once\n");
            urgent();
            std::_Exit(128 + byte);
        }
    });
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaction(kSignals[i], &action, &previous[i]);
    }
}

StopRequest::~StopRequest()
{
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    const unsigned char byte = kWake;
    [[maybe_unused]] const ssize_t written = write(wakeUp[1], &byte, 1);
    if (watcher.joinable()) {
        watcher.join();
    }
    close(wakeUp[0]);
    close(wakeUp[1]);
}

std::string StopRequest::Reason() const
{
    switch (stopSignal) {
    case SIGINT: return "Ctrl-C (SIGINT)";
    case SIGTERM: return "a request to end (SIGTERM)";
    case SIGHUP: return "a hang-up of the terminal or session (SIGHUP)";
    case SIGQUIT: return "a quit request (SIGQUIT)";
    case SIGPIPE: return "a closed pipe (SIGPIPE)";
    default: return "signal " + std::to_string(stopSignal.load());
    }
}

}  // namespace RuDad::PaeHost
