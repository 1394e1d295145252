/*
 * Reads the shared stop signal; ExitStatus maps SIGINT, signal 2, to 130.
 */
#include "pae-host/StopRequest.h"

namespace RuDad::PaeHost {

std::atomic<int> stopSignal{0};

bool StopRequest::Raised() const
{
    return stopSignal != 0;
}

int StopRequest::ExitStatus() const
{
    return 128 + stopSignal;
}

}  // namespace RuDad::PaeHost
