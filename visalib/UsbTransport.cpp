// USB INSTR resources ("USB0::0x1209::0x0001::SIM0001::INSTR"): an instrument's
// USBTMC/USB488 interface through libusb-1.0 (Linux). The session claims the
// interface, with the kernel's usbtmc driver detached while it holds it.
#include "Session.h"
#include "Transport.h"
#include "UsbTmc.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <optional>
#include <thread>
#include <vector>

namespace RuDad::Visa {
namespace {

// The largest data a single message carries; a longer write goes in several.
constexpr std::size_t kMaxTransfer = 1 << 20;
// How long a control request may take, and an abort or clear to complete.
constexpr unsigned kControlTimeoutMs = 1000;
constexpr int kStatusPollMs = 10;
// After an aborted bulk-IN transfer, how long to wait for the device's short packet.
constexpr unsigned kAbortDrainMs = 500;
// How long each interrupt-IN read waits, and so how soon its thread sees the device closing.
constexpr unsigned kInterruptPollMs = 50;

// bmRequestType of the class requests, all of which read a reply: device to
// host, class, to the interface or to an endpoint.
constexpr std::uint8_t kClassToInterface = 0xA1;
constexpr std::uint8_t kClassToEndpoint = 0xA2;

// The events a USB488 device raises: its service requests on interrupt-IN.
constexpr std::array kUsbEvents{VI_EVENT_SERVICE_REQ};

constexpr std::array kUsbAttributes{
    AttributeSpec{VI_ATTR_MANF_ID, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_MODEL_CODE, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_MANF_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_MODEL_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_USB_SERIAL_NUM, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_USB_INTFC_NUM, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_USB_PROTOCOL, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_USB_MAX_INTR_SIZE, AttrType::UInt16, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_4882_COMPLIANT, AttrType::Boolean, false, VI_FALSE, 0, 1, 0},
};

void Log(const std::string& text) { std::fprintf(stderr, "libvisa: %s\n", text.c_str()); }

// One libusb context for the process, made at first use; null when libusb cannot start.
libusb_context* Context() {
    static libusb_context* context = [] {
        libusb_context* made = nullptr;
        return libusb_init(&made) == 0 ? made : nullptr;
    }();
    return context;
}

ViStatus StatusOf(int error) {
    switch (error) {
    case LIBUSB_ERROR_TIMEOUT:
        return VI_ERROR_TMO;
    case LIBUSB_ERROR_NO_DEVICE:
        return VI_ERROR_CONN_LOST;
    case LIBUSB_ERROR_ACCESS:
        return VI_ERROR_NPERMISSION;
    case LIBUSB_ERROR_BUSY:
        return VI_ERROR_RSRC_BUSY;
    default:
        return VI_ERROR_IO;
    }
}

// libusb's time-out for what is left of a deadline: 0 waits forever there.
unsigned UsbTimeout(int remainingMs) { return remainingMs < 0 ? 0 : static_cast<unsigned>(std::max(remainingMs, 1)); }

// A vendor ID or model code as VISA writes it: hexadecimal with 0x, or decimal.
std::optional<std::uint16_t> ParseId(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    unsigned value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (error != std::errc() || end != last || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string StringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
    unsigned char text[256] = {};
    if (index == 0 || libusb_get_string_descriptor_ascii(handle, index, text, sizeof text) < 0) {
        return {};
    }
    return reinterpret_cast<const char*>(text);
}

// The endpoints of a USBTMC interface, from its descriptors: a gadget numbers them as it likes.
struct TmcInterface {
    std::uint8_t number = 0;
    std::uint8_t protocol = 0;
    std::uint8_t bulkOut = 0;
    std::uint8_t bulkIn = 0;
    std::uint16_t bulkInSize = 64;
    std::uint8_t interruptIn = 0;  // 0: none
    std::uint16_t interruptSize = 0;
};

// The USBTMC interfaces of a device's active configuration.
std::vector<TmcInterface> TmcInterfaces(libusb_device* device) {
    std::vector<TmcInterface> found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0) {
        return found;
    }
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        if (config->interface[i].num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
        if (alt.bInterfaceClass != UsbTmc::kInterfaceClass || alt.bInterfaceSubClass != UsbTmc::kInterfaceSubclass) {
            continue;
        }
        TmcInterface tmc{alt.bInterfaceNumber, alt.bInterfaceProtocol};
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
            const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && in) {
                tmc.bulkIn = ep.bEndpointAddress;
                tmc.bulkInSize = std::max<std::uint16_t>(ep.wMaxPacketSize & 0x7FF, 1);
            } else if (type == LIBUSB_TRANSFER_TYPE_BULK) {
                tmc.bulkOut = ep.bEndpointAddress;
            } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in) {
                tmc.interruptIn = ep.bEndpointAddress;
                tmc.interruptSize = ep.wMaxPacketSize & 0x7FF;
            }
        }
        if (tmc.bulkIn != 0 && tmc.bulkOut != 0) {
            found.push_back(tmc);
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// The device's name as resources and the log give it.
std::string ResourceText(std::uint16_t vendor, std::uint16_t product, const std::string& serial, std::uint8_t number) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB0::0x%04X::0x%04X::", vendor, product);
    return ids + serial + (number == 0 ? "" : "::" + std::to_string(number)) + "::INSTR";
}

// The interrupt-IN endpoint, read on a thread of its own while the device is
// open: a service request notification goes at once to every session of the
// device, a status byte to the READ_STATUS_BYTE that waits for its bTag. The
// thread takes no lock a session or a handler could hold for long.
class InterruptReader {
public:
    InterruptReader(libusb_device_handle* handle, const TmcInterface& tmc)
        : handle_(handle), endpoint_(tmc.interruptIn),
          size_(std::clamp<int>(tmc.interruptSize, 2, static_cast<int>(sizeof buffer_))), thread_([this] { Read(); }) {}
    ~InterruptReader() {
        stop_ = true;
        thread_.join();
    }
    InterruptReader(const InterruptReader&) = delete;
    InterruptReader& operator=(const InterruptReader&) = delete;

