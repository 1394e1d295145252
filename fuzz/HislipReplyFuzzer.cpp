// The HiSLIP messages the VISA library's client reads: a byte stream in random
// pieces, split into messages under a small payload limit, each read as the
// client reads the answers it takes (session id and version, sizes, status).
#include "Hislip.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

using namespace RuDad;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    Hislip::MessageReader reader(data.ConsumeIntegralInRange<std::uint64_t>(0, 4096));
    Hislip::Message message;
    while (data.remaining_bytes() > 0) {
        const std::vector<std::uint8_t> piece = data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange(1, 64));
        reader.Feed(piece);
        Hislip::MessageReader::Result result;
        while ((result = reader.Next(message)) != Hislip::MessageReader::Result::NeedMore) {
            if (result == Hislip::MessageReader::Result::BadPrologue) {
                return 0;
            }
            if (result == Hislip::MessageReader::Result::TooLarge) {
                continue;
            }
            std::uint64_t sizeAnswer = 0;
            Hislip::ReadSize(message.payload, sizeAnswer);
            Hislip::VersionOf(message.header.parameter);
            Hislip::SessionIdOf(message.header.parameter);
            Hislip::Describe(static_cast<Hislip::ErrorCode>(message.header.control));
            Hislip::Describe(static_cast<Hislip::FatalCode>(message.header.control));
        }
    }
    return 0;
}
