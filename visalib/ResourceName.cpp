/*
 * Parses VISA resource text into a ResourceAddress. It splits the text at "::", picks the
 * interface from the first token's keyword prefix, and takes an optional board number or serial
 * path after that keyword. It then peels a known class off the end and checks the remaining fields
 * against the kForms row for that interface and class. The canonical name it builds joins keyword,
 * board or path, fields and upper-case class, so "tcpip::myhost" becomes
 * "TCPIP0::myhost::inst0::INSTR".
 */
#include "ResourceName.h"

#include "TextUtil.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace RuDad::Visa {
namespace {

// One resource class of one interface, with the number of address fields it takes.
struct ResourceForm {
    const char* keyword;
    ViUInt16 interfaceType;
    const char* resourceClass;
    // Bounds on how many "::" fields may stand between the keyword-and-board token and the class.
    std::size_t minFields;
    std::size_t maxFields;
    bool isDefaultClass;  // the class meant when the text names none
};

// Longer keywords first so that "GPIB-VXI" is not read as "GPIB".
constexpr std::array kForms{
    ResourceForm{"GPIB-VXI", VI_INTF_GPIB_VXI, "INSTR", 1, 2, true},
    ResourceForm{"TCPIP", VI_INTF_TCPIP, "SOCKET", 2, 2, false},
    ResourceForm{"TCPIP", VI_INTF_TCPIP, "INSTR", 1, 2, true},
    ResourceForm{"ASRL", VI_INTF_ASRL, "INSTR", 0, 0, true},
    ResourceForm{"GPIB", VI_INTF_GPIB, "INSTR", 1, 2, true},
    ResourceForm{"GPIB", VI_INTF_GPIB, "INTFC", 0, 0, false},
    ResourceForm{"USB", VI_INTF_USB, "INSTR", 3, 4, true},
    ResourceForm{"USB", VI_INTF_USB, "RAW", 3, 4, false},
    ResourceForm{"VXI", VI_INTF_VXI, "INSTR", 1, 1, true},
    ResourceForm{"PXI", VI_INTF_PXI, "INSTR", 1, 3, true},
};

// The LAN device name of a TCPIP INSTR address that names none.
constexpr char kDefaultLanDevice[] = "inst0";

// Splits at "::" except inside brackets, which hold IPv6 literals.
std::vector<std::string> SplitTokens(const std::string& text) {
    // Starts with one empty token, so even empty text yields a front token for the caller to read.
    std::vector<std::string> tokens(1);
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tracks bracket depth, so "TCPIP0::[fe80::1]::INSTR" splits into "TCPIP0", "[fe80::1]"
        // and "INSTR".
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (depth == 0 && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            tokens.emplace_back();
            // Skips the second colon; a lone ':' stays in the token.
            ++i;
        } else {
            tokens.back() += c;
        }
    }
    return tokens;
}

bool IsDecimal(const std::string& text) {
    // Requires at least one digit and nothing but digits, so signs, spaces and empty text fail.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<unsigned> ParseUnsigned(const std::string& text, unsigned maximum) {
    unsigned value = 0;
    if (!IsDecimal(text)) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Also rejects values too large for unsigned (from_chars reports an error) and values above
    // maximum.
    if (error != std::errc() || end != text.data() + text.size() || value > maximum) {
        return std::nullopt;
    }
    return value;
}

bool IsKnownClass(const std::string& upper) {
    return std::any_of(kForms.begin(), kForms.end(), [&](const ResourceForm& f) { return upper == f.resourceClass; });
}

// A SOCKET host may be an IPv6 literal without brackets, which itself contains "::".
void JoinSocketHost(std::vector<std::string>& fields) {
    // Merges all but the last field into the host: "fe80", "1" and "5025" become "fe80::1" and
    // "5025".
    while (fields.size() > 2) {
        fields[0] += "::" + fields[1];
        fields.erase(fields.begin() + 1);
    }
}

constexpr char kHislipPrefix[] = "HISLIP";
constexpr std::uint16_t kHislipPort = 4880;

}  // namespace

bool IsHislipDeviceName(const std::string& device) { return ToUpper(device).starts_with(kHislipPrefix); }

