// End-to-end test support: the built executable serving a fresh database on a free loopback
// port, and a browser-like client that logs in and keeps its session and CSRF cookies.
#pragma once

#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/testing.h"
#include "calendar/date.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo::http::server {
class Request;
class ResponseWriter;
class Server;
}  // namespace vorlo::http::server

namespace vorlo::cmd::e2e {

inline constexpr std::string_view kOwnerEmail = "owner@example.com";
inline constexpr std::string_view kOwnerPassword = "correct horse battery staple";
inline constexpr std::string_view kOwnerName = "Olga Owner";
inline constexpr std::string_view kOrganization = "Porto SpA";
inline constexpr std::string_view kMarinaName = "Porto Uno";
inline constexpr std::string_view kMarinaSlug = "porto-uno";
// The server's secret key, for tests that seal data as the server would.
inline constexpr std::string_view kSecretKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

using app::testing::HeaderList;
using app::testing::Response;

// One run of the executable with its own environment (the process's, less every vorlo
// variable, plus `env`), standard input from /dev/null and its output in files of `dir`. The
// process is killed when the object goes away before it ended, so a failing test leaves nothing
// behind.
class Process {
 public:
  Process(const std::filesystem::path& dir, std::vector<std::string> args,
          const std::map<std::string, std::string>& env);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit code; -1 when it did not end within `limit` (it is then killed) or was killed.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(120));
  void Signal(int sig);
  std::string Out() const;
  std::string Err() const;
  int Pid() const { return pid_; }

 private:
  std::filesystem::path out_, err_;
  int pid_ = -1;
};

// The built executable under test: VORLO_EXECUTABLE, which ctest sets for every entry (a path
// compiled in would name the build's folder and make every clone's objects differ).
const char* Executable();

// The environment of a child run: the process's own, less every vorlo variable, plus `env`.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& env);

// The whole text of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& p);

// The address of the "listening" log line once the server has written it ("" after `limit`).
std::string ListeningAddress(const Process& p, std::chrono::seconds limit);

// The URL of a PostgreSQL test database as the executable's configuration wants it.
std::string ExecutableDatabaseURL(const store::TestDB& db);

// A fresh installation: the database is migrated, the owner and the first marina exist, and
// `vorlo serve` answers on a free loopback port (SQLite in the data directory, or a PostgreSQL
// schema of its own). Mail goes to files under dir()/mail. The server is stopped with SIGTERM
// when the object goes away.
class Server {
 public:
  explicit Server(store::Kind kind, std::map<std::string, std::string> extra_env = {});
  // An installation the test fills itself: the same environment and an empty data directory
  // (on PostgreSQL a migrated, empty schema of its own), no owner and no server running until
  // Start().
  struct Bare {};
  Server(store::Kind kind, Bare, std::map<std::string, std::string> extra_env = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& addr() const { return addr_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path mail_dir() const { return dir_ / "mail"; }
  std::string Log() const { return process_ ? process_->Err() : std::string(); }
  // A second handle on the server's database, for tests that check what lies in the tables.
  store::DB& db();

  // Runs `vorlo <args>` on the installation's data and waits for it; its standard output and
  // error go to `out` and `err` when given. Returns the exit code.
  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr,
          std::map<std::string, std::string> extra_env = {});
  // Starts `vorlo serve`; throws when it does not start.
  void Start();

  // Another `vorlo serve` on the same database and data, as a second process behind a load
  // balancer: it listens on an address of its own, returned beside it. Throws when it does not
  // start. Each call's output goes to a folder of its own.
  std::pair<std::unique_ptr<Process>, std::string> StartPeer();

  // Stops the server; true when it ended cleanly (exit code 0) on SIGTERM.
  bool Stop();
  // Stops the server and starts it again on the same data; it listens on a new address, so
  // clients made before must be made again. Throws when it does not start.
  void Restart();

 private:
  store::Kind kind_;
  std::filesystem::path dir_;
  std::unique_ptr<store::TestDB> pg_;
  std::unique_ptr<store::DB> db_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Process> process_;
  std::string addr_;
  int peers_ = 0;
};

// A browser on the admin API: cookies from the answers it receives go back with the next
// requests, and the CSRF cookie's value goes as the X-CSRF-Token header on unsafe methods.
class Client {
 public:
  explicit Client(const Server& server) : addr_(server.addr()) {}
  // A client of a server running in this process, at "127.0.0.1:port".
  explicit Client(std::string addr) : addr_(std::move(addr)) {}

