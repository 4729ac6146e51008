// The end-to-end harness; only test executables link it.
#include "cmd/e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "clock/clock.h"
#include "cmd/e2e/contract.h"
#include "cmd/e2e/mooring.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/password.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "domain/paydriver/stripe/driver.h"
#include "domain/signature/service.h"
#include "http/middleware/auth.h"
#include "http/server/headers.h"
#include "http/server/server.h"
#include "migrations/runner.h"
#include "migrations/testdb.h"

// POSIX leaves the declaration of this variable to the program. ChildEnvironment starts from it.
extern char** environ;

namespace vorlo::cmd::e2e {

using namespace std::chrono_literals;

namespace {

// A std::string is later built from this pointer and reads up to a terminating zero, so kSecretKey
// has to view a whole string literal. SeedServices uses the same key, so that the server can open
// what the seeds seal.
constexpr const char* kHarnessKey = kSecretKey.data();

// Tells which requests need the CSRF header. The comparison is case-sensitive, so methods have to
// be given in capitals.
bool Unsafe(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

}  // namespace

// A file that is missing or cannot be opened reads as an empty string. ListeningAddress relies on
// this while a process has not logged anything yet.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The variable is looked up on the first call and the pointer kept, so the environment entry must
// not be changed later. When the lookup throws, the static stays uninitialised and the next call
// tries again.
const char* Executable() {
  static const char* const path = [] {
    const char* p = std::getenv("VORLO_EXECUTABLE");
    if (p == nullptr || *p == '\0') {
      throw std::runtime_error("VORLO_EXECUTABLE is not set: run the tests through ctest");
    }
    return p;
  }();
  return path;
}

// Builds the environment of a child from this process's own and the given settings, which come
// last.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    // Settings of the machine that runs the tests must not reach the child: a DATABASE_URL from
    // the shell would otherwise send a SQLite server to another database.
    if (v.starts_with("VORLO_") || v.starts_with("DATABASE_URL=")) continue;
    envs.emplace_back(v);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  return envs;
}

Process::Process(const std::filesystem::path& dir, std::vector<std::string> args,
                 const std::map<std::string, std::string>& env)
    : out_(dir / "stdout"), err_(dir / "stderr") {
  // The strings in envs and args own the text that the pointer arrays below refer to, so both must
  // stay alive and unchanged until the spawn.
  std::vector<std::string> envs = ChildEnvironment(env);
  // By convention the first argument is the program's own path. It goes in before any pointer is
  // taken, because inserting moves the strings.
  args.insert(args.begin(), Executable());
  // Both arrays end with a null pointer, which is how posix_spawn finds their length.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a command that tries to read gets an end of file at once and
  // does not wait for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files and not to pipes: a child cannot block on a full pipe, and its log can be
  // read while it runs. O_TRUNC drops what an earlier process wrote in the same directory, so
  // ListeningAddress cannot pick up an old address after a restart.
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, Executable(), &actions, nullptr, argv.data(), envp.data());
  // Freed before the result is checked, so a failed spawn releases it too. posix_spawn returns its
  // error and does not set errno.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("spawn failed");
  pid_ = pid;
}

// A process that was not waited for is killed outright, then reaped so that no zombie remains. A
// polite shutdown has to come earlier, through Signal and Wait.
Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Polls until the child ends and returns its exit code. The result is -1 when the limit passes or
// a signal ended the child. After a timeout pid_ is kept, so the process can still be signalled
// and the destructor still kills it. Do not call it again once the child is reaped: with pid_ at
// -1, waitpid would accept any child.
int Process::Wait(std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(10ms);
  }
  // The system may give the number to another process after the reaping, so it is forgotten here
  // and neither Signal nor the destructor can hit a stranger.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Process::Signal(int sig) {
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ > 0) ::kill(pid_, sig);
}
std::string Process::Out() const { return ReadFile(out_); }
std::string Process::Err() const { return ReadFile(err_); }

// Polls the process's standard error until it logs where it listens, and returns that address, or
// an empty string when the limit passes. A process that dies early also costs the full limit,
// because only the log is watched.
std::string ListeningAddress(const Process& p, std::chrono::seconds limit) {
  // The mark expects "addr" directly after "msg" in the JSON log, so it depends on
  // VORLO_LOG_FORMAT being json and on the order of those two fields.
  constexpr std::string_view kMark = R"("msg":"listening","addr":")";
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::string err = p.Err();
    size_t at = err.find(kMark);
    if (at != std::string::npos) {
      size_t start = at + kMark.size();
      size_t end = err.find('"', start);
      // Without the closing quote the line is only partly written, and the next round reads the
      // file again.
      if (end != std::string::npos) return err.substr(start, end - start);
    }
    std::this_thread::sleep_for(2ms);
  }
  return "";
}

