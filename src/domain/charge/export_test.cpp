/*
 * Checks the charge export service against a database: previewing a selection, creating an export,
 * exporting again, downloading the files and listing charges. The fixtures insert customers and
 * charges through SQL and the store, then the tests call the service and compare the results, the
 * stored rows, the audit entries, the events and the file bytes. The creation fixture extends the
 * preview one and swaps its service for one with a key ring and a file store, which export files
 * need. The selections share June 2025, so a charge dated in July is the usual outsider. The last
 * test needs no database and covers the error for too many charges.
 */
#include "domain/charge/export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "filestore/store.h"
#include "store/charge_exports.h"

#include "domain/charge/charge_fixture_test.h"

namespace vorlo::charge {
namespace {

// Supplies customers and charges for one marina. The database, clock, users and first service come
// from the base fixture, so a test here only has to describe its charges.
class ExportPreviewTest : public testing::ChargeDBTest {
 protected:
  // A customer: a company with a VAT number only (incomplete) or a person with a fiscal code.
  std::string Customer(bool company) {
    std::string id = store::NewID();
    // The last parameters before the times are company name, fiscal code and VAT number. A company
    // gets a null fiscal code, a person a null VAT number and an empty company name. Nothing else
    // is filled in, and that is what makes the company incomplete for invoicing.
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, company_name, "
              "fiscal_code, vat_number, created_at, updated_at) VALUES (?, ?, ?, 'Mario', "
              "'Rossi', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), std::string(company ? "company" : "person"),
               std::string(company ? "Vele Srl" : ""),
               company ? store::Value() : store::Value(std::string("RSSMRA80A01D969Z")),
               company ? store::Value(std::string("01234567890")) : store::Value(), now_, now_});
    return id;
  }

  // A charge of one line of `total` (VAT 0, N4), issued on the day.
  std::string Charge(std::string customer, std::string issued, int64_t total,
                     std::string fiscal_mode = "invoice", std::string status = "open",
                     std::string origin = "manual") {
    store::Charge c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    // The counter goes up before it is formatted, so the first charge of a test is A2025-000001;
    // the file checks search for that number.
    c.number = fmt::format("A2025-{:06d}", ++numbers_);
    c.customer_id = std::move(customer);
    c.origin_type = std::move(origin);
    // Each charge is its own origin, so no two charges of a test share an origin id.
    c.origin_id = c.id;
    c.fiscal_mode = std::move(fiscal_mode);
    bool cancelled = status == "cancelled";  // stored open, then cancelled as the ledger does
    c.payment_status = cancelled ? "open" : std::move(status);
    // Issue and due date are the same day, which is why the list file test expects one date twice
    // in a row.
    c.issued_on = c.due_on = calendar::Parse(issued);
    c.total_cents = c.net_cents = total;
    c.created_by_actor = "system";
    c.created_at = c.updated_at = now_;
    store::ChargeLine l;
    l.id = store::NewID();
    l.marina_id = c.marina_id;
    l.charge_id = c.id;
    l.seq = 1;
    l.description = "Varie";
    // The single line repeats the charge's amounts, so totals taken from lines and from charges
    // agree.
    l.net_cents = l.gross_cents = total;
    l.vat_nature = "N4";
    l.revenue_class_code = "ORM";
    l.created_at = l.updated_at = now_;
    store::InsertCharge(ctx_, db(), c, {l});
    if (cancelled) {
      db().Exec(ctx_, "UPDATE charges SET payment_status = 'cancelled' WHERE id = ?", {c.id});
    }
    return c.id;
  }

  // Both ends belong to the period: the preview test counts charges of 1 June and 30 June and
  // leaves out 1 July. The empty customer, origin types and revenue class narrow nothing.
  ExportFilter June() {
    return ExportFilter{calendar::Parse("2025-06-01"), calendar::Parse("2025-06-30"), "", {}, ""};
  }

  // Last charge number handed out. It starts again at 0 in every test, because GoogleTest builds a
  // new fixture object for each one.
  int numbers_ = 0;
};