  // Logs in (the owner by default) and returns the answer; on 200 the first marina of the
  // answer becomes MarinaID().
  Response Login(std::string_view email = kOwnerEmail, std::string_view password = kOwnerPassword,
                 std::string_view totp_code = {});

  Response Do(std::string_view method, std::string_view path, std::string_view body = {},
              HeaderList headers = {});
  Response Get(std::string_view path, HeaderList headers = {}) {
    return Do("GET", path, {}, std::move(headers));
  }
  Response Post(std::string_view path, std::string_view body = "{}", HeaderList headers = {}) {
    return Do("POST", path, body, std::move(headers));
  }
  Response Put(std::string_view path, std::string_view body, HeaderList headers = {}) {
    return Do("PUT", path, body, std::move(headers));
  }
  Response Patch(std::string_view path, std::string_view body, HeaderList headers = {}) {
    return Do("PATCH", path, body, std::move(headers));
  }
  Response Delete(std::string_view path, HeaderList headers = {}) {
    return Do("DELETE", path, {}, std::move(headers));
  }

  // The same browser (its cookies, CSRF token and marina) talking to the process at `addr`, as
  // behind a load balancer that sends its next request elsewhere.
  Client At(std::string addr) const {
    Client c = *this;
    c.addr_ = std::move(addr);
    return c;
  }

  // Sends `Authorization: Bearer <token>` instead of the cookies ("" goes back to cookies).
  void UseBearer(std::string token) { bearer_ = std::move(token); }
  // Leaves out the CSRF header, to see unsafe requests refused without it.
  void SendCSRF(bool send) { send_csrf_ = send; }
  void ForgetCookies() { cookies_.clear(); }

  const std::string& MarinaID() const { return marina_id_; }
  // "/api/admin/v1/marinas/<first marina id>": the prefix of every marina's path.
  std::string MarinaPath() const { return "/api/admin/v1/marinas/" + marina_id_; }
  std::string Cookie(std::string_view name) const;
  // The Cookie header's value of the next request ("" before any cookie came).
  std::string CookieHeader() const;

