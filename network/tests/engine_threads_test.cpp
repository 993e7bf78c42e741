// Blocking engine operations served by the fake marshaller on its own thread:
// the real wait, the hand-over of the running transaction, and the guarantee
// that no caller waits for ever (refused requests, shutdown, aborts).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dali/device_type.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/testing/fake_memory_device.h"
#include "platform/testing/wait_until.h"

namespace engine_threads_test {

using platform::testing::WaitUntil;

using namespace std::chrono_literals;

std::vector<uint8_t> Memory(int shortAddress) {
    std::vector<uint8_t> memory(128);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i ^ 0x5A);
    const auto code = CpDeviceType::EncodeProductCode(CpDeviceType::DefaultCode(259));
    std::copy(code.begin(), code.end(), memory.begin());
    memory[15] = static_cast<uint8_t>(shortAddress);
    return memory;
}

TEST(EngineThreads, MemoryRoundTripOnAServingThread) {
    FakeMarshaller fake(FakeMarshaller::Mode::Threaded);
    FakeDeviceEngine engine(259, 5, 128);
    FakeMemoryDevice device(5, Memory(5));
    fake.Attach(&engine);
    fake.AddBusDevice(&device);
    fake.SetOnline(true);
    fake.Start();

    ASSERT_EQ(engine.ReadE2(0, -1, true), 0);
    EXPECT_TRUE(std::equal(engine.GetImage(), engine.GetImage() + 127, device.Memory().begin()));
    for (int offset = 40; offset < 60; offset += 3) engine.SetByte(offset, 0xEE, false);
    EXPECT_EQ(engine.WriteE2(0, 127), 0);
    EXPECT_TRUE(std::equal(engine.GetImage(), engine.GetImage() + 127, device.Memory().begin()));
    EXPECT_TRUE(std::equal(engine.GetImage(), engine.GetImage() + 128, engine.GetDeviceImage()));
    fake.Stop();
}

TEST(EngineThreads, SeveralCallersOnSeveralEngines) {
    FakeMarshaller fake(FakeMarshaller::Mode::Threaded);
    constexpr int kEngines = 6;
    std::vector<std::unique_ptr<FakeDeviceEngine>> engines;
    ScriptedBusDevice gear([](uint8_t, uint32_t frame) -> uint16_t {
        // Each address answers QUERY STATUS with its own short address.
        const int a = static_cast<int>(frame >> 8);
        return (frame & 0xFF) == 0x90 && (a & 1) ? static_cast<uint16_t>(a >> 1) : kAnswerNoReply;
    });
    fake.AddBusDevice(&gear);
    fake.SetOnline(true);
    for (int i = 0; i < kEngines; ++i) {
        engines.push_back(std::make_unique<FakeDeviceEngine>(259, static_cast<uint8_t>(i), 128));
        fake.Attach(engines.back().get());
    }
    fake.Start();
    std::vector<std::future<bool>> callers;
    for (int i = 0; i < kEngines; ++i) {
        callers.push_back(std::async(std::launch::async, [&, i] {
            for (int n = 0; n < 20; ++n) {
                if (engines[i]->IssueCommand(2 * i + 1, 0x90, 16) != i) return false;
            }
            return true;
        }));
    }
    for (auto& caller : callers) EXPECT_TRUE(caller.get());
    fake.Stop();
    EXPECT_EQ(fake.Rows().size(), static_cast<std::size_t>(kEngines * 20));
}

TEST(EngineThreads, ShutdownReleasesAWaitingCallerAndRefusesLaterOnes) {
    FakeMarshaller fake(FakeMarshaller::Mode::Threaded);  // never started: nothing is served
    FakeDeviceEngine engine(259, 5, 128);
    fake.Attach(&engine);
    fake.SetOnline(true);
    auto caller = std::async(std::launch::async, [&] {
        try {
            engine.IssueCommand(0x0B, 0x90, 16);
        } catch (const TransactionAborted&) {
            return true;
        }
        return false;
    });
    ASSERT_TRUE(WaitUntil([&] { return fake.QueuedCount() == 1; }));
    fake.Stop();
    EXPECT_TRUE(caller.get());
    EXPECT_THROW(engine.ReadE2(0, 10), TransactionAborted);  // refused at once
    EXPECT_EQ(engine.WriteE2(11, 10, true), 2);
}

