/*
 * Runs the export side of the charge store against the fixture's database, from choosing charges
 * to recording what became of them. A charge moves from selection through MarkExported, which
 * flips its invoicing status, to an item row that claims it for its first export. The tests pin
 * the rules that keep this single-shot: an exported charge drops out of selection, a second first
 * claim conflicts, and of two racing exports one wins. The rest covers paging, delivery, file
 * references, reconciliations and instalment numbers. Statement counts taken through
 * CountingRunner show which calls return without touching the database.
 */
#include "store/charge_exports.h"

#include <atomic>
#include <thread>

#include "store/charges_fixture_test.h"
#include "store/installments.h"

namespace vorlo::store {
namespace {

class ChargeExportsTest : public ChargeStoreTest {
 protected:
  // Builds the export in memory only; the caller inserts it. Two exports in a test need different
  // numbers, since the store refuses a number twice. An "exporter" delivery starts as "pending",
  // the status that ExporterExports is later asked for.
  ChargeExport NewExport(std::string_view number, std::string delivery = "file") {
    ChargeExport e;
    e.id = NewID();
    e.marina_id = marina_.ID();
    e.number = std::string(number);
    e.period_from = ChargeDay(3, 1);
    e.period_to = ChargeDay(3, 31);
    e.filters = JSON("{}");
    e.totals = JSON("{}");
    e.delivery = std::move(delivery);
    if (e.delivery == "exporter") {
      e.exporter_code = "acme";
      e.delivery_status = "pending";
    }
    e.created_at = e.updated_at = now_;
    return e;
  }

  // Only a first item carries a row snapshot, so an item built with first = false is the case that
  // ExportItemSnapshots leaves out.
  ChargeExportItem NewItem(const ChargeExport& e, const Charge& c, bool first) {
    return {NewID(), marina_.ID(), e.id, c.id, first, first ? "v1.k.snap" : "", now_};
  }

