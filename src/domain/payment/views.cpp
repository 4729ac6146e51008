// The payment views: one payment in full, pages of payments and of refunds. They write
// nothing, and read in batches: a page costs its own query and one for the customer names,
// the full form one more query each for matches, charge numbers, refunds and fiscal documents.
#include <algorithm>

#include "domain/customer/codes.h"
#include "domain/payment/service.h"
#include "store/customers.h"

namespace vorlo::payment {
namespace {

// Groups rows by payment and keeps their order within each one. The key is copied out first, so it
// does not depend on a row that is being moved.
template <class T>
std::map<std::string, std::vector<T>> ByPayment(std::vector<T> rows) {
  std::map<std::string, std::vector<T>> out;
  for (T& row : rows) {
    std::string id = row.payment_id;
    out[id].push_back(std::move(row));
  }
  return out;
}

}  // namespace

// Gives one Detail per payment, in the order received; DetailOf relies on this when it takes the
// front. With `full` false the matches, refunds and fiscal documents stay empty, which a caller
// cannot tell from a payment that has none. The principal goes on to CustomerNames, which supplies
// whatever names are shown.
std::vector<Detail> Service::Details(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope, const auth::Principal* p,
                                     const std::vector<store::Payment>& payments,
                                     bool full) const {
  std::vector<Detail> out;
  if (payments.empty()) return out;
  std::vector<std::string> ids, customers;
  for (const store::Payment& pay : payments) {
    ids.push_back(pay.id);
    if (!pay.customer_id.empty()) customers.push_back(pay.customer_id);
  }
  // Sorting comes first because std::unique only removes neighbours; fifty payments of one
  // customer then ask for one name.
  std::sort(customers.begin(), customers.end());
  customers.erase(std::unique(customers.begin(), customers.end()), customers.end());
  std::map<std::string, std::string> names = CustomerNames(ctx, r, scope, p, customers);
  std::map<std::string, std::vector<store::PaymentMatch>> matches;
  std::map<std::string, std::string> numbers;
  std::map<std::string, std::vector<store::Refund>> refunds;
  std::map<std::string, std::vector<store::FiscalDocument>> fiscal;
  if (full) {
    std::vector<store::PaymentMatch> rows = store::MatchesOfPayments(ctx, r, scope, ids);
    std::vector<std::string> charge_ids;
    // The charge IDs have to be collected before ByPayment takes the rows over.
    for (const store::PaymentMatch& m : rows) charge_ids.push_back(m.charge_id);
    if (!charge_ids.empty()) numbers = store::LedgerChargeNumbers(ctx, r, scope, charge_ids);
    matches = ByPayment(std::move(rows));
    refunds = ByPayment(store::RefundsOfPayments(ctx, r, scope, ids));
    fiscal = ByPayment(store::LedgerFiscalDocuments(ctx, r, scope, ids));
  }
  out.reserve(payments.size());
  for (const store::Payment& pay : payments) {
    Detail d;
    d.payment = pay;
    // A payment with no customer, or one whose name was not returned, keeps an empty name.
    auto name = names.find(pay.customer_id);
    if (name != names.end()) d.customer_name = name->second;
    // Decoded in both forms, since the split is part of the payment row and costs no query.
    d.vat_split = DecodeSplit(pay.vat_split.bytes());
    if (full) {
      // Indexing creates an empty list for a payment without rows. Moving the lists out assumes
      // each payment appears once in the input; a repeated one would find them already taken.
      d.matches = std::move(matches[pay.id]);
      for (const store::PaymentMatch& m : d.matches) {
        auto n = numbers.find(m.charge_id);
        // A charge with no number found is left out of the map, so readers should look it up with
        // find.
        if (n != numbers.end()) d.charge_numbers[m.charge_id] = n->second;
      }
      d.refunds = std::move(refunds[pay.id]);
      d.fiscal_documents = std::move(fiscal[pay.id]);
    }
    out.push_back(std::move(d));
  }
  return out;
}

Detail Service::DetailOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const auth::Principal* p, std::string_view payment_id) const {
  // GetPayment supplies the single element, so the list is not empty and front() is valid. The
  // Detail is copied out before the temporary vector goes.
  return Details(ctx, r, scope, p, {store::GetPayment(ctx, r, scope, payment_id)}, true).front();
}

Detail Service::Get(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    std::string_view payment_id) const {
  // Either permission is enough, for those who collect payments as well as for those who manage
  // charges. The scope that comes back is what the later reads use, so authorization has to come
  // first.
  auto [scope, granted] = p.AuthorizeAny(
      ctx, *d_.db, marina_id,
      {auth::Permission::kPaymentsCollect, auth::Permission::kChargesManage});
  return DetailOf(ctx, *d_.db, scope, &p, payment_id);
}

PaymentPage Service::List(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, std::string_view cursor, int64_t limit,
                          const store::PaymentFilter& filter) const {
  auto [scope, granted] = p.AuthorizeAny(
      ctx, *d_.db, marina_id,
      {auth::Permission::kPaymentsCollect, auth::Permission::kChargesManage});
  store::Page<store::Payment> page =
      store::ListPayments(ctx, *d_.db, scope, filter, cursor, limit);
  // The store's cursor is passed on as it is; Details neither drops nor reorders items, so it
  // still fits the page.
  return PaymentPage{Details(ctx, *d_.db, scope, &p, page.items, false), page.next_cursor};
}

RefundPage Service::ListRefunds(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id, std::string_view cursor,
                                int64_t limit, const store::RefundFilter& filter) const {
  auto [scope, granted] = p.AuthorizeAny(
      ctx, *d_.db, marina_id,
      {auth::Permission::kPaymentsCollect, auth::Permission::kChargesManage});
  store::Page<store::Refund> page = store::ListRefunds(ctx, *d_.db, scope, filter, cursor, limit);
  // Refund rows go out as stored, with no customer names or payment data added.
  return RefundPage{std::move(page.items), page.next_cursor};
}

}  // namespace vorlo::payment