std::string ExecutableDatabaseURL(const store::TestDB& db) {
  // The test server listens on a socket directory given as the "host" parameter, which libpq
  // prefers to the URL's host; the configuration wants a host all the same.
  std::string url = db.url();
  size_t authority = url.find("://") + 3;
  size_t path = url.find('/', authority);
  if (path != std::string::npos && (path == authority || url[path - 1] == '@')) {
    url.insert(path, "localhost");
  }
  return url;
}

// Prepares the directories and the environment but starts nothing and creates no owner. On its own
// it serves tests that call Run or Start themselves.
Server::Server(store::Kind kind, Bare, std::map<std::string, std::string> extra_env)
    : kind_(kind) {
  // The process id separates test programs that run at the same time, the counter separates the
  // servers within one program.
  static std::atomic<int> serial{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("vorlo-e2e-server-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  // Process ids come round again, so a directory left by an earlier run may bear the same name.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "data");
  std::filesystem::create_directories(dir_ / "mail");
  // Port 0 lets the system choose a free port, which ListeningAddress then reads from the log, so
  // parallel servers do not collide. The admin password is handed over here because the admin
  // create command below carries none.
  env_ = {{"VORLO_SECRET_KEY", kHarnessKey},
          {"VORLO_DATA_DIR", (dir_ / "data").string()},
          {"VORLO_ADDR", "127.0.0.1:0"},
          {"VORLO_LOG_FORMAT", "json"},
          {"VORLO_MAIL_DIR", (dir_ / "mail").string()},
          {"VORLO_ADMIN_PASSWORD", std::string(kOwnerPassword)}};
  // PostgreSQL gets a test database owned by this object. SQLite needs no URL, as its file lies in
  // the data directory.
  if (kind == store::Kind::kPostgres) {
    pg_ = migrations::MigratedTestDB(store::Kind::kPostgres);
    env_["DATABASE_URL"] = ExecutableDatabaseURL(*pg_);
  }
  // Applied last, so a test can replace any of the settings above.
  for (auto& [k, v] : extra_env) env_[k] = v;
}

// Runs one command to its end with the server's settings and returns the exit code, or -1 if it
// was killed or took over 900 seconds. The additions go into a copy of env_, so later commands do
// not see them. Either output pointer may be null. Each run overwrites the output files of the one
// before.
int Server::Run(std::vector<std::string> args, std::string* out, std::string* err,
                std::map<std::string, std::string> extra_env) {
  std::map<std::string, std::string> env = env_;
  for (auto& [k, v] : extra_env) env[k] = v;
  std::filesystem::create_directories(dir_ / "run");
  Process p(dir_ / "run", std::move(args), env);
  int code = p.Wait(std::chrono::seconds(900));
  if (out) *out = p.Out();
  if (err) *err = p.Err();
  return code;
}

// Launches the server and returns once it has logged its address, so a request can follow at once.
// The process is stored before that check, which lets the error quote its log.
void Server::Start() {
  std::filesystem::create_directories(dir_ / "serve");
  process_ = std::make_unique<Process>(dir_ / "serve", std::vector<std::string>{"serve"}, env_);
  addr_ = ListeningAddress(*process_, 120s);
  if (addr_.empty()) throw std::runtime_error("vorlo serve did not start: " + process_->Err());
}

// Brings up a complete server: schema, then owner and marina, then the serving process. The bare
// constructor has finished by the time the body runs, so the object counts as constructed and an
// exception here still runs the destructor, which removes the directory.
Server::Server(store::Kind kind, std::map<std::string, std::string> extra_env)
    : Server(kind, Bare{}, std::move(extra_env)) {

  auto run = [&](std::vector<std::string> args) {
    // args is copied into the process, so args[0] is still there for the message.
    Process p(dir_, args, env_);
    if (p.Wait() != 0) {
      throw std::runtime_error("vorlo " + args[0] + " failed: " + p.Err());
    }
  };
  if (kind == store::Kind::kSQLite) {
    // Migrated here rather than by `vorlo migrate up`: every server of this process after the
    // first then gets a copy of the first one's schema instead of building it again.
    store::DB db = store::DB::Open(Context(), "", (dir_ / "data" / "vorlo.db").string(), false);
    // The handle closes at the end of this block, before the executable opens the same file.
    migrations::Migrate(Context(), db);
  } else {
    // With PostgreSQL the executable itself is asked to migrate, which puts the command to use as
    // well.
    run({"migrate", "up"});
  }
  // Needs the schema in place. The email used here is the one tests log in with, and the marina is
  // the one Client::Login picks up.
  run({"admin", "create", "--email", std::string(kOwnerEmail), "--name", std::string(kOwnerName),
       "--org", std::string(kOrganization), "--marina", std::string(kMarinaName), "--slug",
       std::string(kMarinaSlug), "--locale", "en"});
  Start();
}

// The order counts: the server stops first, then this process lets go of its own SQLite handle,
// and only then are the files under both removed.
Server::~Server() {
  Stop();
  db_.reset();
  std::filesystem::remove_all(dir_);
}

// Starts a second server on the same settings, and so on the same database and data directory, at
// a port of its own. The caller owns it: Stop does not touch it, and it should end before this
// object, whose destructor removes the directory it uses.
std::pair<std::unique_ptr<Process>, std::string> Server::StartPeer() {
  std::filesystem::path out = dir_ / ("peer-" + std::to_string(++peers_));
  std::filesystem::create_directories(out);
  auto peer = std::make_unique<Process>(out, std::vector<std::string>{"serve"}, env_);
  std::string addr = ListeningAddress(*peer, 120s);
  if (addr.empty()) throw std::runtime_error("a second vorlo serve did not start: " + peer->Err());
  return {std::move(peer), std::move(addr)};
}

// Stops the server and starts another on the same data. The directory was made by Start, which
// must have run before. With port 0 the new process may listen elsewhere, so addr_ is read afresh
// from the emptied log.
void Server::Restart() {
  Stop();
  process_ = std::make_unique<Process>(dir_ / "serve", std::vector<std::string>{"serve"}, env_);
  addr_ = ListeningAddress(*process_, 120s);
  if (addr_.empty()) throw std::runtime_error("vorlo serve did not restart: " + process_->Err());
}

// Asks the server to end and tells whether it did so with code 0 within 60 seconds. If it did not,
// reset destroys the Process, which kills it. With no process left the answer is true, so a test
// may call this and the destructor may call it again.
bool Server::Stop() {
  if (!process_) return true;
  process_->Signal(SIGTERM);
  bool clean = process_->Wait(60s) == 0;
  process_.reset();
  return clean;
}

// Gives tests direct access to the data the server works on. PostgreSQL uses the test database's
// handle. SQLite opens the server's file on first use and keeps that handle until the destructor,
// so the reference must not outlive the Server.
store::DB& Server::db() {
  if (pg_) return pg_->db();
  if (!db_) {
    db_ = std::make_unique<store::DB>(
        store::DB::Open(Context(), "", (dir_ / "data" / "vorlo.db").string(), false));
  }
  return *db_;
}

// Logs in through the API. The session cookies are picked up by Do, so later calls on this client
// are authenticated without further steps.
Response Client::Login(std::string_view email, std::string_view password,
                       std::string_view totp_code) {
  nlohmann::json body = {{"email", email}, {"password", password}};
  if (!totp_code.empty()) body["totp_code"] = totp_code;
  Response r = Do("POST", "/api/admin/v1/auth/login", body.dump());
  if (r.status == 200) {
    nlohmann::json me = nlohmann::json::parse(r.body);
    // The first marina of the account becomes the one that MarinaPath and MarinaID refer to. An
    // account without marinas leaves the earlier value alone.
    if (!me["marinas"].empty()) marina_id_ = me["marinas"][0]["id"].get<std::string>();
  }
  return r;
}

// An absent cookie reads as an empty string, which Do takes to mean that there is no CSRF token to
// send. Looking up by string_view without a copy needs a map with a transparent comparator.
std::string Client::Cookie(std::string_view name) const {
  auto it = cookies_.find(name);
  return it == cookies_.end() ? std::string() : it->second;
}

// Joins the jar into one header value, such as "a=1; b=2".
std::string Client::CookieHeader() const {
  std::string cookie;
  for (const auto& [k, v] : cookies_) {
    if (!cookie.empty()) cookie += "; ";
    cookie += k + "=" + v;
  }
  return cookie;
}

// Sends one request the way a browser would, then updates the cookie jar from the answer. A bearer
// token takes precedence: with one set, neither cookies nor the CSRF header are sent.
Response Client::Do(std::string_view method, std::string_view path, std::string_view body,
                    HeaderList headers) {
  if (!bearer_.empty()) {
    headers.emplace_back("Authorization", "Bearer " + bearer_);
  } else if (!cookies_.empty()) {
    headers.emplace_back("Cookie", CookieHeader());
    std::string csrf = Cookie(http::middleware::kCSRFCookie);
    // The header repeats the value of the CSRF cookie. Clearing send_csrf_ leaves it out while the
    // cookies still go, so a test can provoke the refusal.
    if (send_csrf_ && Unsafe(method) && !csrf.empty()) {
      headers.emplace_back(std::string(http::middleware::kCSRFHeader), csrf);
    }
  }
  // A body is JSON unless the caller says what it is.
  bool typed = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
    return http::server::EqualFold(h.first, "Content-Type");
  });
  // A request without a body gets no type at all.
  if (!body.empty() && !typed) headers.emplace_back("Content-Type", "application/json");
  Response r = app::testing::Do(addr_, method, path, headers, body);
  RecordAnswer(method, path, r);
  for (const auto& [k, v] : r.headers) {
    // Compared in lower case, so this relies on the header names of a response arriving that way.
    if (k != "set-cookie") continue;
    size_t eq = v.find('=');
    size_t end = v.find(';');
    // Skips a line with no "=", or whose first "=" comes after the first ";" and so belongs to an
    // attribute, as in "flag; Path=/".
    if (eq == std::string::npos || eq > end) continue;
    std::string name = v.substr(0, eq);
    // For "sid=abc; Path=/" the "=" is at 3 and the ";" at 7, so three characters from 4 give
    // "abc". Without attributes the value runs to the end of the line.
    std::string value = v.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
    // A server deletes a cookie by sending it again with a zero or negative age. An empty value
    // counts as deletion too.
    bool expired = v.find("Max-Age=0") != std::string::npos ||
                   v.find("Max-Age=-") != std::string::npos || value.empty();
    if (expired) {
      cookies_.erase(name);
    } else {
      cookies_[name] = value;
    }
  }
  return r;
}