 private:
  std::string addr_;
  std::map<std::string, std::string, std::less<>> cookies_;
  std::string bearer_;
  std::string marina_id_;
  bool send_csrf_ = true;
};

// A staff member of the marina's organisation with `role` on that marina, who logs in with
// kOwnerPassword; written straight into the server's database.
void AddMember(Server& server, std::string_view marina_id, std::string_view email,
               std::string_view role);

// Today in the harness marina's own time zone (Europe/Rome, the default of `admin create`): the
// server's today, which in the last hour or two of a UTC day is already the next one.
calendar::Date MarinaToday();

// Night `d` counted from three days after the marina's today, so that every night a test books
// is still ahead.
calendar::Date NightAhead(int d);

// The body of a map save (PUT) that keeps the created map `map` (its JSON) and adds a pier
// "p-1" with `berths` berths "b0", "b1", … coded "P1", "P2", … along its left side.
std::string PierDocument(std::string_view map, int berths);

// ---- Customer links in mails -------------------------------------------------------------
// The mails in the server's mail directory, soft line breaks of quoted-printable undone.
std::vector<std::string> Mails(const Server& server);
// The token of the first customer link of `purpose` ("/m/<purpose>/<token>") in the mails that
// is not among `seen`, waiting up to three minutes for it (a machine loaded by the parallel
// tests can take over a minute to deliver); empty when none came.
std::string LinkTokenFromMail(const Server& server, std::string_view purpose,
                              const std::vector<std::string>& seen = {});
// How many times the link of `token` was opened, as the server recorded it (-1 when no link has
// that token).
int64_t LinkUses(Server& server, std::string_view token);
// ---- End of customer links -----------------------------------------------------------------

// ---- Signature requests ----------------------------------------------------------------
// What SeedSignatureRequests wrote.
struct SignatureSeed {
  std::string customer_id;  // a person with the e-mail address below
  std::string customer_email;
  std::string document_id;  // a letter for the customer, left for the server to render
  std::string paper_id;     // driver paper: the customer and the marina sign
  std::string otp_id;       // driver otp: the customer signs by code
  std::string paper_transfer_id, otp_transfer_id;  // the transfers the two requests are for
};
// A right on `berth_id` held whole by `holder`, passed whole to `to` next month: the transfer's
// id, in draft. Throws std::runtime_error naming the call that failed.
std::string DraftTransfer(Client& c, std::string_view berth_id, std::string_view holder,
                          std::string_view to);
// A letter composed for the customer (sealed with kSecretKey), left for the server to render.
std::string ComposeLetter(Server& server, std::string_view marina_id,
                          std::string_view customer_id);
// Opens a request on `document_id` for the transfer, which then awaits it, in its own
// transaction on Server::db(); the server sends it and takes its outcome. A signer is a role
// and the customer who signs in it (empty for the marina).
std::string OpenTransferRequest(Server& server, std::string_view marina_id,
                                std::string_view transfer_id, std::string_view document_id,
                                std::string_view driver,
                                const std::vector<std::pair<std::string, std::string>>& signers);
// While the server runs: a customer with an e-mail address passing the rights of the two
// berths of SeedMooring to the mooring's customer, a letter for the customer and one open
// request on it for each transfer.
SignatureSeed SeedSignatureRequests(Server& server, Client& c);
// ---- End of signature requests -----------------------------------------------------------

// ---- Outside services ------------------------------------------------------------------
// An HTTP server on a free loopback port that answers every request with `answer` until it is
// destroyed: the stand-in for an outside service such as a payment provider's API. `answer`
// runs on the server's threads.
class LoopbackServer {
 public:
  using Answer = std::function<void(http::server::Request&, http::server::ResponseWriter&)>;
  explicit LoopbackServer(Answer answer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // "http://127.0.0.1:<port>"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::shared_ptr<http::server::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The card provider's checkout API: opens one session "cs_e2e_<n>" per call, whose page is
// "https://checkout.fake/cs_e2e_<n>", and keeps the forms and idempotency keys it was sent.
class FakeCheckoutProvider {
 public:
  FakeCheckoutProvider();
  std::string base() const { return server_.base(); }
  // The environment of a development server that calls this fake for the card provider, at
  // the public address "https://marina.example".
  std::map<std::string, std::string> ServerEnv() const;
  std::vector<std::string> forms();
  std::vector<std::string> keys();
  // The calls made, each as method, a space and the path.
  std::vector<std::string> paths();

 private:
  std::mutex mu_;
  std::vector<std::string> forms_;
  std::vector<std::string> keys_;
  std::vector<std::string> paths_;
  LoopbackServer server_;
};

// Seconds since the epoch by the system clock, as providers write their times.
int64_t UnixNow();

// The card provider's event "checkout.session.completed" for the session, paid in full, signed
// with the webhook secret as the provider signs it, posted to the marina's payment webhook.
struct CheckoutCompleted {
  std::string event_id;
  std::string session_id;
  std::string payment_ref;
  std::string intent_id;
  int64_t amount_cents = 0;
};
Response DeliverCheckoutCompleted(const Server& server, std::string_view marina_id,
                                  std::string_view webhook_secret, const CheckoutCompleted& e);
// Switches the card provider on for the client's marina in test mode, for cards, with a secret
// key and the webhook secret; returns the answer.
Response EnableCardProvider(Client& c, std::string_view webhook_secret);

// Any event of the card provider around `object`, signed and posted the same way.
Response DeliverProviderEvent(const Server& server, std::string_view marina_id,
                              std::string_view webhook_secret, std::string_view event_id,
                              std::string_view type, const nlohmann::json& object);

}  // namespace vorlo::cmd::e2e
