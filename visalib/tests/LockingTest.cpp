// Locks among the sessions of one resource in a process.
#include "VisaTestSupport.h"

#include <thread>
#include <unistd.h>

using namespace VisaTest;

namespace {

// Fixture with two sessions on one socket resource: first_ comes from OpenConnected and second_
// from viOpen on a lowercase spelling of the same resource. Each test expects a lock taken through
// one session to be seen by the other, so both must count as the same resource.
class Locking : public VisaFixture {
protected:
    void SetUp() override {
        VisaFixture::SetUp();
        // A fatal failure in SetUp skips the test body, so no lock test runs without a ready peer.
        ASSERT_TRUE(peer_.Ready());
        first_ = OpenConnected(peer_);
        // Written with other case: the same resource all the same.
        const std::string other = "tcpip0::127.0.0.1::" + std::to_string(peer_.Port()) + "::socket";
        ASSERT_EQ(viOpen(rm_, other.c_str(), VI_NO_LOCK, 1000, &second_), VI_SUCCESS);
    }

    // Clears key_ before each call so a key from an earlier call cannot pass for this one. A null
    // requestedKey asks for a shared lock without choosing its key; the shared-lock test expects a
    // non-empty key back.
    ViStatus Lock(ViSession session, ViAccessMode type, ViUInt32 timeoutMs, const char* requestedKey = nullptr) {
        key_[0] = '\0';
        return viLock(session, type, timeoutMs, requestedKey, key_);
    }

    ViUInt32 LockState(ViSession session) { return GetUInt32(session, VI_ATTR_RSRC_LOCK_STATE); }

    // The I/O operations a lock guards, with their status for this session.
    void ExpectIo(ViSession session, ViStatus expected) {
        // Write, clear and flush are checked in both cases. Read, status byte and trigger are
        // tried only when access is refused, where the call must fail at once whatever the peer
        // would answer.
        ViUInt16 stb = 0;
        EXPECT_EQ(WriteText(session, "x"), expected);
        EXPECT_EQ(viClear(session), expected);
        EXPECT_EQ(viFlush(session, VI_READ_BUF_DISCARD), expected);
        if (expected == VI_ERROR_RSRC_LOCKED) {
            std::string text;
            // A one-byte read is enough to meet the lock check.
            EXPECT_EQ(ReadText(session, 1, text), expected);
            EXPECT_EQ(viReadSTB(session, &stb), expected);
            EXPECT_EQ(viAssertTrigger(session, VI_TRIG_PROT_DEFAULT), expected);
        }
    }

