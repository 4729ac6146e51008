// The frame every catalogue report runs in: Exec authorises, checks the report key and the
// period, runs the report's step inside one read transaction with a fresh run context, and
// writes one debug line "report" (key, days, duration; never a name or a filter). Finish and
// PageOf fill the result's envelope and cut its records to the requested page, or keep every
// record (at most 200000) for a CSV or XLSX export.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "domain/report/calc/result.h"
#include "domain/report/catalog.h"
#include "domain/report/errors.h"
#include "domain/report/params.h"
#include "domain/report/run.h"
#include "domain/report/service.h"

namespace vorlo::report {

inline constexpr int64_t kMaxExportRecords = 200000;

// Fills `env` from the parameters and today, and returns the records to keep: the page, or
// every record for an export. An export of more than 200000 records fails with
// "report: too many records to export".
template <class R>
std::vector<R> PageOf(calc::Envelope& env, calendar::Date today, std::vector<R> records,
                      const Params& p) {
  env.report = p.report;
  env.from = p.from;
  env.to = p.to;
  env.today = today;
  auto [applied, ignored] = p.Filters();
  env.filters = std::move(applied);
  env.ignored_filters = std::move(ignored);
  env.group_by = p.group_by;
  env.section = p.section;
  if (env.section.empty()) {
    const ReportSpec* spec = SpecOf(p.report);
    if (spec != nullptr && !spec->sections.empty()) env.section = spec->sections.front();
  }
  int64_t count = static_cast<int64_t>(records.size());
  if (p.format == "csv" || p.format == "xlsx") {
    if (count > kMaxExportRecords) throw Error(kErrTooManyRecords);
    env.page = calc::Page{1, count, count};
    return records;
  }
  int64_t size = p.page_size < 1 ? 100 : std::min<int64_t>(p.page_size, 1000);
  int64_t page = p.page < 1 ? 1 : p.page;
  int64_t offset = (page - 1) * size;
  env.page = calc::Page{page, size, count};
  if (offset >= count) return {};
  auto first = records.begin() + offset;
  auto last = records.begin() + std::min(offset + size, count);
  return std::vector<R>(std::make_move_iterator(first), std::make_move_iterator(last));
}

template <class T, class R>
void Finish(calc::Result<T, R>& res, calendar::Date today, const Params& p) {
  std::vector<R> records = std::move(res.records);
  res.records.clear();
  res.records = PageOf(res.envelope, today, std::move(records), p);
}

// Runs one catalogue report. `step` is the report's run entry, (Run&, const Params&) → its
// result: it calls the report's run function and then Finish on the Result it holds (see
// Entry). The step gets the parameters with the completed period.
template <class Step>
auto ExecWith(const Context& ctx, const Service& s, const auth::Principal* principal,
              Access acc, std::string_view key, Params p, Step&& step, bool log_run = true);

template <class Step>
auto Exec(const Context& ctx, const Service& s, const auth::Principal* principal,
          std::string_view marina_id, std::string_view key, Params p, bool all_only,
          Step&& step) {
  Access acc = s.Authorize(ctx, principal, marina_id, all_only);
  return ExecWith(ctx, s, principal, std::move(acc), key, std::move(p),
                  std::forward<Step>(step));
}

// Exec for a report with an access rule of its own: `acc` is what that rule granted. Without
// `log_run` no "report" line is written.
template <class Step>
auto ExecWith(const Context& ctx, const Service& s, const auth::Principal* principal,
              Access acc, std::string_view key, Params p, Step&& step, bool log_run) {
  if (!p.report.empty() && p.report != key) throw MakeFilterError("report");
  p.report = std::string(key);
  CheckPeriod(p.from, p.to);
  const Deps& d = s.deps();
  Time start = d.clock->Now();
  using Out = std::invoke_result_t<Step&, Run&, const Params&>;
  std::optional<Out> out;
  auto log_line = [&] {
    if (!log_run) return;
    int64_t days = p.from.IsZero() || p.to.IsZero() ? 0 : p.from.DaysUntil(p.to) + 1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.clock->Now() - start);
    d.log.Debug("report", {{"report", std::string(key)},
                           {"days", days},
                           {"duration_ms", static_cast<int64_t>(ms.count())}});
  };
  try {
    d.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      Run run(s, c, tx, principal, acc);
      run.Period(p.from, p.to);
      if (p.report == "receivables") {
        if (p.as_of.IsZero()) p.as_of = run.today();
        if (p.as_of.After(run.today())) throw Error(kErrInvalidPeriod);
      }
      out.emplace(step(run, p));
    });
  } catch (...) {
    log_line();
    throw;
  }
  log_line();
  return std::move(*out);
}

// The run entry of a report whose result is a plain Result: the run function, then Finish.
template <class Fn>
auto Entry(Fn fn) {
  return [fn](Run& run, const Params& p) {
    auto res = fn(run, p);
    Finish(res, run.today(), p);
    return res;
  };
}

}  // namespace vorlo::report