    void AddSession(const void* session, EventPoster events) {
        const std::lock_guard lock(mutex_);
        sessions_[session] = std::move(events);
    }
    void RemoveSession(const void* session) {
        const std::lock_guard lock(mutex_);
        sessions_.erase(session);
    }

    // Before READ_STATUS_BYTE goes out: only a status byte with its bTag answers it.
    void ExpectStatus(std::uint8_t tag) {
        const std::lock_guard lock(mutex_);
        expected_ = tag;
        status_.reset();
    }
    // The status byte expected, within the deadline; LIBUSB_ERROR_NO_DEVICE once unplugged.
    int WaitStatus(const Deadline& deadline, std::uint8_t& status) {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return status_.has_value() || unplugged_; };
        const int remainingMs = deadline.RemainingMs();
        if (remainingMs < 0) {
            arrived_.wait(lock, ready);
        } else if (!arrived_.wait_for(lock, std::chrono::milliseconds(remainingMs), ready)) {
            return LIBUSB_ERROR_TIMEOUT;
        }
        if (!status_) {
            return LIBUSB_ERROR_NO_DEVICE;
        }
        status = *status_;
        expected_.reset();
        return 0;
    }

private:
    void Read() {
        while (!stop_) {
            int done = 0;
            const int result = libusb_interrupt_transfer(handle_, endpoint_, buffer_, size_, &done, kInterruptPollMs);
            if (result == LIBUSB_ERROR_NO_DEVICE) {
                const std::lock_guard lock(mutex_);
                unplugged_ = true;
                arrived_.notify_all();
                return;
            }
            if (result != 0 && result != LIBUSB_ERROR_TIMEOUT) {
                // A stall or a broken packet: look again after a pause, not in a busy loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(kInterruptPollMs));
                continue;
            }
            Take(UsbTmc::DecodeNotification(std::span(buffer_, static_cast<std::size_t>(done))));
        }
    }

