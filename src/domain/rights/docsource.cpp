// The rights register as a document data source: the holder chain of a berth, the fee notice
// of a management-fee instalment, the statements of a common-charge run and the transfer deed,
// each built as the view its template prints; and the rendering of such a view at once.
#include "domain/rights/docsource.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "money/cents.h"
#include "store/berth_rights.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/management_fees.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"
#include "store/right_transfers.h"

namespace vorlo::rights {
namespace {

using DocJSON = nlohmann::ordered_json;

// An unset date becomes JSON null instead of a string, so a view can tell it from a real day.
DocJSON DocDate(calendar::Date d) {
  return d.IsZero() ? DocJSON(nullptr) : DocJSON(d.String());
}

// Statements carry their own marina data and come here directly; DocMarinaOf feeds the same shape
// from the stored row.
DocJSON DocMarina(const StatementMarina& m) {
  return DocJSON{{"name", m.Name}, {"concession_expires_on", DocDate(m.ConcessionExpiresOn)}};
}

DocJSON DocMarinaOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) {
  store::Marina m = store::GetMarina(ctx, r, scope);
  return DocMarina({m.name, m.concession_expires_on});
}

// All seven keys are written whatever the party's kind, so a private person and a company have the
// same shape.
DocJSON DocParty(const StatementParty& p) {
  return DocJSON{{"kind", p.Kind},
                      {"display_name", p.DisplayName},
                      {"first_name", p.FirstName},
                      {"last_name", p.LastName},
                      {"company_name", p.CompanyName},
                      {"fiscal_code", p.FiscalCode},
                      {"vat_number", p.VATNumber}};
}

// An id that was not loaded gives an empty object instead of an error, so a missing customer does
// not stop the document and the holder's share can still be listed.
DocJSON DocCustomer(const std::map<std::string, store::Customer>& customers,
                         const std::string& id) {
  auto it = customers.find(id);
  if (it == customers.end()) return DocJSON::object();
  const store::Customer& c = it->second;
  return DocParty({c.kind, DisplayName(c), c.first_name, c.last_name, c.company_name,
                   c.fiscal_code, c.vat_number});
}

// Loads the customers of a document in one call. The set removes repeats, so a customer who holds
// several rights is asked for once, and an empty set skips the query. Ids the store does not
// return are simply absent from the map, which DocCustomer allows for.
std::map<std::string, store::Customer> DocCustomers(const Context& ctx, store::Runner& r,
                                                    const store::MarinaScope& scope,
                                                    const std::set<std::string>& ids) {
  std::map<std::string, store::Customer> out;
  if (ids.empty()) return out;
  for (auto& c : store::CustomersByIDs(ctx, r, scope, {ids.begin(), ids.end()})) {
    // The key is copied from c.id before the assignment moves the customer's contents, so the move
    // cannot empty the key.
    out[c.id] = std::move(c);
  }
  return out;
}

// Shared by the fee notice and the holder statement, so a change of key here affects both
// documents.
DocJSON DocInstallment(int64_t seq, std::string_view kind, calendar::Date issue,
                            calendar::Date due, int64_t amount, std::string_view status) {
  return DocJSON{{"seq", seq},           {"kind", kind},
                      {"issue_on", DocDate(issue)}, {"due_on", DocDate(due)},
                      {"amount_cents", amount}, {"status", status}};
}

DocJSON DocBerthPlace(const store::Berth& b, calendar::Date first, calendar::Date last) {
  return DocJSON{{"code", b.code},          {"type", "berth"},
                      {"length_cm", b.length_cm}, {"width_cm", b.width_cm},
                      {"first_night", DocDate(first)}, {"last_night", DocDate(last)}};
}

// Builds the right's block from its stored row, with the title decoded into separate keys. When a
// berth is given, the right's own period serves as its first and last night; with a null berth the
// key is left out altogether.
DocJSON DocRight(const store::BerthRight& r, const store::Berth* berth) {
  const Title t = DecodeTitle(r.title);
  DocJSON out{{"kind", r.kind},
                   {"from_on", DocDate(r.from_on)},
                   {"to_on", DocDate(r.to_on)},
                   {"title_deed", t.Deed},
                   {"title_number", t.Number},
                   {"title_notary", t.Notary},
                   {"title_date", DocDate(t.Date)}};
  if (berth != nullptr) out["berth"] = DocBerthPlace(*berth, r.from_on, r.to_on);
  return out;
}

// Shares are in thousandths: 250 is a quarter, and the holders of a whole right sum to 1000.
DocJSON DocHolder(const std::map<std::string, store::Customer>& customers,
                       const std::string& id, int64_t millis) {
  return DocJSON{{"party", DocCustomer(customers, id)}, {"share_millis", millis}};
}

// Every view built here passes through JSON text: the object is dumped and then decoded under the
// type name. The keys and the type name therefore have to agree with what DecodeSnapshot expects,
// and the C++ compiler checks neither. dump() throws if a string is not valid UTF-8.
docs::View DocView(std::string_view type, const DocJSON& j) {
  return docs::DecodeSnapshot(type, j.dump());
}

// The fee notice of a management-fee instalment.
docs::View FeeNoticeTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const store::HolderInstallment& inst) {
  // The reads below take source_id as the id of a fee line, which holds only for this source type;
  // other instalments are refused as not found.
  if (inst.source_type != "management_fee") throw Error(store::kErrNotFound);
  // The instalment leads to its line, the line to its run, right and berth, and the run to its
  // table. Each read needs an id from an earlier one, so the order matters.
  store::ManagementFeeLine line = store::GetFeeLine(ctx, r, scope, inst.source_id);
  store::ManagementFeeRun run = store::GetFeeRun(ctx, r, scope, line.run_id);
  store::ManagementFeeTable table = store::GetFeeTable(ctx, r, scope, run.table_id);
  store::BerthRight right = store::GetBerthRight(ctx, r, scope, line.right_id);
  store::Berth berth = store::BerthByID(ctx, r, scope, line.berth_id);
  auto customers = DocCustomers(ctx, r, scope, {inst.customer_id});
  // The line covers all holders of the berth, so this picks out the one the notice is for. Both
  // figures stay 0 if that customer is not among them.
  int64_t share = 0, part = 0;
  for (const LineHolder& h : DecodeLineHolders(line.holders.bytes())) {
    if (h.CustomerID == inst.customer_id) {
      share = h.ShareMillis;
      part = h.AmountCents;
    }
  }
  // The filter narrows by run and customer only. A customer with two berths in the run has
  // instalments for both, so the loop also compares the line id and keeps just those of this
  // notice's line.
  store::HolderInstallmentFilter filter;
  filter.run_id = run.id;
  filter.customer_id = inst.customer_id;
  DocJSON insts = DocJSON::array();
  for (const auto& i : store::AllHolderInstallments(ctx, r, scope, filter)) {
    if (i.source_id != line.id || i.status == "cancelled") continue;
    insts.push_back(DocInstallment(i.seq, i.kind, i.issue_on, i.due_on, i.amount_cents, i.status));
  }
  // updated_cents is worked out here from the base and the table's basis points, while
  // amount_cents is printed as stored on the line. For example, a base of 100000 with istat_bp 150
  // gives 100000 * 10150 / 10000 = 101500.
  DocJSON j{
      {"marina", DocMarinaOf(ctx, r, scope)},
      {"holder", DocCustomer(customers, inst.customer_id)},
      {"right", DocRight(right, &berth)},
      {"year", run.year},
      {"base_cents", line.base_cents},
      {"istat_bp", table.istat_bp},
      {"updated_cents", money::Cents(line.base_cents).MulRatChecked(10000 + table.istat_bp, 10000)
                            .value()},
      {"days", line.days},
      {"amount_cents", line.amount_cents},
      {"share_millis", share},
      {"holder_amount_cents", part},
      {"installments", insts}};
  return DocView("FeeNoticeView", j);
}

