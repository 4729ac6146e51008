/*
 * Drives the application object from outside: each test builds it from an in-memory configuration
 * and checks the files, error messages, log lines or HTTP replies that result. The fixture gives a
 * test an emptied data directory, and the parameterised tests repeat their steps for each database
 * kind. Tests that serve open sockets on port 0, hand them to a background thread running Run,
 * send requests from the test thread, then cancel and join before reading the outcome. An
 * application must therefore outlive the helper that runs it, which the declaration order in the
 * tests ensures.
 */
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/components.h"
#include "app/testing.h"
#include "base/test_dir.h"
#include "clock/clock.h"
#include "http/router/router.h"
#include "http/server/server.h"
#include "migrations/runner.h"
#include "store/db/testdb.h"

namespace vorlo::app {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Config() passes this as VORLO_SECRET_KEY, so a test gets a key ring unless it removes it again.
constexpr const char* kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// Collects log lines; thread-safe (the handler serialises its sink calls).
struct LogCapture {
  // Both members are shared pointers because the log handler keeps copies of them: a logger still
  // held by an application can write after this object is gone.
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  // Each call makes a new handler over the same buffer. The debug level keeps lines that a higher
  // level would drop before a test could look for them.
  log::Logger Logger() {
    return log::Logger(log::NewHandler(
        log::Format::kJSON, log::Level::kDebug,
        [t = text, m = mu](std::string_view line) {
          std::lock_guard lock(*m);
          t->append(line);
        },
        nullptr));
  }
  // Returns a copy made under the lock, so a test can search it while server threads go on
  // appending.
  std::string Text() {
    std::lock_guard lock(*mu);
    return *text;
  }
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorlo::TestDir("vorlo-app");
    // A run that died before TearDown may have left files here. An old vorlo.db would upset the
    // tests that expect no database file, an empty schema or no users.
    std::filesystem::remove_all(dir_);
  }
  // Runs after the test body's locals are destroyed, so an application declared there has closed
  // its database before the directory goes.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Settings in `extra` replace the defaults of the same name. The lookup holds its own copy of
  // the map and answers nullopt for a name not in it, whatever the process environment contains.
  // Port 0 lets the system pick a free port, so tests running side by side do not collide.
  config::Config Config(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = {{"VORLO_SECRET_KEY", kKey},
                                              {"VORLO_DATA_DIR", dir_.string()},
                                              {"VORLO_ADDR", "127.0.0.1:0"}};
    for (auto& [k, v] : extra) env[k] = v;
    return config::Load([env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
  }

  std::filesystem::path dir_;
  LogCapture logs_;
};

TEST_F(AppTest, NoKeyRingOpensNothing) {
  config::Config cfg = Config();
  // Removed after loading, so that it is New, not the configuration loader, that meets the missing
  // key ring.
  cfg.keys.reset();
  try {
    App::New(Context(), std::move(cfg), "v1.0.0", log::Logger());
    FAIL() << "built without a key ring";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrNoKeyRing));
    EXPECT_EQ(e.message(), "app: VORLO_SECRET_KEY is required");
  }
  // The error alone would not show when it was raised; the absent file shows that it came before
  // the database was opened.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vorlo.db"));
}

TEST_F(AppTest, OwnDatabaseInDataDirectory) {
  auto a = App::New(Context(), Config(), "v1.0.0", log::Logger());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "vorlo.db"));
  a->Prepare(Context());
  EXPECT_EQ(a->Ready(Context()), migrations::Latest("sqlite"));
  a->Close();
  a->Close();  // harmless
}

