/*
 * Turns calls on a booking, its documents and the things sold with it into single SQL statements,
 * run on the Runner the caller hands in. Writes go from a filled record through a column list to
 * an insert or update. Reads go the other way, from a select over the same list to a scan function
 * that takes fields by position. The column lists are therefore what ties the two directions
 * together, and their order matters more than their names. Ids are checked for shape before they
 * reach a statement, while the idempotency hash is looked up as it comes. No state is kept between
 * calls.
 */
#include "store/online_bookings.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is shared by three places: the value list in InsertOnlineBooking, the indexes in
// ScanOnlineBooking and the select in ListOnlineBookings. A column added in the middle shifts each
// later index, so all of them have to change together.
constexpr std::string_view kOnlineBookingColumns[] = {
    "id",                "marina_id",     "contract_id",     "channel",
    "reference",         "token_nonce",   "idempotency_hash", "body_sha256",
    "contact_enc",       "people_on_board", "approval_reason", "approval_deadline",
    "approved_at",       "approved_by_user_id", "rejected_at", "reject_reason",
    "embed_parent_origin", "locale",      "inquiry_id",      "version",
    "created_at",        "updated_at"};
// The list has 22 columns, so in a joined row the contract's facts begin at index 22.
constexpr size_t kOnlineBookingWidth = std::size(kOnlineBookingColumns);

// The columns an update may change, in the order UpdateOnlineBooking gives its values. Reference,
// token nonce, contract, channel and the idempotency fields are left out, which fixes them at
// insert. The version is absent too, because it is raised by an expression and not set to a value.
constexpr std::string_view kOnlineBookingWritten[] = {
    "contact_enc", "people_on_board", "approval_reason", "approval_deadline", "approved_at",
    "approved_by_user_id", "rejected_at", "reject_reason", "locale", "inquiry_id", "updated_at"};

constexpr std::string_view kOnlineBookingDocumentColumns[] = {
    "id", "marina_id", "online_booking_id", "document_id", "created_at"};

// The contract states in which an online transit still holds its place.
constexpr std::string_view kLiveHoldCondition =
    "status IN ('held', 'pending_payment', 'awaiting_approval')";

// Writes zero as NULL, so a count of 0 and a count never given are the same in the table; 4 is
// stored as 4.
Value OptionalCount(int64_t n) { return n == 0 ? Value() : Value(n); }

// Reads by position, so the row must begin with kOnlineBookingColumns in their declared order.
// Columns after index 21 are ignored, which lets the joined desk row reuse it.
OnlineBooking ScanOnlineBooking(const Row& r) {
  OnlineBooking b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.contract_id = r.Text(2);
  b.channel = r.Text(3);
  b.reference = r.Text(4);
  b.token_nonce = r.Text(5);
  b.idempotency_hash = r.Text(6);
  b.body_sha256 = r.Text(7);
  b.contact_enc = r.Text(8);
  b.people_on_board = r.Int(9);
  b.approval_reason = r.Text(10);
  b.approval_deadline = r.TimeAt(11);
  b.approved_at = r.TimeAt(12);
  b.approved_by_user_id = r.Text(13);
  b.rejected_at = r.TimeAt(14);
  b.reject_reason = r.Text(15);
  b.embed_parent_origin = r.Text(16);
  b.locale = r.Text(17);
  b.inquiry_id = r.Text(18);
  b.version = r.Int(19);
  b.created_at = r.TimeAt(20);
  b.updated_at = r.TimeAt(21);
  return b;
}

// Expects the booking's columns first and then nine contract columns in the order
// ListOnlineBookings selects them.
OnlineBookingRow ScanOnlineBookingRow(const Row& r) {
  OnlineBookingRow row;
  row.booking = ScanOnlineBooking(r);
  // Counting from the width keeps these offsets right when booking columns are added: with 22
  // columns, status is at 22 and c_version at 30.
  size_t i = kOnlineBookingWidth;
  row.status = r.Text(i);
  row.starts_on = r.DateAt(i + 1);
  row.ends_on = r.DateAt(i + 2);
  row.total_cents = r.Int(i + 3);
  row.number = r.Int(i + 4);
  row.year = r.Int(i + 5);
  row.vessel_id = r.Text(i + 6);
  row.customer_id = r.Text(i + 7);
  row.c_version = r.Int(i + 8);
  return row;
}

