/*
 * Checks the delivery of exports to exporter extensions, the invoice numbers polled back from
 * them, and the file of payments and refunds. A scripted exporter records each batch and receipt
 * it is handed and answers as the test tells it. The fixture creates one export per charge and
 * day, runs the service's exporter job and then reads the stored exports, audit entries, events
 * and reconciliations. Order matters throughout: a run delivers before it polls, both oldest first
 * and at most twenty. Batch building and error codes are also tested without a database, and the
 * payments fixture reuses the exporter one for its customer and charges.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "crypto/keyring.h"
#include "domain/charge/export.h"
#include "ext/charge_export.h"
#include "filestore/store.h"
#include "store/charge_exports.h"
#include "store/payment_matches.h"
#include "store/payments.h"
#include "store/refunds.h"

#include "domain/charge/charge_fixture_test.h"

namespace vorlo::charge {
namespace {

// An exporter whose answers the test decides; it keeps what it was handed.
class ScriptedExporter : public ext::ChargeExporter {
 public:
  explicit ScriptedExporter(std::string code) : code_(std::move(code)) {}
  std::string Code() const override { return code_; }
  std::optional<ext::ExportReceipt> Export(const Context&, const ext::ChargeBatch& b) override {
    // Recorded before the answer is produced, so the batch is kept even when on_export throws.
    batches.push_back(b);
    if (on_export) return on_export(b);
    // Without a script every delivery succeeds with a reference made from the export's number,
    // which lets a test tell the receipts apart.
    return ext::ExportReceipt{"ref-" + b.number, {}};
  }
  std::vector<ext::InvoiceRef> Poll(const Context&, const ext::ExportReceipt& r) override {
    // Recorded first as well, so a poll that throws still counts.
    polls.push_back(r);
    if (on_poll) return on_poll(r);
    return {};
  }

  // Scripts for the two calls; while they are unset the default answers above apply.
  std::function<std::optional<ext::ExportReceipt>(const ext::ChargeBatch&)> on_export;
  std::function<std::vector<ext::InvoiceRef>(const ext::ExportReceipt&)> on_poll;
  // Copies that pile up over all runs until the test clears them.
  std::vector<ext::ChargeBatch> batches;
  std::vector<ext::ExportReceipt> polls;

 private:
  std::string code_;
};

// Runs the service with a file store and a list of exporters that also holds a null entry and one
// without a code, so every test shows that these two do no harm.
class ExporterRunTest : public testing::ChargeDBTest {
 protected:
  void SetUp() override {
    ChargeDBTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-exporter-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Built before the service, which only borrows it.
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    acme_ = std::make_shared<ScriptedExporter>("acme");
    gone_ = std::make_shared<ScriptedExporter>("gone");
    // Replaces the base's service. Only "acme" and "gone" can be chosen by code; the other two
    // entries are there to be skipped.
    svc_ = WithExporters({acme_, nullptr, gone_, std::make_shared<ScriptedExporter>("")});
    customer_ = store::NewID();
    // A customer with VAT number, SDI code and full address, so the party in the batch has nearly
    // every field to compare.
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, company_name, vat_number, sdi_code, "
              "billing_address, created_at, updated_at) VALUES (?, ?, 'company', 'Vele Srl', "
              "'01234567890', 'ABC1234', '{\"line1\": \"Via Roma 1\", \"line2\": \"\", "
              "\"postal_code\": \"16100\", \"city\": \"Genova\", \"province\": \"GE\", "
              "\"country\": \"IT\"}', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ChargeDBTest::TearDown();
  }

  // Builds a service on the same database, clock and files with another list of exporters. A test
  // can thus create exports with one service and run them with a second.
  std::unique_ptr<Service> WithExporters(std::vector<std::shared_ptr<ext::ChargeExporter>> xs) {
    return std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .keys = &keys_,
                                          .files = files_.get(), .exporters = std::move(xs)});
  }

  // A charge of the customer issued on 2025-06-<day> with two lines, then an export of it
  // for the exporter.
  store::ChargeExport ExportOneCharge(int day, std::string_view code = "acme") {
    store::Charge c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.number = fmt::format("A2025-{:06d}", ++numbers_);
    c.customer_id = customer_;
    c.origin_type = "manual";
    c.origin_id = c.id;
    c.issued_on = calendar::Date::FromCivil(2025, 6, day);
    c.due_on = calendar::Date::FromCivil(2025, 7, day);
    // The sum of the two lines below: 1220 with VAT and 500 without, 1720 in all.
    c.total_cents = 1220 + 500;
    c.net_cents = 1000 + 500;
    c.vat_cents = 220;
    c.created_by_actor = "system";
    c.created_at = c.updated_at = now_;
    std::vector<store::ChargeLine> lines;
    // The second line is stored first on purpose: the batch has to put the lines in order of seq
    // by itself.
    for (int seq : {2, 1}) {
      store::ChargeLine l;
      l.id = store::NewID();
      l.marina_id = c.marina_id;
      l.charge_id = c.id;
      l.seq = seq;
      l.description = seq == 1 ? "Ormeggio" : "Acqua";
      l.net_cents = seq == 1 ? 1000 : 500;
      l.vat_cents = seq == 1 ? 220 : 0;
      l.gross_cents = l.net_cents + l.vat_cents;
      l.vat_rate_bp = seq == 1 ? 2200 : 0;
      l.vat_nature = seq == 1 ? "" : "N4";
      l.revenue_class_code = "ORM";
      if (seq == 1) l.service_from = calendar::Date::FromCivil(2025, 6, 1);
      l.created_at = l.updated_at = now_;
      lines.push_back(l);
    }
    store::InsertCharge(ctx_, db(), c, lines);
    // Kept in call order, so charge_ids_[0] belongs to the first export of the test.
    charge_ids_.push_back(c.id);
    // The period is the single day of issue, so exports made for different days never take each
    // other's charges.
    ExportFilter f{calendar::Date::FromCivil(2025, 6, day), calendar::Date::FromCivil(2025, 6, day), "", {}, ""};
    return svc_->CreateExport(ctx_, owner_, marina_.ID(), code, f);
  }

  // Reads the export again, since the copy returned at creation does not show what a run has
  // changed.
  store::ChargeExport Stored(const store::ChargeExport& e) {
    return store::GetChargeExport(ctx_, db(), marina_, e.id);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  // Shared with the service, so a test scripts and inspects the very objects that the run calls.
  std::shared_ptr<ScriptedExporter> acme_, gone_;
  std::string customer_;
  std::vector<std::string> charge_ids_;
  int numbers_ = 0;
};

VORLO_DB_SUITE(ExporterRunTest);

TEST_P(ExporterRunTest, CodesInRegistrationOrder) {
  // The null entry between the two codes and the exporter with an empty code at the end leave no
  // trace.
  EXPECT_EQ(svc_->ExporterCodes(), (std::vector<std::string>{"acme", "gone"}));
}

TEST_P(ExporterRunTest, WithoutExportersNothingHappens) {
  // Created through the fixture's service, which knows "acme", so the export waits for delivery.
  store::ChargeExport e = ExportOneCharge(1);
  auto bare = WithExporters({});
  // With no exporters the run returns before it reads anything, and the export stays pending
  // without an audit entry.
  bare->RunExporter(ctx_);
  EXPECT_EQ(Stored(e).delivery_status, "pending");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge_export.deliver'"), 0);
}

TEST_P(ExporterRunTest, DeliveryOutcomes) {
  // 69 letters and one character of two bytes. The cut at 64 characters falls among the letters,
  // so only x's remain.
  const std::string long_code = std::string(69, 'x') + "\xC3\xA8";  // 70 characters
  struct {
    std::string name;
    std::function<std::optional<ext::ExportReceipt>()> answer;
    std::string status;
    std::string error;
    std::string ref;
  } cases[] = {
      {"accepted", [] { return ext::ExportReceipt{"SDI-42", {}}; }, "sent", "", "SDI-42"},
      {"accepted without receipt", [] { return std::nullopt; }, "sent", "", ""},
      {"refused with a long code",
       [&]() -> std::optional<ext::ExportReceipt> {
         // The code sits in the inner error and the outer one only adds text, so it must be found
         // through the wrap.
         Error cause = Error("acme: rejected").WithPayload(
             std::make_shared<ext::ExportFailure>(long_code));
         throw errors::Wrap("acme", cause);
       },
       "failed", std::string(64, 'x'), ""},
      {"error without code",
       []() -> std::optional<ext::ExportReceipt> { throw std::runtime_error("socket closed"); },
       "failed", "exporter_error", ""},
  };
  std::vector<store::ChargeExport> exports;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // One export per case in the order of the table, each with its own day.
    exports.push_back(ExportOneCharge(static_cast<int>(i) + 1));
  }
  size_t at = 0;
  // Answers are handed out by position, so the cases fit their exports only because delivery goes
  // oldest first.
  acme_->on_export = [&](const ext::ChargeBatch&) { return cases[at++].answer(); };
  // Taken after the exports were created, because creating them writes events of its own.
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");
  svc_->RunExporter(ctx_);
  ASSERT_EQ(acme_->batches.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    store::ChargeExport got = Stored(exports[i]);
    EXPECT_EQ(acme_->batches[i].export_id, exports[i].id) << cases[i].name;  // oldest first
    EXPECT_EQ(got.delivery_status, cases[i].status) << cases[i].name;
    EXPECT_EQ(got.delivery_error, cases[i].error) << cases[i].name;
    EXPECT_EQ(got.delivery_ref, cases[i].ref) << cases[i].name;
    // Exactly one version step: the outcome is written once, and a failure counts like a success.
    EXPECT_EQ(got.version, exports[i].version + 1) << cases[i].name;
  }
  // Index 2 is the refused export, so failed deliveries are audited too, under the system actor.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge_export.deliver' AND "
                  "actor_type = 'system' AND actor_id = 'charges.exporter' AND entity_id = ?",
                  {exports[2].id}),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), events);  // delivery writes no event

  // Failed exports are never retried; the sent ones are polled at every run.
  svc_->RunExporter(ctx_);
  svc_->RunExporter(ctx_);
  // Still the four batches of the first run: neither sent nor failed exports are handed over
  // again.
  EXPECT_EQ(acme_->batches.size(), std::size(cases));
  ASSERT_EQ(acme_->polls.size(), 3u * 2u);  // the two sent ones, at each of the three runs
  EXPECT_EQ(acme_->polls[0].ref, "SDI-42");
  // The export is read after three runs and its update time still equals the time given in the
  // first poll, so polling leaves it unchanged.
  EXPECT_EQ(acme_->polls[0].sent_at, Stored(exports[0]).updated_at);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge_export.deliver'"), 4);
}

// The fixture's export is compared field by field with what the exporter receives, after the live
// charge has been changed.
TEST_P(ExporterRunTest, TheBatchAsHandedOver) {
  store::ChargeExport e = ExportOneCharge(3);
  // Changed after the export: the batch keeps the due date of export time.
  db().Exec(ctx_, "UPDATE charges SET due_on = '2025-12-31' WHERE id = ?", {charge_ids_[0]});
  svc_->RunExporter(ctx_);
  ASSERT_EQ(acme_->batches.size(), 1u);
  const ext::ChargeBatch& b = acme_->batches[0];
  EXPECT_EQ(b.marina_id, marina_.ID());
  EXPECT_EQ(b.number, e.number);
  EXPECT_EQ(b.currency, "EUR");
  ASSERT_EQ(b.charges.size(), 1u);
  const ext::ExportedCharge& c = b.charges[0];
  EXPECT_EQ(c.number, "A2025-000001");
  EXPECT_EQ(c.issued_on, "2025-06-03");
  EXPECT_EQ(c.due_on, "2025-07-03");
  EXPECT_EQ(c.origin_type, "manual");
  // The charge has no fiscal document, so the flag is off.
  EXPECT_FALSE(c.commercial_document);
  // Fields that are not named here keep their defaults and take part in the comparison, so the
  // fiscal code and the certified mail address must be empty.
  EXPECT_EQ(c.customer, (ext::FiscalParty{.name = "Vele Srl", .vat_number = "01234567890",
                                          .sdi_code = "ABC1234", .street = "Via Roma 1",
                                          .postal_code = "16100", .city = "Genova",
                                          .province = "GE", .country = "IT", .company = true}));
  EXPECT_EQ(c.total_cents, 1720);
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0], (ext::ExportedLine{.seq = 1, .description = "Ormeggio", .qty_milli = 1000,
                                           .net_cents = 1000, .vat_cents = 220,
                                           .gross_cents = 1220, .vat_rate_bp = 2200,
                                           .revenue_class = "ORM", .service_from = "2025-06-01"}));
  EXPECT_EQ(c.lines[1].vat_nature, "N4");
  // The line without a service date hands over empty text, not a date.
  EXPECT_EQ(c.lines[1].service_from, "");
}

TEST(ExporterBatchTest, ChargesWithoutLinesAreLeftOutAndFiscalDocumentsShow) {
  store::ChargeExport e;
  e.id = "e1";
  e.marina_id = "m1";
  e.number = "E2025-0001";
  // Three charges built by hand: one with a single line, one with none and one with two lines in
  // reverse order. Only the first and the last may reach the batch.
  std::vector<ExportCharge> charges(3);
  charges[0].charge.id = "c2";
  charges[0].charge.number = "A2025-000002";
  charges[0].charge.fiscal_mode = "receipt";
  // It is the presence of this text that turns on commercial_document.
  charges[0].fiscal_document = "0001-0042";
  charges[0].lines.resize(1);
  charges[0].lines[0].seq = 1;
  charges[1].charge.id = "c1";
  charges[1].charge.number = "A2025-000001";  // no lines
  charges[2].charge.id = "c3";
  charges[2].charge.number = "A2025-000003";
  charges[2].corrects_number = "A2025-000002";
  charges[2].lines.resize(2);
  charges[2].lines[0].seq = 2;
  charges[2].lines[1].seq = 1;
  ext::ChargeBatch b = BatchOf(e, charges);
  ASSERT_EQ(b.charges.size(), 2u);
  EXPECT_EQ(b.charges[0].charge_id, "c2");
  EXPECT_TRUE(b.charges[0].commercial_document);
  // An empty fiscal snapshot gives an entirely empty party. That includes the street, where the
  // blank between two empty address lines has to be trimmed away.
  EXPECT_EQ(b.charges[0].customer, ext::FiscalParty{});
  EXPECT_EQ(b.charges[1].corrects_number, "A2025-000002");
  ASSERT_EQ(b.charges[1].lines.size(), 2u);
  // The lines were given as 2, 1 and come out in order of seq.
  EXPECT_EQ(b.charges[1].lines[0].seq, 1);
}

TEST(ExporterErrorCodeTest, Codes) {
  std::string multi;
  // 70 characters take 140 bytes, and the expected cut of 64 characters takes 128. A cut by bytes
  // would keep only 32 of them.
  for (int i = 0; i < 70; ++i) multi += "\xC3\xA9";  // é, two bytes each
  auto coded = [](std::string code) {
    return Error("refused").WithPayload(std::make_shared<ext::ExportFailure>(std::move(code)));
  };
  std::string cut;
  for (int i = 0; i < 64; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(ExporterErrorCode(coded("vat_missing")), "vat_missing");
  EXPECT_EQ(ExporterErrorCode(coded(multi)), cut);
  EXPECT_EQ(ExporterErrorCode(errors::Wrap("acme", coded("late"))), "late");
  EXPECT_EQ(ExporterErrorCode(Error("plain")), "exporter_error");
  // Not an Error at all, so it cannot carry a code and gets the general one, like the Error
  // without a payload above.
  EXPECT_EQ(ExporterErrorCode(std::runtime_error("x")), "exporter_error");
}

TEST_P(ExporterRunTest, TwentyPerRunOldestFirst) {
  // Five more than one run takes, each on its own day, so the charge number tells which export was
  // delivered.
  for (int day = 1; day <= 25; ++day) ExportOneCharge(day);
  svc_->RunExporter(ctx_);
  EXPECT_EQ(acme_->batches.size(), 20u);
  EXPECT_EQ(acme_->batches.front().charges.at(0).number, "A2025-000001");
  EXPECT_EQ(acme_->batches.back().charges.at(0).number, "A2025-000020");
  EXPECT_EQ(acme_->polls.size(), 20u);  // the poll phase follows the delivery phase
  // Only the polls are cleared, so the next count is of the second run alone, while the batches
  // add up to 25.
  acme_->polls.clear();
  svc_->RunExporter(ctx_);
  EXPECT_EQ(acme_->batches.size(), 25u);
  EXPECT_EQ(acme_->batches.back().charges.at(0).number, "A2025-000025");
  ASSERT_EQ(acme_->polls.size(), 20u);  // only the 20 oldest of the 25 sent ones
  EXPECT_EQ(acme_->polls.front().ref, "ref-" + acme_->batches.front().number);
  // Index 19 is the twentieth export delivered: the five sent in the second run are not polled
  // yet.
  EXPECT_EQ(acme_->polls.back().ref, "ref-" + acme_->batches[19].number);
}

TEST_P(ExporterRunTest, PendingExportsOfAnUnregisteredExporterHoldBackNewerOnes) {
  // Twenty older exports fill the limit of one run before the newer one is reached.
  for (int day = 1; day <= 20; ++day) ExportOneCharge(day, "gone");
  store::ChargeExport newer = ExportOneCharge(21, "acme");
  // This service does not know "gone", so it skips those twenty and they stay pending.
  auto only_acme = WithExporters({acme_});
  only_acme->RunExporter(ctx_);
  only_acme->RunExporter(ctx_);
  EXPECT_TRUE(acme_->batches.empty());
  EXPECT_EQ(Stored(newer).delivery_status, "pending");
  // The twenty for "gone" and the newer one, all unchanged after two runs.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_exports WHERE delivery_status = 'pending'"), 21);
}

TEST_P(ExporterRunTest, PolledInvoiceNumbersAreReconciled) {
  store::ChargeExport e = ExportOneCharge(1);
  // A fresh id that belongs to no stored charge.
  std::string stranger = store::NewID();
  int run = 0;
  acme_->on_poll = [&](const ext::ExportReceipt&) -> std::vector<ext::InvoiceRef> {
    ++run;
    if (run == 1) return {};                                   // nothing yet
    if (run == 2) throw Error("acme: unreachable");            // tried again next run
    // Three rows: a good one, an unknown charge, and the first charge again with an unreadable
    // date.
    return {{charge_ids_[0], "FT-7", "2025-06-20"}, {stranger, "FT-8", "2025-06-20"},
            {charge_ids_[0], "FT-9", "not a day"}};
  };
  svc_->RunExporter(ctx_);  // delivers and polls
  svc_->RunExporter(ctx_);
  // Neither the empty answer of the first run nor the error of the second leaves a reconciliation,
  // and the error does not make the run fail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM invoice_reconciliations"), 0);
  svc_->RunExporter(ctx_);
  store::Charge c = store::GetCharge(ctx_, db(), marina_, charge_ids_[0]);
  EXPECT_EQ(c.invoicing_status, "invoiced");
  // The first row decides; the later FT-9 for the same charge does not replace FT-7.
  EXPECT_EQ(c.external_invoice_number, "FT-7");
  EXPECT_EQ(c.external_invoice_date, calendar::Date::FromCivil(2025, 6, 20));
  auto recs = store::ListInvoiceReconciliations(ctx_, db(), marina_, 10, "").items;
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].source, "exporter");
  EXPECT_EQ(recs[0].export_id, e.id);
  EXPECT_FALSE(recs[0].dry_run);
  EXPECT_EQ(recs[0].matched_count, 1);
  // Every row gets an outcome under its own position. The unknown charge has no number to show,
  // and the third row is reported as a duplicate, not for its bad date.
  EXPECT_EQ(ReportOf(recs[0]), (std::vector<ReportRow>{{1, "A2025-000001", "ok"},
                                                       {2, "", "unknown_charge"},
                                                       {3, "A2025-000001", "duplicate_row"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'invoice_reconciliation.apply' "
                  "AND actor_id = 'charges.exporter'"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.invoiced'"), 1);

  // The export stays sent and every run records the same answer again.
  svc_->RunExporter(ctx_);
  EXPECT_EQ(Stored(e).delivery_status, "sent");
  // The fourth run gets the same three rows and records them a second time, but the charge was
  // already invoiced, so no second event follows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM invoice_reconciliations"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.invoiced'"), 1);
}

// The payments and refunds of a period as the office downloads them.
class PaymentsFileTest : public ExporterRunTest {
 protected:
  // Inserts a payment of the customer. Numbers follow the order of the calls and not the dates, so
  // the tests can tell the two orders apart.
  store::Payment Pay(int64_t amount, calendar::Date on, std::string kind = "payment",
                     std::string method = "bank_transfer", int64_t fee = 0) {
    store::Payment p;
    p.id = store::NewID();
    p.marina_id = marina_.ID();
    p.number = fmt::format("P2025-{:06d}", ++payments_);
    p.customer_id = customer_;
    p.kind = std::move(kind);
    p.method = std::move(method);
    p.source = "manual";
    p.amount_cents = amount;
    p.fee_cents = fee;
    p.received_on = on;
    p.recorded_by_actor = "user:test";
    p.created_at = p.updated_at = now_;
    store::InsertPayment(ctx_, db(), p);
    return p;
  }
  void Refund(const store::Payment* p, int64_t amount, calendar::Date on,
              std::string status = "succeeded") {
    store::Refund r;
    r.id = store::NewID();
    r.marina_id = marina_.ID();
    r.number = fmt::format("R2025-{:06d}", ++refunds_);
    // A null payment makes a payout, which has no payment to refer to; otherwise the row is a
    // refund of that payment.
    r.payment_id = p ? p->id : "";
    r.kind = p ? "refund" : "payout";
    r.method = "bank_transfer";
    r.source = "manual";
    r.status = std::move(status);
    r.amount_cents = amount;
    r.business_date = on;
    r.customer_id = customer_;
    // Every status but "pending" counts as completed, "failed" included.
    if (r.status != "pending") r.completed_at = now_;
    r.created_at = r.updated_at = now_;
    store::InsertRefund(ctx_, db(), r);
  }
  // Assigns part of a payment to a charge; the file lists the numbers of the charges matched this
  // way.
  void Match(const store::Payment& p, const std::string& charge_id, int64_t amount) {
    store::PaymentMatch m;
    m.id = store::NewID();
    m.marina_id = marina_.ID();
    m.payment_id = p.id;
    m.charge_id = charge_id;
    m.amount_cents = amount;
    m.created_by_actor = "user:test";
    m.created_at = now_;
    store::InsertPaymentMatch(ctx_, db(), m);
  }

  int payments_ = 0, refunds_ = 0;
};

VORLO_DB_SUITE(PaymentsFileTest);

// Compares the whole CSV byte by byte, so column order, row order, number format, quoting and line
// ends are all fixed here.
TEST_P(PaymentsFileTest, RowsPaymentsBeforeRefunds) {
  calendar::Date from = calendar::Date::FromCivil(2025, 3, 1), to = calendar::Date::FromCivil(2025, 3, 31);
  // This name needs two treatments: an apostrophe because it begins with "=", and CSV quoting with
  // doubled quotes because it contains quotes.
  db().Exec(ctx_, "UPDATE customers SET company_name = '=HYPERLINK(\"x\")' WHERE id = ?",
            {customer_});
  ExportOneCharge(1);
  ExportOneCharge(2);
  store::Payment card = Pay(10000, calendar::Date::FromCivil(2025, 3, 20), "payment", "card_online", 150);
  card.provider_code = "stripe";
  // A reference that begins with "+" is guarded like one with "=", so the file shows '+1.
  db().Exec(ctx_, "UPDATE payments SET provider_code = 'stripe', provider_ref = '+1' WHERE id = ?",
            {card.id});
  // Matched in reverse, yet the file lists A2025-000001 before A2025-000002.
  Match(card, charge_ids_[1], 1000);
  Match(card, charge_ids_[0], 500);
  // Entered after the card payment but received earlier, so it has to come first in the file:
  // payments go by date, not by number.
  Pay(2500, calendar::Date::FromCivil(2025, 3, 5), "deposit", "cheque");
  Pay(999, calendar::Date::FromCivil(2025, 4, 1));  // after the period
  Pay(700, calendar::Date::FromCivil(2025, 3, 6), "credit", "credit_note");  // no money moved
  // Dated before both payments of the period and still listed after them, because refunds form a
  // second block.
  Refund(&card, 4000, calendar::Date::FromCivil(2025, 3, 1));
  Refund(nullptr, 100, calendar::Date::FromCivil(2025, 3, 2), "pending");
  // A failed refund is left out, while the pending payout above is listed with its status.
  Refund(&card, 300, calendar::Date::FromCivil(2025, 3, 3), "failed");

  std::string csv = svc_->PaymentsFile(ctx_, owner_, marina_.ID(), from, to, "", "csv");
  // The card payment shows 100,00 less the fee of 1,50, so 98,50 net. Money going out is negative:
  // the refund of 4000 cents reads -40,00.
  std::string want =
      "\xEF\xBB\xBF"
      "Tipo;Numero;Data;Metodo;Provider;Riferimento provider;Importo;Commissione;Netto;Cliente;"
      "Codice fiscale;Addebiti abbinati;Stato\r\n"
      "Cauzione;P2025-000002;05/03/2025;Assegno;;;25,00;0,00;25,00;\"'=HYPERLINK(\"\"x\"\")\";;;\r\n"
      "Incasso;P2025-000001;20/03/2025;Carta online;stripe;'+1;100,00;1,50;98,50;"
      "\"'=HYPERLINK(\"\"x\"\")\";;A2025-000001, A2025-000002;\r\n"
      "Rimborso;R2025-000001;01/03/2025;Bonifico;;;-40,00;0,00;-40,00;\"'=HYPERLINK(\"\"x\"\")\";;;"
      "succeeded\r\n"
      "Liquidazione;R2025-000002;02/03/2025;Bonifico;;;-1,00;0,00;-1,00;\"'=HYPERLINK(\"\"x\"\")\";;;"
      "pending\r\n";
  EXPECT_EQ(csv, want);
  // With the method "cheque" only the header and the deposit row remain, which is the text up to
  // the first "Incasso;".
  EXPECT_EQ(svc_->PaymentsFile(ctx_, owner_, marina_.ID(), from, to, "cheque", "csv"),
            want.substr(0, want.find("Incasso;")));
  std::string book = svc_->PaymentsFile(ctx_, owner_, marina_.ID(), from, to, "", "xlsx");
  EXPECT_EQ(book.substr(0, 2), "PK");
  // One day is a period; a day with nothing gives the header only.
  std::string empty =
      svc_->PaymentsFile(ctx_, owner_, marina_.ID(), from.AddDays(1), from.AddDays(1), "cheque", "csv");
  // The payout of that day is a bank transfer, so the cheque filter leaves nothing but the header
  // line.
  EXPECT_EQ(empty, want.substr(0, want.find("Cauzione")));
}

TEST_P(PaymentsFileTest, Refusals) {
  calendar::Date day = calendar::Date::FromCivil(2025, 3, 1);
  // A missing start, a missing end and a reversed period all give the same refusal under "from".
  // An empty format is refused as well and does not fall back to CSV.
  struct {
    std::string name;
    calendar::Date from, to;
    std::string format;
    std::string want;
  } cases[] = {
      {"no start", {}, day, "csv", "from:invalid_range"},
      {"no end", day, {}, "csv", "from:invalid_range"},
      {"end before start", day, day.AddDays(-1), "xlsx", "from:invalid_range"},
      {"pdf", day, day, "pdf", "format:invalid"},
      {"no format", day, day, "", "format:invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal([&] {
                svc_->PaymentsFile(ctx_, owner_, marina_.ID(), c.from, c.to, "", c.format);
              }),
              c.want)
        << c.name;
  }
  // Period and format are valid, so it is the office role that is refused.
  ExpectErr([&] {
    svc_->PaymentsFile(ctx_, Member(auth::Role::kOffice), marina_.ID(), day, day, "", "csv");
  }, auth::kErrForbidden);
}

}  // namespace
}  // namespace vorlo::charge