// The file store lives in "files" of the data directory, closed to other users, and keeps
// what it is given sealed.
TEST_F(AppTest, FileStoreInDataDirectory) {
  auto a = App::New(Context(), Config(), "v1.0.0", log::Logger());
  const filestore::Store& files = *a->components().files;
  EXPECT_EQ(files.Dir(), (dir_ / "files").string());
  // The mask drops the set-id and sticky bits, which a directory may take from its parent; what
  // remains must be exactly 0700.
  EXPECT_EQ(std::filesystem::status(dir_ / "files").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::istringstream in("scan");
  filestore::Blob b = files.Put(Context(), "m-1", "f-1", in, 100);
  EXPECT_EQ(files.Open(Context(), "m-1", "f-1", b.storage_key), "scan");
  // The registry's importable entities are wired; the others come with their services.
  EXPECT_EQ(a->components().imports->Entities(),
            (std::vector<std::string>{"contracts", "customers_vessels", "deadlines", "rights"}));
}

class AppDBTest : public AppTest, public ::testing::WithParamInterface<store::Kind> {};

// Two applications share one database, one on a settable clock; closing either leaves the
// handle it was given open.
TEST_P(AppDBTest, SharedDatabaseStaysOpen) {
  store::TestDB tdb(GetParam());
  // The deleter does nothing because `tdb` owns the database. `tdb` is declared first and so
  // destroyed last, after the applications that use the handle.
  std::shared_ptr<store::DB> db(&tdb.db(), [](store::DB*) {});
  auto fake = std::make_shared<clock::Fake>(Time(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}));
  auto first = App::NewWithOptions(Context(), Config(), "v1.0.0", log::Logger(), {},
                                   {.clock = nullptr, .db = db});
  auto second = App::NewWithOptions(Context(), Config(), "v1.0.0", log::Logger(), {},
                                    {.clock = fake, .db = db});
  EXPECT_EQ(&second->clock(), fake.get());
  EXPECT_NE(&first->clock(), fake.get());
  EXPECT_NE(&first->components(), &second->components());
  first->Prepare(Context());
  second->Prepare(Context());
  first->Close();
  // Ready queries the database, so this fails if closing the first application also closed the
  // shared handle.
  EXPECT_EQ(second->Ready(Context()), migrations::Latest(store::KindName(GetParam())));
  // Destroying the application closes it too, so the query that follows covers the destructor's
  // path as well as the explicit Close above.
  second.reset();
  EXPECT_NO_THROW(tdb.db().Exec(Context(), "SELECT 1"));
  // With a database given in the options, neither application may create one of its own in the
  // data directory.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vorlo.db"));
}

TEST_P(AppDBTest, PrepareChecksTheSchema) {
  store::TestDB tdb(GetParam());
  std::shared_ptr<store::DB> db(&tdb.db(), [](store::DB*) {});
  auto manual = App::NewWithOptions(Context(), Config({{"VORLO_AUTO_MIGRATE", "false"}}),
                                    "v1.0.0", log::Logger(), {}, {.db = db});
  try {
    manual->Prepare(Context());
    FAIL() << "prepared an empty database without migrating";
  } catch (const Error& e) {
    // Is finds the sentinel inside the wrapped error, while the message carries the advice first
    // and the cause after it.
    EXPECT_TRUE(errors::Is(e, kErrMigrationsPending));
    EXPECT_EQ(e.message(),
              "app: database schema not up to date (run `vorlo migrate up`): app: migrations "
              "pending");
  }

  auto automatic = App::NewWithOptions(Context(), Config(), "v1.0.0", log::Logger(), {},
                                       {.db = db});
  automatic->Prepare(Context());
  // The same object that was refused above now succeeds: Prepare looks at the database afresh, and
  // a failed call does not spoil a later one.
  manual->Prepare(Context());  // the schema is current now

  // A newer executable has migrated this database further.
  int64_t next = migrations::Latest(store::KindName(GetParam())) + 1;
  // Only the version row is added, no table changes, since the recorded version alone decides. If
  // the newest embedded migration were 12, this would record 13 and the error would have to
  // contain "version 13".
  tdb.db().Exec(Context(),
                "INSERT INTO vorlo_schema_migrations (version_id, is_applied) VALUES (?, ?)",
                {store::Value(next), store::Value(true)});
  try {
    automatic->Prepare(Context());
    FAIL() << "prepared a database newer than the executable";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrSchemaTooNew)) << e.message();
    EXPECT_THAT(e.message(), HasSubstr("version " + std::to_string(next)));
  }
  // Ready demands exactly the newest embedded version, so a schema that is ahead fails just as one
  // that is behind does.
  EXPECT_THROW(automatic->Ready(Context()), Error);
}