VORLO_DB_SUITE(ExportPreviewTest);

// Seven charges are stored and five are selected; the other two carry 9999 cents so that a wrong
// selection would show clearly in the gross total.
TEST_P(ExportPreviewTest, TotalsAndOneWarningPerIncompleteCustomer) {
  std::string company = Customer(true), person = Customer(false);
  std::string a = Charge(company, "2025-06-01", 1000);
  Charge(person, "2025-06-10", 2000);
  std::string b = Charge(company, "2025-06-30", 500);
  Charge(company, "2025-06-15", 700, "receipt");  // receipts never warn
  Charge("", "2025-06-15", 300, "receipt");
  Charge(company, "2025-07-01", 9999);                        // the day after
  Charge(company, "2025-06-15", 9999, "invoice", "cancelled");  // never selected

  Preview got = svc_->PreviewExport(ctx_, owner_, marina_.ID(), June());
  EXPECT_EQ(got.totals.charge_count, 5);
  EXPECT_EQ(got.totals.line_count, 5);
  // 1000 + 2000 + 500 + 700 + 300 = 4500 cents; receipts count in the totals even though they give
  // no warning.
  EXPECT_EQ(got.totals.gross, 4500);
  ASSERT_EQ(got.warnings.size(), 1u);
  // Both invoice charges of the company share one warning. The comparison is on vectors, so the
  // order of the ids matters: a of 1 June comes before b of 30 June.
  EXPECT_EQ(got.warnings[0], (Warning{"customer_fiscal_incomplete", company, {a, b}}));

  // One day, an origin type, a revenue class that no line has.
  ExportFilter day = June();
  // The period shrinks to 1 June alone, which leaves only charge a.
  day.period_to = day.period_from;
  EXPECT_EQ(svc_->PreviewExport(ctx_, owner_, marina_.ID(), day).totals.charge_count, 1);
  ExportFilter origin = June();
  // A known origin type that no charge has gives an empty selection, not a refusal; an unknown one
  // is refused, as the next test shows.
  origin.origin_types = {"transit"};
  EXPECT_EQ(svc_->PreviewExport(ctx_, owner_, marina_.ID(), origin).totals.charge_count, 0);
  ExportFilter revenue = June();
  // Blanks around the revenue class are ignored, so this finds the same five charges as "ORM".
  revenue.revenue_class = " ORM ";
  EXPECT_EQ(svc_->PreviewExport(ctx_, owner_, marina_.ID(), revenue).totals.charge_count, 5);
  revenue.revenue_class = "BAR";
  auto none = svc_->PreviewExport(ctx_, owner_, marina_.ID(), revenue);
  // A class that no line carries is not an error in a preview: totals are zero and no warnings
  // remain.
  EXPECT_EQ(none.totals.charge_count, 0);
  EXPECT_TRUE(none.warnings.empty());
}

TEST_P(ExportPreviewTest, BadFilters) {
  // A missing end is reported under period_from, just like a missing start, while a reversed
  // period is reported under period_to. In the last case "manual" is valid, so one bad entry is
  // enough to refuse the whole list.
  struct {
    std::string name;
    std::function<void(ExportFilter&)> change;
    std::string want;
  } cases[] = {
      {"no start", [](ExportFilter& f) { f.period_from = {}; }, "period_from:required"},
      {"no end", [](ExportFilter& f) { f.period_to = {}; }, "period_from:required"},
      {"end before start",
       [](ExportFilter& f) { f.period_to = f.period_from.AddDays(-1); }, "period_to:before_from"},
      {"unknown origin", [](ExportFilter& f) { f.origin_types = {"manual", "gift"}; },
       "origin_types:invalid"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh valid filter, so the change it makes is the only reason for
    // the refusal.
    ExportFilter f = June();
    c.change(f);
    EXPECT_EQ(Refusal([&] { svc_->PreviewExport(ctx_, owner_, marina_.ID(), f); }), c.want)
        << c.name;
  }
  // The filter is valid here, so the refusal comes from the office role alone.
  ExpectErr([&] { svc_->PreviewExport(ctx_, Member(auth::Role::kOffice), marina_.ID(), June()); },
            auth::kErrForbidden);
}

// The service with a key ring and a file store (no document service: no PDF).
class ExportCreateTest : public ExportPreviewTest {
 protected:
  void SetUp() override {
    // The base has to run first: the database, clock, audit and outbox handed to the new service
    // below come from it.
    ExportPreviewTest::SetUp();
    // mkdtemp needs a writable name ending in XXXXXX and replaces those letters in place, so the
    // string holds the real directory name only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-export-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The file store has to exist before the service is built, because the service receives a
    // plain pointer to it; the fixture stays the owner.
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .keys = &keys_,
                                          .files = files_.get()});
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ExportPreviewTest::TearDown();
  }

  store::Charge Stored(const std::string& id) { return store::GetCharge(ctx_, db(), marina_, id); }

  // A new key for each test. It is initialised with the fixture object, so it is ready when SetUp
  // passes it to the file store and the service.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
};

