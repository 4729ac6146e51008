/*
 * Stores the mails sent to customers and the campaigns with their recipients, and finds the
 * customers an audience is made of. A campaign is inserted, picked up once due, given recipient
 * rows that start as pending, and followed as those rows are queued and counted. The functions
 * keep no state and run on the caller's Runner, so the caller decides what shares a transaction.
 * Most reads filter by the scope's marina, but the search for due campaigns spans all marinas. Ids
 * are checked for form before they reach a query, and a malformed one gives "not found" or an
 * empty result.
 */
#include "store/communications.h"

#include <algorithm>
#include <utility>

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: the insert lists its values in it and ScanCustomerMessage reads by
// position. A new column at the end would also shift positions 9 and 10, which
// ListCustomerMessages reads from the joined log.
constexpr std::string_view kCustomerMessageColumns[] = {
    "id",       "marina_id", "customer_id", "message_id", "category",
    "source_type", "source_id", "template",  "created_at"};

// The marina condition of a mail: a mail of no marina has marina_id NULL.
void MarinaOf(Statement& s, std::string_view marina_id) {
  // In SQL, NULL is not equal to anything, so an equality test with an empty id would never find
  // the mails of no marina.
  if (marina_id.empty()) {
    s.Where("marina_id IS NULL");
  } else {
    s.Where("marina_id = ?", {std::string(marina_id)});
  }
}

// ScanCommCampaign reads these by position, 0 to 18, and InsertCommCampaign lists its values in
// the same order; a change here has to be made in all three places.
constexpr std::string_view kCommCampaignColumns[] = {
    "id",          "marina_id",  "name",      "category", "audience",
    "channels",    "template_id", "subject",  "body_md",  "attachments",
    "scheduled_at", "status",    "counts",    "sent_at",  "cancelled_at",
    "created_by_user_id", "version", "created_at", "updated_at"};

// The columns an update writes from the record, in this order.
constexpr std::string_view kCommCampaignUpdateColumns[] = {
    "name",    "category",    "audience",     "channels", "template_id",
    "subject", "body_md",     "attachments",  "scheduled_at", "status",
    "counts",  "sent_at",     "cancelled_at", "updated_at"};

// Eight columns, read by position in ScanCommRecipient. ListCommRecipients appends two more and
// reads them at 8 and 9.
constexpr std::string_view kCommRecipientColumns[] = {
    "id", "marina_id", "campaign_id", "customer_id", "status", "message_id",
    "created_at", "updated_at"};

// Expects the columns of kCustomerMessageColumns first in the row; extra columns may follow, as
// they do in ListCustomerMessages.
CustomerMessage ScanCustomerMessage(const Row& r) {
  CustomerMessage m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.customer_id = r.Text(2);
  m.message_id = r.Text(3);
  m.category = r.Text(4);
  m.source_type = r.Text(5);
  m.source_id = r.Text(6);
  m.template_name = r.Text(7);
  m.created_at = r.TimeAt(8);
  return m;
}

CommCampaign ScanCommCampaign(const Row& r) {
  CommCampaign c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.name = r.Text(2);
  c.category = r.Text(3);
  c.audience = r.JsonAt(4);
  c.channels = r.StringsAt(5);
  c.template_id = r.Text(6);
  c.subject = r.Text(7);
  c.body_md = r.Text(8);
  c.attachments = r.JsonAt(9);
  c.scheduled_at = r.TimeAt(10);
  c.status = r.Text(11);
  c.counts = r.JsonAt(12);
  c.sent_at = r.TimeAt(13);
  c.cancelled_at = r.TimeAt(14);
  c.created_by_user_id = r.Text(15);
  c.version = r.Int(16);
  c.created_at = r.TimeAt(17);
  c.updated_at = r.TimeAt(18);
  return c;
}

CommRecipient ScanCommRecipient(const Row& r) {
  CommRecipient c;
  c.id = r.Text(0);
  c.marina_id = r.Text(1);
  c.campaign_id = r.Text(2);
  c.customer_id = r.Text(3);
  c.status = r.Text(4);
  c.message_id = r.Text(5);
  c.created_at = r.TimeAt(6);
  c.updated_at = r.TimeAt(7);
  return c;
}

// The values of a one-column query as texts.
std::vector<std::string> IDsOf(const Context& ctx, Runner& runner, const Statement& s) {
  std::vector<std::string> out;
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

}  // namespace