INSTANTIATE_TEST_SUITE_P(Engines, AppDBTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

// The applications here use the same data directory and so the same vorlo.db. Each refused Prepare
// must therefore leave no user behind: if one did, the third application would find that user,
// skip the bootstrap and never log the creation.
TEST_F(AppTest, BootstrapOwner) {
  std::map<std::string, std::string> owner = {{"VORLO_BOOTSTRAP_OWNER_EMAIL", "owner@example.com"},
                                              {"VORLO_BOOTSTRAP_OWNER_NAME", "Owner"},
                                              {"VORLO_BOOTSTRAP_OWNER_ORG", "Org"}};
  auto no_password = App::New(Context(), Config(owner), "v1.0.0", log::Logger());
  try {
    no_password->Prepare(Context());
    FAIL() << "prepared a bootstrap owner without a password";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "app: VORLO_BOOTSTRAP_OWNER_* needs VORLO_ADMIN_PASSWORD");
  }

  owner["VORLO_ADMIN_PASSWORD"] = "short";
  auto weak = App::New(Context(), Config(owner), "v1.0.0", log::Logger());
  try {
    weak->Prepare(Context());
    FAIL() << "prepared with a weak bootstrap password";
  } catch (const Error& e) {
    EXPECT_THAT(e.message(), HasSubstr("app: bootstrap owner: auth: weak password"));
  }

  owner["VORLO_ADMIN_PASSWORD"] = "correct horse battery";
  LogCapture logs;
  auto with_password = App::New(Context(), Config(owner), "v1.0.0", logs.Logger());
  with_password->Prepare(Context());
  EXPECT_THAT(logs.Text(), HasSubstr("bootstrap owner created"));
  // Joins through the user, so the count is 1 only if the account exists and holds exactly one
  // membership as owner.
  EXPECT_EQ(with_password->db()
                .QueryRow(Context(), "SELECT COUNT(*) FROM memberships m JOIN users u ON "
                                     "u.id = m.user_id WHERE u.email = 'owner@example.com' AND "
                                     "m.role = 'owner'")
                ->Int(0),
            1);
  EXPECT_NO_THROW(with_password->Prepare(Context()));  // an owner exists: nothing more to do

  // Once there is any user the setting has done its work, password or not.
  no_password->db().Exec(Context(),
                         "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                         "('01900000-0000-7000-8000-000000000001', 'someone@example.com', 'S', "
                         "'2024-01-01 00:00:00.000000+00:00', '2024-01-01 00:00:00.000000+00:00')");
  // The same application and settings threw at the start of the test. The missing password no
  // longer matters, because the check for existing users comes first.
  EXPECT_NO_THROW(no_password->Prepare(Context()));
}

TEST_F(AppTest, RunWithoutListeners) {
  auto a = App::New(Context(), Config(), "v1.0.0", log::Logger());
  try {
    // Nothing ever cancels this context, so the empty list has to be refused before Run starts
    // waiting, or the test would hang.
    a->Run(Context(), {});
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrNoListener));
    EXPECT_EQ(e.message(), "app: no listener");
  }
}

// Runs the application on loopback listeners until the returned cancel function is called.
struct Running {
  // Addresses in the order of the listeners, so addrs[1] belongs to the second one.
  std::vector<std::string> addrs;
  CancelFunc cancel;
  std::thread thread;
  // Written by the serving thread without a lock; read it only after Stop has joined that thread.
  std::optional<std::string> error;

  // May be called again, as the destructor does after an explicit Stop: the joinable check skips
  // the second join. Start must have set `cancel` first.
  void Stop() {
    cancel();
    if (thread.joinable()) thread.join();
  }
  // Leaving a test early, by a failed ASSERT or an exception, would otherwise destroy a joinable
  // thread, which ends the process.
  ~Running() { Stop(); }
};

