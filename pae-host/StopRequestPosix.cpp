#include "pae-host/StopRequest.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace RuDad::PaeHost {

namespace {

// A closed pipe stops the job like the others, but says nothing more: its
// writes would only raise it again, and it is never a second stop. It is
// raised in the thread that wrote, where its handler runs; the others are
// taken by the watcher thread alone, so that no wait of the job's is cut short.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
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
sigset_t previousMask;

sigset_t Watched()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kWatched) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

StopRequest::StopRequest(std::function<void()> urgent)
{
    stopSignal = 0;
    if (pipe(wakeUp) != 0) {
        wakeUp[0] = wakeUp[1] = -1;
    }
    const sigset_t watched = Watched();
    pthread_sigmask(SIG_BLOCK, &watched, &previousMask);
    watcher = std::thread([urgent = std::move(urgent), watched] {
        pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
        bool stopping = false;
        for (;;) {
            unsigned char byte = 0;
            const ssize_t count = read(wakeUp[0], &byte, 1);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count != 1 || byte == kWake) {
                break;
            }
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
    action.sa_flags = SA_RESTART;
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
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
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
