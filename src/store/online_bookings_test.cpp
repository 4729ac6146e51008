// The online booking store: round trip and table checks, the last-writer update, documents of
// a booking, live holds, approvals past their deadline, the desk list, sellable resources and
// the small lookups of the public flow, on both engines.
#include "store/online_bookings.h"

#include "store/db/errors.h"
#include "store/online_fixture_test.h"

namespace vorlo::store {
namespace {

// Adds to the shared fixture the two kinds of sellable resource, written with plain SQL so that
// each flag the queries filter on can be set directly.
class OnlineBookingsTest : public OnlineStoreTest {
 protected:
  // A linear area fills side, bounds and mooring mode and leaves the outline NULL; other kinds do
  // the reverse. The linear numbers agree with each other: from 100 to 1100 cm is 1000 cm, which
  // is 10 cells of 100 cm.
  std::string AddArea(const std::string& map, std::string_view code, std::string_view kind,
                      bool sellable, std::string_view price_class = {}) {
    std::string id = NewID();
    bool linear = kind == "linear";
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, side, from_cm, "
              "to_cm, outline, mooring_mode, cell_cm, margin_cm, cell_count, price_class, "
              "online_sellable, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 100, 0, 10, ?, ?, ?, ?)",
              {id, marina_.ID(), map, kind, code, linear ? Value("left") : Value(),
               linear ? Value(100) : Value(), linear ? Value(1100) : Value(),
               linear ? Value() : Value(JSON("[]")), linear ? Value("alongside") : Value(),
               Value::OrNull(price_class), sellable, now_, now_});
    return id;
  }

