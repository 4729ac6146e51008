// The customer dashboard: one read per part, each bounded by its first page.
#include "domain/payment/dashboard.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "domain/contract/service.h"
#include "domain/payment/service.h"
#include "store/collections.h"
#include "store/communications.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/payments.h"
#include "store/registry_documents.h"
#include "store/vessels.h"

namespace vorlo::payment {

// The right to read customers opens the page. Contracts with today's berths, and the billing part,
// each need a further permission; lacking one skips that part without an error, so the rest still
// loads.
payment::Dashboard Service::CustomerDashboard(const Context& ctx, const auth::Principal& p,
                                              std::string_view marina_id,
                                              std::string_view customer_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kCustomersRead);
  store::Runner& r = *d_.db;
  store::Customer customer = store::GetCustomer(ctx, r, scope, customer_id);
  payment::Dashboard out;
  out.CustomerID = customer.id;
  auto names = CustomerNames(ctx, r, scope, &p, {customer.id});
  if (auto n = names.find(customer.id); n != names.end()) out.CustomerName = n->second;
  out.Notes = customer.notes;
  const calendar::Date today = TodayTx(ctx, r, scope);

  std::vector<std::string> vessel_ids;
  // The same vessel can come up in several party rows. Keeping its first occurrence stops it from
  // being listed twice and its documents from being added twice below.
  for (const store::VesselParty& vp : store::PartiesOfCustomers(ctx, r, scope, {customer.id})) {
    if (std::find(vessel_ids.begin(), vessel_ids.end(), vp.vessel_id) == vessel_ids.end()) {
      vessel_ids.push_back(vp.vessel_id);
    }
  }
  if (!vessel_ids.empty()) {
    for (const store::Vessel& v : store::VesselsByIDs(ctx, r, scope, vessel_ids)) {
      out.Vessels.push_back({v.id, v.name});
    }
  }

  if (auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kContractsRead)) {
    store::ContractFilter f;
    f.customer_id = customer.id;
    // An empty cursor asks for the first page only, and today's berths are then looked up for just
    // these contracts.
    auto contracts = store::ListContracts(ctx, r, scope, kDashboardContracts, f, "").items;
    std::vector<std::string> ids;
    for (const store::Contract& c : contracts) {
      out.Contracts.push_back({c.id, c.kind.empty() ? "" : contract::ContractCode(c.kind, c.year,
                                                                                  c.number),
                               c.kind, c.status, c.starts_on, c.ends_on, c.total_cents});
      ids.push_back(c.id);
    }
    if (!ids.empty()) {
      for (const store::ContractAllocation& ca : store::AllocationsOfContracts(ctx, r, scope, ids)) {
        const store::Allocation& a = ca.allocation;
        // Both ends are inclusive nights: an allocation from the 10th to the 14th still shows on
        // the 14th and is gone on the 15th.
        if (a.status == "active" && a.first_night <= today && a.last_night >= today) {
          out.BerthsToday.push_back({a.resource_type, a.resource_id});
        }
      }
    }
  }

  std::vector<store::Document> docs = store::DocumentsOfCustomer(ctx, r, scope, customer.id);
  for (const std::string& v : vessel_ids) {
    for (store::Document& d : store::DocumentsOfVessel(ctx, r, scope, v)) {
      docs.push_back(std::move(d));
    }
  }
  const calendar::Date horizon = today.AddDays(kDashboardExpiryDays);
  for (const store::Document& d : docs) {
    // A zero date means no expiry and is skipped. There is no lower bound, so documents already
    // expired stay in the list. With today at 2025-06-15 the horizon is 2025-08-14, and a document
    // expiring on that day is included.
    if (d.expires_on.IsZero() || d.expires_on > horizon) continue;
    out.Documents.push_back({d.id, d.type, d.expires_on});
  }
  // Puts the longest expired first. Being stable, the sort keeps the customer's own documents
  // ahead of the vessels' when dates are equal, since they were collected in that order.
  std::stable_sort(out.Documents.begin(), out.Documents.end(),
                   [](const DashboardDocument& a, const DashboardDocument& b) {
                     return a.ExpiresOn < b.ExpiresOn;
                   });

  for (const store::CustomerMessageRow& m :
       store::ListCustomerMessages(ctx, r, scope, kDashboardMessages, customer.id, "").items) {
    out.Communications.push_back(
        {m.message.id, m.message.template_name, m.status, m.message.created_at});
  }

  if (auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kChargesManage)) {
    // Set only here, so a reader of the page can tell figures withheld for lack of permission from
    // figures that are really zero.
    out.Billing = true;
    for (const store::Charge& c :
         store::OpenPositiveCharges(ctx, r, scope, customer.id, std::nullopt)) {
      // Adds what is still owed, not the charge's total, to the bucket for its due date: a charge
      // of 10000 with 4000 left counts as 4000.
      out.Arrears.Add(BucketOf(c.due_on, today), c.ResidualCents());
    }
    std::tie(out.Balance, out.Credit) = BalanceTx(ctx, r, scope, customer.id);
    ReceivableFilter f;
    f.Status = "scheduled";
    f.CustomerID = customer.id;
    out.FutureInstallments = Receivables(ctx, r, scope, &p, f).first;
    store::PaymentFilter pf;
    pf.customer_id = customer.id;
    auto recent = store::ListPayments(ctx, r, scope, pf, "", kDashboardPayments).items;
    out.RecentPayments = Details(ctx, r, scope, &p, recent, false);
  }
  return out;
}

}  // namespace vorlo::payment