std::optional<HislipDevice> ParseHislipDevice(const std::string& device) {
    if (!IsHislipDeviceName(device)) {
        return std::nullopt;
    }
    const std::size_t comma = device.find(',');
    // With no comma, substr takes the whole name and the port stays 4880.
    HislipDevice parsed{device.substr(0, comma), kHislipPort};
    // The prefix test ignores case, but digits must follow it: "hislip" alone or "hislipA" fails.
    if (!IsDecimal(parsed.subAddress.substr(std::strlen(kHislipPrefix)))) {
        return std::nullopt;
    }
    if (comma != std::string::npos) {
        const auto port = ParseUnsigned(device.substr(comma + 1), 0xFFFF);
        // Port 0 is refused like a non-number.
        if (!port || *port == 0) {
            return std::nullopt;
        }
        parsed.port = static_cast<std::uint16_t>(*port);
    }
    return parsed;
}

std::string HostOfField(const std::string& field) {
    if (field.size() >= 2 && field.front() == '[' && field.back() == ']') {
        return field.substr(1, field.size() - 2);
    }
    return field;
}

std::optional<ResourceAddress> ParseResourceName(const std::string& text) {
    std::vector<std::string> tokens = SplitTokens(Trim(text));
    const std::string head = ToUpper(tokens.front());
    // The first row in table order whose keyword begins head, which is why GPIB-VXI is listed
    // before GPIB.
    const auto keywordForm = std::find_if(kForms.begin(), kForms.end(), [&](const ResourceForm& f) {
        return head.starts_with(f.keyword);
    });
    if (keywordForm == kForms.end()) {
        return std::nullopt;
    }
    ResourceAddress address;
    address.interfaceKeyword = keywordForm->keyword;
    // What follows the keyword in the first token: "GPIB0" gives "0" and "ASRLCOM3" gives "COM3".
    const std::string boardText = tokens.front().substr(address.interfaceKeyword.size());
    if (const auto board = ParseUnsigned(boardText, 0xFFFF); board) {
        address.board = static_cast<ViUInt16>(*board);
    } else if (!boardText.empty() && address.interfaceKeyword == "ASRL") {
        address.devicePath = boardText;
    } else if (!boardText.empty()) {
        return std::nullopt;
    }

    tokens.erase(tokens.begin());
    bool classNamed = false;
    // Any class from kForms is peeled off here; whether it fits this interface is checked below,
    // so "GPIB0::5::SOCKET" fails there.
    if (!tokens.empty() && IsKnownClass(ToUpper(tokens.back()))) {
        address.resourceClass = ToUpper(tokens.back());
        tokens.pop_back();
        classNamed = true;
    }
    if (address.resourceClass == "SOCKET") {
        JoinSocketHost(tokens);
    }
    const auto form = std::find_if(kForms.begin(), kForms.end(), [&](const ResourceForm& f) {
        return address.interfaceKeyword == f.keyword &&
               (classNamed ? address.resourceClass == f.resourceClass : f.isDefaultClass);
    });
    // Rejects a field count outside the row's range, an empty field such as in "GPIB0::::INSTR",
    // and a serial path given without an explicit class.
    if (form == kForms.end() || tokens.size() < form->minFields || tokens.size() > form->maxFields ||
        std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return t.empty(); }) ||
        (!address.devicePath.empty() && !classNamed)) {
        return std::nullopt;
    }
    // value_or(0) makes an unparsable port count as 0, so the port must be 1 to 65535.
    if (address.resourceClass == "SOCKET" && !ParseUnsigned(tokens[1], 0xFFFF).value_or(0)) {
        return std::nullopt;
    }
    // When no class was written, this fills in the row's default class.
    address.resourceClass = form->resourceClass;
    address.interfaceType = form->interfaceType;
    address.fields = std::move(tokens);
    if (address.interfaceKeyword == "TCPIP" && address.resourceClass == "INSTR" && address.fields.size() == 1) {
        // Guarantees fields[1] exists for the HiSLIP check below.
        address.fields.emplace_back(kDefaultLanDevice);
    }
    if (address.interfaceKeyword == "TCPIP" && address.resourceClass == "INSTR" &&
        IsHislipDeviceName(address.fields[1]) && !ParseHislipDevice(address.fields[1])) {
        return std::nullopt;
    }

    address.canonicalName = address.interfaceKeyword +
                            (address.devicePath.empty() ? std::to_string(address.board) : address.devicePath);
    for (const std::string& field : address.fields) {
        address.canonicalName += "::" + field;
    }
    address.canonicalName += "::" + address.resourceClass;
    return address;
}

}  // namespace RuDad::Visa
