#pragma once

// The answer that travels with a forward frame: nobody answered, one backward
// frame (a byte), or several devices answered at once (a collision).
//
// Interfaces of the program that carry an answer (the engines' bus callbacks,
// the transactions, the history records) carry it as a 16-bit code: 0..255 a
// backward frame, kAnswerNoReply (256) and kAnswerMultipleReply (257). Code
// that needs to know which of the three it holds converts once with FromCode
// and asks the predicates; code that hands an answer on converts back with
// ToCode.
//
// Several devices on one line answer one frame as the bus merges them
// (MergeAnswers): nobody gives no reply, exactly one gives its byte, two or
// more give a collision, even when they send the same byte (overlapping
// backward frames are not a valid frame).

#include <cstdint>

// The two answer codes beside the backward-frame values 0..255.
inline constexpr uint16_t kAnswerNoReply = 256;
inline constexpr uint16_t kAnswerMultipleReply = 257;

class BusAnswer {
public:
    enum class Kind : uint8_t { NoReply, Value, Collision };

    // No reply.
    constexpr BusAnswer() = default;

    static constexpr BusAnswer NoReply() { return BusAnswer(); }
    static constexpr BusAnswer Value(uint8_t value) { return BusAnswer(Kind::Value, value); }
    static constexpr BusAnswer Collision() { return BusAnswer(Kind::Collision, 0); }

    // 0..255 a backward frame, 257 a collision; 256 and every code that is no
    // answer byte (a device-type id above 255 that a model gives to QUERY
    // DEVICE TYPE) are no reply.
    static constexpr BusAnswer FromCode(int code) {
        if (code >= 0 && code <= 0xFF) return Value(static_cast<uint8_t>(code));
        if (code == kAnswerMultipleReply) return Collision();
        return NoReply();
    }
    constexpr uint16_t ToCode() const {
        switch (kind_) {
        case Kind::Value: return value_;
        case Kind::Collision: return kAnswerMultipleReply;
        case Kind::NoReply: break;
        }
        return kAnswerNoReply;
    }

    constexpr Kind GetKind() const { return kind_; }
    constexpr bool IsNoReply() const { return kind_ == Kind::NoReply; }
    constexpr bool IsValue() const { return kind_ == Kind::Value; }
    constexpr bool IsCollision() const { return kind_ == Kind::Collision; }
    // Something answered: a byte or a collision (COMPARE reads a collision as
    // yes: at least one device said so).
    constexpr bool IsAnswered() const { return kind_ != Kind::NoReply; }
    // The byte of a backward frame; 0 for no reply and for a collision.
    constexpr uint8_t GetValue() const { return value_; }

    constexpr bool operator==(const BusAnswer&) const = default;

private:
    constexpr BusAnswer(Kind kind, uint8_t value) : kind_(kind), value_(value) {}

    Kind kind_ = Kind::NoReply;
    uint8_t value_ = 0;
};

// One more device's answer on a line that has answered `merged` so far: the
// bus rule none / one / several. A collision stays a collision, so a caller
// that asks device after device may stop once `merged` is one.
constexpr BusAnswer MergeAnswers(BusAnswer merged, BusAnswer answer) {
    if (answer.IsNoReply()) return merged;
    if (merged.IsNoReply() && answer.IsValue()) return answer;
    return BusAnswer::Collision();
}

// The same rule on the 16-bit codes.
constexpr uint16_t MergeAnswerCodes(uint16_t merged, uint16_t answer) {
    return MergeAnswers(BusAnswer::FromCode(merged), BusAnswer::FromCode(answer)).ToCode();
}