// The marina comes from the record, not from a scope, so the caller must have set it. An empty
// source id is stored as NULL.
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
  // The key is looked up within one marina, or among the mails of no marina, so the same key under
  // another marina is not a match. No match is an error, not an empty id.
  Statement s("SELECT id FROM message_log");
  MarinaOf(s, marina_id);
  s.Where("dedupe_key = ?", {std::string(dedupe_key)});
  s.Add(" LIMIT 1");
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return row->Text(0);
}

Page<CustomerMessageRow> ListCustomerMessages(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t limit,
                                              std::string_view customer_id,
                                              std::string_view cursor) {
  // Decoded ahead of the id check, so a cursor that DecodeCursor refuses is an error even where a
  // malformed customer id would give an empty page.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  if (!ValidID(customer_id)) return {};
  // The inner join takes status and sending time from the mail log, so a customer message shows up
  // only while its log row exists.
  Statement s("SELECT " + ColumnList(kCustomerMessageColumns, "cm") +
              ", ml.status, ml.sent_at FROM customer_messages AS cm "
              "JOIN message_log AS ml ON ml.id = cm.message_id");
  s.Where("cm.marina_id = ?", {scope.ID()});
  s.Where("cm.customer_id = ?", {customer_id});
  // The list runs from the highest id down, so the next page holds the ids below the last one
  // shown.
  if (!after.empty()) s.Where("cm.id < ?", {after});
  // One row more than the page holds: with a page of 50 it asks for 51, and the extra row tells
  // PageOf that another page follows.
  s.Add(" ORDER BY cm.id DESC LIMIT ?", {n + 1});
  std::vector<CustomerMessageRow> rows =
      internal::QueryAll(ctx, runner, s, [](const Row& r) {
        return CustomerMessageRow{ScanCustomerMessage(r), r.Text(9), r.TimeAt(10)};
      });
  return PageOf(std::move(rows), n, [](const CustomerMessageRow& r) { return r.message.id; });
}

// Writes the version as the record has it and takes the marina from the record. An unset template,
// author or time becomes NULL.
void InsertCommCampaign(const Context& ctx, Runner& runner, const CommCampaign& c) {
  runner.Exec(ctx, Insert("comm_campaigns", kCommCampaignColumns,
                          {c.id, c.marina_id, c.name, c.category, c.audience, c.channels,
                           Value::OrNull(c.template_id), c.subject, c.body_md, c.attachments,
                           Value::OrNull(UTC(c.scheduled_at)), c.status, c.counts,
                           Value::OrNull(UTC(c.sent_at)), Value::OrNull(UTC(c.cancelled_at)),
                           Value::OrNull(c.created_by_user_id), c.version, UTC(c.created_at),
                           UTC(c.updated_at)}));
}

CommCampaign GetCommCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kCommCampaignColumns, "comm_campaigns");
  // With the marina in the condition, a campaign of another marina looks the same as one that does
  // not exist.
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanCommCampaign);
}

Page<CommCampaign> ListCommCampaigns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     int64_t limit, std::string_view status,
                                     std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kCommCampaignColumns, "comm_campaigns");
  s.Where("marina_id = ?", {scope.ID()});
  // An empty status means no filter. A caller that changes the status between pages should start
  // again without the cursor.
  if (!status.empty()) s.Where("status = ?", {status});
  if (!after.empty()) s.Where("id < ?", {after});
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanCommCampaign), n, &CommCampaign::id);
}

void UpdateCommCampaign(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        int64_t expected_version, const std::vector<std::string>& allowed,
                        CommCampaign& c) {
  if (expected_version == 0) expected_version = c.version;
  if (!ValidID(c.id)) throw Error(kErrNotFound);
  Statement s = Update("comm_campaigns", kCommCampaignUpdateColumns,
                       {c.name, c.category, c.audience, c.channels, Value::OrNull(c.template_id),
                        c.subject, c.body_md, c.attachments, Value::OrNull(UTC(c.scheduled_at)),
                        c.status, c.counts, Value::OrNull(UTC(c.sent_at)),
                        Value::OrNull(UTC(c.cancelled_at)), UTC(c.updated_at)});
  // Continues the SET list, so it has to come before the first Where. The database does the
  // counting; the record's own version is not among the written values.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {c.id});
  s.Where("version = ?", {expected_version});
  // Always present: an empty list (NULL) matches no row.
  s.Where("status IN (?)", {internal::IDList(allowed)});
  // The version and the allowed statuses are tested in the same statement that writes, so no other
  // writer can slip in between. With expected version 3, the row and the record both end at 4.
  if (runner.Exec(ctx, s).rows_affected >= 1) {
    c.version = expected_version + 1;
    return;
  }
  // Nothing was written, and this read is made only for the error it raises when the campaign is
  // missing. If it exists, either the version or the status did not fit, and both are reported as
  // a version mismatch.
  GetCommCampaign(ctx, runner, scope, c.id);
  throw Error(kErrVersionMismatch);
}

