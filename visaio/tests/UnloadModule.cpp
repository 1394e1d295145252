// A small plug-in module for the unload test. Like the calculator, its owner of
// the connections is a function-local static created before the I/O object, so
// it ends after it when the module is unloaded.
#include "visaio/CVisaIO.h"
#include "visaio/CVisaParams.h"

#include <memory>
#include <string>

namespace {

struct ConnectionOwner {
    std::unique_ptr<RuDad::PowerAddedEfficiency::CVisaParams> connection;
};

ConnectionOwner& Owner()
{
    static ConnectionOwner owner;
    return owner;
}

}  // namespace

// Connects to the resource and queries it, leaving the session open.
extern "C" __attribute__((visibility("default"))) int QueryOnNewConnection(const char* resource)
{
    using RuDad::PowerAddedEfficiency::CVisaIO;
    using RuDad::PowerAddedEfficiency::CVisaParams;
    ConnectionOwner& owner = Owner();
    owner.connection = std::make_unique<CVisaParams>(resource);
    std::string reply;
    return CVisaIO::GetInstance().SendAndQuery(owner.connection.get(), "*IDN?", reply, 0);
}