    // Posts with no lock held: a handler may call the library at once.
    void Take(const std::optional<UsbTmc::Notification>& notification) {
        if (!notification) {
            return;
        }
        if (notification->serviceRequest) {
            std::vector<EventPoster> posters;
            {
                const std::lock_guard lock(mutex_);
                for (const auto& [session, events] : sessions_) {
                    posters.push_back(events);
                }
            }
            for (const EventPoster& events : posters) {
                events.Post(VI_EVENT_SERVICE_REQ);
            }
            return;
        }
        const std::lock_guard lock(mutex_);
        if (expected_ == notification->tag) {
            status_ = notification->statusByte;
            arrived_.notify_all();
        }
    }

    libusb_device_handle* const handle_;
    const std::uint8_t endpoint_;
    std::uint8_t buffer_[64] = {};
    const int size_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Where the device's service requests go: each open session's VI_EVENT_SERVICE_REQ.
    std::map<const void*, EventPoster> sessions_;
    std::optional<std::uint8_t> expected_;
    std::optional<std::uint8_t> status_;
    bool unplugged_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The claimed interface of an open device. The sessions of this process that
// open the same interface share it, one transfer at a time: a second claim
// would be refused.
class UsbDevice {
public:
    UsbDevice(libusb_device_handle* handle, const TmcInterface& tmc)
        : handle(handle), tmc(tmc),
          interrupts(tmc.interruptIn != 0 ? std::make_unique<InterruptReader>(handle, tmc) : nullptr) {}
    ~UsbDevice() {
        // The reader's transfers end before the interface goes.
        interrupts.reset();
        // The kernel's driver attaches again as the interface is released.
        libusb_release_interface(handle, tmc.number);
        libusb_close(handle);
    }
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // A class request that reads length bytes of reply; its USBTMC status when it arrived.
    ViStatus Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::uint8_t* reply, std::uint16_t length) {
        const int got = libusb_control_transfer(handle, requestType, request, value, index, reply, length,
                                                kControlTimeoutMs);
        if (got < 0) {
            return Failed(got);
        }
        return got < 1 ? VI_ERROR_IO : VI_SUCCESS;
    }
    ViStatus InterfaceRequest(std::uint8_t request, std::uint16_t value, std::uint8_t* reply, std::uint16_t length) {
        return Control(kClassToInterface, request, value, tmc.number, reply, length);
    }

