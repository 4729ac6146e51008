#include "store/communications.h"

#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kCustomerMessageColumns[] = {
    "id",       "marina_id", "customer_id", "message_id", "category",
    "source_type", "source_id", "template",  "created_at"};

// The marina condition of a mail: a mail of no marina has marina_id NULL.
void MarinaOf(Statement& s, std::string_view marina_id) {
  if (marina_id.empty()) {
    s.Where("marina_id IS NULL");
  } else {
    s.Where("marina_id = ?", {std::string(marina_id)});
  }
}

}  // namespace

void InsertCustomerMessage(const Context& ctx, Runner& runner, const CustomerMessage& m) {
  runner.Exec(ctx, Insert("customer_messages", kCustomerMessageColumns,
                          {m.id, m.marina_id, m.customer_id, m.message_id, m.category,
                           m.source_type, Value::OrNull(m.source_id), m.template_name,
                           UTC(m.created_at)}));
}

std::string MessageIDByDedupe(const Context& ctx, Runner& runner, std::string_view marina_id,
                              std::string_view dedupe_key) {
  // A malformed marina id cannot name a row; on PostgreSQL it would be a cast error instead.
  if (!marina_id.empty() && !ValidID(marina_id)) throw Error(kErrNotFound);
  Statement s("SELECT id FROM message_log");
  MarinaOf(s, marina_id);
  s.Where("dedupe_key = ?", {std::string(dedupe_key)});
  s.Add(" LIMIT 1");
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return row->Text(0);
}

}  // namespace vorlo::store