// The addresses are read before the listeners move into the thread. The thread keeps references to
// `a` and `r`, so both must stay in place until Stop returns.
void Start(App& a, std::vector<Listener> listeners, Running& r) {
  for (const Listener& l : listeners) r.addrs.push_back(l.socket->address());
  auto [ctx, cancel] = Context().WithCancel();
  r.cancel = cancel;
  r.thread = std::thread([&a, &r, ctx = ctx, ls = std::move(listeners)]() mutable {
    try {
      a.Run(ctx, std::move(ls));
    } catch (const std::exception& e) {
      // An exception that left the thread function would terminate the whole test program, so its
      // text is kept for the test to check.
      r.error = e.what();
    }
  });
}

// Leaves `server` empty, so Run makes one with NewHTTPServer from the tag and the hosts. With the
// default empty host list no host check applies.
Listener Loopback(std::string tag = "server", std::vector<std::string> hosts = {}) {
  return Listener{.socket = http::server::Listener::Listen("127.0.0.1:0"),
                  .tag = std::move(tag),
                  .allowed_hosts = std::move(hosts)};
}

TEST_F(AppTest, ServesProbesAndShutsDownOnCancel) {
  auto a = App::New(Context(), Config(), "v1.0.0", logs_.Logger());
  {
    Running r;
    std::vector<Listener> ls;
    // An unknown tag is served as "server", which the log check at the end confirms.
    ls.push_back(Loopback("bogus"));
    ls.push_back(Loopback("lan", {"marina.example"}));
    Start(*a, std::move(ls), r);

    // Before Prepare the schema is not there: alive, but not ready.
    testing::Response health = testing::Get(r.addrs[0], "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");
    testing::Response ready = testing::Get(r.addrs[0], "/readyz");
    EXPECT_EQ(ready.status, 503);
    EXPECT_THAT(ready.body, HasSubstr("not_ready"));

    // Prepares while requests are already being served, the reverse of what Serve does, to see the
    // probe change from 503 to 200 on a running server.
    a->Prepare(Context());
    ready = testing::Get(r.addrs[0], "/readyz");
    EXPECT_EQ(ready.status, 200);
    // The doubled braces are literal ones for fmt; for version 12 the body would be
    // {"schema_version":12,"status":"ok"}.
    EXPECT_EQ(ready.body, fmt::format(R"({{"schema_version":{},"status":"ok"}})",
                                      migrations::Latest("sqlite")));

    EXPECT_EQ(testing::Get(r.addrs[0], "/nowhere").body, "404 page not found\n");
    EXPECT_EQ(testing::Get(r.addrs[0], "/api/nowhere").status, 404);
    testing::Response meta = testing::Get(r.addrs[0], "/api/admin/v1/meta");
    EXPECT_EQ(meta.status, 200);
    EXPECT_THAT(meta.body, HasSubstr(R"("edition":"server")"));

    // The second listener checks the host.
    EXPECT_EQ(testing::Get(r.addrs[1], "/healthz").status, 421);
    // The host matches "marina.example" despite the capitals and the trailing dot.
    EXPECT_EQ(testing::Get(r.addrs[1], "/healthz", "Marina.Example.").status, 200);
    r.Stop();
    // The message after << is evaluated only when the check fails, so the optional is dereferenced
    // only when it holds an error.
    EXPECT_FALSE(r.error) << *r.error;
  }
  std::string text = logs_.Text();
  EXPECT_THAT(text, HasSubstr(R"("msg":"listening","addr":")"));
  EXPECT_THAT(text, HasSubstr(R"("listener":"server","tls":false)"));
  EXPECT_THAT(text, HasSubstr(R"("listener":"lan","tls":false)"));
  EXPECT_THAT(text, HasSubstr(R"("msg":"shutting down")"));
  // Logged for the probe that was answered with 503 before Prepare.
  EXPECT_THAT(text, HasSubstr(R"("msg":"not ready")"));
}

// A request still running when the shutdown deadline passes is told to stop, and Close
// releases nothing before it has returned.
TEST_F(AppTest, CloseWaitsForRequestsCutOffAtTheDeadline) {
  ext::Options opts;
  opts.shutdown_grace = 200ms;  // the real 15 s would only make the test slow
  auto a = App::NewWithOptions(Context(), Config(), "v1.0.0", logs_.Logger(), {}, std::move(opts));
  a->Prepare(Context());
  // Set on the server's request thread and read on the test thread.
  std::atomic<bool> finished = false;
  std::promise<void> started_promise;
  std::future<void> started = started_promise.get_future();
  // Replaced before Start, so no request can read the router while it is being assigned. The
  // handler can serve one request only, as a second set_value on the promise would throw.
  a->components().router = [&](const Context& ctx, http::server::Request&,
                               http::server::ResponseWriter& w) {
    started_promise.set_value();
    // Cut off at the deadline; then still busy for a while, which Close must wait out.
    ctx.SleepFor(1h);
    std::this_thread::sleep_for(300ms);
    // Takes a fresh context because the request's own is cancelled by now. If the database were
    // already closed and this threw, `finished` would stay false and the test would fail.
    a->Ready(Context());  // uses the database after the shutdown
    finished = true;
    w.WriteHeader(204);
  };
  Running r;
  std::vector<Listener> ls;
  ls.push_back(Loopback());
  Start(*a, std::move(ls), r);
  // Get blocks until the reply, so it needs a thread of its own. Whether the reply still arrives
  // after the cut-off does not matter here, hence the ignored exception.
  std::thread client([addr = r.addrs[0]] {
    try {
      testing::Get(addr, "/slow", {}, 60s);
    } catch (const std::exception&) {
    }
  });
  // Without this wait the shutdown could begin before the request reached the handler, and there
  // would be nothing to cut off.
  started.wait();
  r.Stop();  // waits out the shutdown deadline
  EXPECT_FALSE(r.error);
  EXPECT_THAT(logs_.Text(), HasSubstr(R"("msg":"http shutdown")"));
  a->Close();
  // The handler stays busy for 300 ms after its context is cancelled, so the flag is set at this
  // point only if something waited for it.
  EXPECT_TRUE(finished);
  client.join();
}

}  // namespace
}  // namespace vorlo::app