std::vector<CommCampaign> DueCommCampaigns(const Context& ctx, Runner& runner, Time now,
                                           int64_t limit) {
  Statement s = Select(kCommCampaignColumns, "comm_campaigns");
  // Campaigns already in "sending" are returned whatever their time, so one that was begun but not
  // finished comes up again. A scheduled campaign without a time never matches, as a comparison
  // with NULL is not true. The outer parentheses keep the OR together should another condition be
  // added.
  s.Where("((status = ? AND scheduled_at <= ?) OR status = ?)",
          {"scheduled", UTC(now), "sending"});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanCommCampaign);
}

void InsertCommRecipients(const Context& ctx, Runner& runner,
                          const std::vector<CommRecipient>& recipients) {
  // An INSERT without any rows is not valid SQL, so an empty list ends here.
  if (recipients.empty()) return;
  std::vector<std::vector<Value>> rows;
  rows.reserve(recipients.size());
  for (const CommRecipient& r : recipients) {
    rows.push_back({r.id, r.marina_id, r.campaign_id, r.customer_id, r.status,
                    Value::OrNull(r.message_id), UTC(r.created_at), UTC(r.updated_at)});
  }
  Statement s = internal::InsertRows("comm_recipients", kCommRecipientColumns, rows);
  // A recipient that clashes with a stored one is skipped and the stored row keeps its status and
  // message, so adding the same audience again does not reset progress. The caller is not told how
  // many were skipped.
  s.Add(" ON CONFLICT DO NOTHING");
  runner.Exec(ctx, s);
}

std::vector<CommRecipient> PendingRecipients(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, int64_t limit,
                                             std::string_view campaign_id) {
  if (!ValidID(campaign_id)) return {};
  Statement s = Select(kCommRecipientColumns, "comm_recipients");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("campaign_id = ?", {campaign_id});
  // No cursor is needed: rows leave this result when their status changes, so the next call
  // returns the ones after them. Rows left pending come back.
  s.Where("status = ?", {"pending"});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanCommRecipient);
}

bool SetRecipientStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view recipient_id, std::string_view status,
                        std::string_view message_id, Time now) {
  if (!ValidID(recipient_id)) return false;
  // The condition on 'pending' lets a recipient leave that state once: of two calls for the same
  // row only the first returns true. False also covers an id that is unknown or belongs to another
  // marina.
  return runner
             .Exec(ctx,
                   "UPDATE comm_recipients SET status = ?, message_id = ?, updated_at = ? "
                   "WHERE marina_id = ? AND id = ? AND status = 'pending'",
                   {status, Value::OrNull(message_id), UTC(now), scope.ID(), recipient_id})
             .rows_affected == 1;
}

