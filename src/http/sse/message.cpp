/*
 * Boils an event down to the identifiers a stream client needs and encodes them as JSON. MessageOf
 * fills topic, type and marina from the event itself before it looks at the payload, so a payload
 * that is malformed or not an object still gives a usable message without identifiers. The rest is
 * picked by key name, and values of the wrong type are skipped, not reported.
 */
#include "http/sse/message.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/event/registry.h"

namespace vorlo::http::sse {
namespace {

// Exactly four digits, a hyphen, two digits, a hyphen, two digits; no validation beyond that.
bool LooksLikeDate(std::string_view s) {
  if (s.size() != 10) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

}  // namespace

Message MessageOf(const ext::Event& event) {
  Message m;
  // An unknown type leaves the topic empty, which makes the stream writer send nothing for the
  // event.
  if (auto info = event::Lookup(event.type)) m.topic = std::string(info->topic);
  m.type = event.type;
  m.marina_id = event.marina_id;

  nlohmann::ordered_json data;
  try {
    data = json::Parse(event.data);
  } catch (const Error&) {
    return m;
  }
  if (!data.is_object()) return m;

  // The views point at the key strings inside `data`, which must not change while they are in use.
  // Sorting makes the order of the identifiers independent of the payload's key order, and a
  // repeated key would otherwise add the same value twice.
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : data.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (std::string_view key : keys) {
    // "resource_ids" does not match, as it ends in "_ids"; "map_id" does, so its value appears in
    // entity_ids as well as in map_id.
    if (key.size() <= 3 || !key.ends_with("_id")) continue;
    const auto& v = data.at(std::string(key));
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) {
      m.entity_ids.push_back(v.get<std::string>());
    }
  }
  if (auto it = data.find("map_id"); it != data.end() && it->is_string()) {
    m.map_id = it->get<std::string>();
  }
  if (auto it = data.find("resource_ids"); it != data.end() && it->is_array()) {
    for (const auto& v : *it) {
      if (v.is_string() && !v.get_ref<const std::string&>().empty()) {
        m.resource_ids.push_back(v.get<std::string>());
      }
    }
  }
  auto from = data.find("from");
  auto to = data.find("to");
  // Both dates or neither: one missing or carrying a time of day leaves `nights` unset. Their
  // order is not checked.
  if (from != data.end() && to != data.end() && from->is_string() && to->is_string() &&
      LooksLikeDate(from->get_ref<const std::string&>()) &&
      LooksLikeDate(to->get_ref<const std::string&>())) {
    m.nights = Nights{from->get<std::string>(), to->get<std::string>()};
  }
  return m;
}

// The order of the calls is the order of the keys. The result has to stay on one line, because the
// stream puts it into a single "data:" field.
std::string EncodeMessage(const Message& m) {
  json::Writer w;
  w.BeginObject();
  w.Key("topic").String(m.topic);
  w.Key("type").String(m.type);
  w.Key("marina_id").String(m.marina_id);
  w.Key("entity_ids").BeginArray();
  for (const auto& id : m.entity_ids) w.String(id);
  w.EndArray();
  if (!m.map_id.empty()) w.Key("map_id").String(m.map_id);
  if (!m.resource_ids.empty()) {
    w.Key("resource_ids").BeginArray();
    for (const auto& id : m.resource_ids) w.String(id);
    w.EndArray();
  }
  if (m.nights) {
    w.Key("nights").BeginObject();
    w.Key("from").String(m.nights->from);
    w.Key("to").String(m.nights->to);
    w.EndObject();
  }
  w.EndObject();
  return w.Take();
}

}  // namespace vorlo::http::sse