    ViStatus Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs, int& done) {
        done = 0;
        const int result =
            libusb_bulk_transfer(handle, endpoint, data, static_cast<int>(length), &done, timeoutMs);
        return result == 0 ? VI_SUCCESS : Failed(result);
    }

    ViStatus Failed(int error) {
        lost = lost || error == LIBUSB_ERROR_NO_DEVICE;
        return StatusOf(error);
    }

    std::uint8_t TakeTag() { return lastTag = UsbTmc::NextTag(lastTag); }

    // Sends one bulk-OUT transfer; a time-out aborts it, so that the device
    // drops what it received of it.
    ViStatus SendMessage(std::uint8_t tag, std::span<std::uint8_t> bytes, const Deadline& deadline) {
        if (lost) {
            return VI_ERROR_CONN_LOST;
        }
        int done = 0;
        const ViStatus status = Bulk(tmc.bulkOut, bytes.data(), bytes.size(), UsbTimeout(deadline.RemainingMs()), done);
        if (status == VI_ERROR_TMO) {
            AbortBulkOut(tag);
        }
        return status;
    }

    // INITIATE_ABORT_BULK_OUT, CHECK_ABORT_BULK_OUT_STATUS until done, and the halt it leaves cleared.
    void AbortBulkOut(std::uint8_t tag) {
        std::uint8_t reply[UsbTmc::kCheckAbortLength] = {};
        if (Control(kClassToEndpoint, UsbTmc::kInitiateAbortBulkOut, tag, tmc.bulkOut, reply, UsbTmc::kAbortLength) !=
                VI_SUCCESS ||
            reply[0] != UsbTmc::kStatusSuccess) {
            return;
        }
        WhilePending([&] {
            return Control(kClassToEndpoint, UsbTmc::kCheckAbortBulkOutStatus, 0, tmc.bulkOut, reply,
                           UsbTmc::kCheckAbortLength) == VI_SUCCESS &&
                   reply[0] == UsbTmc::kStatusPending;
        });
        libusb_clear_halt(handle, tmc.bulkOut);
    }

    // INITIATE_ABORT_BULK_IN, the rest of the transfer read off up to the
    // device's short packet, CHECK_ABORT_BULK_IN_STATUS until done. A late
    // reply to the aborted request is then never taken for the next one's.
    void AbortBulkIn(std::uint8_t tag) {
        std::uint8_t reply[UsbTmc::kCheckAbortLength] = {};
        if (Control(kClassToEndpoint, UsbTmc::kInitiateAbortBulkIn, tag, tmc.bulkIn, reply, UsbTmc::kAbortLength) !=
                VI_SUCCESS ||
            reply[0] != UsbTmc::kStatusSuccess) {
            return;
        }
        DrainBulkIn();
        WhilePending([&] {
            if (Control(kClassToEndpoint, UsbTmc::kCheckAbortBulkInStatus, 0, tmc.bulkIn, reply,
                        UsbTmc::kCheckAbortLength) != VI_SUCCESS) {
                return false;
            }
            if (reply[1] & 0x01) {
                DrainBulkIn();
            }
            return reply[0] == UsbTmc::kStatusPending;
        });
    }

    void DrainBulkIn() {
        std::vector<std::uint8_t> buffer(tmc.bulkInSize * 8u);
        int done = 0;
        while (Bulk(tmc.bulkIn, buffer.data(), buffer.size(), kAbortDrainMs, done) == VI_SUCCESS &&
               static_cast<std::size_t>(done) == buffer.size()) {
        }
    }

    // Repeats a status check while it says pending, for at most the control time-out.
    template <typename Check>
    void WhilePending(Check pending) {
        const Deadline deadline(kControlTimeoutMs);
        while (pending() && deadline.RemainingMs() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStatusPollMs));
        }
    }

    std::mutex mutex;
    libusb_device_handle* const handle;
    const TmcInterface tmc;
    UsbTmc::Capabilities capabilities;
    std::uint8_t lastTag = 0;
    std::uint8_t lastStatusTag = 0;
    bool lost = false;
    // Null when the interface has no interrupt-IN endpoint.
    std::unique_ptr<InterruptReader> interrupts;
};

// A session's hold on a shared device.
class UsbLink final : public Link {
public:
    // The session's service requests come from the device's interrupt-IN reader.
    UsbLink(std::shared_ptr<UsbDevice> device, const AttributeSet& attributes, const EventPoster& events)
        : device(std::move(device)), attributes(attributes) {
        if (this->device->interrupts) {
            this->device->interrupts->AddSession(this, events);
        }
    }
    ~UsbLink() override {
        if (device->interrupts) {
            device->interrupts->RemoveSession(this);
        }
    }
    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    const std::shared_ptr<UsbDevice> device;
    // The session's attributes, which outlive the link.
    const AttributeSet& attributes;
    std::vector<std::uint8_t> input;
    bool inputEnded = false;
};

UsbLink& UsbOf(Link& link) { return static_cast<UsbLink&>(link); }

// The devices open in this process, by bus, address and interface.
std::shared_ptr<UsbDevice> SharedDevice(libusb_device_handle*& handle, const TmcInterface& tmc, ViStatus& status) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, std::weak_ptr<UsbDevice>> open;
    libusb_device* const device = libusb_get_device(handle);
    const std::tuple key{libusb_get_bus_number(device), libusb_get_device_address(device), int{tmc.number}};
    std::lock_guard lock(mutex);
    if (auto shared = open[key].lock()) {
        libusb_close(handle);
        handle = nullptr;
        return shared;
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (const int error = libusb_claim_interface(handle, tmc.number); error != 0) {
        status = StatusOf(error);
        return nullptr;
    }
    auto shared = std::make_shared<UsbDevice>(handle, tmc);
    handle = nullptr;
    open[key] = shared;
    return shared;
}