VORLO_DB_SUITE(ExportCreateTest);

// Follows one export from creation to download. Charges a and b fall in June, `later` does not.
TEST_P(ExportCreateTest, CreateMarksRecordsAndFreezesTheRows) {
  std::string company = Customer(true), person = Customer(false);
  std::string a = Charge(company, "2025-06-01", 1000);
  std::string b = Charge(person, "2025-06-10", 2000);
  std::string later = Charge(person, "2025-07-01", 3000);

  ExpectErr([&] { svc_->CreateExport(ctx_, owner_, marina_.ID(), "sdi", June()); },
            kErrExporterUnknown);
  // An exporter code of blanks counts as no exporter: the export is delivered as a file and has no
  // delivery status to follow. The number ending in 0001 also shows that the refused attempt above
  // used none up.
  store::ChargeExport e = svc_->CreateExport(ctx_, owner_, marina_.ID(), "  ", June());
  // The year in the number is that of the marina's current day, not of the exported charges, so it
  // is computed instead of written out.
  EXPECT_EQ(e.number, fmt::format("E{:04d}-0001", svc_->TodayTx(ctx_, db(), marina_).Year()));
  EXPECT_EQ(e.kind, "export");
  EXPECT_EQ(e.charge_count, 2);
  EXPECT_EQ(e.line_count, 2);
  EXPECT_EQ(e.delivery, "file");
  EXPECT_EQ(e.delivery_status, "none");
  EXPECT_EQ(e.created_by_user_id, user_id_);
  // The comparison is on the exact text: only the filters that were set are stored, and empty ones
  // leave no key.
  EXPECT_EQ(e.filters.bytes(), "{\"period_from\":\"2025-06-01\",\"period_to\":\"2025-06-30\"}");
  EXPECT_EQ(TotalsOfExport(e).gross, 3000);
  EXPECT_EQ(ExportFiltersOf(e).period_to, calendar::Parse("2025-06-30"));
  // A SHA-256 digest in hexadecimal has 64 digits.
  EXPECT_EQ(e.csv_sha256.size(), 64u);
  // Without a document service the export is still created, only without a PDF; asking for that
  // PDF further down gives "not found".
  EXPECT_TRUE(e.pdf_file_id.empty());
  for (const std::string& id : {a, b}) {
    store::Charge c = Stored(id);
    EXPECT_EQ(c.invoicing_status, "exported");
    EXPECT_EQ(c.first_export_id, e.id);
    EXPECT_FALSE(c.fiscal_snapshot_enc.empty());  // refreshed from the customer
  }
  EXPECT_EQ(Stored(later).invoicing_status, "to_invoice");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'charge_export.create'"), 1);
  // One event covers the whole export, although two charges were marked.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'charge.exported'"), 1);

  // Nothing left: no number drawn, nothing written.
  ExpectErr([&] { svc_->CreateExport(ctx_, owner_, marina_.ID(), "", June()); },
            kErrNothingToExport);
  // Charges a and b are already marked as exported, so the same June filter finds none and the
  // count stays at one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_exports"), 1);

  // The files show the state of export time, and rebuild to the same bytes.
  std::string csv = svc_->DownloadExport(ctx_, owner_, marina_.ID(), e.id, "csv").bytes;
  // The stored digest is over the bytes the caller receives, so a download can be checked against
  // the record.
  EXPECT_EQ(crypto::SHA256Hex(csv), e.csv_sha256);
  EXPECT_NE(csv.find("A2025-000001"), std::string::npos);
  EXPECT_NE(csv.find("Da pagare"), std::string::npos);
  // Pays charge a behind the export's back. The next download must still equal the first, which a
  // file built from the live charge would not.
  db().Exec(ctx_, "UPDATE charges SET payment_status = 'paid', paid_amount_cents = total_cents "
                  "WHERE id = ?", {a});
  EXPECT_EQ(svc_->DownloadExport(ctx_, owner_, marina_.ID(), e.id, "csv").bytes, csv);
  auto xlsx = svc_->DownloadExport(ctx_, owner_, marina_.ID(), e.id, "xlsx");
  EXPECT_EQ(crypto::SHA256Hex(xlsx.bytes), e.xlsx_sha256);
  EXPECT_EQ(xlsx.number, e.number);
  ExpectErr([&] { svc_->DownloadExport(ctx_, owner_, marina_.ID(), e.id, "pdf"); },
            auth::kErrNotFound);
  // Format names are case-sensitive: "PDF" is an invalid format, while "pdf" is a valid one whose
  // file does not exist here.
  EXPECT_EQ(Refusal([&] { svc_->DownloadExport(ctx_, owner_, marina_.ID(), e.id, "PDF"); }),
            "format:invalid");
  ExpectErr([&] { svc_->DownloadExport(ctx_, owner_, marina_.ID(), store::NewID(), "csv"); },
            auth::kErrNotFound);

  // A page of one out of two items must bring a cursor for the rest, and names only for the
  // customer on that page.
  ExportDetail d = svc_->GetExport(ctx_, owner_, marina_.ID(), e.id, 1, "");
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_FALSE(d.next_cursor.empty());
  EXPECT_EQ(d.names.size(), 1u);
  // A limit of 0 does not mean an empty page: the export is still listed.
  EXPECT_EQ(svc_->ListExports(ctx_, owner_, marina_.ID(), "", 0).items.size(), 1u);
}

