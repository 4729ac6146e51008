/*
 * Writes one event row per call through WriteRow, which Write and WriteOrg feed with different
 * organisation and marina ids. The steps run in a fixed order: type check, payload encoding, row
 * and returned Event, insert, and last the wake-up registered for after the commit. A step that
 * throws stops the later ones, so a failed insert registers no wake-up.
 */
#include "domain/event/outbox.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "domain/event/envelope.h"
#include "domain/event/registry.h"
#include "store/db/db.h"
#include "store/outbox.h"

namespace vorlo::event {

ext::Event Outbox::Write(const Context& ctx, store::Runner& tx, const store::MarinaScope* scope,
                         std::string_view type, const Payload* payload) const {
  if (scope == nullptr) return WriteRow(ctx, tx, {}, {}, type, payload);
  return WriteRow(ctx, tx, scope->OrgID(), scope->ID(), type, payload);
}

ext::Event Outbox::WriteOrg(const Context& ctx, store::Runner& tx, std::string_view org_id,
                            std::string_view type, const Payload* payload) const {
  return WriteRow(ctx, tx, org_id, {}, type, payload);
}

ext::Event Outbox::WriteRow(const Context& ctx, store::Runner& tx, std::string_view org_id,
                            std::string_view marina_id, std::string_view type,
                            const Payload* payload) const {
  if (!Lookup(type)) throw Error(fmt::format("event: unknown type {}", Quote(type)));
  std::string data;
  try {
    data = EncodePayload(payload);
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("event: marshal {}", type), e);
  }
  store::OutboxEvent row;
  row.id = store::NewID();
  row.organization_id = org_id;
  row.marina_id = marina_id;
  row.type = type;
  row.version = 1;
  row.payload = store::JSON(std::move(data));
  // One clock reading serves all three timestamps, so they are equal in a new row.
  row.occurred_at = store::UTC(clock_.Now());
  row.created_at = row.occurred_at;
  row.updated_at = row.occurred_at;
  // Must come before the insert, which moves the row away.
  ext::Event event = FromRow(row);
  try {
    store::InsertOutboxEvent(ctx, tx, std::move(row));
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("event: write {}", type), e);
  }
  // The callback captures its own shared pointer instead of this, so the signal outlives the
  // Outbox if need be.
  std::shared_ptr<jobs::WakeSignal> wake = wake_;
  store::AfterCommit(ctx, [wake] { wake->Raise(); });
  return event;
}

}  // namespace vorlo::event