// A device that matches the resource's IDs, opened.
struct Candidate {
    libusb_device_handle* handle = nullptr;
    libusb_device* device = nullptr;
};

// Opens the device with these IDs and serial number; NPERMISSION when one with
// the IDs could not be opened and none other matched.
ViStatus OpenDevice(std::uint16_t vendor, std::uint16_t product, const std::string& serial, Candidate& opened) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(Context(), &list);
    ViStatus status = VI_ERROR_RSRC_NFOUND;
    for (ssize_t i = 0; i < count && opened.handle == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != vendor ||
            descriptor.idProduct != product) {
            continue;
        }
        libusb_device_handle* handle = nullptr;
        if (const int error = libusb_open(list[i], &handle); error != 0) {
            if (error == LIBUSB_ERROR_ACCESS) {
                Log("no permission to open USB device " + std::to_string(libusb_get_bus_number(list[i])) + ":" +
                    std::to_string(libusb_get_device_address(list[i])) +
                    " with the IDs asked for (a udev rule gives access, see the README)");
                status = VI_ERROR_NPERMISSION;
            }
            continue;
        }
        if (StringDescriptor(handle, descriptor.iSerialNumber) != serial) {
            libusb_close(handle);
            continue;
        }
        opened = {handle, libusb_ref_device(list[i])};
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    return opened.handle != nullptr ? VI_SUCCESS : status;
}

ViStatus Open(const ResourceAddress& address, const Deadline&, AttributeSet& attributes, const EventPoster& events,
              std::unique_ptr<Link>& link) {
    const auto vendor = ParseId(address.fields[0]);
    const auto product = ParseId(address.fields[1]);
    std::optional<std::uint16_t> number;
    if (address.fields.size() > 3) {
        number = ParseId(address.fields[3]);
        if (!number || *number > 0xFF) {
            return VI_ERROR_INV_RSRC_NAME;
        }
    }
    if (!vendor || !product) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    if (Context() == nullptr) {
        Log("libusb cannot start: no USB devices can be reached");
        return VI_ERROR_RSRC_NFOUND;
    }
    const std::string& serial = address.fields[2];
    Candidate device;
    if (const ViStatus status = OpenDevice(*vendor, *product, serial, device); status != VI_SUCCESS) {
        return status;
    }
    const std::vector<TmcInterface> interfaces = TmcInterfaces(device.device);
    libusb_unref_device(device.device);
    const auto tmc = std::find_if(interfaces.begin(), interfaces.end(),
                                  [&](const TmcInterface& t) { return !number || t.number == *number; });
    if (tmc == interfaces.end()) {
        Log(address.canonicalName + ": the device has no USBTMC interface" +
            (number ? " numbered " + std::to_string(*number) : std::string()) +
            " (class 0xFE, subclass 0x03, with bulk-IN and bulk-OUT endpoints)");
        libusb_close(device.handle);
        return VI_ERROR_RSRC_NFOUND;
    }
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(libusb_get_device(device.handle), &descriptor);
    attributes.DefineText(VI_ATTR_MANF_NAME, StringDescriptor(device.handle, descriptor.iManufacturer));
    attributes.DefineText(VI_ATTR_MODEL_NAME, StringDescriptor(device.handle, descriptor.iProduct));
    ViStatus status = VI_SUCCESS;
    const std::shared_ptr<UsbDevice> usb = SharedDevice(device.handle, *tmc, status);
    if (!usb) {
        libusb_close(device.handle);
        return status;
    }
    std::lock_guard lock(usb->mutex);
    std::uint8_t reply[UsbTmc::kCapabilitiesLength] = {};
    if (usb->InterfaceRequest(UsbTmc::kGetCapabilities, 0, reply, UsbTmc::kCapabilitiesLength) != VI_SUCCESS) {
        Log(address.canonicalName + ": the device does not answer GET_CAPABILITIES");
        return VI_ERROR_RSRC_NFOUND;
    }
    usb->capabilities = UsbTmc::DecodeCapabilities(reply).value_or(UsbTmc::Capabilities{});
    attributes.Define(VI_ATTR_MANF_ID, *vendor);
    attributes.Define(VI_ATTR_MODEL_CODE, *product);
    attributes.DefineText(VI_ATTR_USB_SERIAL_NUM, serial);
    attributes.Define(VI_ATTR_USB_INTFC_NUM, tmc->number);
    attributes.Define(VI_ATTR_USB_PROTOCOL, tmc->protocol);
    attributes.Define(VI_ATTR_USB_MAX_INTR_SIZE, tmc->interruptSize);
    attributes.Define(VI_ATTR_4882_COMPLIANT, usb->capabilities.usb4882 ? VI_TRUE : VI_FALSE);
    link = std::make_unique<UsbLink>(usb, attributes, events);
    return VI_SUCCESS;
}

