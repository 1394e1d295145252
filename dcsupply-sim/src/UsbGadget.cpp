/*
 * Presents the simulated instrument to a USB host through a FunctionFS folder. The constructor
 * writes full- and high-speed descriptors and the interface string to ep0, opens the three
 * endpoint files and starts four threads. The control and bulk-OUT threads block in reads and hand
 * what they get to the server's thread, where the one UsbTmcFunction handles it. Replies come back
 * through two Writer queues, each drained by its own thread into an IN endpoint. A shared stop
 * flag ends every loop, and the destructor signals the threads until the running count reaches
 * zero, then joins them and closes the files.
 */
#include "UsbGadget.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

namespace dcsim {
namespace {

namespace UsbTmc = RuDad::UsbTmc;

// The endpoints' addresses in the descriptors. The controller's driver gives
// them numbers of its own, which the host sees and class requests name; the
// function tells its endpoints apart by the request instead.
constexpr std::uint8_t kBulkOutAddress = 0x01;
// The high bit (USB_DIR_IN) marks an endpoint that sends to the host: 0x82 and 0x83 are endpoints
// 2 and 3 sending, and 0x01 is endpoint 1 receiving.
constexpr std::uint8_t kBulkInAddress = 0x82;
constexpr std::uint8_t kInterruptAddress = 0x83;
constexpr std::uint16_t kInterruptPacket = 2;  // a USB488 notification
// Read a packet at a time: a read completes on a whole packet as on a short one.
constexpr std::size_t kReadSize = 512;
// A blocked read or write is interrupted by this signal when the gadget stops.
constexpr int kWakeSignal = SIGUSR1;

// Packed to the seven bytes of a USB endpoint descriptor; without it the compiler would pad before
// the 16-bit wMaxPacketSize.
struct __attribute__((packed)) Endpoint {
  std::uint8_t bLength = USB_DT_ENDPOINT_SIZE;
  std::uint8_t bDescriptorType = USB_DT_ENDPOINT;
  std::uint8_t bEndpointAddress;
  std::uint8_t bmAttributes;
  std::uint16_t wMaxPacketSize;
  std::uint8_t bInterval;
};

// One interface followed by its three endpoints, back to back as FunctionFS reads them; the
// interface's endpoint count in describe() is 3 to match.
struct __attribute__((packed)) InterfaceDescriptors {
  usb_interface_descriptor interface;
  Endpoint bulkOut;
  Endpoint bulkIn;
  Endpoint interrupt;
};

// bInterval: 1 ms at full speed (frames) and at high speed (2^(4-1) microframes).
constexpr InterfaceDescriptors describe(std::uint16_t bulkPacket, std::uint8_t interval) {
  // Interface 0, alternate setting 0, three endpoints, the USBTMC class with the USB488 protocol,
  // and string index 1, the one name in Strings; both bulk endpoints get interval 0, and only the
  // interrupt endpoint is polled.
  return {{USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 3, UsbTmc::kInterfaceClass, UsbTmc::kInterfaceSubclass,
           UsbTmc::kProtocolUsb488, 1},
          {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, kBulkOutAddress, USB_ENDPOINT_XFER_BULK, bulkPacket, 0},
          {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, kBulkInAddress, USB_ENDPOINT_XFER_BULK, bulkPacket, 0},
          {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, kInterruptAddress, USB_ENDPOINT_XFER_INT, kInterruptPacket, interval}};
}

// The v2 block FunctionFS takes on ep0: the head, then one count for each speed the flags
// announce, then each speed's descriptors; each count is 4, the interface and its three endpoints.
struct __attribute__((packed)) Descriptors {
  usb_functionfs_descs_head_v2 head;
  std::uint32_t fsCount;
  std::uint32_t hsCount;
  InterfaceDescriptors fs;
  InterfaceDescriptors hs;
};

// sizeof includes the terminating zero, so name holds 7 bytes and the string reaches FunctionFS
// NUL-terminated.
constexpr char kInterfaceName[] = "USBTMC";
// The strings block: the head, then for each language its code followed by its strings; here there
// is one language with one string.
struct __attribute__((packed)) Strings {
  usb_functionfs_strings_head head;
  std::uint16_t language;
  char name[sizeof kInterfaceName];
};

// FunctionFS takes each block in a single write, so a short write counts as failure and throws
// with the errno text.
void writeAll(int fd, const void* data, std::size_t size, const char* what) {
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    throw std::runtime_error(std::string("cannot write the USB function's ") + what + ": " + std::strerror(errno));
  }
}

// FunctionFS names the endpoint files by their place in the descriptors: ep1, ep2...
int openEndpoint(const std::string& folder, int index) {
  // Indices 1, 2 and 3 are bulk-OUT, bulk-IN and interrupt, the order of the endpoints in
  // InterfaceDescriptors.
  const std::string path = folder + "/ep" + std::to_string(index);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// SIGUSR1 ends the process by default; this empty handler keeps it alive, so the signal only
// breaks a thread out of its blocking call.
void noAction(int) {}

}  // namespace

// Called on the server's thread through the function's output callbacks; the writer thread takes
// transfers from the front, in the order they were sent.
void UsbGadget::Writer::send(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(bytes));
  ready_.notify_one();
}

