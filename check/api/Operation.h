#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "net/ApiClient.h"

namespace veldorik {

// An operation as the service answers a deferred query's submission or a poll of it: every
// field read is of its type.
struct Operation {
    std::string id;
    bool done = false;
    // A done operation ended with an error (its google.rpc code) or with a response.
    bool failed = false;
    int errorCode = 0;
    std::string error;     // the error object, as JSON
    std::string response;  // the response object (the search answer), as JSON
};

// Reads an operation from its JSON. An answer that is not one, or has a field of another type
// than the service's, says what is wrong, as a run shows it: "malformed operation: field done
// is not a boolean". Throws nothing.
std::variant<Operation, std::string> readOperation(std::string_view body);

// A 2xx answer whose body is not an operation, made an answer that is not a search result,
// saying what is wrong with it (`why`, as readOperation said). Nothing is asked again: a
// submission is paid for.
ApiResponse notAnOperation(ApiResponse response, const std::string& why);

// A request that went and was answered with a 2xx status.
bool succeeded(const ApiResponse& answer);

}  // namespace veldorik
