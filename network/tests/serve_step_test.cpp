// One served request against a driver that answers each of its result codes:
// which codes fail the send (nothing dispatched) and which count as sent.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "network/serve_step.h"
#include "network/testing/fake_engine.h"
#include "network/testing/null_dali_driver.h"

namespace serve_step_test {

// One frame to send, then nothing; counts what reached the network.
class OneFrameServer : public IRequestServer {
public:
    explicit OneFrameServer(bool query) : query_(query) {}
    int GetRequestFrame(CpDaliDeviceEngine*, uint16_t& answerExpected, uint8_t& bits, uint32_t& frame,
                        uint16_t& predictedAnswer, uint8_t& flag) override {
        answerExpected = query_ ? 1 : 0;
        bits = 16;
        frame = query_ ? 0x01A0 : 0x0105;
        predictedAnswer = 0x42;
        flag = 0;
        return 0;
    }
    int DispatchFrame(CpDaliDeviceEngine*, uint8_t, uint32_t, uint16_t answer, uint16_t, uint16_t) override {
        ++dispatched;
        lastAnswer = answer;
        return 0;
    }
    int dispatched = 0;
    uint16_t lastAnswer = 0;

private:
    bool query_;
};

// Answers every send with one result code.
class ResultDriver : public NullDaliDriver {
public:
    explicit ResultDriver(int result) : result_(result) {}
    int SendFrame(int, int, uint32_t, uint16_t& sentTwice) override {
        sentTwice = 0;
        return result_;
    }
    int SendQuery(int, int, uint32_t, uint16_t, uint16_t& answer) override {
        if (result_ == kOk) answer = 0x17;
        return result_;
    }
    int EndSequence() override {
        ++endSequences;
        return kOk;
    }
    int endSequences = 0;

private:
    int result_;
};

TEST(ServeRequestStepTest, FramesAndQueriesFailByTheSameRule) {
    struct Case {
        const char* name;
        int result;
        bool sent;
    };
    const Case cases[] = {
        {"sent", IDaliDriver::kOk, true},
        {"no transport", IDaliDriver::kNoTransport, false},
        {"failed", IDaliDriver::kFailed, false},
        // The interface cannot send that bit count: the frame is dispatched as sent, with no answer.
        {"unusable bit count", IDaliDriver::kBadBitCount, true},
        {"a code the interface does not define", 7, false},
        {"a negative code", -1, false},
    };
    for (const bool query : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(query ? "query, " : "frame, ") + c.name);
            OneFrameServer server(query);
            ResultDriver driver(c.result);
            FakeDeviceEngine requester;
            const ServeOutcome outcome = ServeRequestStep(server, &driver, &requester, 4);
            EXPECT_EQ(outcome, c.sent ? ServeOutcome::Completed : ServeOutcome::SendFailed);
            EXPECT_EQ(server.dispatched, c.sent ? 1 : 0);
            EXPECT_EQ(driver.endSequences, c.sent ? 1 : 0);
            if (c.sent) {
                EXPECT_EQ(server.lastAnswer, query && c.result == IDaliDriver::kOk ? 0x17 : kAnswerNoReply);
            }
        }
    }
}

}  // namespace serve_step_test