// The date in the marina's time zone and not in the machine's. At 23:30 UTC on 31 May it is
// already 1 June in Rome, and a test that used the UTC date would be a day off. The zone is loaded
// once.
calendar::Date MarinaToday() {
  static const std::shared_ptr<const calendar::Location> rome =
      calendar::ZoneSource::Default().Load("Europe/Rome");
  return calendar::In(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
      rome.get());
}

// Counts from three days ahead: 0 is today plus three, 2 is today plus five. The margin keeps the
// dates in the future even if midnight passes during a test.
calendar::Date NightAhead(int d) { return MarinaToday().AddDays(3 + d); }

// Turns a map as the API returns it into a save request with one pier and the given number of
// berths, replacing whatever structures and berths it had. New elements carry keys instead of ids,
// and berths point to the pier by its key "p-1".
std::string PierDocument(std::string_view map, int berths) {
  nlohmann::json req = nlohmann::json::parse(map);
  for (const char* k : {"id", "version", "updated_at"}) req.erase(k);
  req["structures"] = nlohmann::json::array(
      {{{"key", "p-1"},
        {"kind", "pier"},
        {"code", "P"},
        {"points", {{{"x", 2000}, {"y", 1000}}, {{"x", 2000}, {"y", 9000}}}},
        {"width_cm", 300}}});
  nlohmann::json list = nlohmann::json::array();
  // The pier runs along x = 2000 and is 300 wide, so its edge is at 2150, where the berths are
  // anchored. Anchors are 500 apart and berths 400 wide, which leaves 100 between neighbours. The
  // sixteenth anchor, at y = 9000, is the last one on the pier.
  for (int i = 0; i < berths; ++i) {
    list.push_back({{"key", "b" + std::to_string(i)},
                    {"code", "P" + std::to_string(i + 1)},
                    {"structure_id", "p-1"},
                    {"side", "left"},
                    {"position", i},
                    {"anchor", {{"x", 2150}, {"y", 1500 + 500 * i}}},
                    {"rotation_dd", 0},
                    {"width_cm", 400},
                    {"length_cm", 1200},
                    {"mooring_type", "mooring_line"},
                    {"overhang_allowed", false},
                    {"water", true},
                    {"wifi", false},
                    {"attributes", nlohmann::json::array()},
                    {"online_sellable", false},
                    {"active", true},
                    {"group_ids", nlohmann::json::array()}});
  }
  req["berths"] = list;
  return req.dump();
}

