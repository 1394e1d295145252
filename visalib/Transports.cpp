#include "Transport.h"

#include <algorithm>
#include <array>

namespace RuDad::Visa {
namespace {

constexpr std::array kTransports{&kTcpSocketTransport, &kVxi11Transport, &kSerialTransport
#ifdef PAE_VISA_USB
                                 ,
                                 &kUsbTransport
#endif
};

}  // namespace

const TransportOps* FindTransport(const ResourceAddress& address) {
    const auto found = std::find_if(kTransports.begin(), kTransports.end(), [&](const TransportOps* t) {
        return address.interfaceKeyword == t->interfaceKeyword && address.resourceClass == t->resourceClass;
    });
    return found == kTransports.end() ? nullptr : *found;
}

std::span<const TransportOps* const> AllTransports() { return kTransports; }

}  // namespace RuDad::Visa