// Each message carries at most kMaxTransfer bytes; the last carries EOM when the session sends END.
ViStatus Write(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
               const Deadline& deadline, std::size_t& sent) {
    UsbDevice& usb = *UsbOf(link).device;
    std::lock_guard lock(usb.mutex);
    const bool sendEnd = attributes.Value(VI_ATTR_SEND_END_EN) != VI_FALSE;
    sent = 0;
    do {
        const std::size_t piece = std::min(count - sent, kMaxTransfer);
        const bool last = sent + piece == count;
        const std::uint8_t tag = usb.TakeTag();
        UsbTmc::Bytes message = UsbTmc::EncodeMessage(
            {UsbTmc::kDevDepMsgOut, tag, 0, static_cast<std::uint8_t>(last && sendEnd ? UsbTmc::kEom : 0), 0},
            {data + sent, piece});
        if (const ViStatus status = usb.SendMessage(tag, message, deadline); status != VI_SUCCESS) {
            return status;
        }
        sent += piece;
    } while (sent < count);
    return VI_SUCCESS;
}

// One REQUEST_DEV_DEP_MSG_IN for at most capacity bytes and its DEV_DEP_MSG_IN
// reply; the device stops at the termination character when the session reads
// up to it and the device can. A time-out aborts the request.
ViStatus Receive(Link& link, const AttributeSet&, ViByte* data, std::size_t capacity, const Deadline& deadline,
                 std::size_t& received) {
    UsbLink& session = UsbOf(link);
    UsbDevice& usb = *session.device;
    std::lock_guard lock(usb.mutex);
    received = 0;
    session.inputEnded = false;
    capacity = std::min(capacity, kMaxTransfer);
    const bool termChar =
        usb.capabilities.termChar && session.attributes.Value(VI_ATTR_TERMCHAR_EN) != VI_FALSE;
    const std::size_t packets = (UsbTmc::PaddedSize(capacity) + usb.tmc.bulkInSize - 1) / usb.tmc.bulkInSize;
    session.input.resize(packets * usb.tmc.bulkInSize);
    while (received == 0) {
        if (deadline.RemainingMs() == 0) {
            return usb.lost ? VI_ERROR_CONN_LOST : VI_ERROR_TMO;
        }
        const std::uint8_t tag = usb.TakeTag();
        auto request = UsbTmc::EncodeHeader({UsbTmc::kRequestDevDepMsgIn, tag, static_cast<std::uint32_t>(capacity),
                                             termChar ? UsbTmc::kTermCharEnabled : std::uint8_t{0},
                                             static_cast<std::uint8_t>(session.attributes.Value(VI_ATTR_TERMCHAR))});
        if (const ViStatus status = usb.SendMessage(tag, request, deadline); status != VI_SUCCESS) {
            return status;
        }
        UsbTmc::ReplyCheck check = UsbTmc::ReplyCheck::OtherTag;
        UsbTmc::Reply reply;
        while (check == UsbTmc::ReplyCheck::OtherTag) {
            int done = 0;
            const ViStatus status =
                usb.Bulk(usb.tmc.bulkIn, session.input.data(), session.input.size(), UsbTimeout(deadline.RemainingMs()), done);
            if (status == VI_ERROR_TMO) {
                usb.AbortBulkIn(tag);
            }
            if (status != VI_SUCCESS) {
                return status;
            }
            check = UsbTmc::DecodeReply(std::span(session.input).first(static_cast<std::size_t>(done)), tag, capacity, reply);
        }
        if (check == UsbTmc::ReplyCheck::Bad) {
            return VI_ERROR_IO;
        }
        std::memcpy(data, reply.data.data(), reply.data.size());
        received = reply.data.size();
        session.inputEnded = reply.eom;
    }
    return VI_SUCCESS;
}