// ---- Signature requests ----------------------------------------------------------------

std::string DraftTransfer(Client& c, std::string_view berth_id, std::string_view holder,
                          std::string_view to) {
  // Throws on any status but 201, so a seed that fails stops the test with the server's answer
  // instead of returning an unusable id.
  auto post = [&](const std::string& path, const nlohmann::json& body) {
    Response r = c.Post(c.MarinaPath() + path, body.dump());
    if (r.status != 201) {
      throw std::runtime_error("transfer seed: POST " + path + ": " + std::to_string(r.status) +
                               " " + r.body);
    }
    return nlohmann::json::parse(r.body)["id"].get<std::string>();
  };
  // Despite the name this is three days from now. The right therefore began seven days ago and
  // ends 403 days from now, and the transfer takes effect in 33 days, within that term.
  const calendar::Date today = NightAhead(0);
  const std::string right =
      post("/rights", {{"berth_id", berth_id},
                       {"kind", "long_term_use"},
                       {"from_on", today.AddDays(-10).String()},
                       {"to_on", today.AddDays(400).String()},
                       {"holders", {{{"customer_id", holder}, {"share_millis", 1000}}}}});
  // The transfer refers to the right by id, so the right has to be created first. On both sides a
  // single customer holds the whole 1000 thousandths.
  return post("/right-transfers",
              {{"right_id", right},
               {"effective_on", today.AddDays(30).String()},
               {"to_holders", {{{"customer_id", to}, {"share_millis", 1000}}}},
               {"declared_price_cents", 0},
               {"fees_policy", "reassign"}});
}

