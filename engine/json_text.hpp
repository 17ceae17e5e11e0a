#pragma once
// Reading JSON that came from outside the running game (a stored record, the store file,
// a cloud copy). Such text may be anything: huge, nested without end, not UTF-8. Every
// reader of stored text goes through ParseBoundedJson, so the limits are checked before
// the parser sees a byte, and a complaint describes what was found by its kind, never by
// echoing it (echoing a deep value recursed off the stack; echoing a huge one floods the
// log).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct JsonLimits {
  std::size_t maxBytes;
  // Arrays and objects inside one another; a top-level object of plain values is 1 deep.
  int maxDepth;
};

// The JSON value in text, or nullopt with a short reason in *why (no part of the text is
// quoted in it). Refuses text longer than limits.maxBytes or nested deeper than
// limits.maxDepth without parsing it.
std::optional<nlohmann::json> ParseBoundedJson(std::string_view text, const JsonLimits& limits,
                                               std::string* why = nullptr);

// One member of a JSON object as it stands in the text: the key with its quotes, and the
// value, neither parsed yet.
struct RawJsonMember {
  std::string_view key;
  std::string_view value;
};

// The members of text, in order, when it is one JSON object whose structure is sound
// (braces, brackets, strings, colons and commas in place, nothing after it) though some
// of its values may not parse: a number too large for a double, a string with a byte that
// is not UTF-8. Parsing each member on its own then loses only the bad ones. nullopt when
// the structure itself is broken (a cut-off text, a stray character): what such a text
// meant is anybody's guess.
std::optional<std::vector<RawJsonMember>> SplitJsonObject(std::string_view text);

// The key of a raw member as text, or nullopt when it is not a readable JSON string.
std::optional<std::string> ParseJsonKey(std::string_view quoted);

// "a JSON array", "a JSON string", ...: what a value is, for a message.
std::string DescribeJsonValue(const nlohmann::json& value);

// The value as a 32-bit integer when it is a JSON number that holds one exactly
// (7, -3, 12.0); nullopt for fractions, values out of range and non-numbers.
std::optional<std::int32_t> JsonToInt32(const nlohmann::json& value);

}  // namespace qm
