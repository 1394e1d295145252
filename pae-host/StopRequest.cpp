#include "pae-host/StopRequest.h"

#include <csignal>

namespace RuDad::PaeHost {

namespace {

volatile std::sig_atomic_t raised = 0;

extern "C" void RaiseStop(int)
{
    raised = 1;
}

using Handler = void (*)(int);
Handler previousInterrupt = SIG_DFL;
Handler previousTerminate = SIG_DFL;

}  // namespace

StopRequest::StopRequest()
{
    raised = 0;
    previousInterrupt = std::signal(SIGINT, RaiseStop);
    previousTerminate = std::signal(SIGTERM, RaiseStop);
}

StopRequest::~StopRequest()
{
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
}

bool StopRequest::Raised() const
{
    return raised != 0;
}

}  // namespace RuDad::PaeHost