// Discards only transfers still queued; one the writer thread has already taken is still written.
void UsbGadget::Writer::drop() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

// Wakes a writer waiting on an empty queue so it checks the stop flag again; interruptThreads
// repeats this until the thread has returned.
void UsbGadget::Writer::wake() { ready_.notify_all(); }

// Takes one transfer under the lock and writes it outside the lock, so send() is never held up by
// a blocking write.
void UsbGadget::Writer::run(const std::atomic<bool>& stop) {
  while (!stop) {
    std::vector<std::uint8_t> bytes;
    {
      std::unique_lock lock(mutex_);
      // Stop is checked before the queue, so transfers still queued at stop are never written.
      ready_.wait(lock, [&] { return stop || !queue_.empty(); });
      if (stop) return;
      bytes = std::move(queue_.front());
      queue_.pop_front();
    }
    // Written whole or not at all: a disabled endpoint loses what was on its way.
    [[maybe_unused]] const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  }
}

// The function's output goes to the two writers: bulk-IN bytes as they are, each 2-byte
// notification copied into a vector; bulkIn_ and interruptIn_ are declared before function_, so
// they exist when it is built.
UsbGadget::UsbGadget(const std::string& folder, TcpServer& server, Instrument& instrument, TimerQueue& timers,
                     LogFunction log)
    : server_(server),
      log_(log),
      function_(instrument, timers,
                {[this](UsbTmc::Bytes bytes) { bulkIn_.send(std::move(bytes)); },
                 [this](std::array<std::uint8_t, 2> bytes) { interruptIn_.send({bytes.begin(), bytes.end()}); }},
                log) {
  // ep0 comes first: FunctionFS creates the other endpoint files only once it has read the
  // descriptors and strings written here.
  ep0_ = ::open((folder + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
  if (ep0_ < 0) throw std::runtime_error("cannot open " + folder + "/ep0: " + std::strerror(errno));
  Descriptors descriptors{};
  descriptors.head.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
  descriptors.head.length = sizeof descriptors;
  descriptors.head.flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC;
  descriptors.fsCount = descriptors.hsCount = 4;
  descriptors.fs = describe(64, 1);
  descriptors.hs = describe(512, 4);
  Strings strings{};
  strings.head = {FUNCTIONFS_STRINGS_MAGIC, sizeof strings, 1, 1};
  // 0x0409 is the USB language ID for US English.
  strings.language = 0x0409;
  std::memcpy(strings.name, kInterfaceName, sizeof kInterfaceName);
  try {
    writeAll(ep0_, &descriptors, sizeof descriptors, "descriptors");
    writeAll(ep0_, &strings, sizeof strings, "strings");
    bulkOutFd_ = openEndpoint(folder, 1);
    bulkInFd_ = openEndpoint(folder, 2);
    interruptFd_ = openEndpoint(folder, 3);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the files opened so far are closed
    // here; the interrupt file is the last step, so it is never open when this runs.
    for (int fd : {ep0_, bulkOutFd_, bulkInFd_}) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }
  // The writers get their files only after every open has succeeded and before their threads
  // start.
  bulkIn_.attach(bulkInFd_);
  interruptIn_.attach(interruptFd_);

  // Installed for the whole process, so pthread_kill in interruptThreads only interrupts the
  // receiving thread's blocking call.
  struct sigaction action {};
  action.sa_handler = noAction;  // no SA_RESTART: the blocked call returns EINTR
  sigemptyset(&action.sa_mask);
  sigaction(kWakeSignal, &action, nullptr);
  // running_ is raised before the thread is created and lowered when its loop returns, so
  // interruptThreads never sees zero while a started thread has yet to run.
  const auto start = [this](auto loop) {
    ++running_;
    threads_.emplace_back([this, loop] {
      loop();
      --running_;
    });
  };
  // Four loops: ep0 events, bulk-OUT reads and one writer for each IN endpoint, each ending when
  // it sees stop_.
  start([this] { controlLoop(); });
  start([this] { bulkOutLoop(); });
  start([this] { bulkIn_.run(stop_); });
  start([this] { interruptIn_.run(stop_); });
}

// Order matters: stop_ first so every loop ends at its next check, then the wake-ups until all
// loops have returned, then the joins, and only then the files are closed, so no thread is left in
// a call on a closed descriptor.
UsbGadget::~UsbGadget() {
  stop_ = true;
  interruptThreads();
  for (std::thread& thread : threads_) thread.join();
  for (int fd : {ep0_, bulkOutFd_, bulkInFd_, interruptFd_}) ::close(fd);
}

// Until every thread has seen the stop flag: each may be blocked in a read or
// write, which the signal ends, or about to enter one.
void UsbGadget::interruptThreads() {
  // The count, not a join, tells when to stop signalling: every 5 ms each thread is woken and
  // signalled again until its loop has returned.
  while (running_ > 0) {
    bulkIn_.wake();
    interruptIn_.wake();
    // A thread whose loop has returned but which is not yet joined still has a valid handle, so
    // signalling it does no harm.
    for (std::thread& thread : threads_) pthread_kill(thread.native_handle(), kWakeSignal);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

template <typename Work>
bool UsbGadget::onServer(Work work) {
  // Held by shared pointer so the posted task can still set the value after this function has
  // returned false on stop.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  server_.post([work, done] {
    work();
    done->set_value();
  });
  // Waits in 50 ms steps rather than once, so a stop is seen even if the server's thread never
  // runs the task.
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stop_) return false;
  }
  return true;
}