int64_t SetRecipientsQueued(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            const std::vector<QueuedRecipient>& recipients, Time now) {
  constexpr size_t kChunk = 500;
  std::vector<const QueuedRecipient*> valid;
  valid.reserve(recipients.size());
  for (const QueuedRecipient& r : recipients) {
    // Malformed pairs are dropped without an error, so the returned count can be lower than the
    // number passed in. The pointers refer to the caller's vector, which outlives them.
    if (ValidID(r.recipient_id) && ValidID(r.message_id)) valid.push_back(&r);
  }
  // PostgreSQL types the rows of VALUES from their texts: the uuid columns need their casts.
  const bool pg = IsPostgres(runner);
  const std::string_view row = pg ? "(CAST(? AS uuid), CAST(? AS uuid))" : "(?, ?)";
  int64_t moved = 0;
  // Keeps the number of bound values per statement limited: 1200 pairs go out as 500, 500 and 200.
  // Without a surrounding transaction, earlier chunks stay written if a later one fails.
  for (size_t at = 0; at < valid.size(); at += kChunk) {
    size_t end = std::min(valid.size(), at + kChunk);
    // The index i counts within the chunk, so the pair is found at at + i.
    Statement s = internal::ValuesTable("queued (id, message_id)", row, end - at, [&](size_t i) {
      return std::array<Value, 2>{valid[at + i]->recipient_id, valid[at + i]->message_id};
    });
    s.Add(" UPDATE comm_recipients SET status = 'queued', message_id = queued.message_id, "
          "updated_at = ? FROM queued",
          {UTC(now)});
    // Ties each recipient to its own pair, so one statement can give every row a different message
    // id.
    s.Where("comm_recipients.id = queued.id");
    // SQLite is kept on the key, off the (marina_id, campaign_id, status) index.
    s.Where(pg ? "comm_recipients.marina_id = ?" : "+comm_recipients.marina_id = ?",
            {scope.ID()});
    // The unary plus leaves the value as it is but stops SQLite from using an index for the
    // condition; PostgreSQL has no such operator for text or uuid, hence the two forms. Rows no
    // longer pending keep their message and are not counted.
    s.Where(pg ? "comm_recipients.status = 'pending'" : "+comm_recipients.status = 'pending'");
    moved += runner.Exec(ctx, s).rows_affected;
  }
  return moved;
}

std::map<std::string, int64_t> RecipientCounts(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view campaign_id) {
  std::map<std::string, int64_t> counts;
  if (!ValidID(campaign_id)) return counts;
  // Grouping yields only statuses that occur, so a status without recipients has no key and must
  // be read as zero.
  runner.QueryEach(ctx,
                   Statement("SELECT status, COUNT(*) AS n FROM comm_recipients WHERE "
                             "marina_id = ? AND campaign_id = ? GROUP BY status",
                             {scope.ID(), campaign_id}),
                   [&](const Row& r) { counts[r.Text(0)] = r.Int(1); });
  return counts;
}

Page<CommRecipientRow> ListCommRecipients(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view campaign_id, std::string_view status,
                                          std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  if (!ValidID(campaign_id)) return {};
  // A left join, because a recipient that has no message yet must still be listed.
  Statement s("SELECT " + ColumnList(kCommRecipientColumns, "r") +
              ", ml.status AS delivery, ml.sent_at AS sent_at FROM comm_recipients AS r "
              "LEFT JOIN message_log AS ml ON ml.id = r.message_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  s.Where("r.campaign_id = ?", {campaign_id});
  if (!status.empty()) s.Where("r.status = ?", {status});
  // This list runs upwards by id, unlike the campaign list, so the next page starts above the
  // cursor.
  if (!after.empty()) s.Where("r.id > ?", {after});
  s.Add(" ORDER BY r.id LIMIT ?", {n + 1});
  std::vector<CommRecipientRow> rows = internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return CommRecipientRow{ScanCommRecipient(r), r.Text(8), r.TimeAt(9)};
  });
  return PageOf(std::move(rows), n, [](const CommRecipientRow& r) { return r.recipient.id; });
}

