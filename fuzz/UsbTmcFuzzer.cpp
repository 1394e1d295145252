// The USBTMC framing in both directions: bulk-OUT transfers in random pieces
// as the simulated supply's function reads them, and the replies, capability
// records and interrupt-IN notifications the VISA library's client reads.
#include "UsbTmc.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

using namespace RuDad;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // The first byte picks a side: bulk-OUT transfers for the device's reader, or one transfer
    // decoded as the client does.
    const bool deviceSide = data.ConsumeBool();
    if (deviceSide) {
        UsbTmc::MessageReader reader;
        while (data.remaining_bytes() > 0) {
            const std::vector<std::uint8_t> transfer =
                data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange(1, 600));
            reader.Feed(transfer);
            UsbTmc::MessageReader::Piece piece;
            UsbTmc::MessageReader::Result result;
            while ((result = reader.Next(piece)) == UsbTmc::MessageReader::Result::Piece) {
                // A piece with a data pointer must lie wholly inside the transfer just fed;
                // otherwise the run traps so the fuzzer records it. A null pointer is not checked.
                if (piece.data.data() != nullptr &&
                    (piece.data.data() < transfer.data() || piece.data.data() + piece.data.size() > transfer.data() + transfer.size())) {
                    __builtin_trap();
                }
            }
            // After BadHeader the reader is Reset and the loop goes on with the next transfer.
            if (result == UsbTmc::MessageReader::Result::BadHeader) {
                reader.Reset();
            }
        }
        return 0;
    }
    // The tag and capacity come first; every remaining byte makes up the single transfer.
    const std::uint8_t tag = data.ConsumeIntegral<std::uint8_t>();
    const std::size_t capacity = data.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const std::vector<std::uint8_t> transfer = data.ConsumeRemainingBytes<std::uint8_t>();
    UsbTmc::Reply reply;
    // An Ok reply must hold at most capacity bytes and end inside the transfer.
    if (UsbTmc::DecodeReply(transfer, tag, capacity, reply) == UsbTmc::ReplyCheck::Ok &&
        (reply.data.size() > capacity || reply.data.data() + reply.data.size() > transfer.data() + transfer.size())) {
        __builtin_trap();
    }
    // The same bytes are also decoded as capabilities and as a notification; the results are
    // ignored, only a crash counts.
    UsbTmc::DecodeCapabilities(transfer);
    UsbTmc::DecodeNotification(transfer);
    return 0;
}