namespace {

// The services a seed composes and opens with, on the server's database, sealing with
// kSecretKey. They dispatch nothing: the server renders, sends and takes the outcomes.
struct SeedServices {
  // The scope is resolved through db, so db has to stay declared before it: members are
  // initialised in the order of their declaration.
  explicit SeedServices(Server& server, std::string_view marina_id)
      : db(server.db()), scope(store::ResolveMarinaScope(Context{}, db, marina_id)) {}
  // The service receives pointers to this object's clock, audit writer and outbox, so it must not
  // outlive the SeedServices it came from.
  docs::Service Composer() {
    docs::Deps d;
    d.db = &db;
    d.clock = &clock;
    d.audit = &audit;
    d.outbox = &outbox;
    d.keys = keys;
    return docs::Service(std::move(d));
  }
  // Wired like Composer, with the same lifetime rule.
  signature::Service Opener() {
    signature::Deps d;
    d.db = &db;
    d.clock = &clock;
    d.audit = &audit;
    d.outbox = &outbox;
    d.keys = keys;
    return signature::Service(std::move(d));
  }
  store::DB& db;
  store::MarinaScope scope;
  // Declared before the audit writer and the outbox, which are both constructed from it.
  clock::System clock;
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  // The server's own key, so that it can open what a seed has sealed.
  crypto::KeyRing keys = crypto::ParseKeyRing(kSecretKey);
};

}  // namespace

std::string ComposeLetter(Server& server, std::string_view marina_id,
                          std::string_view customer_id) {
  SeedServices s(server, marina_id);
  docs::Service composer = s.Composer();
  // Composing needs a transaction from its caller, and RunInTx supplies one and passes the result
  // out. The letter is about the customer, whose id serves as the subject's.
  return s.db.RunInTx(Context{}, [&](const Context& tc, store::Tx& tx) {
    return composer.ComposeTx(tc, tx, s.scope,
                              docs::ComposeRequest{.kind = "letter",
                                                   .subject_type = "letter",
                                                   .subject_id = std::string(customer_id)});
  });
}