// Shared by the three single-booking lookups. The column name is joined into the SQL text, so it
// has to be a fixed name from the code, as it is at each call here; the value is bound. When no
// row matches, QueryOne raises kErrNotFound.
OnlineBooking OnlineBookingWhere(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view column, std::string_view value) {
  Statement s = Select(kOnlineBookingColumns, "online_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where(std::string(column) + " = ?", {value});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanOnlineBooking);
}

// The table of a resource type: dynamic areas, land resources (when admitted) or else berths.
std::string_view ResourceTable(std::string_view type, bool land) {
  if (type == "dynamic_area") return "dynamic_areas";
  // With land false, "land_resource" falls through to berths, where a land resource's id finds no
  // row.
  if (land && type == "land_resource") return "land_resources";
  return "berths";
}

}  // namespace

void InsertOnlineBooking(const Context& ctx, Runner& runner, const OnlineBooking& b) {
  // The defaults "online" and "it" go into the statement only. The record is const, so a caller
  // that left them empty must read the booking back to see them. The marina comes from the record
  // here, not from a scope.
  runner.Exec(
      ctx, Insert("online_bookings", kOnlineBookingColumns,
                  {b.id, b.marina_id, b.contract_id, b.channel.empty() ? "online" : b.channel,
                   b.reference, b.token_nonce, Value::OrNull(b.idempotency_hash),
                   Value::OrNull(b.body_sha256), Value::OrNull(b.contact_enc),
                   OptionalCount(b.people_on_board), Value::OrNull(b.approval_reason),
                   Value::OrNull(b.approval_deadline), Value::OrNull(b.approved_at),
                   Value::OrNull(b.approved_by_user_id), Value::OrNull(b.rejected_at),
                   Value::OrNull(b.reject_reason), Value::OrNull(b.embed_parent_origin),
                   b.locale.empty() ? "it" : b.locale, Value::OrNull(b.inquiry_id), b.version,
                   b.created_at, b.updated_at}));
}

void UpdateOnlineBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         OnlineBooking& b, Time now) {
  // Checked before the record is touched, so a malformed id leaves b as it was.
  if (!ValidID(b.id)) throw Error(kErrNotFound);
  b.updated_at = UTC(now);
  Statement s = Update("online_bookings", kOnlineBookingWritten,
                       {Value::OrNull(b.contact_enc), OptionalCount(b.people_on_board),
                        Value::OrNull(b.approval_reason), Value::OrNull(b.approval_deadline),
                        Value::OrNull(b.approved_at), Value::OrNull(b.approved_by_user_id),
                        Value::OrNull(b.rejected_at), Value::OrNull(b.reject_reason),
                        b.locale.empty() ? "it" : b.locale, Value::OrNull(b.inquiry_id),
                        b.updated_at});
  // This continues the SET list, so it has to be added before the first Where. Raising the stored
  // number, not writing b.version, keeps the row's count right even when the record is stale.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {b.id});
  // No row matching both marina and id means kErrNotFound, and the throw leaves b.version
  // unraised.
  ExpectOne(runner.Exec(ctx, s));
  // Adds one to the record's own number without reading the row. A record at 7 saved over a row at
  // 1 ends at 8 while the row holds 2, so the two agree only if the record was current.
  ++b.version;
}

void LinkOnlineBookingDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view booking_id, std::string_view document_id,
                               Time now) {
  // The link gets a new id each time, so a repeated pair is not caught by the id; the database's
  // unique check on the pair refuses it.
  runner.Exec(ctx, Insert("online_booking_documents", kOnlineBookingDocumentColumns,
                          {NewID(), scope.ID(), booking_id, document_id, UTC(now)}));
}

OnlineBooking GetOnlineBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  return OnlineBookingWhere(ctx, runner, scope, "id", id);
}

OnlineBooking OnlineBookingByContract(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view contract_id) {
  if (!ValidID(contract_id)) throw Error(kErrNotFound);
  return OnlineBookingWhere(ctx, runner, scope, "contract_id", contract_id);
}

OnlineBooking OnlineBookingByIdempotency(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view hash) {
  // A hash is not an id, so no shape check applies and a statement is run for whatever text comes.
  // Bookings stored without a hash hold NULL, which an equality test does not match.
  return OnlineBookingWhere(ctx, runner, scope, "idempotency_hash", hash);
}

