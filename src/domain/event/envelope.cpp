/*
 * Carries an event from its stored outbox row to an Event, then to an Envelope, then to webhook
 * JSON. The organisation id travels as far as the Event and is dropped at the second step.
 * Outbox::WriteRow uses the first step as well, to build the Event it returns.
 */
#include "domain/event/envelope.h"

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/json.h"
#include "base/timetext.h"

namespace vorlo::event {

ext::Event FromRow(const store::OutboxEvent& row) {
  ext::Event e;
  e.id = row.id;
  e.type = row.type;
  e.version = row.version;
  e.organization_id = row.organization_id;
  e.marina_id = row.marina_id;
  e.occurred_at = row.occurred_at;
  e.data = row.payload.Compact().bytes();
  return e;
}

Envelope EnvelopeOf(const ext::Event& event) {
  Envelope env;
  env.id = "evt_" + event.id;
  env.type = event.type;
  env.version = event.version;
  env.marina_id = event.marina_id;
  env.occurred_at = event.occurred_at;
  // An empty string here would leave the "data" key without a value.
  env.data = event.data.empty() ? "{}" : event.data;
  return env;
}

std::string FormatSeconds(Time t) {
  return CivilSeconds(t) + "Z";
}

std::string EncodeEnvelope(const Envelope& envelope) {
  json::Writer w;
  w.BeginObject();
  w.Key("id").String(envelope.id);
  w.Key("type").String(envelope.type);
  w.Key("version").Int(envelope.version);
  if (!envelope.marina_id.empty()) w.Key("marina_id").String(envelope.marina_id);
  w.Key("occurred_at").String(FormatSeconds(envelope.occurred_at));
  // The default is repeated for an Envelope filled without EnvelopeOf. Raw inserts the text
  // unquoted, as it is JSON already.
  w.Key("data").Raw(envelope.data.empty() ? std::string_view("{}") : envelope.data);
  w.EndObject();
  return w.Take();
}

}  // namespace vorlo::event
