// Binding of a list operation with four query parameters (kind, active, cursor, limit), alone
// and together with the route match that precedes it.
#include <benchmark/benchmark.h>

#include "http/api/binding.h"
#include "http/api/params.h"
#include "http/server/request.h"

namespace {

using namespace vorlo::http;

const api::RouteTable& Table() {
  static const api::RouteTable table(
      [](server::ResponseWriter&, server::Request&, const api::PathValues&) {});
  return table;
}

std::unique_ptr<server::Request> ListEquipmentRequest() {
  server::Headers h;
  h.Add("Host", "bench");
  h.Add("Accept", "application/json");
  return server::Request::ForTest(
      "GET",
      "/api/admin/v1/marinas/0190f5c2-7a1b-7c3d-9e4f-5a6b7c8d9e0f/equipment"
      "?kind=crane&active=true&cursor=eyJpZCI6IjAxOTBmNWMyIn0&limit=50",
      std::move(h));
}

void BM_BindListEquipment(benchmark::State& state) {
  auto req = ListEquipmentRequest();
  api::Match m = Table().Find(*req);
  const api::Operation& op = *m.route->operation;
  std::any params;
  for (auto _ : state) {
    api::PathValues path = m.values;
    auto err = api::Bind(op, *req, m.escaped, path, params);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(params);
  }
  const auto& p = api::ParamsOf<api::ListEquipmentParams>(params);
  if (!p.limit || *p.limit != 50) state.SkipWithError("limit not bound");
}
BENCHMARK(BM_BindListEquipment);

void BM_FindAndBindListEquipment(benchmark::State& state) {
  auto req = ListEquipmentRequest();
  std::any params;
  for (auto _ : state) {
    api::Match m = Table().Find(*req);
    auto err = api::Bind(*m.route->operation, *req, m.escaped, m.values, params);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(params);
  }
}
BENCHMARK(BM_FindAndBindListEquipment);

}  // namespace