std::map<std::string, OnlineBooking> OnlineBookingsByContracts(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& contract_ids) {
  std::map<std::string, OnlineBooking> out;
  // Malformed ids are dropped here, so they end up absent from the map just like contracts without
  // a booking.
  std::vector<std::string> ids = ValidIDs(contract_ids);
  // With nothing left to look up, the answer is known without a statement, and no empty IN list is
  // built.
  if (ids.empty()) return out;
  Statement s = Select(kOnlineBookingColumns, "online_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id IN (?)", {internal::IDList(ids)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    OnlineBooking b = ScanOnlineBooking(r);
    // The key is copied out before b is moved into the map, so it is not read from a moved-from
    // record.
    std::string key = b.contract_id;
    out.emplace(std::move(key), std::move(b));
  });
  return out;
}

std::vector<Document> DocumentsOfOnlineBooking(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view booking_id) {
  if (!ValidID(booking_id)) return {};
  Statement s = Select(kDocumentRecordColumns, "documents");
  s.Where("marina_id = ?", {scope.ID()});
  // The marina is tested on the link rows as well as on the documents, so both sides must belong
  // to it. Using a subquery and not a join keeps the document columns unambiguous and yields a
  // document once.
  s.Where(
      "id IN (SELECT document_id FROM online_booking_documents WHERE marina_id = ? AND "
      "online_booking_id = ?)",
      {scope.ID(), booking_id});
  // The id settles the order of documents created at the same moment.
  s.Add(" ORDER BY created_at DESC, id DESC");
  return internal::QueryAll(ctx, runner, s, ScanDocument);
}

int64_t CountLiveOnlineHolds(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  // Counts contracts without joining the bookings, so an online transit is counted even when it
  // has no booking row.
  Statement s("SELECT COUNT(*) FROM contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("kind = ?", {"transit"});
  s.Where("channel = ?", {"online"});
  s.Where(kLiveHoldCondition);
  auto row = runner.QueryRow(ctx, s);
  // COUNT returns a row even when nothing matches; the 0 covers a runner that hands back none.
  return row ? row->Int(0) : 0;
}

std::vector<std::string> ApprovalsPastDeadline(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               Time now) {
  // The status lives on the contract and the deadline on the booking, hence the join. The result
  // is contract ids, not booking ids.
  Statement s(
      "SELECT ob.contract_id FROM online_bookings AS ob "
      "JOIN contracts AS c ON c.id = ob.contract_id");
  s.Where("ob.marina_id = ?", {scope.ID()});
  s.Where("c.status = 'awaiting_approval'");
  s.Where("ob.approved_at IS NULL");
  // The comparison is strict: a deadline of 12:00 is not past at 12:00 but is a moment later. A
  // booking without a deadline holds NULL, which fails the test and keeps it out.
  s.Where("ob.approval_deadline < ?", {UTC(now)});
  // The contract id fixes the order among equal deadlines, so a small limit picks the same rows
  // each time. The limit is bound as given, without ClampLimit.
  s.Add(" ORDER BY ob.approval_deadline, ob.contract_id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

Page<OnlineBookingRow> ListOnlineBookings(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, const OnlineBookingFilter& f,
                                          int64_t limit) {
  int lim = ClampLimit(limit);
  // Decoded before the statement is built, so a bad cursor fails without touching the database.
  std::string after = DecodeCursor(f.cursor);
  // The select list must match ScanOnlineBookingRow column for column. Both tables have an id and
  // a version, so columns are qualified and the contract's version is renamed. The casts to text
  // let a missing vessel or customer be replaced by an empty string.
  Statement s("SELECT " + ColumnList(kOnlineBookingColumns, "online_booking") +
              ", c.status, c.starts_on, c.ends_on, c.total_cents, c.number, c.year, "
              "coalesce(CAST(c.vessel_id AS TEXT), '') AS vessel_id, "
              "coalesce(CAST(c.customer_id AS TEXT), '') AS customer_id, c.version AS c_version "
              "FROM online_bookings AS online_booking "
              "JOIN contracts AS c ON c.id = online_booking.contract_id");
  // Pages walk the primary key backwards and stop after limit + 1 rows; SQLite would rather
  // take an index led by marina_id and sort the whole marina for every page: the unary plus
  // keeps it off those indexes.
  s.Where(IsPostgres(runner) ? "online_booking.marina_id = ?" : "+online_booking.marina_id = ?",
          {scope.ID()});
  // Status is the contract's and channel is the booking's own, whereas CountLiveOnlineHolds reads
  // the channel from the contract.
  if (!f.status.empty()) s.Where("c.status = ?", {f.status});
  if (!f.channel.empty()) s.Where("online_booking.channel = ?", {f.channel});
  if (f.arrival_from) s.Where("c.starts_on >= ?", {*f.arrival_from});
  if (f.arrival_to) s.Where("c.starts_on <= ?", {*f.arrival_to});
  // The cursor holds the last id already shown, so the next page starts strictly below it and
  // bookings added meanwhile do not shift it.
  if (!after.empty()) s.Where("online_booking.id < ?", {after});
  // The one extra row only tells PageOf whether more follow. With limit 3 and four bookings, four
  // rows are read, three returned and a cursor set; the next page reads one row and leaves the
  // cursor empty. Newest first holds as far as later ids sort higher.
  s.Add(" ORDER BY online_booking.id DESC LIMIT ?", {lim + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanOnlineBookingRow), lim,
                [](const OnlineBookingRow& r) { return r.booking.id; });
}

bool OnlineReferenceTaken(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view reference) {
  // The answer holds only for the moment it is read. Another booking may take the reference before
  // the insert, and then the table's unique check decides.
  auto row = runner.QueryRow(
      ctx, "SELECT 1 FROM online_bookings WHERE marina_id = ? AND reference = ? LIMIT 1",
      {scope.ID(), reference});
  return row.has_value();
}

std::vector<OnlineResource> OnlineResources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  // Both halves must give the same six columns in the same order, so areas fill the two berth
  // sizes with 0. The ORDER BY applies to the joined result, which mixes berths and areas by code.
  // The bound values follow the placeholders: three for berths, then three for areas.
  Statement s(
      "SELECT 'berth' AS type, id, code, coalesce(price_class, '') AS price_class, max_loa_cm, "
      "max_beam_cm FROM berths WHERE marina_id = ? AND active = ? AND online_sellable = ? "
      "UNION ALL "
      "SELECT 'dynamic_area' AS type, id, code, coalesce(price_class, '') AS price_class, "
      "0 AS max_loa_cm, 0 AS max_beam_cm FROM dynamic_areas WHERE marina_id = ? AND active = ? "
      "AND online_sellable = ? AND kind = 'linear' "
      "ORDER BY code, id",
      {scope.ID(), true, true, scope.ID(), true, true});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return OnlineResource{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4), r.Int(5)};
  });
}