// Opens a signature request for a transfer and returns its id. Each signer is a role with a
// customer id, which is empty for the marina.
std::string OpenTransferRequest(Server& server, std::string_view marina_id,
                                std::string_view transfer_id, std::string_view document_id,
                                std::string_view driver,
                                const std::vector<std::pair<std::string, std::string>>& signers) {
  SeedServices s(server, marina_id);
  signature::Service opener = s.Opener();
  std::vector<signature::SignerSpec> specs;
  for (const auto& [role, customer_id] : signers) specs.push_back({role, customer_id, ""});
  // The request and the transfer's change of state share a transaction, so there is never one
  // without the other.
  return s.db.RunInTx(Context{}, [&](const Context& tc, store::Tx& tx) {
    const std::string id = opener.OpenTx(
        tc, tx, s.scope,
        signature::OpenRequest{.subject_type = "right_transfer",
                               .subject_id = std::string(transfer_id),
                               .document_id = std::string(document_id),
                               .driver = std::string(driver),
                               .signers = std::move(specs),
                               .expires_at = store::UTC(s.clock.Now()) +
                                             std::chrono::hours(24 * 14)});
    // Opening the request does not touch the transfer here, so the link back to the request and
    // the waiting status are written by hand.
    tx.Exec(tc,
            "UPDATE right_transfers SET status = 'awaiting_signature', "
            "signature_request_id = ?, document_id = ? WHERE id = ?",
            {id, std::string(document_id), std::string(transfer_id)});
    return id;
  });
}

// Prepares two transfers that await signature, one on paper and one by otp, and returns the ids a
// test needs. The order follows the references: berths and customer, then the transfers, then the
// letter, and last the requests that tie them together.
SignatureSeed SeedSignatureRequests(Server& server, Client& c) {
  SignatureSeed seed;
  seed.customer_email = "firma@example.com";
  // Supplies the two berths and the customer who receives both rights.
  const MooringSeed mooring = SeedMooring(c);
  Context ctx;
  const Time now = store::UTC(std::chrono::system_clock::now());
  seed.customer_id = store::NewID();
  // The customer is written straight to the table with an email known in advance, so a test can
  // recognise the messages sent to it.
  server.db().Exec(
      ctx,
      "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
      "created_at, updated_at) VALUES (?, ?, 'person', 'Firma', 'Bianchi', ?, 'it', ?, ?)",
      {seed.customer_id, c.MarinaID(), "[{\"value\":\"" + seed.customer_email + "\"}]", now,
       now});
  // The customer passes the right of each berth to the mooring's customer.
  seed.paper_transfer_id = DraftTransfer(c, mooring.b0, seed.customer_id, mooring.customer_id);
  // Uses the second berth, because DraftTransfer also creates a right on the berth it is given.
  seed.otp_transfer_id = DraftTransfer(c, mooring.b1, seed.customer_id, mooring.customer_id);
  seed.document_id = ComposeLetter(server, c.MarinaID(), seed.customer_id);
  // Both requests share the one letter. The paper one waits for the customer and the marina, the
  // otp one for the customer alone.
  seed.paper_id =
      OpenTransferRequest(server, c.MarinaID(), seed.paper_transfer_id, seed.document_id,
                          "paper", {{"customer", seed.customer_id}, {"marina", ""}});
  seed.otp_id = OpenTransferRequest(server, c.MarinaID(), seed.otp_transfer_id, seed.document_id,
                                    "otp", {{"customer", seed.customer_id}});
  return seed;
}

// ---- End of signature requests -----------------------------------------------------------

void AddMember(Server& server, std::string_view marina_id, std::string_view email,
               std::string_view role) {
  store::DB& db = server.db();
  Context ctx;
  const Time now = store::UTC(std::chrono::system_clock::now());
  // The marina must exist, as the row is used without a check. Its organization is needed for the
  // membership below.
  const std::string org =
      db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {marina_id})->Text(0);
  const std::string user = store::NewID();
  // The new user has the owner's password, so a test logs in with the given email and
  // kOwnerPassword. The user goes in before the membership that refers to it.
  db.Exec(ctx, "INSERT INTO users (id, email, password_hash, name, created_at, updated_at) "
               "VALUES (?, ?, ?, 'Staff', ?, ?)",
          {user, email, auth::Hasher().Hash(kOwnerPassword), now, now});
  db.Exec(ctx, "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {store::NewID(), user, org, marina_id, role, now, now});
}

// Returns the text of each mail the server has written, in no particular order.
std::vector<std::string> Mails(const Server& server) {
  std::vector<std::string> out;
  // Iterating over a missing directory would throw, and a server without mail is a normal case.
  if (!std::filesystem::exists(server.mail_dir())) return out;
  for (const auto& f : std::filesystem::recursive_directory_iterator(server.mail_dir())) {
    if (!f.is_regular_file()) continue;
    // Quoted-printable text breaks long lines with "=" and a line end. Joining them again matters
    // for links: a token split as "AB=" and "CD" on two lines becomes "ABCD" and can be matched.
    out.push_back(std::regex_replace(ReadFile(f.path()), std::regex("=\r?\n"), ""));
  }
  return out;
}