bool InputEnded(Link& link) { return UsbOf(link).inputEnded; }

// READ_STATUS_BYTE; a device with an interrupt-IN endpoint sends the byte there,
// tagged with the request's bTag, and its reader hands it over.
ViStatus ReadStatusByte(Session& session, const AttributeSet&, ViUInt16& status) {
    UsbLink& link = UsbOf(*session.ActiveLink());
    UsbDevice& usb = *link.device;
    std::lock_guard lock(usb.mutex);
    if (usb.lost) {
        return VI_ERROR_CONN_LOST;
    }
    usb.lastStatusTag = UsbTmc::NextStatusTag(usb.lastStatusTag);
    if (usb.interrupts) {
        usb.interrupts->ExpectStatus(usb.lastStatusTag);
    }
    std::uint8_t reply[UsbTmc::kReadStatusByteLength] = {};
    if (const ViStatus result =
            usb.InterfaceRequest(UsbTmc::kReadStatusByte, usb.lastStatusTag, reply, UsbTmc::kReadStatusByteLength);
        result != VI_SUCCESS) {
        return result;
    }
    if (reply[0] != UsbTmc::kStatusSuccess) {
        return VI_ERROR_IO;
    }
    if (!usb.interrupts) {
        status = reply[2];
        return VI_SUCCESS;
    }
    const Deadline deadline(static_cast<ViUInt32>(link.attributes.Value(VI_ATTR_TMO_VALUE)));
    std::uint8_t stb = 0;
    if (const int result = usb.interrupts->WaitStatus(deadline, stb); result != 0) {
        return usb.Failed(result);
    }
    status = stb;
    return VI_SUCCESS;
}

// INITIATE_CLEAR, then CHECK_CLEAR_STATUS until the device has emptied its
// buffers (reading off what it still sends), then the bulk-OUT halt cleared.
ViStatus Clear(Link& link, const AttributeSet&, const Deadline& deadline) {
    UsbDevice& usb = *UsbOf(link).device;
    std::lock_guard lock(usb.mutex);
    if (usb.lost) {
        return VI_ERROR_CONN_LOST;
    }
    std::uint8_t reply[UsbTmc::kCheckClearLength] = {};
    if (const ViStatus status = usb.InterfaceRequest(UsbTmc::kInitiateClear, 0, reply, UsbTmc::kSimpleStatusLength);
        status != VI_SUCCESS) {
        return status;
    }
    if (reply[0] != UsbTmc::kStatusSuccess) {
        return VI_ERROR_IO;
    }
    for (;;) {
        if (const ViStatus status = usb.InterfaceRequest(UsbTmc::kCheckClearStatus, 0, reply, UsbTmc::kCheckClearLength);
            status != VI_SUCCESS) {
            return status;
        }
        if (reply[0] != UsbTmc::kStatusPending) {
            break;
        }
        if (reply[1] & 0x01) {
            usb.DrainBulkIn();
        }
        if (deadline.RemainingMs() == 0) {
            return VI_ERROR_TMO;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStatusPollMs));
    }
    const int cleared = libusb_clear_halt(usb.handle, usb.tmc.bulkOut);
    return reply[0] != UsbTmc::kStatusSuccess ? VI_ERROR_IO : cleared == 0 ? VI_SUCCESS : usb.Failed(cleared);
}

