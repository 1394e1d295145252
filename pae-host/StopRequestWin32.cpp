#include "pae-host/StopRequest.h"

#include <atomic>
#include <cstdio>
#include <windows.h>

namespace RuDad::PaeHost {

namespace {

// The console's events as the signals a POSIX build gets for them, so that
// both builds end with the same status: Ctrl-C 130, Ctrl-Break 131, a closed
// console window 129, a log-off or shut-down 143.
int SignalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT: return 2;
    case CTRL_BREAK_EVENT: return 3;
    case CTRL_CLOSE_EVENT: return 1;
    default: return 15;
    }
}

std::function<void()>* urgentAction = nullptr;

void Say(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Windows runs this on a thread of its own. A closed window, a log-off or a
// shut-down ends the process when it returns, so those act at once.
BOOL WINAPI NoteStop(DWORD event)
{
    const int signal = SignalOf(event);
    int expected = 0;
    const bool first = stopSignal.compare_exchange_strong(expected, signal);
    const bool ending = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    if (first && !ending) {
        Say("pae-host: stopping... (a second Ctrl-C ends at once)\n");
        return TRUE;
    }
    Say(ending ? "pae-host: the console is closing: ending at once\n" : "pae-host: second stop: ending at once\n");
    if (urgentAction) {
        (*urgentAction)();
    }
    ExitProcess(128 + signal);
}

}  // namespace

StopRequest::StopRequest(std::function<void()> urgent)
{
    stopSignal = 0;
    urgentAction = new std::function<void()>(std::move(urgent));
    SetConsoleCtrlHandler(NoteStop, TRUE);
}

StopRequest::~StopRequest()
{
    SetConsoleCtrlHandler(NoteStop, FALSE);
    delete urgentAction;
    urgentAction = nullptr;
}

std::string StopRequest::Reason() const
{
    switch (stopSignal) {
    case 2: return "Ctrl-C";
    case 3: return "Ctrl-Break";
    case 1: return "the console window closing";
    default: return "the session ending (log-off or shut-down)";
    }
}

}  // namespace RuDad::PaeHost
