/*
 * Checks the field tables, the snapshot decoder and the template values of the document kinds
 * against known paths, types and texts. The first two tests read the sorted field list that Fields
 * returns for a kind, looking paths up through FindField. The third sends JSON through DecodeView,
 * which takes a kind, inspects the value tree, writes it out with SnapshotJSON and reads that back
 * with DecodeSnapshot, which takes a record type. Malformed input has to end in an Error whose
 * message starts with an expected prefix.
 */
#include "domain/docs/fields.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "domain/docs/catalogue.h"

namespace vorlo::docs {
namespace {

namespace tmpl = docengine::tmpl;

// Linear search that returns a pointer into the caller's vector, so the result lives no longer
// than that list. A missing path gives nullptr.
const tmpl::Field* FindField(const std::vector<tmpl::Field>& fields, std::string_view path) {
  for (const tmpl::Field& f : fields) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

// The positions hold because the lists are in byte order, where a parent path sorts directly
// before its children. The sizes add up from the records: marina is 1 object, 10 members and 4
// bank members, so 15; customer is 1 object and 11 members, so a letter has 12 + 15 = 27.
TEST(DocsFields, LetterAndMarinaLists) {
  const std::vector<tmpl::Field>& letter = Fields("letter");
  ASSERT_EQ(letter.size(), 27u);
  EXPECT_EQ(letter.front().path, "customer");
  EXPECT_EQ(letter.front().type, tmpl::Type::kObject);
  EXPECT_EQ(letter.front().description_key, "fields.customer");
  EXPECT_EQ(letter[1].path, "customer.address");
  EXPECT_EQ(letter[2].path, "customer.code");
  EXPECT_EQ(letter[letter.size() - 2].path, "marina.vat_number");
  EXPECT_EQ(letter.back().path, "marina.website");
  const std::vector<tmpl::Field>& marina = Fields("general_conditions");
  ASSERT_EQ(marina.size(), 15u);
  std::vector<std::string> first;
  for (size_t i = 0; i < 7; ++i) first.push_back(marina[i].path);
  EXPECT_EQ(first, (std::vector<std::string>{"marina", "marina.address", "marina.bank",
                                             "marina.bank.bank", "marina.bank.bic",
                                             "marina.bank.holder", "marina.bank.iban"}));
  EXPECT_EQ(marina.front().description_key, "fields.groups.marina");
  EXPECT_EQ(FindField(marina, "marina.bank.iban")->description_key, "fields.bank.iban");
  EXPECT_TRUE(Fields("nosuch").empty());
  EXPECT_TRUE(Fields("nosuch").empty()) << "asked again";
  // Compares addresses rather than contents: two calls have to return the same vector object.
  EXPECT_EQ(&Fields("quote"), &Fields("quote")) << "the list is cached";
}

// Fields of list elements sit directly under the list's path, without an index, as in
// options.placements.first_night. Description keys are listed separately because they don't follow
// from the path: vat.vat_rate is described by fields.vat.rate.
TEST(DocsFields, TypesKeysAndListElements) {
  struct Case {
    std::string kind, path;
    tmpl::Type type;
    std::string key;
  };
  const Case cases[] = {
      {"quote", "vessel.loa", tmpl::Type::kCm, "fields.vessel.loa"},
      {"quote", "options.placements", tmpl::Type::kList, "fields.quote_option.placements"},
      {"quote", "options.placements.first_night", tmpl::Type::kDate, "fields.place.first_night"},
      {"quote", "options.price.lines.amount", tmpl::Type::kCents, "fields.price_line.amount"},
      {"contract_annual", "fleet", tmpl::Type::kObject, "fields.groups.fleet"},
      {"contract_annual", "policy.deposit_bp", tmpl::Type::kBP, "fields.policy.deposit_bp"},
      {"yard_quote", "total", tmpl::Type::kCents, "fields.yard_quote.total"},
      {"fee_notice", "istat", tmpl::Type::kBP, "fields.fee.istat"},
      {"mandate_statement", "owner_share_bp", tmpl::Type::kBP, "fields.mandate.owner_share_bp"},
      {"yard_work_order", "tasks.checklist", tmpl::Type::kList,
       "fields.yard_work_order.task_checklist"},
      {"receipt", "vat.vat_rate", tmpl::Type::kBP, "fields.vat.rate"},
      {"signature_evidence", "signers.signed_at", tmpl::Type::kDateTime,
       "fields.evidence.signed_at"},
      {"contract_annual", "contract.notes", tmpl::Type::kNotes, "fields.contract.notes"},
      {"installment_notice", "overdue", tmpl::Type::kBool, "fields.installment.overdue"},
  };
  for (const Case& c : cases) {
    const tmpl::Field* f = FindField(Fields(c.kind), c.path);
    // Fatal on purpose, since the pointer is dereferenced just below.
    ASSERT_NE(f, nullptr) << c.kind << " " << c.path;
    EXPECT_EQ(f->type, c.type) << c.path;
    EXPECT_EQ(f->list, c.type == tmpl::Type::kList) << c.path;
    EXPECT_EQ(f->description_key, c.key) << c.path;
  }
  EXPECT_EQ(FindField(Fields("yard_work_order"), "tasks.checklist.x"), nullptr);
  for (const KindInfo& k : Catalogue()) {
    EXPECT_FALSE(Fields(k.kind).empty()) << k.kind;
    const std::vector<tmpl::Field>& fs = Fields(k.kind);
    // Strictly less, so this proves both the order and that no path occurs twice.
    for (size_t i = 1; i < fs.size(); ++i) EXPECT_LT(fs[i - 1].path, fs[i].path) << k.kind;
  }
}

TEST(DocsFields, SnapshotDecodingAndValues) {
  // Two raw literals joined into one object. It mixes a partly filled line, two empty lines, an
  // explicit null date and an unknown member, so one decode covers the lenient rules together.
  View contract = DecodeView(
      "contract_annual",
      R"({"vessel":{"name":"Aria","loa_cm":1250},"price":{"lines":[{"description":"a",)"
      R"("amount_cents":100},{},{}]},"marina":{"concession_expires_on":null},"extra":1})");
  const tmpl::Value& v = contract.value;
  EXPECT_EQ(v.type, tmpl::Type::kObject);
  EXPECT_EQ(v.o.at("vessel").o.at("loa").n, 1250);
  EXPECT_EQ(v.o.at("vessel").o.at("loa").type, tmpl::Type::kCm);
  EXPECT_TRUE(v.o.at("fleet").null) << "absent optional record";
  EXPECT_EQ(v.o.at("fleet").type, tmpl::Type::kObject);
  const tmpl::Value& lines = v.o.at("price").o.at("lines");
  ASSERT_EQ(lines.l.size(), 3u);
  // The JSON gave this line two members; the other four are there with zero values.
  EXPECT_EQ(lines.l[0].o.size(), 6u);
  EXPECT_EQ(lines.l[0].o.at("amount").n, 100);
  const tmpl::Value& concession = v.o.at("marina").o.at("concession_expires_on");
  EXPECT_EQ(concession.type, tmpl::Type::kDate);
  // A null date decodes to an empty date that is not null. The null flag is what marks the absent
  // optional record above.
  EXPECT_TRUE(concession.s.empty());
  EXPECT_FALSE(concession.null);
  EXPECT_TRUE(v.o.at("installments").l.empty());
  EXPECT_FALSE(v.o.at("installments").null);

  std::string json = SnapshotJSON(contract);
  EXPECT_EQ(json.find("\"fleet\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"loa_cm\":1250"), std::string::npos) << json;
  View again = DecodeSnapshot("ContractView", json);
  // The first pass has already filled in zero values, so a second decode and encode must reproduce
  // the text exactly.
  EXPECT_EQ(SnapshotJSON(again), json);

  View inst = DecodeView("installment_notice", "{}");
  EXPECT_TRUE(inst.value.o.at("contract").null);
  EXPECT_TRUE(inst.value.o.at("right").null);
  View receipt = DecodeView("receipt", "{}");
  EXPECT_TRUE(receipt.value.o.at("customer").null);
  EXPECT_EQ(SnapshotJSON(receipt).find("\"customer\""), std::string::npos);

  struct Bad {
    std::string kind, json, message;
  };
  const Bad bad[] = {
      {"receipt", "[1", "docs: snapshot: "},
      {"receipt", R"({"amount_cents":"x"})", "docs: snapshot: amount_cents: want an integer"},
      {"receipt", R"({"date":"2026-02-30"})", "docs: snapshot: date: "},
      {"quote", R"({"options":{}})", "docs: snapshot: options: want an array"},
      {"nosuch", "{}", "docs: kind nosuch has no view"},
  };
  for (const Bad& b : bad) {
    try {
      DecodeView(b.kind, b.json);
      // Reached when decoding did not throw, which would otherwise let a bad case pass unnoticed.
      ADD_FAILURE() << b.json;
    } catch (const Error& e) {
      EXPECT_TRUE(std::string(e.message()).starts_with(b.message)) << e.message();
    }
  }
  EXPECT_TRUE(ToValue(View{.type = "Nope", .value = {}}).null);
}

}  // namespace
}  // namespace vorlo::docs
