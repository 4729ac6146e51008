// The two conversions every consumer of events uses: an outbox row into the in-process Event,
// and an Event into the Envelope, the JSON document that outgoing webhooks carry as body.
#pragma once

#include <string>

#include "base/time.h"
#include "ext/event.h"
#include "store/outbox.h"

namespace vorlo::event {

// The webhook body. It carries no organisation: an organisation-wide event delivered to a
// marina's endpoint has no marina either.
struct Envelope {
  std::string id;  // "evt_" + the event id
  std::string type;
  int64_t version = 0;
  std::string marina_id;  // omitted when empty
  Time occurred_at{};     // written in RFC 3339 with whole seconds
  std::string data;       // raw JSON; "{}" when the event has none
};

// The Event of a stored outbox row; the payload is compacted (invalid JSON passes unchanged).
ext::Event FromRow(const store::OutboxEvent& row);

// The envelope of an event. Never fails.
Envelope EnvelopeOf(const ext::Event& event);

// The envelope as JSON, keys in the order id, type, version, marina_id, occurred_at, data.
std::string EncodeEnvelope(const Envelope& envelope);

// "2024-05-01T08:30:00Z": UTC, fractions of a second dropped.
std::string FormatSeconds(Time t);

}  // namespace vorlo::event
