// Events on a SOCKET session: the queue and its length, handlers on the library's
// thread, asynchronous transfers and their completion, viTerminate and viClose.
#include "VisaTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace VisaTest;

// What a handler saw; the test polls it, since handlers run on the library's thread.
struct HandlerLog {
    std::atomic<int> calls = 0;
    std::atomic<ViStatus> closeStatus = VI_SUCCESS;
    std::atomic<bool> closeOwnSession = false;
    ViStatus transferStatus = VI_SUCCESS;
    ViUInt32 count = 0;
    char operation[256] = {};

    bool WaitForCalls(int wanted) const {
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (calls < wanted && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return calls >= wanted;
    }
};

ViStatus VI_FUNC Record(ViSession vi, ViEventType, ViEvent event, ViAddr userHandle) {
    auto& log = *static_cast<HandlerLog*>(userHandle);
    viGetAttribute(event, VI_ATTR_STATUS, &log.transferStatus);
    viGetAttribute(event, VI_ATTR_RET_COUNT_32, &log.count);
    viGetAttribute(event, VI_ATTR_OPER_NAME, log.operation);
    if (log.closeOwnSession) {
        log.closeStatus = viClose(vi);
    }
    ++log.calls;
    return VI_SUCCESS;
}

class Events : public VisaFixture {
protected:
    void SetUp() override {
        VisaFixture::SetUp();
        ASSERT_TRUE(peer_.Ready());
        session_ = OpenConnected(peer_);
    }

    // Installs the recording handler and enables I/O completion for the mechanisms.
    void RecordCompletions(ViUInt16 mechanism) {
        ASSERT_EQ(viInstallHandler(session_, VI_EVENT_IO_COMPLETION, Record, &log_), VI_SUCCESS);
        ASSERT_EQ(viEnableEvent(session_, VI_EVENT_IO_COMPLETION, mechanism, VI_NULL), VI_SUCCESS);
    }
    ViStatus WriteAsync(const char* text, ViJobId& job) {
        return viWriteAsync(session_, reinterpret_cast<ViConstBuf>(text), static_cast<ViUInt32>(std::strlen(text)),
                            &job);
    }
    ViStatus Wait(ViEventType type, ViUInt32 timeoutMs, ViJobId* job = nullptr) {
        ViEventType got = 0;
        ViEvent context = VI_NULL;
        const ViStatus status = viWaitOnEvent(session_, type, timeoutMs, &got, &context);
        if (job != nullptr) {
            viGetAttribute(context, VI_ATTR_JOB_ID, job);
        }
        viClose(context);
        return status;
    }

    TcpPeer peer_;
    ViSession session_ = VI_NULL;
    HandlerLog log_;
};

// The queue keeps the oldest occurrences up to VI_ATTR_MAX_QUEUE_LENGTH; the
// wait after a loss says so once, and a wait with more left says that.
TEST_F(Events, QueueKeepsItsLengthAndTellsOfLossAndOfWhatIsLeft) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_MAX_QUEUE_LENGTH, 2), VI_SUCCESS);
    RecordCompletions(VI_QUEUE | VI_HNDLR);
    ViJobId jobs[3] = {};
    for (ViJobId& job : jobs) {
        ASSERT_EQ(WriteAsync("x", job), VI_SUCCESS);
        ASSERT_TRUE(log_.WaitForCalls(static_cast<int>(&job - jobs) + 1));  // the handler sees every one
    }
    ViJobId job = 0;
    EXPECT_EQ(Wait(VI_EVENT_IO_COMPLETION, 0, &job), VI_WARN_QUEUE_OVERFLOW);
    EXPECT_EQ(job, jobs[0]);
    EXPECT_EQ(Wait(VI_ALL_ENABLED_EVENTS, 0, &job), VI_SUCCESS);
    EXPECT_EQ(job, jobs[1]);
    EXPECT_EQ(Wait(VI_EVENT_IO_COMPLETION, VI_TMO_IMMEDIATE), VI_ERROR_TMO);

    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_MAX_QUEUE_LENGTH, 50), VI_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(WriteAsync("y", job), VI_SUCCESS);
        ASSERT_TRUE(log_.WaitForCalls(4 + i));
    }
    EXPECT_EQ(Wait(VI_EVENT_IO_COMPLETION, 0), VI_SUCCESS_QUEUE_NEMPTY);
    EXPECT_EQ(viDiscardEvents(session_, VI_EVENT_IO_COMPLETION, VI_QUEUE), VI_SUCCESS);
    EXPECT_EQ(viDiscardEvents(session_, VI_EVENT_IO_COMPLETION, VI_QUEUE), VI_SUCCESS_QUEUE_EMPTY);
    EXPECT_EQ(peer_.Receive(5), "xxxyy");
}