// Handles up to four ep0 events per read: setup requests are answered through the function on the
// server's thread; enable is logged; disable and unbind reset the function.
void UsbGadget::controlLoop() {
  usb_functionfs_event events[4];
  while (!stop_) {
    const ssize_t got = ::read(ep0_, events, sizeof events);
    if (got < 0) {
      // EINTR comes from the stop signal and loops straight back to the stop check; any other
      // error, as before the host enables the function, waits 20 ms so the loop does not spin.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // A read returns whole events, so the bytes read over the event size is the number to handle.
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
      const usb_functionfs_event& event = events[i];
      switch (event.type) {
        case FUNCTIONFS_SETUP: {
          const usb_ctrlrequest& setup = event.u.setup;
          // The setup fields arrive little-endian and are turned into host order before the
          // function sees them.
          const UsbTmcFunction::SetupRequest request{setup.bRequestType, setup.bRequest, le16toh(setup.wValue),
                                                    le16toh(setup.wIndex), le16toh(setup.wLength)};
          std::optional<UsbTmc::Bytes> reply;
          // Only device-to-host requests reach the function; a host-to-device request, or one left
          // without an answer because the gadget is stopping, gets no reply and is stalled below.
          if ((setup.bRequestType & USB_DIR_IN) == 0 ||
              !onServer([&] { reply = function_.control(request); })) {
            reply.reset();
          }
          if (reply) {
            // The reply is cut to the host's wLength: a 3-byte reply to a request for 2 bytes
            // sends 2.
            reply->resize(std::min<std::size_t>(reply->size(), request.length));
            [[maybe_unused]] const ssize_t sent = ::write(ep0_, reply->data(), reply->size());
          } else if (setup.bRequestType & USB_DIR_IN) {
            // Data in the other direction stalls the request.
            [[maybe_unused]] const ssize_t stalled = ::read(ep0_, nullptr, 0);
          } else {
            [[maybe_unused]] const ssize_t stalled = ::write(ep0_, nullptr, 0);
          }
          break;
        }
        case FUNCTIONFS_ENABLE:
          if (log_) log_("usb function enabled");
          break;
        // Disable and unbind both end the host's use: queued IN data is dropped and the function
        // reset on the server's thread, so the next host starts with a new session.
        case FUNCTIONFS_DISABLE:
        case FUNCTIONFS_UNBIND:
          if (log_) log_("usb function disabled");
          bulkIn_.drop();
          interruptIn_.drop();
          onServer([this] { function_.reset(); });
          break;
        default:
          break;
      }
    }
  }
}

// Reads at most kReadSize bytes at a time and posts each chunk to the server's thread without
// waiting, where the function parses it.
void UsbGadget::bulkOutLoop() {
  std::vector<std::uint8_t> buffer(kReadSize);
  while (!stop_) {
    const ssize_t got = ::read(bulkOutFd_, buffer.data(), buffer.size());
    if (got < 0) {
      // Not enabled yet, or disabled: wait for the host.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // A copy of just the bytes read: buffer is reused by the next read, possibly before the posted
    // task runs.
    std::vector<std::uint8_t> transfer(buffer.begin(), buffer.begin() + got);
    server_.post([this, transfer = std::move(transfer)] { function_.bulkOut(transfer.data(), transfer.size()); });
  }
}

}  // namespace dcsim
