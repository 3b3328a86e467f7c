#pragma once
// A strict reader of JSON text for the tests: it accepts only valid JSON in valid UTF-8 and
// yields the values, so a test can both check the text and look at what it says.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quimbret::test {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

// One JSON value; numbers are kept as the integers the program writes.
struct JsonValue {
    std::variant<std::nullptr_t, bool, int64_t, std::string, std::shared_ptr<JsonArray>,
                 std::shared_ptr<JsonObject>>
        value;
    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    int64_t Int() const { return std::get<int64_t>(value); }
    const std::string& Str() const { return std::get<std::string>(value); }
    const JsonArray& Array() const { return *std::get<std::shared_ptr<JsonArray>>(value); }
    const JsonObject& Object() const { return *std::get<std::shared_ptr<JsonObject>>(value); }
    const JsonValue& operator[](const std::string& key) const { return Object().at(key); }
};

// Reads a whole JSON text (blanks around it allowed); nothing when it is not valid JSON in UTF-8.
std::optional<JsonValue> ReadJson(std::string_view text);

} // namespace quimbret::test