std::map<std::string, bool> LatestConsents(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view kind,
                                           const std::vector<std::string>& customer_ids) {
  // A customer with no recorded consent of this kind gets no key. The caller can thus tell "never
  // asked" from a recorded refusal, and should not use operator[] blindly.
  std::map<std::string, bool> granted;
  std::vector<std::string> valid = ValidIDs(customer_ids);
  if (valid.empty()) return granted;
  Statement s("SELECT customer_id, granted, recorded_at, id FROM consents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("kind = ?", {kind});
  s.Where("customer_id IN (?)", {internal::IDList(valid)});
  // The id settles two consents recorded at the same moment. A grant followed by a withdrawal
  // first writes true and then overwrites it with false.
  s.Add(" ORDER BY customer_id, recorded_at, id");
  // Ascending order: the last row of each customer is its latest consent.
  runner.QueryEach(ctx, s, [&](const Row& r) { granted[r.Text(0)] = r.Bool(1); });
  return granted;
}

std::vector<std::string> ReachableCustomerIDs(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  Statement s("SELECT CAST(id AS TEXT) FROM customers");
  s.Where("marina_id = ?", {scope.ID()});
  // Merged, anonymized and archived customers are each left out; one of the three marks is enough.
  s.Where("merged_into_id IS NULL");
  s.Where("anonymized_at IS NULL");
  s.Where("archived_at IS NULL");
  s.Add(" ORDER BY id");
  return IDsOf(ctx, runner, s);
}

std::vector<std::string> ContractCustomerIDs(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope,
                                             const std::vector<std::string>& statuses,
                                             const std::vector<std::string>& kinds,
                                             const std::vector<std::string>& terms) {
  Statement s("SELECT DISTINCT CAST(customer_id AS TEXT) FROM contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id IS NOT NULL");
  // Unlike kinds and terms, where an empty list means no filter, an empty list of statuses matches
  // no contract and so yields no customers.
  s.Where("status IN (?)", {internal::IDList(statuses)});
  if (!kinds.empty()) s.Where("kind IN (?)", {internal::IDList(kinds)});
  if (!terms.empty()) s.Where("term IN (?)", {internal::IDList(terms)});
  return IDsOf(ctx, runner, s);
}

std::vector<std::string> AllocationCustomerIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope, calendar::Date first_night,
    calendar::Date last_night, const std::optional<std::vector<std::string>>& resource_ids,
    const std::optional<std::vector<std::string>>& group_ids,
    const std::optional<std::vector<std::string>>& structure_ids) {
  std::vector<std::string> resources, groups, structures;
  // A missing list means no filter, while a list that is given but holds no valid id can match
  // nothing, so the answer is empty at once. Treating the two alike would turn an empty selection
  // into every customer.
  if (resource_ids && (resources = ValidIDs(*resource_ids)).empty()) return {};
  if (group_ids && (groups = ValidIDs(*group_ids)).empty()) return {};
  if (structure_ids && (structures = ValidIDs(*structure_ids)).empty()) return {};
  Statement s(
      "SELECT DISTINCT CAST(c.customer_id AS TEXT) FROM allocations AS a "
      "JOIN contract_lines AS l ON l.id = a.contract_line_id "
      "JOIN contracts AS c ON c.id = l.contract_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.status = 'active'");
  s.Where("c.customer_id IS NOT NULL");
  // Two ranges of nights overlap when each starts no later than the other ends, both ends
  // included. For nights 10 to 12, a stay of 12 to 15 matches (15 >= 10 and 12 <= 12), but one of
  // 13 to 15 does not.
  s.Where("a.last_night >= ?", {first_night});
  s.Where("a.first_night <= ?", {last_night});
  if (resource_ids) s.Where("a.resource_id IN (?)", {internal::IDList(resources)});
  if (group_ids) {
    // A subquery instead of a join, so membership in several of the groups does not multiply rows.
    // The filters given all have to hold together.
    s.Where("a.resource_id IN (SELECT m.resource_id FROM berth_group_members AS m "
            "WHERE m.marina_id = ? AND m.group_id IN (?))",
            {scope.ID(), internal::IDList(groups)});
  }
  if (structure_ids) {
    // The subquery below yields berth ids, so resources of other types are excluded before their
    // ids are compared with it.
    s.Where("a.resource_type = 'berth'");
    s.Where("a.resource_id IN (SELECT b.id FROM berths AS b "
            "WHERE b.marina_id = ? AND b.structure_id IN (?))",
            {scope.ID(), internal::IDList(structures)});
  }
  return IDsOf(ctx, runner, s);
}

std::vector<std::string> RightHolderCustomerIDs(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope) {
  Statement s("SELECT DISTINCT CAST(h.customer_id AS TEXT) FROM berth_right_holders AS h "
              "JOIN berth_rights AS r ON r.id = h.right_id");
  s.Where("h.marina_id = ?", {scope.ID()});
  // Each holder of an active right is returned, once even when holding several rights.
  s.Where("r.status = 'active'");
  return IDsOf(ctx, runner, s);
}

std::vector<std::string> DeadlineCustomerIDs(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date date) {
  Statement s("SELECT DISTINCT CAST(customer_id AS TEXT) FROM deadlines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id IS NOT NULL");
  s.Where("status = 'open'");
  // Includes the date itself and everything before it, so open deadlines already overdue are found
  // too.
  s.Where("due_on <= ?", {date});
  return IDsOf(ctx, runner, s);
}

}  // namespace vorlo::store