// USB488's TRIGGER message, on a device that takes it.
ViStatus Trigger(Link& link, const AttributeSet&, const Deadline& deadline) {
    UsbDevice& usb = *UsbOf(link).device;
    std::lock_guard lock(usb.mutex);
    if (!usb.capabilities.trigger) {
        return VI_ERROR_NSUP_OPER;
    }
    const std::uint8_t tag = usb.TakeTag();
    auto message = UsbTmc::EncodeHeader({UsbTmc::kUsb488Trigger, tag, 0, 0, 0});
    return usb.SendMessage(tag, message, deadline);
}

// The REN line and the device's local state through USB488's REN_CONTROL,
// GO_TO_LOCAL and LOCAL_LOCKOUT, each answering a one-byte status.
ViStatus RemoteLocal(Link& link, ViUInt16 mode, const Deadline&) {
    UsbDevice& usb = *UsbOf(link).device;
    std::lock_guard lock(usb.mutex);
    if (!usb.capabilities.remoteLocal) {
        return VI_ERROR_NSUP_OPER;
    }
    struct Step {
        std::uint8_t request;
        std::uint16_t value;
    };
    constexpr Step kRenOff{UsbTmc::kRenControl, 0};
    constexpr Step kRenOn{UsbTmc::kRenControl, 1};
    constexpr Step kLocal{UsbTmc::kGoToLocal, 0};
    constexpr Step kLockout{UsbTmc::kLocalLockout, 0};
    std::vector<Step> steps;
    switch (mode) {
    case VI_GPIB_REN_DEASSERT:
        steps = {kRenOff};
        break;
    case VI_GPIB_REN_ASSERT:
    case VI_GPIB_REN_ASSERT_ADDRESS:
        steps = {kRenOn};
        break;
    case VI_GPIB_REN_DEASSERT_GTL:
        steps = {kLocal, kRenOff};
        break;
    case VI_GPIB_REN_ASSERT_LLO:
    case VI_GPIB_REN_ASSERT_ADDRESS_LLO:
        steps = {kRenOn, kLockout};
        break;
    case VI_GPIB_REN_ADDRESS_GTL:
        steps = {kLocal};
        break;
    default:
        return VI_ERROR_NSUP_MODE;
    }
    for (const Step& step : steps) {
        std::uint8_t reply[UsbTmc::kSimpleStatusLength] = {};
        if (const ViStatus status = usb.InterfaceRequest(step.request, step.value, reply, sizeof reply);
            status != VI_SUCCESS) {
            return status;
        }
        if (reply[0] != UsbTmc::kStatusSuccess) {
            return VI_ERROR_IO;
        }
    }
    return VI_SUCCESS;
}

// Every USBTMC interface present whose serial number can be read.
std::vector<std::string> PresentResources() {
    std::vector<std::string> names;
    libusb_device** list = nullptr;
    const ssize_t count = Context() == nullptr ? -1 : libusb_get_device_list(Context(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        const std::vector<TmcInterface> interfaces = TmcInterfaces(list[i]);
        libusb_device_descriptor descriptor{};
        libusb_device_handle* handle = nullptr;
        if (interfaces.empty() || libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
            libusb_open(list[i], &handle) != 0) {
            continue;
        }
        const std::string serial = StringDescriptor(handle, descriptor.iSerialNumber);
        libusb_close(handle);
        for (const TmcInterface& tmc : interfaces) {
            names.push_back(ResourceText(descriptor.idVendor, descriptor.idProduct, serial, tmc.number));
        }
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    return names;
}

}  // namespace

const TransportOps kUsbTransport{
    .interfaceKeyword = "USB",
    .resourceClass = "INSTR",
    .attributes = kUsbAttributes,
    .events = kUsbEvents,
    .open = Open,
    .write = Write,
    .receive = Receive,
    .readStatusByte = ReadStatusByte,
    .configuredResources = PresentResources,
    .clear = Clear,
    .trigger = Trigger,
    .remoteLocal = RemoteLocal,
    .inputEnded = InputEnded,
};

}  // namespace RuDad::Visa