// Never reports a missing resource: a malformed id, an absent row and a NULL price class all give
// an empty string. A caller that must tell them apart can use ResourceCode, which throws.
std::string ResourcePriceClass(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view type, std::string_view id) {
  if (!ValidID(id)) return "";
  // The table name comes from ResourceTable's fixed strings, so the caller's type is not put into
  // the SQL.
  Statement s("SELECT coalesce(price_class, '') FROM " +
              std::string(ResourceTable(type, false)));
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Add(" LIMIT 1");
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Text(0) : "";
}

std::string ResourceCode(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view type, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // Land resources are admitted here, unlike in ResourcePriceClass, so the same type and id can
  // give a code and no price class.
  Statement s("SELECT code FROM " + std::string(ResourceTable(type, true)));
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

std::vector<Item> OnlineServiceItems(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope) {
  Statement s = Select(kItemRecordColumns, "items");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  s.Where("online_visible = ?", {true});
  s.Where("item_type = ?", {"service"});
  // Equal sort orders are common enough to need a second key; the code makes the order stable.
  s.Add(" ORDER BY sort_order, code");
  return internal::QueryAll(ctx, runner, s, ScanItem);
}

std::vector<Contract> TransitsOfCustomer(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view customer_id,
                                         int64_t limit) {
  if (!ValidID(customer_id)) return {};
  // There is no condition on status or channel, so cancelled transits and those made at the desk
  // are returned too.
  Statement s = Select(kContractColumns, "contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("kind = ?", {"transit"});
  s.Where("customer_id = ?", {customer_id});
  // A limit of 0 becomes the default page size, not an empty answer.
  s.Add(" ORDER BY starts_on DESC, id DESC LIMIT ?", {ClampLimit(limit)});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
}

}  // namespace vorlo::store