  // Both ends of the period count: a charge issued on 31 March is selected, one issued on 1 April
  // is not.
  ExportSelection March() {
    ExportSelection s;
    s.period_from = ChargeDay(3, 1);
    s.period_to = ChargeDay(3, 31);
    return s;
  }
};

// Seven charges would blur the count, so each one here tests a single rule: the last day, a credit
// and a mixed charge are in, while a later date, a cancelled and an already exported charge are
// out. That leaves 3 of 6.
TEST_P(ChargeExportsTest, SelectionTakesOpenChargesOfThePeriod) {
  Charge on_end = NewCharge();
  on_end.issued_on = ChargeDay(3, 31);
  AddCharge(on_end);
  Charge after = NewCharge();
  after.issued_on = ChargeDay(4, 1);
  AddCharge(after);
  Charge cancelled = AddCharge();
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  Charge exported = AddCharge();
  SetChargeColumns(exported, "invoicing_status = 'exported'");
  // A negative total does not keep a charge out of an export.
  Charge credit = AddCharge(NewCharge(-500));
  Charge mixed = NewCharge(20000);
  ChargeLine other_class = NewChargeLine(mixed, 2, 10000);
  other_class.revenue_class_code = "FUEL";
  ChargeLine berth = NewChargeLine(mixed, 1, 10000);
  // One berth line and one FUEL line of 10000 each make up the 20000 total, so the charge has a
  // line in two revenue classes.
  InsertCharge(ctx_, db(), mixed, {berth, other_class});

  EXPECT_EQ(CountExportable(ctx_, db(), marina_, March()), 3);
  std::vector<Charge> got = ExportableCharges(ctx_, db(), marina_, 100, March(), true);
  // The vectors are compared in order, so this also fixes the sequence: the order in which the
  // three were created.
  EXPECT_EQ(ChargeIDsOf(got), (std::vector<std::string>{on_end.id, credit.id, mixed.id}));
  ExportSelection fuel = March();
  fuel.revenue_class = "FUEL";
  // One matching line is enough to select the whole charge; the other line's class does not
  // exclude it.
  EXPECT_EQ(ChargeIDsOf(ExportableCharges(ctx_, db(), marina_, 100, fuel, false)),
            std::vector<std::string>{mixed.id});
  ExportSelection customer = March();
  customer.customer_id = customer2_;
  EXPECT_EQ(CountExportable(ctx_, db(), marina_, customer), 0);
  ExportSelection origins = March();
  origins.origin_types = {"transit", "manual"};
  // The origin types are alternatives. All 3 match here through "manual", as the count of 0 for
  // "transit" alone shows.
  EXPECT_EQ(CountExportable(ctx_, db(), marina_, origins), 3);
  origins.origin_types = {"transit"};
  EXPECT_EQ(CountExportable(ctx_, db(), marina_, origins), 0);
  EXPECT_EQ(ExportableCharges(ctx_, db(), marina_, 1, March(), false).size(), 1u);
}

TEST_P(ChargeExportsTest, MarkExportedFlipsOnlyOpenChargesInChunks) {
  std::vector<Charge> made;
  for (int i = 0; i < 3; ++i) made.push_back(AddCharge());
  SetChargeColumns(made[1], "payment_status = 'cancelled'");
  // The three real ids come first and 1197 unknown ones follow, enough to force several chunks.
  // Unknown ids must be passed over without an error.
  std::vector<std::string> ids = ChargeIDsOf(made);
  while (ids.size() < 1200) ids.push_back(NewID());
  ChargeExport e = NewExport("E2026-0001");
  // Another marina naming the same charges flips none of them.
  EXPECT_TRUE(MarkExported(ctx_, db(), MarinaScope::Unchecked(NewID(), marina_.OrgID()), ids,
                           e.id, now_)
                  .empty());
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, made[0].id).invoicing_status, "to_invoice");
  CountingRunner counting(db());
  std::vector<std::string> flipped = MarkExported(ctx_, counting, marina_, ids, e.id, now_);
  // 1200 ids in three statements fits chunks of 400 to 599 ids with one statement each.
  EXPECT_EQ(counting.statements, 3);
  // The result names just the charges that changed: the cancelled made[1] and the unknown ids are
  // missing. Callers can therefore compare it with what they asked for.
  EXPECT_EQ(flipped, (std::vector<std::string>{made[0].id, made[2].id}));
  Charge got = GetCharge(ctx_, db(), marina_, made[0].id);
  EXPECT_EQ(got.invoicing_status, "exported");
  EXPECT_EQ(got.first_export_id, e.id);
  EXPECT_EQ(got.exported_at, now_);
  EXPECT_EQ(got.version, 2);
  // A charge already exported flips no more but still costs one statement, while an empty list
  // costs none, so the counter goes from 3 to 4.
  EXPECT_TRUE(MarkExported(ctx_, counting, marina_, {made[0].id}, e.id, now_).empty());
  EXPECT_TRUE(MarkExported(ctx_, counting, marina_, {}, e.id, now_).empty());
  EXPECT_EQ(counting.statements, 4);

  RefreshFiscalSnapshot(ctx_, db(), marina_, made[0].id, "v1.k.fiscal");
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, made[0].id).fiscal_snapshot_enc, "v1.k.fiscal");
  // An empty value clears the snapshot. Neither refresh raises the version, which stays at the 2
  // that the flip gave it.
  RefreshFiscalSnapshot(ctx_, db(), marina_, made[0].id, "");
  got = GetCharge(ctx_, db(), marina_, made[0].id);
  EXPECT_EQ(got.fiscal_snapshot_enc, "");
  EXPECT_EQ(got.version, 2);
  // made[1] was cancelled and so never flipped; a charge in that state refuses the snapshot.
  EXPECT_CHARGE_ERR(RefreshFiscalSnapshot(ctx_, db(), marina_, made[1].id, "x"), kErrImmutable);
}

