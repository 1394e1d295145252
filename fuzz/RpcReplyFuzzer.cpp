// The RPC replies the VISA library's VXI-11 client reads: a byte stream in
// random pieces, split into records, each read as a reply header and then as
// every result the client takes (port, link, write, read, status byte, error).
#include "OncRpc.h"
#include "Vxi11Messages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

using namespace RuDad;

namespace {

template <typename Result>
void ReadAs(std::span<const std::uint8_t> results)
{
    OncRpc::XdrReader reader(results);
    Result result;
    Vxi11::Read(reader, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    OncRpc::RecordReader records(4096);
    OncRpc::Bytes record;
    while (data.remaining_bytes() > 0) {
        const std::vector<std::uint8_t> piece = data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange(1, 64));
        records.Feed(piece);
        OncRpc::RecordReader::Result result;
        while ((result = records.Next(record)) == OncRpc::RecordReader::Result::Record) {
            OncRpc::XdrReader reader(record);
            OncRpc::ReplyHeader header;
            if (!OncRpc::ReadReply(reader, header)) {
                continue;
            }
            reader.U32();
            ReadAs<Vxi11::CreateLinkResp>(reader.Rest());
            ReadAs<Vxi11::WriteResp>(reader.Rest());
            ReadAs<Vxi11::ReadResp>(reader.Rest());
            ReadAs<Vxi11::ReadStbResp>(reader.Rest());
            ReadAs<Vxi11::DeviceError>(reader.Rest());
        }
        if (result == OncRpc::RecordReader::Result::TooLarge) {
            break;
        }
    }
    return 0;
}