namespace vorlo::app {
namespace {

// A port that was free a moment ago.
int FreePort() {
  // The socket closes on return, which frees the port for the caller, but nothing reserves it.
  auto l = http::server::Listener::Listen("127.0.0.1:0");
  return l->port();
}

TEST_F(AppTest, AutomaticCertificatesOpenTLSThenRedirectListeners) {
  ext::Options opts;
  opts.autocert.directory_url = "http://127.0.0.1:1/directory";  // never reached here
  opts.autocert.allow_http_directory = true;
  opts.autocert.host = "127.0.0.1";
  // Zero has the system choose the ports, in place of 443 and 80, which usually need privileges.
  opts.autocert.https_port = 0;
  opts.autocert.http_port = 0;
  auto a = App::NewWithOptions(Context(),
                               Config({{"VORLO_TLS_AUTOCERT_DOMAINS", "a.example.com,b.example.com"}}),
                               "v1.0.0", logs_.Logger(), {}, opts);
  std::vector<Listener> ls = a->OpenListeners();
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0].tag, "server");
  EXPECT_EQ(ls[1].tag, "server");
  // Here OpenListeners supplies the servers itself, and the lines below dereference them, so a
  // missing one must end the test.
  ASSERT_TRUE(ls[0].server && ls[1].server);
  EXPECT_TRUE(ls[0].server->tls());
  EXPECT_FALSE(ls[1].server->tls());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "certs"));
  {
    Running r;
    Start(*a, std::move(ls), r);
    // The requested host is not a configured domain, so the redirect names the first one,
    // a.example.com. Path and query are kept and the port is dropped.
    testing::Response redirect = testing::Get(r.addrs[1], "/x/y?q=1", "evil.example:8080");
    EXPECT_EQ(redirect.status, 301);
    EXPECT_THAT(redirect.head, HasSubstr("Location: https://a.example.com/x/y?q=1\r\n"));
    redirect = testing::Get(r.addrs[1], "/", "b.example.com:80");
    EXPECT_THAT(redirect.head, HasSubstr("Location: https://b.example.com/\r\n"));
    // No router behind port 80: the probes redirect as well.
    EXPECT_EQ(testing::Get(r.addrs[1], "/healthz", "a.example.com").status, 301);
    // The challenge path is the exception to the redirect: it is answered on port 80 itself, with
    // 404 for an unknown token.
    EXPECT_EQ(testing::Get(r.addrs[1], "/.well-known/acme-challenge/x", "a.example.com").status, 404);
    r.Stop();
    EXPECT_FALSE(r.error) << *r.error;
  }
  EXPECT_THAT(logs_.Text(), HasSubstr(R"("listener":"server","tls":true)"));
}