TEST(EngineThreads, AnAbortedTransactionCanBeDeletedAtOnce) {
    FakeMarshaller fake(FakeMarshaller::Mode::Threaded);
    FakeDeviceEngine engine(259, 5, 128);
    fake.Attach(&engine);
    fake.Start();
    for (int at = 0; at < 16; ++at) {
        fake.AbortAtFrame(at);
        auto groups = std::make_unique<CTransactionSetGroups>(5, 0xFFFF, 0x0000);
        EXPECT_EQ(engine.RunTransaction(*groups), -1);
        EXPECT_EQ(groups->GetState(), CTransaction::kAborted);
        groups.reset();  // the serving thread no longer touches it
        EXPECT_FALSE(engine.HasRunningTransaction());
    }
    ASSERT_TRUE(fake.WaitIdle());
    fake.Stop();
}

TEST(EngineThreads, ALateRequestFindsNoTransaction) {
    // A second request of the same engine (as a firmware tick would queue)
    // served after the transaction has finished sends nothing.
    FakeMarshaller fake(FakeMarshaller::Mode::Threaded);
    FakeDeviceEngine engine(259, 5, 128);
    fake.Attach(&engine);
    fake.Start();
    for (int n = 0; n < 50; ++n) {
        ASSERT_TRUE(fake.QueueRequest(&engine, MarshalPriority::NewRequest));
        CTransactionSendCommand send(0x0B, 0x05, 16);
        EXPECT_EQ(engine.RunTransaction(send), kAnswerNoReply);
    }
    ASSERT_TRUE(fake.WaitIdle());
    EXPECT_EQ(fake.Rows().size(), 50u);
    fake.Stop();
}

TEST(EngineThreads, OneBlockingOperationPerEngine) {
    FakeMarshaller fake(FakeMarshaller::Mode::Threaded);  // not started: the first waits
    FakeDeviceEngine engine(259, 5, 128);
    fake.Attach(&engine);
    auto first = std::async(std::launch::async, [&] {
        CTransactionSendCommand send(0x0B, 0x05, 16);
        return engine.RunTransaction(send);
    });
    ASSERT_TRUE(WaitUntil([&] { return engine.HasRunningTransaction(); }));
    CTransactionSendCommand second(0x0B, 0x06, 16);
    EXPECT_EQ(engine.RunTransaction(second), -1);  // refused, the first is untouched
    fake.Start();
    EXPECT_EQ(first.get(), kAnswerNoReply);
    fake.Stop();
    ASSERT_EQ(fake.Rows().size(), 1u);
    EXPECT_EQ(fake.Rows()[0], Row16(0x0B, 0x05));
}

// The harness's own rules that later tests rely on.
TEST(FakeMarshallerRules, PredictionRelationsAndQueueLimits) {
    FakeMarshaller fake;
    FakeDeviceEngine requester(259, 1, 128), a(0, 2, 128), b(0, 3, 128);
    for (auto* e : {&requester, &a, &b}) fake.Attach(e);
    auto answers = [](uint16_t value) { return [value](int, uint8_t, uint32_t, bool) { return value; }; };
    a.SetModel(answers(0x11));
    b.SetModel(answers(0x22));
    EXPECT_EQ(requester.IssueCommand(0xFF, 0x90, 16), kAnswerNoReply);  // nobody emulates
    a.SetReplyEmulation(true);
    EXPECT_EQ(requester.IssueCommand(0xFF, 0x90, 16), 0x11);
    b.SetReplyEmulation(true);
    EXPECT_EQ(requester.IssueCommand(0xFF, 0x90, 16), kAnswerMultipleReply);
    EXPECT_EQ(requester.IssueCommand(0xFF, 0x05, 16), kAnswerNoReply);  // not a query

    requester.SetSensorSender(true);
    requester.IssueCommand(0xFF, 0x05, 16);
    EXPECT_EQ(a.SeenFrames().back().relation, BusRelation::Sensor);
    EXPECT_EQ(requester.SeenFrames().back().relation, BusRelation::Own);
    EXPECT_TRUE(a.SeenFrames().back().sentTwice == false);
    requester.IssueCommand(0xFF, 0x20, 16);  // RESET: sent twice
    EXPECT_TRUE(a.SeenFrames().back().sentTwice);

    FakeMarshaller manual(FakeMarshaller::Mode::Manual);
    for (int n = 0; n < kMaxMarshalRequests; ++n) {
        ASSERT_TRUE(manual.QueueRequest(&requester, MarshalPriority::NewRequest));
    }
    EXPECT_FALSE(manual.QueueRequest(&requester, MarshalPriority::NewRequest));
    EXPECT_FALSE(manual.QueueRequest(&requester, 0));
    EXPECT_FALSE(manual.QueueRequest(nullptr, 4));
    EXPECT_EQ(manual.QueuedCount(), kMaxMarshalRequests);
}

}  // namespace engine_threads_test
