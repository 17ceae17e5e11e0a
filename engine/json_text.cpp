#include "engine/json_text.hpp"

#include <cmath>
#include <limits>

namespace qm {
namespace {

// The deepest nesting of arrays and objects in text, counting brackets outside strings.
// Stops counting once past limit, so its cost is one pass over the text at most. Text
// that is not JSON gets some number too; the parser refuses it afterwards.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return deepest;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view text, size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

// The end of the string starting at text[at] (a quote), or npos when it never ends.
size_t StringEnd(std::string_view text, size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value starting at text[at], by its shape alone; npos when it has none.
size_t ValueEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  const char first = text[at];
  if (first == '"') return StringEnd(text, at);
  if (first == '{' || first == '[') {
    std::vector<char> closers;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = StringEnd(text, at);
        if (at == std::string_view::npos) return at;
        continue;
      }
      if (c == '{') closers.push_back('}');
      if (c == '[') closers.push_back(']');
      if (c == '}' || c == ']') {
        if (closers.empty() || closers.back() != c) return std::string_view::npos;
        closers.pop_back();
        if (closers.empty()) return at + 1;
      }
      ++at;
    }
    return std::string_view::npos;
  }
  const size_t start = at;
  // A NUL ends the text for the parser, so one here breaks the shape too.
  while (at < text.size() && !IsSpace(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
         text[at] != '"' && text[at] != ':' && text[at] != '{' && text[at] != '[' && text[at] != '\0')
    ++at;
  return at == start ? std::string_view::npos : at;
}

}  // namespace

std::optional<std::vector<RawJsonMember>> SplitJsonObject(std::string_view text) {
  constexpr size_t npos = std::string_view::npos;
  std::vector<RawJsonMember> members;
  size_t at = SkipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = SkipSpace(text, at + 1);
  if (at < text.size() && text[at] == '}') return SkipSpace(text, at + 1) == text.size() ? std::optional(members) : std::nullopt;
  for (;;) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const size_t keyEnd = StringEnd(text, at);
    if (keyEnd == npos) return std::nullopt;
    const std::string_view key = text.substr(at, keyEnd - at);
    at = SkipSpace(text, keyEnd);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = SkipSpace(text, at + 1);
    const size_t valueEnd = ValueEnd(text, at);
    if (valueEnd == npos) return std::nullopt;
    members.push_back({key, text.substr(at, valueEnd - at)});
    at = SkipSpace(text, valueEnd);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') return SkipSpace(text, at + 1) == text.size() ? std::optional(members) : std::nullopt;
    if (text[at] != ',') return std::nullopt;
    at = SkipSpace(text, at + 1);
  }
}

std::optional<std::string> ParseJsonKey(std::string_view quoted) {
  try {
    const auto key = nlohmann::json::parse(quoted);
    if (key.is_string()) return key.get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

std::optional<nlohmann::json> ParseBoundedJson(std::string_view text, const JsonLimits& limits,
                                               std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<nlohmann::json> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (text.size() > limits.maxBytes)
    return fail("the text is " + std::to_string(text.size()) + " bytes long, more than the " +
                std::to_string(limits.maxBytes) + " allowed");
  if (NestingDepth(text, limits.maxDepth) > limits.maxDepth)
    return fail("the text nests values more than " + std::to_string(limits.maxDepth) + " deep");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the text read so far, which may be the whole of a huge string.
    return fail("not JSON (malformed at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::out_of_range&) {
    return fail("not JSON that can be read (a number too large for a double)");
  } catch (const nlohmann::json::exception&) {
    return fail("not JSON that can be read");
  }
}

std::string DescribeJsonValue(const nlohmann::json& value) {
  if (value.is_number_float()) {
    const double v = value.get<double>();
    return std::trunc(v) == v ? "a JSON number out of range" : "a JSON number with a fraction";
  }
  if (value.is_number()) return "a JSON number out of range";
  return std::string("a JSON ") + value.type_name();
}

std::optional<std::int32_t> JsonToInt32(const nlohmann::json& value) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // Each kind is range-checked in its own type, so a huge value cannot wrap into range.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int32_t>(v);
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= kMin && v <= kMax) return static_cast<std::int32_t>(v);
  } else if (value.is_number_float()) {
    const double v = value.get<double>();
    if (std::isfinite(v) && std::trunc(v) == v && v >= kMin && v <= kMax) return static_cast<std::int32_t>(v);
  }
  return std::nullopt;
}

}  // namespace qm
