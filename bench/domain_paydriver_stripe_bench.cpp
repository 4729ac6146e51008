// The card driver: verifying a 256 KiB webhook (one HMAC pass whatever the number of "v1"
// entries), and CreateCheckout against a provider on loopback from 1 and 8 threads. The client
// opens a connection per call; the time per call shows what reusing connections would save.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "domain/paydriver/stripe/driver.h"
#include "http/server/server.h"

namespace vorlo::bench {
namespace {

using namespace std::chrono;

void BM_Verify256KiB(benchmark::State& state) {
  std::string body(256 * 1024, 'x');
  Time now = Time(seconds(1750000000));
  std::string header = "t=1750000000";
  // Starts at 1 because the valid entry is appended last: argument 4 gives three entries of zeros
  // and then the real one, argument 1 only the real one.
  for (int i = 1; i < state.range(0); ++i) header += ",v1=" + std::string(64, '0');
  // The MAC covers the same timestamp text as "t=", and `now` is that same second, so the header's
  // age is zero.
  header += ",v1=" + paydriver::stripe::Mac("whsec", "1750000000", body);
  for (auto _ : state) {
    benchmark::DoNotOptimize(paydriver::stripe::Verify(header, body, "whsec", now));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Verify256KiB)->Arg(1)->Arg(4);

struct Provider {
  std::shared_ptr<http::server::Server> server;
  std::thread thread;
  int port = 0;
  Provider() {
    server = std::make_shared<http::server::Server>(
        [](const Context&, http::server::Request& req, http::server::ResponseWriter& w) {
          req.body().ReadAll();
          w.headers().Set("Content-Type", "application/json");
          w.WriteHeader(200);
          w.Write(R"({"id":"cs_1","url":"https://pay.example/cs_1","expires_at":1750000000})");
        },
        http::server::Options{});
    // Port 0 lets the system pick a free port. It is read before the listener moves into the
    // thread, since `l` is no longer usable afterwards.
    auto l = http::server::Listener::Listen("127.0.0.1:0");
    port = l->port();
    thread = std::thread([this, l = std::move(l)]() mutable {
      // An exception leaving a thread's function would end the whole process.
      try {
        server->Serve(std::move(l));
      } catch (const std::exception&) {
      }
    });
  }
  ~Provider() {
    // Close has to come before join, which waits for Serve to return.
    server->Close();
    thread.join();
  }
};

// The static is built once, even when eight threads arrive together, and the server then runs
// until the process exits.
Provider& TheProvider() {
  static Provider p;
  return p;
}

void BM_CreateCheckout(benchmark::State& state) {
  // One driver is shared by all threads. Its initialiser calls TheProvider, so the server is up
  // first and is destroyed after the driver.
  static paydriver::stripe::Driver driver(
      "http://127.0.0.1:" + std::to_string(TheProvider().port),
      std::make_shared<paydriver::stripe::ClientDoer>(std::shared_ptr<const http::client::Client>(
          http::client::NewEgressClient(true, true, seconds(30), {}))));
  Context ctx = ext::WithProviderCredentials(Context(), {{"secret_key", "sk_bench"}});
  ext::CheckoutRequest req;
  req.marina_id = "m";
  req.intent_id = "i";
  req.idempotency_key = "transit:c:1";
  req.amount_cents = 5000;
  req.methods = {"card"};
  for (auto _ : state) benchmark::DoNotOptimize(driver.CreateCheckout(ctx, req));
}
// The iteration count is per thread, so eight threads make 1,600 calls. Real time is used because
// waiting on the socket hardly shows as CPU time.
BENCHMARK(BM_CreateCheckout)->Threads(1)->Threads(8)->Iterations(200)->UseRealTime();

}  // namespace
}  // namespace vorlo::bench