// The incoming holders stored with a transfer, leniently.
std::vector<Share> DocTransferShares(const store::JSON& j) {
  std::vector<Share> out;
  // The false argument turns off parse exceptions: malformed text gives a discarded value, which
  // is not an array, so the result is an empty list.
  DocJSON a = DocJSON::parse(j.bytes(), nullptr, false);
  if (!a.is_array()) return out;
  for (const auto& e : a) {
    if (!e.is_object()) continue;
    // A field that is missing or of the wrong type leaves the default in place, and the entry is
    // still added. A share written as 250.0 counts as wrong, since it parses as a float and not an
    // integer.
    Share s;
    if (auto c = e.find("customer_id"); c != e.end() && c->is_string()) s.CustomerID = *c;
    if (auto m = e.find("share_millis"); m != e.end() && m->is_number_integer()) {
      s.Millis = m->get<int64_t>();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Lets the document service ask for a register document by kind and subject id. The real work is
// in the Service methods ending in Tx, which read through the runner passed in, so a document is
// built inside the caller's transaction.
class RightsSource final : public docs::DataSource {
 public:
  explicit RightsSource(const Service* svc) : svc_(svc) {}

  // An unknown kind is an error, but a served kind without a demo gives an empty view.
  docs::View DemoView(std::string_view kind, std::string_view /*locale*/) const override {
    if (!Serves(kind)) throw Error(docs::kErrNoDataSource);
    return docs::DemoView(kind).value_or(docs::View{});
  }

  std::vector<std::string> Kinds() const override {
    return {std::begin(kRightsDocKinds), std::end(kRightsDocKinds)};
  }

  // What subject_id names depends on the kind: a transfer, a berth, a mandate or a holder
  // instalment, among others. The kinds tested here must keep step with kRightsDocKinds, because a
  // kind listed there without a branch here would be announced by Kinds() and then end in
  // kErrNoDataSource.
  docs::View GetView(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     std::string_view kind, std::string_view /*subject_type*/,
                     std::string_view subject_id, std::string_view /*locale*/) const override {
    if (kind == "transfer") return svc_->TransferDocViewTx(ctx, r, scope, subject_id);
    if (kind == "holder_chain") return svc_->HolderChainViewTx(ctx, r, scope, subject_id);
    // No period comes with the request, so both dates go in empty and StatementTx settles them;
    // MandateStatementView passes the caller's dates instead.
    if (kind == "mandate_statement") {
      return svc_->MandateStatementViewTx(ctx, r, scope,
                                          svc_->StatementTx(ctx, r, scope, subject_id, {}, {}));
    }
    if (kind == "common_charges_items") {
      return ItemsStatementDocView(svc_->ItemsStatementTx(ctx, r, scope, subject_id));
    }
    // Both kinds start from an instalment. The fee notice stays with that instalment's line, while
    // the common-charge statement widens to everything the customer has in the run.
    if (kind == "fee_notice" || kind == "common_charges_holder") {
      store::HolderInstallment inst = store::GetHolderInstallment(ctx, r, scope, subject_id);
      if (kind == "fee_notice") return FeeNoticeTx(ctx, r, scope, inst);
      std::vector<HolderStatement> s =
          svc_->HolderStatementsTx(ctx, r, scope, inst.run_id, inst.customer_id);
      // front() on an empty vector is undefined, so a customer without a statement is reported as
      // not found first.
      if (s.empty()) throw Error(store::kErrNotFound);
      return HolderStatementDocView(s.front());
    }
    throw Error(docs::kErrNoDataSource);
  }

 private:
  // Checks the same array that Kinds() returns, so the two cannot disagree.
  static bool Serves(std::string_view kind) {
    return std::find(std::begin(kRightsDocKinds), std::end(kRightsDocKinds), kind) !=
           std::end(kRightsDocKinds);
  }
  // Not owned: the service must outlive every source made from it.
  const Service* svc_;
};

}  // namespace

// Needs no database: marina, holder and figures all come from the statement, so it can be called
// outside a transaction.
docs::View HolderStatementDocView(const HolderStatement& s) {
  // Starts as an explicit array so that a statement without lines is written as [] and not as
  // null, the value of a default JSON object.
  DocJSON lines = DocJSON::array();
  for (const CommonChargeLine& l : s.Lines) {
    lines.push_back(DocJSON{{"item", l.Item},
                                 {"table", l.Table},
                                 {"berth", l.Berth},
                                 {"millis", l.Millis},
                                 {"item_amount_cents", l.ItemAmountCents},
                                 {"berth_share_cents", l.BerthShareCents},
                                 {"holder_amount_cents", l.HolderAmountCents}});
  }
  DocJSON insts = DocJSON::array();
  for (const StatementInstallment& i : s.Installments) {
    insts.push_back(DocInstallment(i.Seq, i.Kind, i.IssueOn, i.DueOn, i.AmountCents, i.Status));
  }
  DocJSON j{{"marina", DocMarina(s.Marina)}, {"holder", DocParty(s.Holder)},
                 {"year", s.Year},                {"kind", s.Kind},
                 {"lines", lines},                {"total_cents", s.TotalCents},
                 {"installments", insts}};
  return DocView("CommonChargesHolderView", j);
}

// The run seen by item instead of by holder, so it carries neither a holder nor instalments. Like
// the holder view, it only reshapes figures that were already worked out.
docs::View ItemsStatementDocView(const ItemsStatement& s) {
  DocJSON items = DocJSON::array();
  for (const CommonChargeItemTotal& i : s.Items) {
    items.push_back(DocJSON{{"item", i.Item},
                                 {"table", i.Table},
                                 {"amount_cents", i.AmountCents},
                                 {"allocated_cents", i.AllocatedCents},
                                 {"marina_share_cents", i.MarinaShareCents}});
  }
  DocJSON j{{"marina", DocMarina(s.Marina)}, {"year", s.Year}, {"kind", s.Kind},
                 {"items", items},                {"total_cents", s.TotalCents}};
  return DocView("CommonChargesItemsView", j);
}

// Goes over the history twice: first to collect the customer ids, then to build the entries, so
// that customers are loaded once for the whole chain. Entries keep the order HistoryTx gave them.
docs::View Service::HolderChainViewTx(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view berth_id) const {
  History h = HistoryTx(ctx, r, scope, nullptr, berth_id);
  store::Berth berth = store::BerthByID(ctx, r, scope, berth_id);
  std::set<std::string> ids;
  for (const HistoryEntry& e : h.Entries) {
    for (const Holder& x : e.Right.Holders) ids.insert(x.CustomerID);
  }
  auto customers = DocCustomers(ctx, r, scope, ids);
  DocJSON entries = DocJSON::array();
  for (const HistoryEntry& e : h.Entries) {
    // The stored row is read again for each entry because DocRight needs its encoded title, and
    // the printed status comes from it too.
    store::BerthRight right = store::GetBerthRight(ctx, r, scope, e.Right.ID);
    DocJSON holders = DocJSON::array();
    for (const Holder& x : e.Right.Holders) {
      holders.push_back(DocHolder(customers, x.CustomerID, x.ShareMillis));
    }
    entries.push_back(DocJSON{
        {"right", DocRight(right, &berth)}, {"status", right.status}, {"holders", holders}});
  }
  // No nights here, unlike DocBerthPlace: the chain spans many rights, and each entry carries its
  // own period.
  DocJSON place{{"code", berth.code},
                     {"type", "berth"},
                     {"length_cm", berth.length_cm},
                     {"width_cm", berth.width_cm}};
  DocJSON j{{"marina", DocMarinaOf(ctx, r, scope)}, {"berth", place}, {"entries", entries}};
  return DocView("HolderChainView", j);
}

// The two sides come from different places: outgoing holders from the right's holder rows as they
// stand at the time of the call, incoming ones from the JSON kept on the transfer.
docs::View Service::TransferDocViewTx(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope,
                                      std::string_view transfer_id) const {
  store::RightTransfer t = store::GetRightTransfer(ctx, r, scope, transfer_id);
  store::BerthRight right = store::GetBerthRight(ctx, r, scope, t.right_id);
  store::Berth berth = store::BerthByID(ctx, r, scope, right.berth_id);
  std::vector<store::BerthRightHolder> from = store::HoldersOfRights(ctx, r, scope, {right.id});
  std::vector<Share> to = DocTransferShares(t.to_holders);
  // One set for both sides, so someone who gives up part of a share and appears on each is loaded
  // once.
  std::set<std::string> ids;
  for (const auto& h : from) ids.insert(h.customer_id);
  for (const auto& s : to) ids.insert(s.CustomerID);
  auto customers = DocCustomers(ctx, r, scope, ids);
  DocJSON from_j = DocJSON::array(), to_j = DocJSON::array();
  for (const auto& h : from) from_j.push_back(DocHolder(customers, h.customer_id, h.share_millis));
  for (const auto& s : to) to_j.push_back(DocHolder(customers, s.CustomerID, s.Millis));
  // A transfer without a declared price is written with 0.
  DocJSON j{{"marina", DocMarinaOf(ctx, r, scope)},
                 {"right", DocRight(right, &berth)},
                 {"effective_on", DocDate(t.effective_on)},
                 {"from", from_j},
                 {"to", to_j},
                 {"declared_price_cents", t.declared_price_cents.value_or(0)},
                 {"takeover_fee_cents", t.takeover_fee_cents}};
  return DocView("TransferView", j);
}

// Authorisation comes before the transaction and yields the scope that every read inside it uses.
// A single read transaction keeps history, rights and customers consistent with each other.
docs::View Service::HolderChainView(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view berth_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return HolderChainViewTx(c, tx, scope, berth_id);
  });
}