// The table holds a hash of the token and not the token itself, so the lookup hashes it first. An
// unknown token gives -1, which differs from a link not used yet, at 0.
int64_t LinkUses(Server& server, std::string_view token) {
  auto row = server.db().QueryRow(Context(),
                                  "SELECT use_count FROM access_links WHERE token_hash = ?",
                                  {crypto::SHA256Hex(token)});
  return row ? row->Int(0) : -1;
}

// Waits up to three minutes for a mail with a link of the given purpose and returns its token, or
// an empty string. Tokens in seen are passed over, so a test can wait for the second link after
// using the first.
std::string LinkTokenFromMail(const Server& server, std::string_view purpose,
                              const std::vector<std::string>& seen) {
  // The purpose goes into the pattern as it is, so it must not contain characters with a meaning
  // in regular expressions.
  const std::regex link("/m/" + std::string(purpose) + "/([0-9A-Z]{52})");
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
       std::chrono::steady_clock::now() < until;) {
    for (const std::string& mail : Mails(server)) {
      // Goes through all links of a mail, because the first one may be among those already seen.
      for (std::sregex_iterator it(mail.begin(), mail.end(), link), end; it != end; ++it) {
        std::string token = (*it)[1];
        if (std::find(seen.begin(), seen.end(), token) == seen.end()) return token;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

LoopbackServer::LoopbackServer(Answer answer) {
  server_ = std::make_shared<http::server::Server>(
      [answer = std::move(answer)](const Context&, http::server::Request& req,
                                   http::server::ResponseWriter& w) { answer(req, w); },
      http::server::Options{});
  // The listener is made before the thread starts, so port_ is set when the constructor returns
  // and the address can be handed on at once.
  auto listener = http::server::Listener::Listen("127.0.0.1:0");
  port_ = listener->port();
  // The listener moves into the thread, which owns it from here on. The lambda is mutable because
  // it moves it once more, into Serve.
  thread_ = std::thread([this, l = std::move(listener)]() mutable {
    // An exception that left the thread's function would end the whole test program.
    try {
      server_->Serve(std::move(l));
    } catch (const std::exception&) {
    }
  });
}

// Close has to come first, as it makes Serve return. Joining first would wait for a server that
// nobody has told to stop.
LoopbackServer::~LoopbackServer() {
  server_->Close();
  thread_.join();
}

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Stands in for the payment provider: each request is recorded, then answered by its path with
// status 200. Captures and cancellations echo the payment's id, refunds succeed at once, and
// anything else is treated as the opening of a checkout session.
FakeCheckoutProvider::FakeCheckoutProvider()
    : server_([this](http::server::Request& req, http::server::ResponseWriter& w) {
        std::string body = req.body().ReadAll();
        std::string path(req.raw_path());
        int n = 0;
        {
          // Requests are handled away from the test's thread, so the lists are guarded. The three
          // entries are added under one lock, which keeps equal indexes on the same request, and n
          // becomes this request's number, counted from 1.
          std::lock_guard lock(mu_);
          forms_.push_back(body);
          keys_.push_back(std::string(req.headers().Get("Idempotency-Key")));
          paths_.push_back(req.method() + " " + path);
          n = static_cast<int>(forms_.size());
        }
        w.headers().Set("Content-Type", "application/json");
        w.WriteHeader(200);
        if (path.starts_with("/v1/payment_intents/") &&
            (path.ends_with("/capture") || path.ends_with("/cancel"))) {
          // A pre-authorised card payment, captured in full or voided.
          bool capture = path.ends_with("/capture");
          // The prefix is 20 characters long. In "/v1/payment_intents/pi_7/capture" the last slash
          // is at 24, so four characters from 20 give "pi_7".
          std::string ref = path.substr(20, path.rfind('/') - 20);
          w.Write(nlohmann::json{{"id", ref},
                                 {"object", "payment_intent"},
                                 {"status", capture ? "succeeded" : "canceled"},
                                 {"currency", "eur"},
                                 {"created", UnixNow()}}
                      .dump());
          return;
        }
        if (path.starts_with("/v1/refunds")) {
          // A refund the provider accepts at once, for the amount asked.
          std::smatch amount;
          // The amount must start the form or follow an "&", so a field whose name merely ends in
          // "amount" is not taken. "charge=x&amount=1250" gives 1250, and a form without an amount
          // gives 0.
          static const std::regex kAmount("(?:^|&)amount=([0-9]+)");
          int64_t cents = std::regex_search(body, amount, kAmount) ? std::stoll(amount[1]) : 0;
          w.Write(nlohmann::json{{"id", "re_e2e_" + std::to_string(n)},
                                 {"object", "refund"},
                                 {"status", "succeeded"},
                                 {"amount", cents},
                                 {"currency", "eur"},
                                 {"created", UnixNow()}}
                      .dump());
          return;
        }
        // The number counts all requests, not just sessions: if a refund comes second, the session
        // opened third is cs_e2e_3.
        std::string id = "cs_e2e_" + std::to_string(n);
        w.Write(nlohmann::json{{"id", id},
                               {"object", "checkout.session"},
                               {"mode", "payment"},
                               {"status", "open"},
                               {"payment_status", "unpaid"},
                               {"url", "https://checkout.fake/" + id},
                               {"expires_at", UnixNow() + 3600}}
                    .dump());
      }) {}

// Posts an event to the server's webhook the way the provider does, signed with the given secret.
// The secret has to be the one set through EnableCardProvider for the signature to match.
Response DeliverProviderEvent(const Server& server, std::string_view marina_id,
                              std::string_view webhook_secret, std::string_view event_id,
                              std::string_view type, const nlohmann::json& object) {
  // Serialised once, because the signature covers the exact bytes that are sent.
  const std::string body = nlohmann::json{{"id", event_id},
                                          {"type", type},
                                          {"created", UnixNow()},
                                          {"data", {{"object", object}}}}
                               .dump();
  // The same text goes into the header and into the signature. Reading the clock twice could give
  // two different seconds.
  std::string t = std::to_string(UnixNow());
  return app::testing::Do(
      server.addr(), "POST", "/webhooks/payments/stripe/" + std::string(marina_id),
      {{"Content-Type", "application/json"},
       {"Stripe-Signature",
        "t=" + t + ",v1=" + paydriver::stripe::Mac(webhook_secret, t, body)}},
      body);
}

// Reports a checkout session as paid in full. The session id should be one that the fake provider
// handed out, and the metadata names the marina and the intent that the payment belongs to.
Response DeliverCheckoutCompleted(const Server& server, std::string_view marina_id,
                                  std::string_view webhook_secret, const CheckoutCompleted& e) {
  return DeliverProviderEvent(
      server, marina_id, webhook_secret, e.event_id, "checkout.session.completed",
      {{"id", e.session_id},
       {"object", "checkout.session"},
       {"mode", "payment"},
       {"status", "complete"},
       {"payment_status", "paid"},
       {"amount_total", e.amount_cents},
       {"currency", "eur"},
       {"payment_intent", e.payment_ref},
       {"metadata", {{"marina_id", marina_id}, {"intent_id", e.intent_id}}}});
}

// Returns a copy made under the lock, so the caller can go through it while further requests are
// being recorded.
std::vector<std::string> FakeCheckoutProvider::forms() {
  std::lock_guard lock(mu_);
  return forms_;
}

// Settings to pass to a Server as extra_env, so that it sends its payment calls to this fake. The
// fake must therefore exist before the server and stay up as long as the server may call it.
std::map<std::string, std::string> FakeCheckoutProvider::ServerEnv() const {
  return {{"VORLO_DEV", "true"},
          {"VORLO_STRIPE_API_BASE", base()},
          {"VORLO_BASE_URL", "https://marina.example"}};
}

// Turns on card payments in test mode. The fixed If-Match "1" fits settings that nobody has
// changed yet, so it works once for each marina.
Response EnableCardProvider(Client& c, std::string_view webhook_secret) {
  return c.Put(c.MarinaPath() + "/payment-providers/stripe/settings",
               nlohmann::json{{"enabled", true},
                              {"mode", "test"},
                              {"methods", {"card"}},
                              {"secret_key", "sk_test_e2e"},
                              {"webhook_secret", webhook_secret}}
                   .dump(),
               {{"If-Match", "\"1\""}});
}

std::vector<std::string> FakeCheckoutProvider::paths() {
  std::lock_guard lock(mu_);
  return paths_;
}

// An entry belongs to the request at the same index in forms and paths, so a test can check that a
// repeated call reused its key.
std::vector<std::string> FakeCheckoutProvider::keys() {
  std::lock_guard lock(mu_);
  return keys_;
}

}  // namespace vorlo::cmd::e2e
