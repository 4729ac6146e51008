// Renewals. BM_SyncIdle runs the renewals sync over a marina whose 5,000 or 10,000 proposals are
// all closed: there is nothing to send, expire or close, so doubling them must cost at most
// 2.2×. BM_CampaignPage reads a page of 200 of a campaign's proposals with their contracts and
// holds, against BM_CampaignPlainSelect, which selects the same proposals and contracts in one
// plain statement (the yardstick: at most 1.5×). BM_PreviewCampaign previews a draft campaign
// over 2,000 and 4,000 selected active contracts, one short transaction each (here every
// contract is excluded, having no berth line to renew); double must cost at most 2.2×.
// BM_ProposalsCSV writes "rinnovi.csv" of 5,000 and 10,000 proposals with their contracts; at
// most 2.2× for double. SQLite on a file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/auth/principal.h"
#include "contract_seed.h"
#include "domain/contract/service.h"
#include "occupancy_harbour.h"
#include "store/contracts.h"
#include "store/renewals.h"

namespace {

using namespace vorlo;

struct RenewalsBench : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> contracts;
  std::string campaign_id;
  auth::Principal reader;
  auth::Principal writer;

  RenewalsBench() : OccBenchHarbour(store::Kind::kSQLite, 8) {
    contracts = std::make_unique<contract::Service>(contract::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .occupancy = svc.get()});
    reader.kind = std::string(auth::kKindAPIKey);
    reader.grants = {{scope.OrgID(), scope.ID(), auth::Role::kNone}};
    reader.scopes = {auth::Permission::kContractsRead};
    writer = auth::Principal{.kind = "user",
                             .user_id = store::NewID(),
                             .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    Time now = clock.Now();
    db().Exec(ctx,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
              "(?, 'o@porto.it', 'Owner', ?, ?)",
              {writer.user_id, now, now});
  }

  store::DB& db() { return tdb->db(); }

  // A campaign of every active contract in `status` with its deadline `deadline_days` from
  // today, over `n` active annual contracts ending `ends_in` days from today; `each` runs in the
  // same transaction after each contract.
  template <class F>
  void AddCampaign(std::string_view status, int deadline_days, int n, int ends_in, F&& each) {
    Time now = clock.Now();
    calendar::Date today = calendar::In(now, nullptr);
    store::RenewalCampaign camp;
    camp.id = campaign_id = store::NewID();
    camp.marina_id = scope.ID();
    camp.name = "Rinnovi";
    camp.filter = store::JSON("{}");
    camp.target_starts_rule = "next_term";
    camp.deadline_on = today.AddDays(deadline_days);
    camp.status = std::string(status);
    camp.counts = store::JSON("{}");
    if (status == "closed") camp.closed_at = now;
    camp.created_at = camp.updated_at = now;
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::InsertRenewalCampaign(c, tx, camp);
      for (int i = 0; i < n; ++i) {
        store::Contract k = bench::MooringContract(scope.ID(), i + 1, "", vessel_id,
                                                   today.AddDays(ends_in - 365),
                                                   today.AddDays(ends_in), now);
        k.total_cents = 250000;
        store::InsertContract(c, tx, k);
        each(c, tx, k, today, now);
      }
    });
  }

  // A draft campaign over `n` contracts ending in 60 days.
  void Draft(int n) {
    AddCampaign("draft", 30, n, 60,
             [](const Context&, store::Tx&, const store::Contract&, calendar::Date, Time) {});
  }

  // A closed campaign with `n` completed proposals, each renewing a contract of its own.
  void Closed(int n) {
    AddCampaign("closed", -30, n, 165,
             [&](const Context& c, store::Tx& tx, const store::Contract& k, calendar::Date today,
                 Time now) {
        store::RenewalProposal p;
        p.id = store::NewID();
        p.marina_id = scope.ID();
        p.campaign_id = campaign_id;
        p.source_contract_id = k.id;
        p.status = "completed";
        p.old_total_cents = k.total_cents;
        p.deadline_on = today.AddDays(-30);
        p.decided_at = now;
        p.created_at = p.updated_at = now;
        store::InsertRenewalProposal(c, tx, p);
      });
  }
};

void BM_SyncIdle(benchmark::State& state) {
  RenewalsBench b;
  b.Closed(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    contract::SyncResult r = b.contracts->SyncRenewalsMarina(b.ctx, b.scope.ID());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SyncIdle)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CampaignPage(benchmark::State& state) {
  RenewalsBench b;
  b.Closed(2000);
  for (auto _ : state) {
    contract::ProposalPage page = b.contracts->ListCampaignProposals(
        b.ctx, &b.reader, b.scope.ID(), b.campaign_id, 200, "", "");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_CampaignPage)->Unit(benchmark::kMillisecond);

void BM_CampaignPlainSelect(benchmark::State& state) {
  RenewalsBench b;
  b.Closed(2000);
  const std::vector<store::Value> args{b.scope.ID(), b.campaign_id};
  for (auto _ : state) {
    int64_t rows = 0;
    b.db().QueryEach(b.ctx,
                     "SELECT p.*, c.* FROM renewal_proposals p JOIN contracts c "
                     "ON c.marina_id = p.marina_id AND c.id = p.source_contract_id "
                     "WHERE p.marina_id = ? AND p.campaign_id = ? ORDER BY p.id LIMIT 200",
                     args, [&](const store::Row& r) {
                       benchmark::DoNotOptimize(r.Text(0));
                       ++rows;
                     });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_CampaignPlainSelect)->Unit(benchmark::kMillisecond);


void BM_PreviewCampaign(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RenewalsBench b;
  b.Draft(n);
  int64_t proposals = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.db().Exec(b.ctx, "DELETE FROM renewal_proposals WHERE campaign_id = ?", {b.campaign_id});
    b.db().Exec(b.ctx, "UPDATE renewal_campaigns SET status = 'draft' WHERE id = ?",
                {b.campaign_id});
    state.ResumeTiming();
    b.contracts->PreviewRenewalCampaign(b.ctx, &b.writer, b.scope.ID(), b.campaign_id, 0);
    state.PauseTiming();
    proposals = b.db()
                    .QueryRow(b.ctx, "SELECT COUNT(*) FROM renewal_proposals WHERE campaign_id = ?",
                              {b.campaign_id})
                    ->Int(0);
    if (proposals != n) state.SkipWithError("a selected contract got no proposal");
    state.ResumeTiming();
  }
  state.counters["proposals"] = static_cast<double>(proposals);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PreviewCampaign)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ProposalsCSV(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RenewalsBench b;
  b.Closed(n);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string csv = contract::ProposalsCSV(
        b.contracts->AllCampaignProposals(b.ctx, &b.reader, b.scope.ID(), b.campaign_id, ""));
    bytes = csv.size();
    benchmark::DoNotOptimize(csv);
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProposalsCSV)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