TEST_P(ExportCreateTest, Reexport) {
  std::string company = Customer(true);
  std::string a = Charge(company, "2025-06-01", 1000);
  std::string b = Charge(company, "2025-06-02", 2000);
  // Outside June, so the first export does not take it; it serves below as the charge that was
  // never exported.
  std::string open = Charge(company, "2025-07-02", 500);
  store::ChargeExport first = svc_->CreateExport(ctx_, owner_, marina_.ID(), "", June());

  store::ChargeExport again = svc_->Reexport(ctx_, owner_, marina_.ID(), first.id, {});
  EXPECT_EQ(again.kind, "reexport");
  EXPECT_EQ(again.reexport_of, first.id);
  EXPECT_EQ(again.period_from, first.period_from);
  EXPECT_EQ(ExportFiltersOf(again).period_to, ExportFiltersOf(first).period_to);
  EXPECT_EQ(again.charge_count, 2);
  // Exporting again leaves the link to the first export alone, and the new items are not marked as
  // first ones.
  EXPECT_EQ(Stored(a).first_export_id, first.id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_export_items WHERE export_id = ? AND is_first",
                  {again.id}), 0);

  // By list: an upper-case id and a repeated one name one charge; no period.
  std::string upper = a;
  // The cast to unsigned char is required, since toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  store::ChargeExport listed = svc_->Reexport(ctx_, owner_, marina_.ID(), "", {upper, a});
  EXPECT_EQ(listed.charge_count, 1);
  // The stored filter counts the two ids as given, while the export holds one charge once case and
  // repetition are removed.
  EXPECT_EQ(listed.filters.bytes(), "{\"charge_ids\":2}");
  EXPECT_TRUE(listed.period_from.IsZero());

  // Exactly one of export id and charge list must be given; both together and neither get the same
  // refusal.
  EXPECT_EQ(Refusal([&] { svc_->Reexport(ctx_, owner_, marina_.ID(), first.id, {a}); }),
            "export_id:export_id_or_charge_ids");
  EXPECT_EQ(Refusal([&] { svc_->Reexport(ctx_, owner_, marina_.ID(), "", {}); }),
            "export_id:export_id_or_charge_ids");
  // One charge that was never exported refuses the whole list; it is not dropped to export the
  // rest.
  EXPECT_EQ(Refusal([&] { svc_->Reexport(ctx_, owner_, marina_.ID(), "", {a, open}); }),
            "charge_ids:not_exported");
  ExpectErr([&] { svc_->Reexport(ctx_, owner_, marina_.ID(), "", {a, store::NewID()}); },
            auth::kErrNotFound);
  ExpectErr([&] { svc_->Reexport(ctx_, owner_, marina_.ID(), store::NewID(), {}); },
            auth::kErrNotFound);
  // Cancelling one charge of the first export blocks repeating that export as a whole, even though
  // charge a could still go.
  db().Exec(ctx_, "UPDATE charges SET payment_status = 'cancelled' WHERE id = ?", {b});
  EXPECT_EQ(Refusal([&] { svc_->Reexport(ctx_, owner_, marina_.ID(), first.id, {}); }),
            "charge_ids:not_exported");
  // The first export, its repeat and the one by list; none of the refused calls left a row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charge_exports"), 3);
}

