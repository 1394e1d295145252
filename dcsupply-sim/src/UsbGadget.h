#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Instrument.h"
#include "TcpServer.h"
#include "TimerQueue.h"
#include "UsbTmcFunction.h"

namespace dcsim {

// The simulated supply as a USBTMC/USB488 function through FunctionFS (a
// configfs gadget's "ffs" function mounted at a folder). Endpoint I/O blocks,
// so each endpoint has a thread of its own; everything they receive runs on
// the server's thread, in the one UsbTmcFunction.
class UsbGadget {
 public:
  // Writes the descriptors and strings to <folder>/ep0 and opens the endpoints;
  // the gadget may be bound to its controller from then on. Throws
  // std::runtime_error when it cannot.
  UsbGadget(const std::string& folder, TcpServer& server, Instrument& instrument, TimerQueue& timers,
            LogFunction log);
  ~UsbGadget();
  UsbGadget(const UsbGadget&) = delete;
  UsbGadget& operator=(const UsbGadget&) = delete;

 private:
  // One IN endpoint: what the function sends is queued and written in order.
  class Writer {
   public:
    void attach(int fd) { fd_ = fd; }
    void send(std::vector<std::uint8_t> bytes);
    void drop();
    void run(const std::atomic<bool>& stop);
    void wake();

   private:
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<std::uint8_t>> queue_;
  };

  void controlLoop();
  void bulkOutLoop();
  // Runs work on the server's thread and waits for it; false when stopping.
  template <typename Work>
  bool onServer(Work work);
  void interruptThreads();

  TcpServer& server_;
  LogFunction log_;
  int ep0_ = -1;
  int bulkOutFd_ = -1;
  int bulkInFd_ = -1;
  int interruptFd_ = -1;
  Writer bulkIn_;
  Writer interruptIn_;
  UsbTmcFunction function_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};
};

}  // namespace dcsim
