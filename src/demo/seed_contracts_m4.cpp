// The contracts step: the marina's contract settings, an instalment plan for every running
// mooring contract, the instalments issued and mostly settled on the days they fell due
// (through a clock application set back to each day), then the renewal campaign, the addenda
// and the waiting list. The stored settings are the step's re-run test.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_money.h"
#include "demo/seed_occupancy.h"
#include "domain/contract/addenda.h"
#include "domain/contract/installment_list.h"
#include "domain/contract/quote.h"
#include "domain/contract/renewal.h"
#include "domain/contract/service.h"
#include "domain/contract/settings.h"
#include "domain/contract/settle.h"
#include "domain/contract/signing.h"
#include "domain/pricelist/service.h"
#include "store/contract_settings.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/installments.h"
#include "store/waitlist.h"

namespace vorlo::demo {
namespace {

// The demo's bank details, the account held by the demo organisation; the contract service
// stores them encrypted.
contract::BankDetails DemoBankDetails() {
  return contract::BankDetails{.iban = "IT60X0542811101000000123456",
                               .holder = std::string(kDemoOrganization),
                               .bank = "Banca Demo, filiale di Olbia",
                               .bic = ""};
}

// The marina's instalments in `status`, due on or before `to` when given.
std::vector<store::Installment> InstallmentsIn(const Context& ctx, app::App& a,
                                               const store::MarinaScope& scope,
                                               std::string_view status,
                                               std::optional<calendar::Date> to) {
  store::InstallmentRowFilter f;
  f.status = std::string(status);
  f.to = to;
  return store::AllInstallmentRows(ctx, a.db(), scope, 100000, f);
}

}  // namespace

// Throws on an unknown zone instead of falling back, because charges and instalments dated in the
// wrong zone could land on the wrong day. Callers keep the returned pointer alive while they use
// `loc.get()`.
std::shared_ptr<const calendar::Location> seedMarinaZone(const Context& ctx, app::App& a,
                                                         const store::MarinaScope& scope) {
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  if (!loc) throw Error(fmt::format("unknown time zone of marina {}", scope.ID()));
  return loc;
}

contract::PaymentPolicy seedDemoPaymentPolicy() { return seedAnnualPolicy(0); }

// Unlike `seedMarinaZone` this does not fail on a bad zone or a failed look-up but uses UTC. The
// day can then differ near midnight: at 23:30 UTC on 31 May it is already 1 June in Rome, while
// the fallback still gives 31 May.
calendar::Date calendarToday(app::App& a, const store::MarinaScope& scope) {
  const Time now = a.clock().Now();
  std::shared_ptr<const calendar::Location> loc;
  try {
    loc = calendar::LoadLocation(store::MarinaTimezone(Context(), a.db(), scope));
  } catch (const Error&) {
  }
  return calendar::In(now, loc ? loc.get() : &calendar::Location::UTC());
}

// Collects the days on which something happens to an instalment, so the caller need not step
// through the whole calendar. The set drops duplicates and sorts, and the caller depends on that
// rising order. Today is in it from the start, so the result is not empty even without
// instalments.
std::vector<calendar::Date> seedInstallmentDays(const Context& ctx, app::App& a,
                                                const store::MarinaScope& scope,
                                                calendar::Date today) {
  std::set<calendar::Date> days{today};
  for (std::string_view status : {"scheduled", "issued"}) {
    for (const store::Installment& i : InstallmentsIn(ctx, a, scope, status, std::nullopt)) {
      for (calendar::Date d : {i.issue_on, i.due_on}) {
        // Unset dates and days still to come are left out. An instalment issued last week and due
        // next month adds only its issue day.
        if (!d.IsZero() && !d.After(today)) days.insert(d);
      }
    }
  }
  return {days.begin(), days.end()};
}

// Replays the past day by day: set the clock, issue what is due for issue, then settle what has
// fallen due. Settling needs instalments in status "issued", so the issue call has to come first
// on each day.
void seedSettleInstallments(const Context& ctx, app::App& a, const auth::Principal& p,
                            const store::MarinaScope& scope, Rand& rnd) {
  std::shared_ptr<const calendar::Location> loc = seedMarinaZone(ctx, a, scope);
  const Time now = a.clock().Now();
  const calendar::Date today = calendar::In(now, loc.get());
  // Released on every way out; it shares the main application's database.
  ClockApp past = seedClockApp(ctx, a, now);
  const contract::Service& contracts = *past.app->components().contracts;

  std::set<std::string> handled;
  int left = 0;
  for (calendar::Date day : seedInstallmentDays(ctx, a, scope, today)) {
    const Time at = day.Time(loc.get()) + std::chrono::hours(9);
    // A past day is played at nine hours after its local start; today uses the real time. The
    // comparison with `now` keeps the clock from running ahead of the main application.
    past.clock->Set(day != today && at <= now ? at : now);
    contract::IssueMarinaResult issued = contracts.IssueMarina(ctx, scope.ID());
    // The issue call hands back its error in the result, so it must be raised here to stop the
    // step.
    if (issued.err) throw errors::Wrap("issue", *issued.err);
    // Read afresh for each day, which brings in the instalments just issued along with their
    // current versions. Those due after `day` wait for a later round.
    for (const store::Installment& inst : InstallmentsIn(ctx, a, scope, "issued", day)) {
      // An instalment left unpaid stays "issued" and shows up again on later days. Remembering its
      // id keeps it from being drawn a second time and settled after all.
      if (!handled.insert(inst.id).second) continue;
      // Leaves up to six instalments open, about one in four of those due in the last 60 days; one
      // due 61 days ago is settled without a draw. The order of the tests matters: no random
      // number is used up once an earlier test fails.
      if (left < 6 && inst.due_on.DaysUntil(today) <= 60 && rnd.Below(4) == 0) {
        ++left;
        continue;
      }
      seedWrapped(fmt::format("settle {}", inst.id), [&] {
        return contracts.SettleInstallment(
            ctx, &p, scope.ID(), inst.id, inst.version,
            contract::SettleInput{.method = "bank_transfer", .reference = "",
                                  .settled_on = inst.due_on});
      });
    }
  }
}

void seedRenewalCampaign(const Context& ctx, app::App& a, const auth::Principal& p,
                         const store::MarinaScope& scope, SeedResult& r) {
  const contract::Service& contracts = *a.components().contracts;
  const std::string& m = scope.ID();
  const calendar::Date today = calendarToday(a, scope);
  const int y = today.Year();
  std::string list_id;
  for (const pricelist::Summary& l : a.components().price_lists->List(ctx, p, m, {})) {
    // Activates every draft price list that starts next year, but the campaign uses the last one
    // found. Without such a list the campaign is not created.
    if (l.valid_from.Year() != y + 1) continue;
    list_id = l.id;
    if (l.status == "draft") {
      seedWrapped(fmt::format("activate {}", l.code), [&] {
        return a.components().price_lists->Activate(ctx, &p, m, l.id, l.version,
                                                    calendar::Date());
      });
    }
  }
  if (list_id.empty()) return;

  contract::CampaignInput in;
  in.name = fmt::format("Rinnovi annuali {}", y + 1);
  in.filter.terms = {"annual"};
  // The range spans the turn of the year: with today in 2025 it takes annual contracts ending from
  // 1 December 2025 to 31 January 2026.
  in.filter.ends_from = calendar::Date::FromCivil(y, 12, 1);
  in.filter.ends_to = calendar::Date::FromCivil(y + 1, 1, 31);
  in.deadline_on = today.AddDays(30);
  in.price_list_id = list_id;
  in.message = "Gentile cliente, ti proponiamo il rinnovo del posto barca per il prossimo anno.";
  contract::Campaign c = seedWrapped("renewal campaign", [&] {
    return contracts.CreateRenewalCampaign(ctx, &p, m, in);
  });
  // Each campaign call replaces `c`, because the next call needs the version that the previous one
  // produced.
  c = seedWrapped("campaign preview", [&] {
    return contracts.PreviewRenewalCampaign(ctx, &p, m, c.row.id, c.row.version);
  });
  ++r.renewal_campaigns;
  auto previewed = c.counts.find("previewed");
  // With nothing to propose the campaign stays at its preview; it has already been counted.
  if (previewed == c.counts.end() || previewed->second == 0) return;
  c = seedWrapped("campaign launch", [&] {
    return contracts.LaunchRenewalCampaign(ctx, &p, m, c.row.id, c.row.version);
  });
  seedWrapped("campaign sync", [&] { return contracts.SyncRenewalsMarina(ctx, m); });
  contract::ProposalPage sent = contracts.ListCampaignProposals(ctx, &p, m, c.row.id, 200, "sent", "");
  for (size_t i = 0; i < sent.items.size(); ++i) {
    const store::RenewalProposal& row = sent.items[i].row;
    ++r.renewal_proposals;
    // The first six proposals are accepted, the very first with early payment, and the next three
    // are declined. The rest stay open, so ten sent proposals leave one unanswered.
    if (i <= 5) {
      seedWrapped("accept proposal", [&] {
        return contracts.AcceptRenewalProposal(ctx, &p, m, row.id, row.version,
                                               i == 0 ? "early_payment" : "standard");
      });
    } else if (i <= 8) {
      seedWrapped("decline proposal", [&] {
        return contracts.DeclineRenewalProposal(ctx, &p, m, row.id, row.version,
                                                "Vendita della barca");
      });
    }
  }
}

// Takes the first three suitable contracts from the caller's list; if fewer qualify, fewer addenda
// are made.
void seedAddenda(const Context& ctx, app::App& a, const auth::Principal& p,
                 const store::MarinaScope& scope, SeedResult& r,
                 const std::vector<contract::Summary>& contracts) {
  const contract::Service& svc = *a.components().contracts;
  const std::string& m = scope.ID();
  const calendar::Date today = calendarToday(a, scope);
  int n = 0;
  for (const contract::Summary& s : contracts) {
    if (n == 3) break;
    const store::Contract& c = s.row;
    // The contract must have started by today and end more than 30 days ahead. On 1 June one
    // ending on 1 July is passed over and one ending on 2 July is taken.
    if (c.kind != "mooring" || !today.AddDays(30).Before(c.ends_on) || c.starts_on.After(today)) {
      continue;
    }
    contract::AddendumInput in;
    in.kind = "price_change";
    in.effective_on = today.AddDays(1);
    // Adds 150.00 to the total as listed: 1200.00 becomes 1350.00.
    in.payload.new_total_cents = c.total_cents + 15000;
    in.payload.reason = "Colonnina elettrica dedicata";
    contract::Addendum made =
        seedWrapped("addendum", [&] { return svc.CreateAddendum(ctx, &p, m, c.id, in); });
    // The first two addenda are activated at once, while the third goes out for signature, so both
    // states can be seen. Each call takes the version returned by the creation.
    if (n < 2) {
      seedWrapped("addendum activate", [&] {
        return svc.ActivateAddendum(ctx, &p, m, c.id, made.row.version, made.row.id, "");
      });
    } else {
      seedWrapped("addendum signature", [&] {
        return svc.RequestAddendumSignature(ctx, &p, m, c.id, made.row.version, made.row.id,
                                            contract::SignatureInput{});
      });
    }
    ++r.addenda;
    ++n;
  }
}

// Runs the parts in the order in which they feed each other: settings, plans, settlement of the
// planned instalments, renewals, addenda and waiting list. The list of active contracts is read
// once and serves both the plans and the addenda.
void seedContractsM4(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  if (!a.components().contracts) return;
  const contract::Service& contracts = *a.components().contracts;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  const std::string& m = scope.ID();
  // Settings already stored end the step, so plans, payments and campaigns are not made twice.
  if (store::GetContractSettings(ctx, a.db(), scope, a.clock().Now()).stored) return;

  contract::SettingsPatch patch;
  patch.default_policy = contract::PolicyInput{
      .payment = seedDemoPaymentPolicy(),
      .renewal = contract::RenewalPolicy{.tacit = false, .notice_days = 60}};
  patch.signature_driver = "otp";
  patch.require_paper_scan = false;
  patch.bank_details = DemoBankDetails();
  seedWrapped("contract settings",
              [&] { return contracts.UpdateContractSettings(ctx, &p, m, 0, patch); });

  Rand rnd(41, 5);
  std::vector<contract::Summary> active =
      contracts.ListContracts(ctx, &p, m, "", 200, contract::ListFilter{.status = "active"}).items;
  for (const contract::Summary& s : active) {
    seedWrapped(fmt::format("plan {}", s.row.id), [&] {
      contract::PlanView plan = contracts.ContractInstallments(ctx, &p, m, s.row.id);
      // A plan with more than one instalment is kept and counted as it stands; an empty or single
      // one is replaced by the standard plan. The `return` leaves only the lambda, and the loop
      // goes on with the next contract.
      if (plan.items.size() > 1) {
        r.installments += static_cast<int64_t>(plan.items.size());
        return;
      }
      plan = contracts.ReplanInstallments(
          ctx, &p, m, s.row.id, s.row.version,
          contract::ReplanInput{.plan = "standard", .payment = seedDemoPaymentPolicy()});
      r.installments += static_cast<int64_t>(plan.items.size());
    });
  }
  // Must follow the planning loop, since the days to replay are read from the stored instalments.
  seedSettleInstallments(ctx, a, p, scope, rnd);
  seedRenewalCampaign(ctx, a, p, scope, r);
  seedAddenda(ctx, a, p, scope, r, active);

  const calendar::Date today = calendarToday(a, scope);
  const std::vector<std::string> waiting = store::SeedCustomerIDs(ctx, a.db(), scope, 6);
  for (size_t j = 0; j < waiting.size(); ++j) {
    const int64_t k = static_cast<int64_t>(j);
    contract::WaitlistInput in;
    in.customer_id = waiting[j];
    in.term = "annual";
    // Six entries run from 900 to 1650 cm in length and from 300 to 400 cm in beam, with
    // priorities 0, 1, 2, 0, 1, 2.
    in.loa_cm = 900 + 150 * k;
    in.beam_cm = 300 + 20 * k;
    in.requested_from = today;
    in.priority = k % 3;
    seedWrapped("waitlist", [&] { return contracts.CreateWaitlistEntry(ctx, &p, m, in); });
    ++r.waitlist_entries;
  }
}

}  // namespace vorlo::demo