TEST_P(ChargeExportsTest, ItemsKeepEachChargeInOneFirstExport) {
  Charge a = AddCharge(), b = AddCharge();
  ChargeExport first = NewExport("E2026-0001");
  InsertChargeExport(ctx_, db(), first, {NewItem(first, a, true), NewItem(first, b, true)});
  EXPECT_EQ(GetChargeExport(ctx_, db(), marina_, first.id), first);

  ChargeExport again = NewExport("E2026-0002");
  // The export row and its items are inserted together, so the attempt runs in a transaction: the
  // conflict on the item must not leave an export without its charge.
  EXPECT_CHARGE_ERR(db().RunInTx(ctx_,
                                 [&](const Context& c, Tx& tx) {
                                   InsertChargeExport(c, tx, again, {NewItem(again, a, true)});
                                 }),
                    kErrConflict);
  ChargeExport twice = NewExport("E2026-0003");
  // Neither item claims to be first here, so the conflict comes from naming one charge twice
  // within the same export.
  EXPECT_CHARGE_ERR(db().RunInTx(ctx_,
                                 [&](const Context& c, Tx& tx) {
                                   InsertChargeExport(c, tx, twice,
                                                      {NewItem(twice, a, false),
                                                       NewItem(twice, a, false)});
                                 }),
                    kErrConflict);
  ChargeExport reexport = NewExport("E2026-0004");
  reexport.kind = "reexport";
  reexport.reexport_of = first.id;
  // The same charge may appear in a later export as long as that item does not claim to be the
  // first.
  InsertChargeExport(ctx_, db(), reexport, {NewItem(reexport, a, false)});
  // With no items, the repeated number is the only thing left that can fail.
  EXPECT_THROW(InsertChargeExport(ctx_, db(), NewExport("E2026-0004"), {}), Error)
      << "a number twice";

  // Four exports named this charge but two were refused, so the references are the first export
  // and the re-export, in that order.
  std::vector<ChargeExportRefRow> refs = ChargeExportRefs(ctx_, db(), marina_, a.id);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].number, "E2026-0001");
  EXPECT_TRUE(refs[0].is_first);
  EXPECT_FALSE(refs[1].is_first);

  EXPECT_EQ(ExportChargeIDs(ctx_, db(), marina_, first.id).size(), 2u);
  auto snapshots = ExportItemSnapshots(ctx_, db(), marina_, reexport.id);
  EXPECT_TRUE(snapshots.empty()) << "items without snapshot are left out";
  EXPECT_EQ(ExportItemSnapshots(ctx_, db(), marina_, first.id).at(a.id), "v1.k.snap");

  // Three items exist by now, so both statements have rows to hit. The database itself must refuse
  // them, whatever the store functions allow.
  for (std::string_view sql : {"UPDATE charge_export_items SET row_snapshot_enc = NULL",
                               "DELETE FROM charge_export_items"}) {
    try {
      db().Exec(ctx_, sql);
      ADD_FAILURE() << sql;
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "insert_only")) << e.what();
    }
  }
}

TEST_P(ChargeExportsTest, TwoExportsRacingForOneChargeFlipItOnce) {
  Charge c = AddCharge();
  std::atomic<int> ready{0}, won{0}, lost{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      Context ctx;
      ChargeExport e = NewExport(fmt::format("E2026-{:04d}", i + 1));
      // Each thread announces itself and spins until both have, so that the two transactions start
      // close together and really compete.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        db().RunInTx(ctx, [&](const Context& x, Tx& tx) {
          std::vector<std::string> flipped = MarkExported(x, tx, marina_, {c.id}, e.id, now_);
          std::vector<ChargeExportItem> items;
          // The loser of the flip still tries to claim the charge: the first-export index
          // is the last guard.
          items.push_back(NewItem(e, c, true));
          InsertChargeExport(x, tx, e, items);
          // Should the insert go through although the flip took nothing, this throw still rolls
          // the transaction back and counts the thread as the loser.
          if (flipped.empty()) throw Error(kErrConflict);
        });
        ++won;
      } catch (const Error& err) {
        // Only a conflict is a proper way to lose; a different error fails the test instead of
        // being counted.
        if (errors::Is(err, kErrConflict)) {
          ++lost;
        } else {
          ADD_FAILURE() << err.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(lost.load(), 1);
  Charge got = GetCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.version, 2) << "flipped once";
  // The single remaining item belongs to the winner, which shows that the loser's insert left
  // nothing behind.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM charge_export_items")->Int(0), 1);
}