// The statement arrives already calculated; this adds the right, the berth and the holder around
// it. Both GetView and MandateStatementView end here, so the two routes print the same layout.
docs::View Service::MandateStatementViewTx(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           const Statement& s) const {
  store::BerthRight right = store::GetBerthRight(ctx, r, scope, s.Mandate.Row.right_id);
  store::Berth berth = store::BerthByID(ctx, r, scope, right.berth_id);
  // Largest share first: the first holder speaks for the right.
  std::vector<store::BerthRightHolder> holders = store::HoldersOfRights(ctx, r, scope, {right.id});
  // Stays an empty object for a right without holders, since front() may only be called on a
  // non-empty list.
  DocJSON holder = DocJSON::object();
  if (!holders.empty()) {
    holder = DocCustomer(DocCustomers(ctx, r, scope, {holders.front().customer_id}),
                         holders.front().customer_id);
  }
  DocJSON lines = DocJSON::array();
  for (const StatementLine& l : s.Lines) {
    lines.push_back(DocJSON{{"contract_code", l.ContractCode},
                            {"first_night", DocDate(l.FirstNight)},
                            {"last_night", DocDate(l.LastNight)},
                            {"nights", l.Nights},
                            {"revenue_cents", l.RevenueCents},
                            {"owner_share_cents", l.OwnerShareCents}});
  }
  // The period is taken from the statement, so it prints the dates the figures were calculated
  // for.
  DocJSON j{{"marina", DocMarinaOf(ctx, r, scope)},
            {"holder", holder},
            {"right", DocRight(right, &berth)},
            {"from", DocDate(s.From)},
            {"to", DocDate(s.To)},
            {"owner_share_bp", s.Mandate.Row.owner_share_bp},
            {"min_guaranteed_cents", s.Mandate.Row.min_guaranteed_cents},
            {"lines", lines},
            {"revenue_cents", s.RevenueCents},
            {"owner_share_cents", s.OwnerShareCents},
            {"top_up_cents", s.GuaranteedTopUpCents}};
  return DocView("MandateStatementView", j);
}

// The statement is calculated in the same transaction that then reads the right and its holders,
// so figures and names belong to the same state of the data.
docs::View Service::MandateStatementView(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, std::string_view mandate_id,
                                         calendar::Date from, calendar::Date to) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return MandateStatementViewTx(c, tx, scope, StatementTx(c, tx, scope, mandate_id, from, to));
  });
}

// Authorises again although the view is already built, because the caller passes it in and nothing
// ties it to an earlier check.
std::string Service::RenderPDF(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view kind, const docs::View& view) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  // The renderer is optional. Without one the error keeps the kErrDocumentNotReady sentinel, so
  // callers can recognise it whatever the message says.
  if (d_.docs == nullptr) {
    throw Error(fmt::format("{}: no synchronous renderer", docs::kErrDocumentNotReady.text()))
        .WithSentinel(docs::kErrDocumentNotReady);
  }
  return d_.docs->RenderView(ctx, scope, kind, "", view);
}

// Each call makes a new source that points back to this service, and sharing the pointer does not
// keep the service alive.
std::shared_ptr<const docs::DataSource> Service::DataSource() const {
  return std::make_shared<RightsSource>(this);
}

}  // namespace vorlo::rights
