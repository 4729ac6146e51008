// The data of one stream message: which kind of change happened to which records of a marina.
// It carries identifiers only, never the event's data, so that clients reload what they show.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ext/event.h"

namespace vorlo::http::sse {

struct Nights {
  std::string from;  // YYYY-MM-DD
  std::string to;
};

// JSON keys in this order: "topic", "type", "marina_id", "entity_ids" (always, [] when none),
// "map_id", "resource_ids" and "nights" (each left out when empty or absent).
struct Message {
  std::string topic;
  std::string type;
  std::string marina_id;
  std::vector<std::string> entity_ids;
  std::string map_id;
  std::vector<std::string> resource_ids;
  std::optional<Nights> nights;
};

// The message of an event. The topic comes from the event registry (empty for a type without
// one, or unknown); the identifiers from the event's data when it is a JSON object: the
// non-empty string values of keys ending in "_id" (longer than "_id" itself), ordered by key,
// then "map_id", the non-empty strings of "resource_ids", and "from"/"to" when both look like
// YYYY-MM-DD.
Message MessageOf(const ext::Event& event);

// Compact JSON in the fixed key order.
std::string EncodeMessage(const Message& message);

}  // namespace vorlo::http::sse
