#pragma once

// Errors that cross the network core's operations. The engines and procedures
// throw these; the callers named at each catch them.
//
//  - TransactionAborted: a blocking bus operation whose transaction the
//    marshaller aborted (interface lost, user cancelled, request refused). The
//    procedures catch it and raise network event 8.
//  - InvalidParameter: a constructor argument that the transaction refuses
//    (with the text "Invalid Parameter\n").
//  - platform::ComError: parameter and storage errors carrying an HRESULT.

#include <stdexcept>

#include "platform/com/hresult.h"

class TransactionAborted : public std::runtime_error {
public:
    // The numeric code the procedures report an aborted transaction with.
    static constexpr int kCode = 6;

    TransactionAborted() : std::runtime_error("DALI transaction aborted") {}
    int Code() const noexcept { return kCode; }
};

class InvalidParameter : public std::invalid_argument {
public:
    InvalidParameter() : std::invalid_argument("Invalid Parameter\n") {}
};

// Throws ComError(E_INVALIDARG) unless the condition holds.
inline void RequireArgument(bool condition) {
    if (!condition) throw platform::ComError(platform::E_INVALIDARG);
}