  // The berth is made by the shared helper, then marked by an update, since the sale flag and
  // price class are not among the helper's arguments. The class is "B" whether or not the berth is
  // sellable.
  std::string AddSellableBerth(const std::string& map, std::string_view code, bool sellable,
                               bool active = true) {
    std::string id = AddContractBerth(marina_, map, code, active);
    db().Exec(ctx_, "UPDATE berths SET online_sellable = ?, price_class = 'B' WHERE id = ?",
              {sellable, id});
    return id;
  }
};

// Covers the whole insert and read path: a full record, an almost empty one, and then records the
// table itself must refuse.
TEST_P(OnlineBookingsTest, RoundTripLookupsAndTableChecks) {
  Contract c = AddTransit();
  OnlineBooking b = NewBooking(c, 1);
  b.idempotency_hash = Hash64("ab");
  b.body_sha256 = Hash64("cd");
  b.contact_enc = "sealed";
  b.people_on_board = 4;
  b.approval_reason = "loa";
  b.approval_deadline = now_ + std::chrono::hours(4);
  b.embed_parent_origin = "https://example.org";
  // The inquiry is stored first so that the booking's inquiry_id points at an existing row.
  Inquiry inq = NewInquiry();
  InsertInquiry(ctx_, db(), inq);
  b.inquiry_id = inq.id;
  InsertOnlineBooking(ctx_, db(), b);
  // The comparison covers each field of the record, so a column scanned from the wrong position
  // would show up here.
  EXPECT_EQ(GetOnlineBooking(ctx_, db(), marina_, b.id), b);
  EXPECT_EQ(OnlineBookingByContract(ctx_, db(), marina_, c.id), b);
  EXPECT_EQ(OnlineBookingByIdempotency(ctx_, db(), marina_, b.idempotency_hash), b);
  // The same id under another marina must look exactly like an id that does not exist.
  EXPECT_THROW_IS(GetOnlineBooking(ctx_, db(), other_, b.id), kErrNotFound);
  EXPECT_TRUE(OnlineReferenceTaken(ctx_, db(), marina_, b.reference));
  EXPECT_FALSE(OnlineReferenceTaken(ctx_, db(), other_, b.reference));

  // Malformed ids answer not found without a statement; the hash lookup takes any text.
  CountingRunner counting(db());
  // One id is a character short and the other has 36 characters but is not an id, so length alone
  // does not pass the check.
  EXPECT_THROW_IS(GetOnlineBooking(ctx_, counting, marina_, b.id.substr(1)), kErrNotFound);
  EXPECT_THROW_IS(OnlineBookingByContract(ctx_, counting, marina_, std::string(36, 'x')),
                  kErrNotFound);
  EXPECT_TRUE(DocumentsOfOnlineBooking(ctx_, counting, marina_, "nope").empty());
  EXPECT_TRUE(OnlineBookingsByContracts(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_THROW_IS(OnlineBookingByIdempotency(ctx_, counting, marina_, "x"), kErrNotFound);
  // The counter rises from 0 to 1, which shows that the hash lookup did reach the database before
  // reporting nothing found.
  EXPECT_EQ(counting.statements, 1);

  // Empty channel and locale take the defaults; empty optional fields are NULL.
  Contract c2 = AddTransit();
  OnlineBooking d = NewBooking(c2, 2);
  d.channel.clear();
  d.locale.clear();
  InsertOnlineBooking(ctx_, db(), d);
  OnlineBooking got = GetOnlineBooking(ctx_, db(), marina_, d.id);
  EXPECT_EQ(got.channel, "online");
  EXPECT_EQ(got.locale, "it");
  // Checked in SQL because the getter reads NULL back as an empty or zero field and could not tell
  // the two apart.
  auto nulls = db().QueryRow(ctx_,
                             "SELECT idempotency_hash IS NULL AND people_on_board IS NULL AND "
                             "approval_deadline IS NULL FROM online_bookings WHERE id = ?",
                             {d.id});
  EXPECT_TRUE(nulls->Bool(0));
  // Of the four ids, two have bookings, one is well formed but unknown and one is malformed; the
  // last two are simply absent.
  auto by = OnlineBookingsByContracts(ctx_, db(), marina_, {c.id, c2.id, NewID(), "bad"});
  ASSERT_EQ(by.size(), 2u);
  EXPECT_EQ(by.at(c.id).id, b.id);

  // Each case spoils one field of a booking that would otherwise be accepted.
  struct Case {
    const char* what;
    std::function<void(OnlineBooking&)> change;
  };
  const Case cases[] = {
      {"reference of 7", [](OnlineBooking& x) { x.reference = "ABCDEFG"; }},
      {"reference of 9", [](OnlineBooking& x) { x.reference = "ABCDEFGHJ"; }},
      {"unknown channel", [](OnlineBooking& x) { x.channel = "desk"; }},
      {"people 501", [](OnlineBooking& x) { x.people_on_board = 501; }},
      {"unknown approval reason", [](OnlineBooking& x) { x.approval_reason = "mood"; }},
      {"second booking of a contract", [&](OnlineBooking& x) { x.contract_id = c.id; }},
      {"reference taken", [&](OnlineBooking& x) { x.reference = b.reference; }},
      {"idempotency taken", [&](OnlineBooking& x) { x.idempotency_hash = b.idempotency_hash; }},
  };
  // The cases use booking numbers 11 to 18, clear of 1, 2 and 99 used elsewhere in the test, so a
  // refusal comes from the changed field and not from a clash of numbers.
  int n = 10;
  for (const Case& k : cases) {
    // A contract takes one booking, so each case needs its own; otherwise that rule could refuse
    // the insert in place of the one being tested.
    Contract ck = AddTransit();
    OnlineBooking bad = NewBooking(ck, ++n);
    k.change(bad);
    // Only the refusal is checked, not its kind, since the cases break different table rules. The
    // lookup that follows confirms that no row was left behind.
    EXPECT_ANY_THROW(InsertOnlineBooking(ctx_, db(), bad)) << k.what;
    EXPECT_THROW_IS(GetOnlineBooking(ctx_, db(), marina_, bad.id), kErrNotFound);
  }
  // Two bookings without an idempotency hash do not meet on the partial index.
  Contract c3 = AddTransit();
  // The booking with the cleared channel has no hash either, so this is the second one without.
  EXPECT_NO_THROW(AddBooking(c3, 99));
}

// Separates what an update stores from what the record in memory holds, by changing both writable
// and fixed fields before one call.
TEST_P(OnlineBookingsTest, UpdateWritesTheFlowFieldsAndRaisesTheVersion) {
  Contract c = AddTransit("awaiting_approval");
  OnlineBooking b = AddBooking(c, 1);
  // Copied before any change, so the fields not reassigned below keep their inserted values and
  // the final comparison proves they were not written.
  OnlineBooking want = b;
  b.contact_enc = "sealed2";
  b.people_on_board = 2;
  b.approved_at = now_ + std::chrono::minutes(5);
  b.approved_by_user_id = user_id_;
  b.reject_reason = "none";
  b.locale = "en";
  // Fields fixed at insert are not written even when the record changes them.
  b.reference = "ZZZZZZZZ";
  b.token_nonce = "other";
  b.embed_parent_origin = "https://evil.example";
  b.version = 7;  // no version condition: the last writer wins
  Time later = now_ + std::chrono::minutes(9);
  UpdateOnlineBooking(ctx_, db(), marina_, b, later);
  // The record counts from its own 7 to 8, while the stored row goes from 1 to 2, as the expected
  // record says further down.
  EXPECT_EQ(b.version, 8);
  OnlineBooking got = GetOnlineBooking(ctx_, db(), marina_, b.id);
  want.contact_enc = "sealed2";
  want.people_on_board = 2;
  want.approved_at = b.approved_at;
  want.approved_by_user_id = user_id_;
  want.reject_reason = "none";
  want.locale = "en";
  want.updated_at = later;
  want.version = 2;
  // Comparing the whole record covers the fixed fields as well: reference, token nonce and parent
  // origin must still be the inserted ones.
  EXPECT_EQ(got, want);

  OnlineBooking gone = b;
  gone.id = NewID();
  // The id is well formed but unknown, so this error comes from the update matching no row and not
  // from the shape check.
  EXPECT_THROW_IS(UpdateOnlineBooking(ctx_, db(), marina_, gone, later), kErrNotFound);
  EXPECT_THROW_IS(UpdateOnlineBooking(ctx_, db(), other_, b, later), kErrNotFound);
}

// Four documents are stored and only two belong to the booking asked about, so both a missing link
// and a link to another booking must keep a document out.
TEST_P(OnlineBookingsTest, DocumentsOfABookingNewestFirst) {
  Contract c = AddTransit();
  OnlineBooking b = AddBooking(c, 1);
  OnlineBooking b2 = AddBooking(AddTransit(), 2);
  std::string d1 = AddBookingDocument(1);
  std::string d2 = AddBookingDocument(2);
  std::string unlinked = AddBookingDocument(3);
  std::string of_other = AddBookingDocument(4);
  LinkOnlineBookingDocument(ctx_, db(), marina_, b.id, d1, now_);
  LinkOnlineBookingDocument(ctx_, db(), marina_, b.id, d2, now_);
  LinkOnlineBookingDocument(ctx_, db(), marina_, b2.id, of_other, now_);
  // The same pair again fails, although the link row would have a new id of its own.
  EXPECT_ANY_THROW(LinkOnlineBookingDocument(ctx_, db(), marina_, b.id, d1, now_));
  std::vector<std::string> ids;
  for (const Document& d : DocumentsOfOnlineBooking(ctx_, db(), marina_, b.id)) {
    ids.push_back(d.id);
  }
  // All links carry the same time, so the order can only come from the documents themselves.
  EXPECT_EQ(ids, (std::vector<std::string>{d2, d1}));
  EXPECT_TRUE(DocumentsOfOnlineBooking(ctx_, db(), other_, b.id).empty());
  (void)unlinked;
}

// Tests the two reads that depend on a contract's status: the count of live holds, then the
// overdue approvals.
TEST_P(OnlineBookingsTest, LiveHoldsAndApprovalsPastDeadline) {
  struct Case {
    const char* status;
    const char* channel;
    bool live;
  };
  // Three of the six count. The others fail on one point each: a confirmed or cancelled status, or
  // a held transit from the external channel.
  const Case cases[] = {
      {"held", "online", true},           {"pending_payment", "online", true},
      {"awaiting_approval", "online", true}, {"confirmed", "online", false},
      {"held", "external", false},        {"cancelled", "online", false},
  };
  int64_t want = 0;
  for (const Case& k : cases) {
    // No booking rows are added, because the count looks at contracts alone.
    AddTransit(k.status, k.channel);
    want += k.live ? 1 : 0;
  }
  // Counted before the approvals below are set up, since those add further held and waiting
  // contracts to the same marina.
  EXPECT_EQ(CountLiveOnlineHolds(ctx_, db(), marina_), want);
  EXPECT_EQ(CountLiveOnlineHolds(ctx_, db(), other_), 0);

  // Deadline before now: due; equal to now, none, approved, or another status: not due.
  auto with_deadline = [&](const char* status, Time deadline, bool approved, int n) {
    Contract c = AddTransit(status);
    OnlineBooking b = NewBooking(c, n);
    b.approval_deadline = deadline;
    if (approved) b.approved_at = now_;
    InsertOnlineBooking(ctx_, db(), b);
    return c.id;
  };
  // The less overdue booking is stored first, so an answer in order of insertion would fail; the
  // two-hour one must lead.
  std::string late2 = with_deadline("awaiting_approval", now_ - std::chrono::hours(1), false, 1);
  std::string late1 = with_deadline("awaiting_approval", now_ - std::chrono::hours(2), false, 2);
  with_deadline("awaiting_approval", now_, false, 3);
  with_deadline("awaiting_approval", Time{}, false, 4);
  // Three hours late would put this one and the next at the head of the list, so a missing check
  // on approval or status would be plain to see.
  with_deadline("awaiting_approval", now_ - std::chrono::hours(3), true, 5);
  with_deadline("held", now_ - std::chrono::hours(3), false, 6);
  EXPECT_EQ(ApprovalsPastDeadline(ctx_, db(), marina_, 200, now_),
            (std::vector<std::string>{late1, late2}));
  // With room for one, the oldest deadline is kept, which shows that ordering happens before the
  // limit.
  EXPECT_EQ(ApprovalsPastDeadline(ctx_, db(), marina_, 1, now_),
            (std::vector<std::string>{late1}));
}

// Four bookings with differing status, channel and arrival serve both the filters and the paging.
TEST_P(OnlineBookingsTest, DeskListFiltersAndPages) {
  // The third argument sets the arrival day in June: 5, 10, 15 and 20, spaced so that the date
  // bounds below can fall on them or between them.
  Contract a = AddTransit("held", "online", 5);
  Contract b = AddTransit("confirmed", "online", 10);
  Contract c = AddTransit("held", "external", 15, "");
  Contract d = AddTransit("held", "online", 20);
  // Inserted in order a to d, so the list, newest first, is expected as d, c, b, a.
  OnlineBooking ba = AddBooking(a, 1);
  OnlineBooking bb = AddBooking(b, 2);
  OnlineBooking bc = AddBooking(c, 3);
  OnlineBooking bd = AddBooking(d, 4);

  // A limit of 0 takes the default page size; the four bookings fit in it, hence the empty cursor.
  Page<OnlineBookingRow> all = ListOnlineBookings(ctx_, db(), marina_, {}, 0);
  ASSERT_EQ(all.items.size(), 4u);
  EXPECT_EQ(all.items[0].booking, bd);
  EXPECT_EQ(all.items[0].status, "held");
  EXPECT_EQ(all.items[0].starts_on, d.starts_on);
  EXPECT_EQ(all.items[0].ends_on, d.ends_on);
  EXPECT_EQ(all.items[0].vessel_id, vessel_);
  EXPECT_EQ(all.items[0].customer_id, customer_);
  EXPECT_EQ(all.items[0].number, d.number);
  EXPECT_EQ(all.items[0].year, 2025);
  // The contract's version, read from the last column of the joined row, so it also checks that
  // the offsets after the booking's columns are right.
  EXPECT_EQ(all.items[0].c_version, 1);
  EXPECT_EQ(all.items[1].customer_id, "");  // the external transit has no customer
  EXPECT_EQ(all.next_cursor, "");

  struct Case {
    const char* what;
    OnlineBookingFilter f;
    std::vector<std::string> want;
  };
  // The filter's members are status, channel, first and last arrival day, and cursor. Arrivals on
  // 10 and 15 June match bounds of exactly those days, while a lower bound of 16 leaves only the
  // 20th.
  std::vector<Case> cases = {
      {"status", {"held", "", {}, {}, ""}, {bd.id, bc.id, ba.id}},
      {"channel", {"", "external", {}, {}, ""}, {bc.id}},
      {"both bounds inclusive", {"", "", ContractDay(6, 10), ContractDay(6, 15), ""},
       {bc.id, bb.id}},
      {"from only", {"", "", ContractDay(6, 16), {}, ""}, {bd.id}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> ids;
    for (const OnlineBookingRow& r : ListOnlineBookings(ctx_, db(), marina_, k.f, 50).items) {
      ids.push_back(r.booking.id);
    }
    EXPECT_EQ(ids, k.want) << k.what;
  }

  // Four bookings at three a page: the extra row read sets the cursor, and the second page holds
  // just the oldest booking and ends the walk.
  Page<OnlineBookingRow> p1 = ListOnlineBookings(ctx_, db(), marina_, {}, 3);
  ASSERT_EQ(p1.items.size(), 3u);
  ASSERT_NE(p1.next_cursor, "");
  OnlineBookingFilter next;
  next.cursor = p1.next_cursor;
  Page<OnlineBookingRow> p2 = ListOnlineBookings(ctx_, db(), marina_, next, 3);
  ASSERT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.items[0].booking.id, ba.id);
  EXPECT_EQ(p2.next_cursor, "");

  CountingRunner counting(db());
  OnlineBookingFilter bad;
  bad.cursor = "not-a-cursor";
  EXPECT_THROW_IS(ListOnlineBookings(ctx_, counting, marina_, bad, 10), kErrInvalidCursor);
  // Zero statements shows that the cursor is decoded before the database is asked.
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(OnlineBookingsTest, ListLimitsClampTo50And200) {
  // With 201 bookings, one more than the largest page, a request for 500 is cut to 200 by the cap
  // and not by running out of rows.
  for (int i = 0; i < 201; ++i) AddBooking(AddTransit(), i);
  EXPECT_EQ(ListOnlineBookings(ctx_, db(), marina_, {}, 0).items.size(), 50u);
  EXPECT_EQ(ListOnlineBookings(ctx_, db(), marina_, {}, 500).items.size(), 200u);
}

// Sets up one berth and one area that qualify, with neighbours that each fail a single condition,
// then looks up the same resources by type and id.
TEST_P(OnlineBookingsTest, SellableResourcesPriceClassesAndCodes) {
  std::string map = AddContractMap(marina_);
  std::string b1 = AddSellableBerth(map, "B1", true);
  // B0 is not marked for sale and B2 is marked but inactive; further down, A2 is not linear and A3
  // is not for sale.
  AddSellableBerth(map, "B0", false);
  AddSellableBerth(map, "B2", true, false);
  std::string area = AddArea(map, "A1", "linear", true, "L");
  AddArea(map, "A2", "surface", true);
  AddArea(map, "A3", "linear", false);
  // The area comes first because A1 sorts before B1, although berths are the first half of the
  // query. Areas report 0 for both sizes.
  std::vector<OnlineResource> want = {{"dynamic_area", area, "A1", "L", 0, 0},
                                      {"berth", b1, "B1", "B", 1200, 390}};
  EXPECT_EQ(OnlineResources(ctx_, db(), marina_), want);
  EXPECT_TRUE(OnlineResources(ctx_, db(), other_).empty());

  std::string land = NewID();
  db().Exec(ctx_,
            "INSERT INTO land_resources (id, marina_id, map_id, kind, code, x_cm, y_cm, "
            "rotation_dd, width_cm, length_cm, price_class, created_at, updated_at) "
            "VALUES (?, ?, ?, 'box', 'L1', 0, 0, 0, 300, 600, 'X', ?, ?)",
            {land, marina_.ID(), map, now_, now_});
  EXPECT_EQ(ResourcePriceClass(ctx_, db(), marina_, "dynamic_area", area), "L");
  EXPECT_EQ(ResourcePriceClass(ctx_, db(), marina_, "berth", b1), "B");
  EXPECT_EQ(ResourcePriceClass(ctx_, db(), marina_, "berth", NewID()), "");
  // The row does have a price class, "X", but this lookup searches berths for a land resource and
  // so answers with an empty string; the next line finds the same row by its code.
  EXPECT_EQ(ResourcePriceClass(ctx_, db(), marina_, "land_resource", land), "");
  EXPECT_EQ(ResourceCode(ctx_, db(), marina_, "land_resource", land), "L1");
  EXPECT_EQ(ResourceCode(ctx_, db(), marina_, "dynamic_area", area), "A1");
  EXPECT_EQ(ResourceCode(ctx_, db(), marina_, "berth", b1), "B1");
  // The unknown berth that gave an empty price class above is an error here.
  EXPECT_THROW_IS(ResourceCode(ctx_, db(), marina_, "berth", NewID()), kErrNotFound);
  EXPECT_THROW_IS(ResourceCode(ctx_, db(), other_, "berth", b1), kErrNotFound);
}

// Checks two lists whose order and filters matter to what a customer is shown.
TEST_P(OnlineBookingsTest, ServicesSoldOnlineAndTransitsOfACustomer) {
  std::string rc = NewID();
  db().Exec(ctx_,
            "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'svc', '{\"it\":\"Servizi\"}', ?, ?)",
            {rc, marina_.ID(), now_, now_});
  auto add_item = [&](std::string_view code, std::string_view type, bool active, bool online,
                      int sort) {
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, active, online_visible, sort_order, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\":\"x\"}', ?, 'night', 2200, ?, ?, ?, ?, ?, ?)",
              {NewID(), marina_.ID(), code, type, rc, active, online, sort, now_, now_});
  };
  // POWER is added before CRANE with the same sort order, so only the code can put CRANE first.
  add_item("WATER", "service", true, true, 2);
  add_item("POWER", "service", true, true, 1);
  add_item("CRANE", "service", true, true, 1);
  // The three excluded items have sort order 0, so any that slipped through a filter would stand
  // at the head of the list.
  add_item("HIDDEN", "service", true, false, 0);
  add_item("OLD", "service", false, true, 0);
  add_item("FEE", "berth_fee", true, true, 0);
  std::vector<std::string> codes;
  for (const Item& i : OnlineServiceItems(ctx_, db(), marina_)) codes.push_back(i.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"CRANE", "POWER", "WATER"}));

  // One transit is cancelled and the other was made at the desk; both are expected, as neither
  // status nor channel is filtered.
  Contract t1 = AddTransit("cancelled", "online", 5);
  Contract t2 = AddTransit("confirmed", "desk", 20);
  // Another customer's transit arrives later than the rest and would lead the list if the customer
  // were ignored. The mooring contract is there to test the condition on kind.
  AddTransit("held", "online", 25, customer2_);
  AddContract("mooring");
  std::vector<std::string> ids;
  // The limit of 0 stands for the default page size, so both transits come back, the later arrival
  // first.
  for (const Contract& c : TransitsOfCustomer(ctx_, db(), marina_, customer_, 0)) {
    ids.push_back(c.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{t2.id, t1.id}));
  EXPECT_EQ(TransitsOfCustomer(ctx_, db(), marina_, customer_, 1).size(), 1u);
  EXPECT_TRUE(TransitsOfCustomer(ctx_, db(), marina_, "bad", 10).empty());
}

// Cases written with TEST_P run only for the parameters their suite is instantiated with, which is
// done here for the store's engines.
VORLO_STORE_SUITE(OnlineBookingsTest);

}  // namespace
}  // namespace vorlo::store