TEST_F(AppTest, AutomaticCertificatesCloseTheFirstListenerWhenTheSecondFails) {
  // Held until the end of the test, so that binding the second port must fail.
  auto taken = http::server::Listener::Listen("127.0.0.1:0");
  ext::Options opts;
  opts.autocert.host = "127.0.0.1";
  opts.autocert.https_port = FreePort();
  opts.autocert.http_port = taken->port();
  // The options are copied, not moved, because the port is read from them again below.
  auto a = App::NewWithOptions(Context(), Config({{"VORLO_TLS_AUTOCERT_DOMAINS", "a.example.com"}}),
                               "v1.0.0", logs_.Logger(), {}, opts);
  EXPECT_THROW(a->OpenListeners(), Error);
  // The first port is free again.
  EXPECT_NO_THROW(http::server::Listener::Listen(fmt::format("127.0.0.1:{}", opts.autocert.https_port)));
}

// The README says, by section of the API description, how many operations still answer
// not_implemented; this keeps it true as services are wired.
TEST_F(AppTest, ReadmeCountsTheOperationsNotBuilt) {
  const char* source = std::getenv("VORLO_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "VORLO_SOURCE_DIR is not set";
  auto a = App::New(Context(), Config(), "v1.0.0", log::Logger());
  std::map<std::string, int> want;
  int total = 0;
  for (const http::api::Operation* op : a->components().api_router->NotImplemented()) {
    // An entry appears only with its first unbuilt operation, so a section that is fully built has
    // none, and a README row left for it makes the comparison fail.
    ++want[std::string(op->section.empty() ? "(none)" : op->section)];
    ++total;
  }
  a->Close();

  size_t operations = 0;
  for (const http::api::Area& area : http::api::Areas()) operations += area.operations.size();
  std::string count = fmt::format("({} of {})", total, operations);

  std::ifstream in(std::filesystem::path(source) / "README.md");
  std::map<std::string, int> got;
  std::string line;
  bool inside = false;
  bool counted = false;
  while (std::getline(in, line)) {
    if (inside && line.find(count) != std::string::npos) counted = true;
    // Each second-level heading switches the section on or off; "### " does not match the prefix,
    // so subsections stay inside.
    if (line.starts_with("## ")) inside = line == "## What vorlo does not do yet";
    // The header row has to be skipped because its second cell is no number and stoi would throw.
    // The "|---|" row fails the "| " test already.
    if (!inside || !line.starts_with("| ") || line.starts_with("| section")) continue;
    // For "| rights | 3 |" the search from 2 finds 8: the name is the 6 characters from 2, and
    // stoi reads "3 |" from 11, stopping after the 3.
    size_t bar = line.find(" | ", 2);
    if (bar == std::string::npos) continue;
    got[line.substr(2, bar - 2)] = std::stoi(line.substr(bar + 3));
  }
  // Printed on failure as a finished table, in the map's sorted order, ready to paste into the
  // README.
  std::string table = "| section | not built |\n|---|---|\n";
  for (const auto& [section, n] : want) table += fmt::format("| {} | {} |\n", section, n);
  EXPECT_EQ(got, want) << "README.md, \"What vorlo does not do yet\", should list " << total
                       << " operations:\n"
                       << table;
  EXPECT_TRUE(counted) << "README.md, \"What vorlo does not do yet\", should say " << count;
}

}  // namespace
}  // namespace vorlo::app