TEST_P(ChargeExportsTest, PagesDeliveryAndFiles) {
  std::vector<ChargeExport> made;
  for (int i = 1; i <= 3; ++i) {
    // Exports 1 and 3 go to the exporter and export 2 is a file, so the delivery queries below
    // must skip the middle one.
    made.push_back(NewExport(fmt::format("E2026-{:04d}", i), i == 2 ? "file" : "exporter"));
    InsertChargeExport(ctx_, db(), made.back(), {});
  }
  Page<ChargeExport> page = ListChargeExports(ctx_, db(), marina_, 2, "");
  ASSERT_EQ(page.items.size(), 2u);
  // Pages run newest first: with a limit of 2 the first holds exports 3 and 2, and the second
  // holds export 1 with no further cursor.
  EXPECT_EQ(page.items[0].id, made[2].id);
  page = ListChargeExports(ctx_, db(), marina_, 2, page.next_cursor);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_TRUE(page.next_cursor.empty());
  EXPECT_CHARGE_ERR(ListChargeExports(ctx_, db(), marina_, 2, "bad"), kErrInvalidCursor);
  CountingRunner counting(db());
  // Dropping the first character makes the id malformed, which is answered as not found before a
  // statement is run.
  EXPECT_CHARGE_ERR(GetChargeExport(ctx_, counting, marina_, made[0].id.substr(1)), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_CHARGE_ERR(GetChargeExport(ctx_, db(), other_, made[0].id), kErrNotFound);

  std::vector<ChargeExport> pending = ExporterExports(ctx_, db(), marina_, 20, "pending");
  ASSERT_EQ(pending.size(), 2u);
  // The exporter queue runs oldest first, the reverse of the list above, so export 1 leads.
  EXPECT_EQ(pending[0].id, made[0].id);
  SetChargeExportDelivery(ctx_, db(), marina_, made[0].id, "sent", "", "ref-1", now_);
  // An id that matches no export is passed over without an error.
  SetChargeExportDelivery(ctx_, db(), marina_, NewID(), "sent", "", "", now_);
  ChargeExport sent = GetChargeExport(ctx_, db(), marina_, made[0].id);
  EXPECT_EQ(sent.delivery_status, "sent");
  EXPECT_EQ(sent.delivery_ref, "ref-1");
  EXPECT_EQ(sent.delivery_error, "");
  EXPECT_EQ(sent.version, 2);
  EXPECT_EQ(ExporterExports(ctx_, db(), marina_, 20, "pending").size(), 1u);

  std::string file = NewID();
  // Gives pdf_file_id an existing stored file to name.
  db().Exec(ctx_,
            "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, sha256, "
            "storage_key, created_at, updated_at) VALUES (?, ?, 'document', 'application/pdf', 10, "
            "'f', ?, ?, ?)",
            {file, marina_.ID(), file, now_, now_});
  ChargeExport files = made[1];
  files.pdf_file_id = file;
  files.pdf_sha256 = "aa";
  files.csv_sha256 = "bb";
  SetChargeExportFiles(ctx_, db(), marina_, files, now_);
  ChargeExport got = GetChargeExport(ctx_, db(), marina_, files.id);
  EXPECT_EQ(got.pdf_file_id, file);
  EXPECT_EQ(got.csv_sha256, "bb");
  EXPECT_EQ(got.xlsx_sha256, "");
  // Recording files leaves the version at 1, whereas the delivery change above raised it to 2.
  EXPECT_EQ(got.version, 1);
}

TEST_P(ChargeExportsTest, ItemPagesRunInChargeNumberOrder) {
  std::vector<Charge> charges;
  for (int i = 0; i < 3; ++i) charges.push_back(AddCharge());
  Charge walk_in = NewCharge();
  // A charge without a customer must still get its row in the page, with an empty customer id.
  walk_in.customer_id.clear();
  walk_in.fiscal_mode = "receipt";
  charges.push_back(AddCharge(walk_in));
  ChargeExport e = NewExport("E2026-0001");
  // Items inserted against number order: the page still runs by number.
  std::vector<ChargeExportItem> items;
  for (auto it = charges.rbegin(); it != charges.rend(); ++it) items.push_back(NewItem(e, *it, true));
  InsertChargeExport(ctx_, db(), e, items);
  // Four items at a limit of 3 give pages of 3 and 1; the walk-in, numbered last, falls on the
  // second page.
  Page<ExportItemRow> page = ExportItems(ctx_, db(), marina_, 3, e.id, "");
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items[0].charge_id, charges[0].id);
  EXPECT_EQ(page.items[0].total_cents, 12200);
  EXPECT_EQ(page.items[0].customer_id, customer_);
  page = ExportItems(ctx_, db(), marina_, 3, e.id, page.next_cursor);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].charge_id, walk_in.id);
  EXPECT_EQ(page.items[0].customer_id, "");
  EXPECT_TRUE(page.next_cursor.empty());
  // A well-formed cursor that names no item of the export gives an empty page, while one that
  // cannot be decoded is an error.
  EXPECT_TRUE(ExportItems(ctx_, db(), marina_, 3, e.id, EncodeCursor(NewID())).items.empty());
  EXPECT_CHARGE_ERR(ExportItems(ctx_, db(), marina_, 3, e.id, "x"), kErrInvalidCursor);
}