    TcpPeer peer_;
    ViSession first_ = VI_NULL;
    ViSession second_ = VI_NULL;
    char key_[256] = {};
};

TEST_F(Locking, ExclusiveLockKeepsOtherSessionsOutAndNests) {
    EXPECT_EQ(LockState(second_), VI_NO_LOCK);
    EXPECT_EQ(Lock(first_, VI_EXCLUSIVE_LOCK, 0), VI_SUCCESS);
    // The lock count is now two, so it takes two viUnlock calls to release it.
    EXPECT_EQ(Lock(first_, VI_EXCLUSIVE_LOCK, 0), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(LockState(second_), VI_EXCLUSIVE_LOCK);
    ExpectIo(second_, VI_ERROR_RSRC_LOCKED);
    ExpectIo(first_, VI_SUCCESS);
    // Attributes are not guarded by the lock: a locked-out session may still change its own
    // time-out.
    EXPECT_EQ(viSetAttribute(second_, VI_ATTR_TMO_VALUE, 500), VI_SUCCESS);  // its own settings stay its own
    // With a time-out of 0, a conflicting lock fails at once with VI_ERROR_TMO rather than
    // VI_ERROR_RSRC_LOCKED.
    EXPECT_EQ(Lock(second_, VI_EXCLUSIVE_LOCK, 0), VI_ERROR_TMO);
    EXPECT_EQ(Lock(second_, VI_SHARED_LOCK, 0), VI_ERROR_TMO);

    EXPECT_EQ(viUnlock(first_), VI_SUCCESS_NESTED_EXCLUSIVE);
    ExpectIo(second_, VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viUnlock(first_), VI_SUCCESS);
    // A third unlock finds no lock left to release.
    EXPECT_EQ(viUnlock(first_), VI_ERROR_SESN_NLOCKED);
    ExpectIo(second_, VI_SUCCESS);
    EXPECT_EQ(LockState(first_), VI_NO_LOCK);
}

TEST_F(Locking, LockWaitsUpToItsTimeOutForTheRelease) {
    ASSERT_EQ(Lock(first_, VI_EXCLUSIVE_LOCK, 0), VI_SUCCESS);
    auto start = Clock::now();
    EXPECT_EQ(Lock(second_, VI_EXCLUSIVE_LOCK, 200), VI_ERROR_TMO);
    // 150 rather than 200 leaves room for timer slack.
    EXPECT_GE(MillisecondsSince(start), 150);

    // Releases first_'s lock after about 100 ms. second_'s 5000 ms wait should end then, which
    // bounds `waited` between 50 and 4000.
    std::thread releaser([this] {
        usleep(100000);
        viUnlock(first_);
    });
    start = Clock::now();
    EXPECT_EQ(Lock(second_, VI_EXCLUSIVE_LOCK, 5000), VI_SUCCESS);
    const auto waited = MillisecondsSince(start);
    releaser.join();
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 4000);
    // The lock has passed to second_, so first_ is now the one kept out.
    ExpectIo(first_, VI_ERROR_RSRC_LOCKED);
}

TEST_F(Locking, SharedLockAdmitsTheSessionsThatGiveItsKey) {
    ASSERT_EQ(Lock(first_, VI_SHARED_LOCK, 0), VI_SUCCESS);
    // Copied because every later Lock call clears key_.
    const std::string key = key_;
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(LockState(second_), VI_SHARED_LOCK);
    ExpectIo(second_, VI_ERROR_RSRC_LOCKED);
    // A wrong key is treated like any conflict and times out.
    EXPECT_EQ(Lock(second_, VI_SHARED_LOCK, 0, "another key"), VI_ERROR_TMO);
    EXPECT_EQ(Lock(second_, VI_EXCLUSIVE_LOCK, 0), VI_ERROR_TMO);
    EXPECT_EQ(Lock(second_, VI_SHARED_LOCK, 0, key.c_str()), VI_SUCCESS);
    EXPECT_EQ(key_, key);
    ExpectIo(second_, VI_SUCCESS);
    // The holders share the resource: neither can have it to itself.
    EXPECT_EQ(Lock(first_, VI_EXCLUSIVE_LOCK, 0), VI_ERROR_TMO);
    // first_ already holds the shared lock, so a different key is refused at once as an invalid
    // key.
    EXPECT_EQ(Lock(first_, VI_SHARED_LOCK, 0, "another key"), VI_ERROR_INV_ACCESS_KEY);
    // Without a key, the holder nests on its existing lock and gets the same key back.
    EXPECT_EQ(Lock(first_, VI_SHARED_LOCK, 0), VI_SUCCESS_NESTED_SHARED);
    EXPECT_EQ(key_, key);

    EXPECT_EQ(viUnlock(first_), VI_SUCCESS_NESTED_SHARED);
    EXPECT_EQ(viUnlock(first_), VI_SUCCESS);
    // second_'s shared lock still keeps first_ out after first_ has released its own.
    ExpectIo(first_, VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viUnlock(second_), VI_SUCCESS);
    EXPECT_EQ(LockState(first_), VI_NO_LOCK);

    // A key the caller chooses, once nobody holds a shared lock.
    EXPECT_EQ(Lock(second_, VI_SHARED_LOCK, 0, "bench"), VI_SUCCESS);
    EXPECT_STREQ(key_, "bench");
    // The holder of a shared lock may also take the exclusive one when alone.
    EXPECT_EQ(Lock(second_, VI_EXCLUSIVE_LOCK, 0), VI_SUCCESS);
    // The exclusive lock goes first, and the shared lock is still held, hence the nested status.
    EXPECT_EQ(viUnlock(second_), VI_SUCCESS_NESTED_SHARED);
}

TEST_F(Locking, ClosingASessionReleasesItsLocks) {
    ASSERT_EQ(Lock(first_, VI_EXCLUSIVE_LOCK, 0), VI_SUCCESS);
    // second_'s wait can end only when closing first_ gives up its exclusive lock.
    std::thread closer([this] {
        usleep(100000);
        viClose(first_);
    });
    EXPECT_EQ(Lock(second_, VI_SHARED_LOCK, 5000), VI_SUCCESS);
    closer.join();
    ExpectIo(second_, VI_SUCCESS);
}

TEST_F(Locking, OpenCanTakeTheExclusiveLock) {
    const std::string resource = peer_.SocketResource();
    ViSession third = VI_NULL;
    ASSERT_EQ(viOpen(rm_, resource.c_str(), VI_EXCLUSIVE_LOCK, 1000, &third), VI_SUCCESS);
    ExpectIo(first_, VI_ERROR_RSRC_LOCKED);
    // Preset to a non-null value so the test sees that a failed viOpen writes VI_NULL.
    ViSession fourth = 123;
    EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_EXCLUSIVE_LOCK, 100, &fourth), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(fourth, VI_NULL);
    // The two lock modes cannot be combined.
    EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 100, &fourth), VI_ERROR_INV_ACC_MODE);
    ASSERT_EQ(viClose(third), VI_SUCCESS);
    ExpectIo(first_, VI_SUCCESS);
}

TEST_F(Locking, InvalidRequests) {
    EXPECT_EQ(Lock(first_, VI_NO_LOCK, 0), VI_ERROR_INV_LOCK_TYPE);
    EXPECT_EQ(Lock(first_, VI_LOAD_CONFIG, 0), VI_ERROR_INV_LOCK_TYPE);
    // 300 characters is more than the library accepts as an access key.
    EXPECT_EQ(Lock(first_, VI_SHARED_LOCK, 0, std::string(300, 'k').c_str()), VI_ERROR_INV_ACCESS_KEY);
    // The resource manager session cannot be locked.
    EXPECT_EQ(Lock(rm_, VI_EXCLUSIVE_LOCK, 0), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viUnlock(0x7FFFFFF0u), VI_ERROR_INV_OBJECT);
    // None of the rejected requests left a lock behind.
    EXPECT_EQ(LockState(first_), VI_NO_LOCK);
}

}  // namespace
