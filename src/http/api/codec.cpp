/*
 * Turns JSON values into record fields and reports precisely what did not fit. Errors start at the
 * innermost value with an empty or short member path and are thrown again on each level on the way
 * out, each level putting its own step in front. A flag per thread switches off the checks for
 * required members and bounds while stored JSON is decoded; the checks of JSON kind and of unknown
 * members stay on. Every failure raised here carries its details as a payload next to the text,
 * which is what lets the path grow.
 */
#include "http/api/codec.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/mailaddr.h"
#include "base/timetext.h"
#include "http/api/codec_impl.h"
#include "http/api/instant.h"

namespace vorlo::http::api {

std::string FormatInstant(Time t) {
  // Rounds down, not towards zero, so the rest is never negative. A quarter second before 1970
  // becomes second -1 and 750000 microseconds.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  int64_t micros = (t - secs).count();
  std::string out = CivilSeconds(secs);
  if (micros != 0) {
    // The padding keeps the places right: 5000 microseconds give "005000" and, once trimmed,
    // ".005". The trimming ends because a value other than zero has a digit other than zero.
    std::string frac = fmt::format("{:06d}", micros);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

void DecodeText(std::string_view text,
                const std::function<void(const nlohmann::ordered_json&)>& into) {
  into(json::Parse(text));
}

std::map<std::string, std::string> SentMembers(const nlohmann::ordered_json& value,
                                               std::span<const std::string_view> names) {
  if (!value.is_object()) codec::Fail("an object is expected", value);
  std::map<std::string, std::string> sent;
  for (auto it = value.begin(); it != value.end(); ++it) {
    size_t i = codec::FindName(names, it.key());
    if (i == names.size()) {
      codec::FailMember(kErrRecordShape, it.key(), "unknown",
                        "The record has no member \"" + it.key() + "\".");
    }
    // Keyed by the record's spelling, so "Limit" followed by "limit" fills one entry and the later
    // value replaces the earlier. A null is kept as the text "null", distinct from a member not
    // sent.
    sent[std::string(names[i])] = json::Encode(it.value());
  }
  return sent;
}

namespace {

// Set by StoredDecoding and read through Stored(). Being per thread, it needs no lock and does not
// affect requests decoded elsewhere at the same time.
thread_local bool stored_decoding = false;

// "An integer is expected" from "an integer is expected": the sentence of a message.
std::string Sentence(std::string_view what) {
  std::string out(what);
  // The cast matters, since toupper is undefined for a negative char, which a UTF-8 byte can be.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// The error's text: "<sentinel>: <field>: <message>", the field left out for the value itself.
Error MemberError(const Sentinel& sentinel, const MemberIssue& issue) {
  std::string text = issue.field.empty() ? issue.message : issue.field + ": " + issue.message;
  // The payload is a copy of the issue, so Within can read its parts again instead of taking the
  // text apart.
  return errors::Detail(Error(sentinel), text)
      .WithPayload(std::make_shared<const MemberIssue>(issue));
}

}  // namespace

// Keeps the former state, so an inner scope that ends inside an outer one leaves the checks off.
StoredDecoding::StoredDecoding() : before_(stored_decoding) { stored_decoding = true; }
StoredDecoding::~StoredDecoding() { stored_decoding = before_; }

namespace codec {

bool Stored() { return stored_decoding; }

// Leaves the field empty, because only the callers know where the value sits. "a string is
// expected" with a number found reads "A string is expected, not a number."
void Fail(std::string_view what, const J& found) {
  MemberIssue issue;
  issue.code = "type";
  issue.message = Sentence(std::string(what) + ", not " +
                           (found.is_number() ? std::string("a number")
                            : found.is_null() ? std::string("null")
                            : found.is_boolean() ? std::string("a boolean")
                            : found.is_string() ? std::string("a string")
                            : found.is_array() ? std::string("an array")
                                               : std::string("an object")));
  throw MemberError(kErrRecordShape, issue);
}

void FailMember(const Sentinel& sentinel, std::string field, std::string code,
                std::string message) {
  MemberIssue issue;
  issue.field = std::move(field);
  issue.code = std::move(code);
  issue.message = std::move(message);
  throw MemberError(sentinel, issue);
}

// Builds the path from the inside out: "unit_cents" with step "[2]" gives "[2].unit_cents", and
// with step "lines" then "lines[2].unit_cents". An index is joined without a dot.
void Within(const Error& e, std::string_view step) {
  const MemberIssue* inner = errors::As<MemberIssue>(e);
  // An error without member details has no path to extend and goes on unchanged.
  if (inner == nullptr) throw e;
  MemberIssue issue = *inner;
  if (issue.field.empty()) {
    issue.field = std::string(step);
  } else if (issue.field.front() == '[') {
    issue.field = std::string(step) + issue.field;
  } else {
    issue.field = std::string(step) + "." + issue.field;
  }
  // The error is made anew because its text contains the path; the sentinel is chosen again so
  // that callers can still tell the two kinds apart.
  throw MemberError(errors::Is(e, kErrMemberInvalid) ? kErrMemberInvalid : kErrRecordShape,
                    issue);
}

void WithinIndex(const Error& e, size_t index) { Within(e, "[" + std::to_string(index) + "]"); }

// The numbers in required index both names and sent, so sent needs an entry for every name.
void RequireMembers(const J& value, std::span<const std::string_view> names, const bool* sent,
                    std::span<const size_t> required) {
  if (value.is_null() || Stored()) return;
  for (size_t i : required) {
    if (!sent[i]) {
      FailMember(kErrMemberInvalid, std::string(names[i]), "required",
                 "This member is required.");
    }
  }
}

// Both ends are allowed. The field stays empty for the caller to fill in through Within.
void CheckBound(int64_t value, const IntegerBound& bound) {
  if (value >= bound.minimum && value <= bound.maximum) return;
  FailMember(kErrMemberInvalid, "", "out_of_range",
             Sentence(fmt::format("{} from {} to {} is expected", bound.what, bound.minimum,
                                  bound.maximum)));
}

// Returns names.size() when nothing matches, so callers must test for that before indexing. The
// exact pass runs over all names first: with names "Id" and "id", the key "id" must give 1, not 0.
size_t FindName(std::span<const std::string_view> names, std::string_view key) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  // A member written in another case still finds its field, as clients of the API expect.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view n = names[i];
    if (n.size() != key.size()) continue;
    bool same = true;
    for (size_t j = 0; j < n.size() && same; ++j) {
      same = std::tolower(static_cast<unsigned char>(n[j])) ==
             std::tolower(static_cast<unsigned char>(key[j]));
    }
    if (same) return i;
  }
  return names.size();
}

void Get(const J& v, std::string& out) {
  if (!v.is_string()) Fail("a string is expected", v);
  out = v.get_ref<const std::string&>();
}

void Get(const J& v, int64_t& out) {
  // The library counts unsigned numbers as integers too, so they are excluded here and get their
  // own range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return;
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) {
      out = static_cast<int64_t>(u);
      return;
    }
  }
  // An integer that gets this far is unsigned and above INT64_MAX, such as 9223372036854775808; a
  // fraction or another kind gets the other message.
  Fail(v.is_number_integer() ? "an integer of 64 bits is expected" : "an integer is expected", v);
}

void Get(const J& v, bool& out) {
  if (!v.is_boolean()) Fail("true or false is expected", v);
  out = v.get<bool>();
}

void Get(const J& v, Time& out) {
  if (!v.is_string()) Fail("an RFC 3339 instant is expected", v);
  Instant instant;
  std::string reason;
  if (!ParseRfc3339(v.get_ref<const std::string&>(), &instant, &reason)) {
    FailMember(kErrRecordShape, "", "type",
               Sentence("an RFC 3339 instant is expected (" + reason + ")"));
  }
  out = instant.ToTime();
}

// Encodes the value again, which keeps the rule that RawJSON text comes from json::Encode and can
// be inserted into answers as it stands.
void Get(const J& v, RawJSON& out) { out.text = json::Encode(v, true); }

void Get(const J& v, Email& out) {
  std::string text;
  // Stays outside the try block, so a value that is no string keeps its own message instead of the
  // one about addresses.
  Get(v, text);
  try {
    out.address = ParseMailAddress(text).address;
  } catch (const Error&) {
    FailMember(kErrRecordShape, "", "type", "An e-mail address is expected.");
  }
}

}  // namespace codec
}  // namespace vorlo::http::api