// A handler may close the session it serves: the close neither waits for the
// handler's own thread nor leaves the session usable.
TEST_F(Events, HandlerMayCloseItsOwnSession) {
    log_.closeOwnSession = true;
    RecordCompletions(VI_HNDLR);
    ViJobId job = 0;
    ASSERT_EQ(WriteAsync("*RST\n", job), VI_SUCCESS);
    ASSERT_TRUE(log_.WaitForCalls(1));
    EXPECT_EQ(log_.closeStatus, VI_SUCCESS);
    EXPECT_EQ(log_.transferStatus, VI_SUCCESS);
    EXPECT_EQ(log_.count, 5u);
    EXPECT_STREQ(log_.operation, "viWriteAsync");
    EXPECT_EQ(WriteText(session_, "*CLS\n"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(peer_.Receive(5), "*RST\n");
    EXPECT_TRUE(peer_.SeesEndOfStream());
}

// viClose does not wait out an asynchronous read's time-out, and the read then
// completes to no one: its buffer is left alone.
TEST_F(Events, CloseEndsAnAsynchronousReadAtOnce) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    RecordCompletions(VI_HNDLR);
    ViByte buffer[16] = {};
    ViJobId job = 0;
    ASSERT_EQ(viReadAsync(session_, buffer, sizeof buffer, &job), VI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    EXPECT_EQ(viClose(session_), VI_SUCCESS);
    EXPECT_LT(MillisecondsSince(start), 1000);
    peer_.Send("late\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log_.calls, 0);
    EXPECT_EQ(buffer[0], 0);
}

// viTerminate aborts a transfer, which completes with VI_ERROR_ABORT; a finished
// or unknown job, or a degree, is refused.
TEST_F(Events, TerminateAbortsATransfer) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    RecordCompletions(VI_HNDLR);
    ViByte buffer[16] = {};
    ViJobId job = 0;
    ASSERT_EQ(viReadAsync(session_, buffer, sizeof buffer, &job), VI_SUCCESS);
    EXPECT_EQ(viTerminate(session_, 1, job), VI_ERROR_INV_DEGREE);
    EXPECT_EQ(viTerminate(session_, VI_NULL, job), VI_SUCCESS);
    ASSERT_TRUE(log_.WaitForCalls(1));
    EXPECT_EQ(log_.transferStatus, VI_ERROR_ABORT);
    EXPECT_STREQ(log_.operation, "viReadAsync");
    EXPECT_EQ(viTerminate(session_, VI_NULL, job), VI_ERROR_INV_JOB_ID);
}

// Occurrences while the handlers are suspended wait for them, and reach them
// once the handler mechanism is enabled again.
TEST_F(Events, SuspendedHandlersGetTheOccurrencesLater) {
    RecordCompletions(VI_SUSPEND_HNDLR);
    ViJobId job = 0;
    ASSERT_EQ(WriteAsync("a", job), VI_SUCCESS);
    EXPECT_EQ(peer_.Receive(1), "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log_.calls, 0);
    ASSERT_EQ(viEnableEvent(session_, VI_EVENT_IO_COMPLETION, VI_HNDLR, VI_NULL), VI_SUCCESS);
    EXPECT_TRUE(log_.WaitForCalls(1));
}

TEST_F(Events, MechanismsHandlersAndTypesAreChecked) {
    struct Case {
        const char* what;
        ViStatus status;
        ViStatus expected;
    };
    const Case cases[] = {
        {"handler mechanism without a handler", viEnableEvent(session_, VI_EVENT_IO_COMPLETION, VI_HNDLR, VI_NULL),
         VI_ERROR_HNDLR_NINSTALLED},
        {"both handler mechanisms", viEnableEvent(session_, VI_EVENT_IO_COMPLETION, VI_HNDLR | VI_SUSPEND_HNDLR, VI_NULL),
         VI_ERROR_INV_MECH},
        {"no mechanism", viEnableEvent(session_, VI_EVENT_IO_COMPLETION, 0, VI_NULL), VI_ERROR_INV_MECH},
        {"a context filter", viEnableEvent(session_, VI_EVENT_IO_COMPLETION, VI_QUEUE, 1), VI_ERROR_INV_CONTEXT},
        {"all enabled events, to enable", viEnableEvent(session_, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_NULL),
         VI_ERROR_INV_EVENT},
        {"wait without the queue", Wait(VI_EVENT_IO_COMPLETION, 0), VI_ERROR_NENABLED},
        {"queue enabled", viEnableEvent(session_, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS},
        {"queue enabled again", viEnableEvent(session_, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL),
         VI_SUCCESS_EVENT_EN},
        {"null handler", viInstallHandler(session_, VI_EVENT_EXCEPTION, nullptr, nullptr), VI_ERROR_INV_HNDLR_REF},
        {"handler installed", viInstallHandler(session_, VI_EVENT_EXCEPTION, Record, &log_), VI_SUCCESS},
        {"another user handle", viUninstallHandler(session_, VI_EVENT_EXCEPTION, Record, nullptr),
         VI_ERROR_INV_HNDLR_REF},
        {"any handler", viUninstallHandler(session_, VI_EVENT_EXCEPTION, VI_ANY_HNDLR, nullptr), VI_SUCCESS},
        {"disabled", viDisableEvent(session_, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS},
        {"disabled again", viDisableEvent(session_, VI_EVENT_IO_COMPLETION, VI_QUEUE), VI_SUCCESS_EVENT_DIS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
    }
}

}  // namespace