TEST_P(ExportCreateTest, ChargeListFile) {
  std::string company = Customer(true);
  // A spreadsheet would run a cell that begins with "=" as a formula. The expected row therefore
  // has an apostrophe before the name.
  db().Exec(ctx_, "UPDATE customers SET company_name = '=HYPERLINK(1)' WHERE id = ?", {company});
  Charge(company, "2025-06-01", 1250);
  Charge("", "2025-06-02", -5, "receipt", "paid");
  std::string csv = svc_->ListFile(ctx_, owner_, marina_.ID(), false, "csv", {});
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of a CSV.
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(csv.find("Numero addebito;Data addebito;Scadenza;Origine;Cliente;"), std::string::npos);
  // Dates come day first and amounts with a decimal comma: 1250 cents become 12,50.
  EXPECT_NE(csv.find(";01/06/2025;01/06/2025;Manuale;'=HYPERLINK(1);;12,50;0,00;12,50;0,00;12,50;"
                     "Da pagare;Da fatturare;;;"),
            std::string::npos)
      << csv;
  // For -5 cents the euro part is 0, so the minus sign has to be written separately to give -0,05.
  EXPECT_NE(csv.find(";-0,05;"), std::string::npos) << csv;  // amounts are never guarded
  std::string book = svc_->ListFile(ctx_, owner_, marina_.ID(), false, "xlsx", {});
  // An xlsx file is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(book.substr(0, 2), "PK");
  EXPECT_EQ(Refusal([&] { svc_->ListFile(ctx_, owner_, marina_.ID(), false, "pdf", {}); }),
            "format:invalid");
}

TEST(ExportTooLargeTest, TextAndCount) {
  // One more than the limit of 20000, the smallest count that is too large.
  Error e = ExportTooLarge(20001);
  EXPECT_STREQ(e.what(), "charge: export too large: 20001");
  EXPECT_TRUE(errors::Is(e, kErrExportTooLarge));
  ASSERT_NE(errors::As<ExportTooLargeError>(e), nullptr);
  // The count travels as a payload of the error, so a caller can read it without parsing the text.
  EXPECT_EQ(errors::As<ExportTooLargeError>(e)->count, 20001);
}

}  // namespace
}  // namespace vorlo::charge
