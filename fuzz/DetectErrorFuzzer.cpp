// The status check after a command, with the instrument's answers taken from
// the fuzzer's bytes: the status bytes, the "*OPC?" reply with whatever message
// follows it, and the replies to "*STB?" (serial ports), "SYST:ERR?" and
// "*ESR?". Sent through DeviceOutput, as the DC supply sends its commands.
#include "FakeVisaInput.h"
#include "FuzzHost.h"

#include "visaio/CVisaIO.h"
#include "visaio/CVisaParams.h"

using namespace RuDad::PaeFuzz;
using namespace RuDad::PowerAddedEfficiency;

namespace {

constexpr std::size_t kMaxReply = 1500;  // beyond the layer's 1023-character read
constexpr ViStatus kStatusByteReads[] = {VI_SUCCESS, VI_SUCCESS, VI_SUCCESS, VI_ERROR_TMO, VI_ERROR_CONN_LOST};

CVisaParams& Connection(bool serial)
{
    static CVisaParams socket("TCPIP0::127.0.0.1::5025::SOCKET");
    static CVisaParams serialPort("ASRL1::INSTR");
    return serial ? serialPort : socket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    FakeVisaInput fake;
    const bool serial = data.ConsumeBool();
    const ViStatus firstStatus = data.PickValueInArray(kStatusByteReads);
    const auto first = data.ConsumeIntegral<uint16_t>();
    const auto second = data.ConsumeIntegral<uint16_t>();
    const std::string opcReply = data.ConsumeRandomLengthString(kMaxReply);
    const std::string serialStatusReply = data.ConsumeRandomLengthString(kMaxReply);
    const std::string errorQueueReply = data.ConsumeRandomLengthString(kMaxReply);
    const std::string eventStatusReply = data.ConsumeRemainingBytesAsString();

    fake.OnWrite("*OPC?", opcReply);
    if (serial) {
        fake.OnWrite("*STB?\n", serialStatusReply);  // the query carries its own line feed
    } else {
        fake.Script("viReadSTB", firstStatus, first);
    }
    fake.Script("viReadSTB", VI_SUCCESS, second);
    fake.OnWrite("SYST:ERR?", errorQueueReply);
    fake.OnWrite("*ESR?", eventStatusReply);

    const std::int32_t code = CVisaIO::GetInstance().DeviceOutput(&Connection(serial), "OUTP 1", 0, 3000);
    Require(code >= 0 && code < 158, "status check: a code of the table");
    // The double hands a reply over up to its first NUL; a read takes at most 1023 characters.
    const std::string opc = opcReply.c_str();
    const std::size_t lineFeed = opc.find('\n');
    const bool answered = !opc.empty() && (lineFeed != std::string::npos ? lineFeed < 1023 : opc.size() < 1023);
    if (!serial && answered && firstStatus == VI_SUCCESS && (first & (4 | 16 | 32)) == 0) {
        Require(code == 0, "status check: a clean status byte passes");
    }
    return 0;
}