TEST_P(ChargeExportsTest, ReconciliationsAndInstalmentSeqs) {
  ChargeExport e = NewExport("E2026-0001", "exporter");
  InsertChargeExport(ctx_, db(), e, {});
  std::vector<InvoiceReconciliation> made;
  for (int i = 0; i < 3; ++i) {
    // The first record is tied to an export and has no file hash, the other two are the reverse,
    // and only the last is a dry run. The fields are set by position.
    InvoiceReconciliation r{NewID(), marina_.ID(), i == 0 ? "exporter" : "csv",
                            i == 0 ? e.id : "", i == 0 ? "" : "abc", i == 2, 2, 1,
                            JSON(R"([{"row":1,"outcome":"ok"}])"), "", now_, now_};
    InsertInvoiceReconciliation(ctx_, db(), r);
    made.push_back(r);
  }
  InvoiceReconciliation bad = made[0];
  // A fresh id makes sure the insert fails on the unknown export and not on a duplicate key.
  bad.id = NewID();
  bad.export_id = NewID();
  EXPECT_THROW(InsertInvoiceReconciliation(ctx_, db(), bad), Error) << "no such export";
  // A limit of 0 does not mean an empty page: all three records come back.
  Page<InvoiceReconciliation> page = ListInvoiceReconciliations(ctx_, db(), marina_, 0, "");
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items[0].id, made[2].id);
  EXPECT_TRUE(page.items[0].dry_run);
  EXPECT_EQ(page.items[2].export_id, e.id);
  EXPECT_CHARGE_ERR(ListInvoiceReconciliations(ctx_, db(), marina_, 0, "x"), kErrInvalidCursor);

  Contract contract = AddContract();
  Installment inst;
  inst.id = NewID();
  inst.marina_id = marina_.ID();
  inst.contract_id = contract.id;
  inst.seq = 3;
  inst.kind = "installment";
  inst.issue_on = ContractDay(1, 1);
  inst.due_on = ContractDay(2, 1);
  inst.status = "issued";
  inst.created_at = inst.updated_at = now_;
  InsertInstallments(ctx_, db(), {inst});
  HolderInstallment h = NewHolderInst(customer_, 7, RightsDay(3, 1));
  std::vector<HolderInstallment> rows = {h};
  InsertHolderInstallments(ctx_, db(), marina_, rows);
  CountingRunner counting(db());
  // One id from each kind of instalment and one malformed id: the two numbers arrive in one map,
  // and the malformed id is dropped.
  auto seqs = InstallmentSeqs(ctx_, counting, marina_, {inst.id, h.id, inst.id.substr(1)});
  EXPECT_EQ(seqs, (std::map<std::string, int64_t>{{inst.id, 3}, {h.id, 7}}));
  EXPECT_EQ(counting.statements, 2);
  // When no well-formed id is left, no statement is run and the counter stays at 2.
  EXPECT_TRUE(InstallmentSeqs(ctx_, counting, marina_, {"x"}).empty());
  EXPECT_EQ(counting.statements, 2);
}

VORLO_STORE_SUITE(ChargeExportsTest);

}  // namespace
}  // namespace vorlo::store
