/*
 * Turns the JSON of a deferred operation into an Operation, or into a text saying what is wrong
 * with it. readOperation first parses without exceptions and checks the top-level fields in one
 * pass, then reads on only if the operation is done. A done one must carry an error or a response,
 * which is kept as compact JSON for the caller. Each value is fetched only after fieldFault has
 * passed it, so the typed reads that follow cannot throw on a wrong type.
 */
#include "api/Operation.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace veldorik {
namespace {

using Json = nlohmann::json;

std::variant<Operation, std::string> malformed(const std::string& why) {
    return "malformed operation: " + why;
}

// What is wrong with field `name` of `object`, of which `is` tells the type wanted; empty when
// it is absent (`required` false) or of that type.
template <typename Is>
std::string fieldFault(const Json& object, const std::string& name, bool required, Is is,
                       const char* wanted) {
    // Only the part after the last dot is looked up, while messages show the full name:
    // "error.code" finds "code". For a name without a dot, rfind gives npos, and npos + 1 wraps to
    // 0, so all of "id" is used.
    const auto it = object.find(name.substr(name.rfind('.') + 1));
    if (it == object.end()) return required ? "field " + name + " is missing" : std::string();
    return is(*it) ? std::string() : "field " + name + " is not " + wanted;
}

const auto isString = [](const Json& j) { return j.is_string(); };
const auto isBoolean = [](const Json& j) { return j.is_boolean(); };
const auto isObject = [](const Json& j) { return j.is_object(); };
const auto isArray = [](const Json& j) { return j.is_array(); };
const auto isCode = [](const Json& j) {
    // Unsigned values are compared on their own, because 18446744073709551615 read as a signed
    // 64-bit number would become -1 and pass.
    if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= std::numeric_limits<int>::max();
    return j.is_number_integer() && j.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
           j.get<std::int64_t>() <= std::numeric_limits<int>::max();
};

}  // namespace

std::variant<Operation, std::string> readOperation(std::string_view body) {
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return malformed("not a JSON object");
    // The service leaves out a field whose value is its type's default (done: false).
    for (const std::string& fault :
         {fieldFault(json, "id", true, isString, "a string"),
          fieldFault(json, "done", false, isBoolean, "a boolean"),
          fieldFault(json, "error", false, isObject, "an object"),
          fieldFault(json, "response", false, isObject, "an object")})
        if (!fault.empty()) return malformed(fault);
    Operation operation;
    // On a const object, operator[] needs the key to exist; the required check of id above
    // guarantees it.
    operation.id = json["id"].get<std::string>();
    if (operation.id.empty()) return malformed("field id is empty");
    operation.done = json.value("done", false);
    if (!operation.done) return operation;

    // An error wins over a response if both are present.
    if (const auto error = json.find("error"); error != json.end()) {
        for (const std::string& fault :
             {fieldFault(*error, "error.code", true, isCode, "an integer"),
              fieldFault(*error, "error.message", false, isString, "a string"),
              fieldFault(*error, "error.details", false, isArray, "an array")})
            if (!fault.empty()) return malformed(fault);
        operation.failed = true;
        operation.errorCode = (*error)["code"].get<int>();
        operation.error = error->dump(-1, ' ', false, Json::error_handler_t::replace);
        return operation;
    }
    const auto response = json.find("response");
    if (response == json.end()) return malformed("field response is missing");
    if (const std::string fault =
            fieldFault(*response, "response.rawData", false, isString, "a string");
        !fault.empty())
        return malformed(fault);
    operation.response = response->dump(-1, ' ', false, Json::error_handler_t::replace);
    return operation;
}

// The "message" key is what readCloudJson looks for when there is no "rawData", so
// CloudProtocol::document gives `why` back as its reason.
ApiResponse notAnOperation(ApiResponse response, const std::string& why) {
    response.status = 200;
    response.body = Json{{"message", why}}.dump();
    return response;
}

bool succeeded(const ApiResponse& answer) {
    return answer.ok && answer.status >= 200 && answer.status <= 299;
}

}  // namespace veldorik
