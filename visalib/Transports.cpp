/*
 * Picks the transport for a resource address from a fixed list, where the first match in list
 * order wins, so HiSLIP is tried before VXI-11 for TCPIP INSTR; USB joins the list only when
 * PAE_VISA_USB is defined.
 */
#include "Transport.h"

#include <algorithm>
#include <array>

namespace RuDad::Visa {
namespace {

// HiSLIP before VXI-11: both serve TCPIP INSTR, HiSLIP only its own device names.
constexpr std::array kTransports{&kTcpSocketTransport, &kHislipTransport, &kVxi11Transport, &kSerialTransport
#ifdef PAE_VISA_USB
                                 ,
                                 &kUsbTransport
#endif
};

}  // namespace

const TransportOps* FindTransport(const ResourceAddress& address) {
    const auto found = std::find_if(kTransports.begin(), kTransports.end(), [&](const TransportOps* t) {
        // Keyword and class must match exactly, case included, and then a null serves accepts
        // every address.
        return address.interfaceKeyword == t->interfaceKeyword && address.resourceClass == t->resourceClass &&
               (t->serves == nullptr || t->serves(address));
    });
    return found == kTransports.end() ? nullptr : *found;
}

std::span<const TransportOps* const> AllTransports() { return kTransports; }

}  // namespace RuDad::Visa
