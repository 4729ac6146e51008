/*
 * Answers TLS handshakes from certificates held in memory, ordering a missing or expired one from
 * the authority and sharing that order between callers. A handshake enters at OnClientHello, which
 * picks a pending challenge certificate or asks State::Get; Get calls Issue, and Issue hands the
 * State itself to the client as the Solver, so challenge answers land in maps that OnClientHello
 * and HTTPHandler read. One mutex guards this shared state and is released while an order runs,
 * because Present and CleanUp take it too. The constructor fills the state from the cache
 * directory before anything else can reach it.
 */
#include "http/acme/manager.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "base/netip.h"

namespace vorlo::http::acme {
namespace {

constexpr std::string_view kChallengePrefix = "/.well-known/acme-challenge/";
constexpr std::string_view kAcmeTLS = "acme-tls/1";
// The underscore keeps this name apart from the certificate files beside it: the constructor
// refuses a domain containing one.
constexpr char kAccountFile[] = "acme_account.key";
// Marks where the private key ends and the chain begins in a cached file.
constexpr std::string_view kCertBegin = "-----BEGIN CERTIFICATE-----";

// Changes ASCII letters only and ignores the process locale, so the same name gives the same map
// key everywhere.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A certificate ready for handshakes: parsed once, used by every handshake without I/O.
struct Loaded {
  std::string chain_pem;
  ChainInfo info;
  // `leaf` and `chain` are owned and freed by the destructor; `key` is borrowed from `owner_key`
  // and must not be freed here.
  X509* leaf = nullptr;
  STACK_OF(X509)* chain = nullptr;
  EVP_PKEY* key = nullptr;
  Key owner_key;  // keeps `key` alive

  explicit Loaded(Key k) : owner_key(std::move(k)) {}
  ~Loaded() {
    X509_free(leaf);
    sk_X509_pop_free(chain, X509_free);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

// The first certificate of the PEM text becomes the leaf and the rest the chain sent along with
// it. The validity is passed in, not read here.
std::shared_ptr<const Loaded> Load(const Key& key, const std::string& chain_pem, ChainInfo info) {
  auto l = std::make_shared<Loaded>(key);
  l->chain_pem = chain_pem;
  l->info = info;
  l->key = static_cast<EVP_PKEY*>(key.native());
  // The BIO reads the caller's buffer in place, so `chain_pem` has to outlive it.
  BIO* bio = BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size()));
  l->leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  l->chain = sk_X509_new_null();
  while (X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) sk_X509_push(l->chain, extra);
  ERR_clear_error();  // the end of the chain reads as an error
  BIO_free(bio);
  // Throwing here leaks nothing: `l` goes out of scope and its destructor frees the empty chain.
  if (l->leaf == nullptr) throw errors::Detail(Error(kErrKey), "certificate chain");
  return l;
}

// Writes a sibling file, syncs it and renames it over the target, so a reader finds either the old
// content or the whole new one. The temporary name is fixed per path, so two writers for one path
// must not overlap; for certificates the flights in Get see to that.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
  std::string tmp = path.string() + ".tmp";
  // The content includes private keys, hence 0600. The mode given here applies only to a newly
  // created file, so fchmod repeats it for a leftover one. O_NOFOLLOW refuses a symbolic link in
  // its place.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Error(fmt::format("acme: cache: create {}: {}", tmp, std::strerror(errno)));
  ::fchmod(fd, 0600);
  std::size_t off = 0;
  bool ok = true;
  while (ok && off < data.size()) {
    // A write may take fewer bytes than asked for, so the loop advances by what was accepted and
    // repeats after an interrupting signal.
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // Saved now because close and unlink may overwrite errno before the message is built.
  int err = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // With `ok` still true it was the rename that failed, so its errno replaces the saved one.
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    throw Error(fmt::format("acme: cache: write {}: {}", path.string(), std::strerror(err)));
  }
  // Syncing the directory makes the rename itself durable. Failure is ignored, since the file is
  // already complete under its final name.
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Shared by the manager, the handlers it returns and its TLS configurations, so it can outlive the
// Manager object.
struct Manager::State : Solver {
  ManagerOptions opt;
  std::vector<std::string> domains;  // lower case, in the configured order
  std::filesystem::path dir;
  std::unique_ptr<Client> client;

  // Outcome of one running order. Waiters hold their own shared_ptr, so they can still read it
  // after Get has removed it from `flights`.
  struct Flight {
    bool done = false;
    std::optional<Error> error;
  };
  struct Backoff {
    Time until;
    // Length of the latest wait; zero means no failure since the last success.
    std::chrono::seconds next{0};
  };

  // Guards the maps below, `alpn_key` and `orders`. The members above are set during construction
  // and read without it afterwards.
  mutable std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::shared_ptr<const Loaded>> certs;
  std::map<std::string, std::shared_ptr<Flight>> flights;
  std::map<std::string, Backoff> backoff;
  std::map<std::string, std::string> http_tokens;  // token → key authorisation
  std::map<std::string, std::shared_ptr<const Loaded>> alpn_certs;  // domain → challenge cert
  std::optional<Key> alpn_key;
  int orders = 0;

  // Compares exactly, so callers pass the name through Lower first.
  bool Configured(const std::string& name) const {
    return std::find(domains.begin(), domains.end(), name) != domains.end();
  }

  Time Now() const { return opt.clock->Now(); }

  // Solver.
  std::vector<std::string> Types() const override { return opt.challenge_types; }
  void Present(const std::string& domain, const std::string& type, const std::string& token,
               const std::string& key_auth) override {
    std::lock_guard lock(mu);
    if (type == "http-01") {
      http_tokens[token] = key_auth;
    } else if (type == "tls-alpn-01") {
      // One key, made at the first such challenge, serves all later challenge certificates.
      if (!alpn_key) alpn_key = Key::Generate();
      std::string pem = MakeChallengeCertificate(*alpn_key, domain, key_auth);
      // The validity stays default because the challenge path in OnClientHello does not look at
      // it.
      alpn_certs[domain] = Load(*alpn_key, pem, {});
    }
  }
  void CleanUp(const std::string& domain, const std::string& type, const std::string& token) override {
    std::lock_guard lock(mu);
    if (type == "http-01") http_tokens.erase(token);
    if (type == "tls-alpn-01") alpn_certs.erase(domain);
  }

  // Runs without `mu` held until the new certificate is stored: Obtain takes time and needs
  // Present and CleanUp, which lock it themselves. An exception leaves the previous certificate in
  // place.
  void Issue(const Context& ctx, const std::string& name) {
    Key key = Key::Generate();
    std::string chain = client->Obtain(ctx, name, key, *this);
    // Checked before caching or serving, so a chain that fails the check reaches neither the disk
    // nor a handshake.
    ChainInfo info = CheckChain(chain, key, name);
    auto loaded = Load(key, chain, info);
    try {
      // Key first, then chain: ReadCache splits the file at the first certificate marker.
      WriteFileAtomic(dir / name, key.PEM() + chain);
    } catch (const Error& e) {
      // The certificate still serves from memory; the next start orders a new one.
      opt.logger.Warn("acme: cache write failed", {{"domain", name}, {"error", e}});
    }
    std::lock_guard lock(mu);
    certs[name] = std::move(loaded);
  }

  // Whether Get(name, false) answers without waiting: a certificate for `name` that is still
  // valid is at hand.
  bool Ready(const std::string& name) {
    std::lock_guard lock(mu);
    auto have = certs.find(name);
    return have != certs.end() && Now() < have->second->info.not_after;
  }

  // The certificate to serve for `name`; orders one when there is none (or when `renew`),
  // sharing the order with concurrent callers.
  std::shared_ptr<const Loaded> Get(const Context& ctx, const std::string& name, bool renew) {
    std::unique_lock lock(mu);
    auto have = certs.find(name);
    if (!renew && have != certs.end() && Now() < have->second->info.not_after) return have->second;
    // A running order is joined even by a renewal, and this comes before the back-off test, so a
    // caller arriving during a retry waits for its result.
    if (auto f = flights.find(name); f != flights.end()) {
      std::shared_ptr<Flight> flight = f->second;
      cv.wait(lock, [&] { return flight->done; });
      if (flight->error) throw *flight->error;
      // The entry is sure to exist: Issue stores it before the flight is marked done, and nothing
      // erases from `certs`.
      return certs.at(name);
    }
    // A renewal is held back here as well, although the old certificate may still be valid.
    if (auto b = backoff.find(name); b != backoff.end() && Now() < b->second.until) {
      throw Error(kErrBackingOff);
    }
    auto flight = std::make_shared<Flight>();
    // Registered before the lock is released; otherwise a second caller could start its own order
    // for the same name.
    flights[name] = flight;
    ++orders;
    lock.unlock();
    // Errors are kept instead of thrown at once, because the flight must be finished first or its
    // waiters would block for good.
    std::optional<Error> failure;
    try {
      Issue(ctx, name);
    } catch (const Error& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = Error(fmt::format("acme: {}", e.what()));
    }
    lock.lock();
    flights.erase(name);
    flight->done = true;
    if (failure) {
      Backoff& b = backoff[name];
      // With the default options the waits after successive failures are 1, 2, 4, 8, 16 and 32
      // minutes, then 60, since 64 exceeds the maximum. A success erases the entry and the next
      // failure starts at 1 again.
      b.next = b.next.count() == 0 ? opt.backoff : std::min(b.next * 2, opt.backoff_max);
      b.until = Now() + b.next;
      flight->error = failure;
      opt.logger.Warn("acme: certificate order failed",
                      {{"domain", name}, {"error", *failure}, {"retry_in_seconds", b.next.count()}});
    } else {
      backoff.erase(name);
    }
    cv.notify_all();
    if (failure) throw *failure;
    return certs.at(name);
  }

  // Takes no lock because it runs inside the constructor, before the state is shared.
  void ReadCache() {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Error(fmt::format("acme: cache: create {}: {}", dir.string(), ec.message()));
    ::chmod(dir.c_str(), 0700);

    std::optional<Key> account;
    if (std::optional<std::string> pem = ReadFile(dir / kAccountFile)) {
      try {
        account = Key::FromPEM(*pem);
      } catch (const Error& e) {
        opt.logger.Warn("acme: cache file unreadable, replacing it",
                        {{"file", std::string(kAccountFile)}, {"error", e}});
      }
    }
    // Covers both a missing and an unreadable file. The key is written back so that the next start
    // uses the same one.
    if (!account) {
      account = Key::Generate();
      WriteFileAtomic(dir / kAccountFile, account->PEM());
    }
    client = std::make_unique<Client>(opt.client, *account);

    for (const std::string& name : domains) {
      std::optional<std::string> text = ReadFile(dir / name);
      // A name without a file is not ordered here; the first call to Get for it does that.
      if (!text) continue;
      try {
        std::size_t cut = text->find(kCertBegin);
        if (cut == std::string::npos) throw errors::Detail(Error(kErrKey), "no certificate");
        Key key = Key::FromPEM(std::string_view(*text).substr(0, cut));
        std::string chain = text->substr(cut);
        // CheckChain ties the chain to this key and name, so a file mixed up with another domain's
        // is rejected. The whole entry is built before it enters the map.
        certs[name] = Load(key, chain, CheckChain(chain, key, name));
      } catch (const Error& e) {
        opt.logger.Warn("acme: cache file unreadable, replacing it", {{"file", name}, {"error", e}});
      }
    }
  }
};

namespace {

// The first host name of the SNI extension, or empty.
std::string ServerName(SSL* ssl) {
  const unsigned char* p = nullptr;
  std::size_t len = 0;
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &p, &len) != 1 || len < 5) return {};
  std::size_t list = (std::size_t(p[0]) << 8) | p[1];
  if (list + 2 != len || p[2] != TLSEXT_NAMETYPE_host_name) return {};
  std::size_t n = (std::size_t(p[3]) << 8) | p[4];
  if (n + 5 > len) return {};
  return std::string(reinterpret_cast<const char*>(p + 5), n);
}

// The protocols the client offers, in its order.
std::vector<std::string> OfferedProtocols(SSL* ssl) {
  std::vector<std::string> out;
  const unsigned char* p = nullptr;
  std::size_t len = 0;
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &p,
                                &len) != 1 ||
      len < 2) {
    return out;
  }
  // Skips the two-byte list length; each entry is a length byte and its text. For "h2" and
  // "http/1.1" `i` goes 2, 5, 14 and stops at `len`. An entry running past the end stops the loop,
  // keeping those before it.
  std::size_t i = 2;
  while (i < len) {
    std::size_t n = p[i];
    if (i + 1 + n > len) break;
    out.emplace_back(reinterpret_cast<const char*>(p + i + 1), n);
    i += 1 + n;
  }
  return out;
}

// Runs before OpenSSL has chosen a certificate or protocol, so both extensions are read from the
// raw hello.
int OnClientHello(SSL* ssl, int* alert, void* arg) {
  auto* st = static_cast<Manager::State*>(arg);
  std::string name = Lower(ServerName(ssl));
  *alert = SSL_AD_UNRECOGNIZED_NAME;
  if (name.empty() || !st->Configured(name)) return SSL_CLIENT_HELLO_ERROR;
  std::vector<std::string> offered = OfferedProtocols(ssl);
  std::shared_ptr<const Loaded> cert;
  // Only a hello offering this protocol alone counts as a challenge; one that lists it among
  // others gets the ordinary certificate.
  if (offered.size() == 1 && offered[0] == kAcmeTLS) {
    std::lock_guard lock(st->mu);
    auto it = st->alpn_certs.find(name);
    if (it == st->alpn_certs.end()) return SSL_CLIENT_HELLO_ERROR;
    cert = it->second;
  } else {
    // An order waits for the authority, which for tls-alpn-01 connects back to this very
    // server: on an event loop that wait would hold up the loop's other handshakes, the
    // authority's among them. The server calls again on a handler thread.
    if (server::OnEventLoop() && !st->Ready(name)) return SSL_CLIENT_HELLO_RETRY;
    try {
      cert = st->Get(Context(), name, false);
    } catch (const Error&) {
      *alert = SSL_AD_INTERNAL_ERROR;
      return SSL_CLIENT_HELLO_ERROR;  // the failure is logged where the order failed
    }
  }
  // OpenSSL takes its own references, so the connection keeps working if a renewal replaces the
  // map entry. The final 1 lets it overwrite a certificate already set.
  if (SSL_use_cert_and_key(ssl, cert->leaf, cert->key, cert->chain, 1) != 1) {
    ERR_clear_error();
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_CLIENT_HELLO_ERROR;
  }
  return SSL_CLIENT_HELLO_SUCCESS;
}

// The TLS configuration keeps the manager's state alive for handshakes still running when the
// manager goes.
int StateIndex() {
  // The static registers the slot once per process. Its callback deletes the shared_ptr when
  // OpenSSL frees the SSL_CTX, which each connection also references.
  static const int index = SSL_CTX_get_ex_new_index(
      0, nullptr, nullptr, nullptr,
      [](void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
        delete static_cast<std::shared_ptr<Manager::State>*>(ptr);
      });
  return index;
}

int OnALPN(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
           unsigned int inlen, void*) {
  // Length-prefixed names in the server's order of preference, which decides over the client's. It
  // is static because `*out` points into it after the return.
  static const unsigned char kProtocols[] = {2,   'h', '2', 8,   'h', 't', 't', 'p', '/', '1', '.',
                                             '1', 10,  'a', 'c', 'm', 'e', '-', 't', 'l', 's', '/',
                                             '1'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kProtocols, sizeof kProtocols, in, inlen) ==
      OPENSSL_NPN_NEGOTIATED) {
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }
  // Without a common protocol the handshake goes on with none selected.
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

Manager::Manager(ManagerOptions options) : state_(std::make_shared<State>()) {
  State& st = *state_;
  st.opt = std::move(options);
  if (!st.opt.clock) st.opt.clock = std::make_shared<clock::System>();
  for (const std::string& d : st.opt.domains) {
    std::string name = Lower(d);
    // Names become file names in the cache: only host name characters, no leading dot.
    bool ok = !name.empty() && name[0] != '.' && name.find("..") == std::string::npos &&
              std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
              });
    if (!ok) throw Error(fmt::format("acme: invalid domain {}", d));
    // Duplicates are judged after lowering, so "Example.com" and "example.com" give one entry.
    if (!st.Configured(name)) st.domains.push_back(name);
  }
  st.dir = st.opt.cache_dir;
  st.ReadCache();
}

Manager::~Manager() {
  if (renewal_.joinable()) {
    // The thread uses this object, so it must have ended before the members are destroyed.
    renewal_.request_stop();
    renewal_.join();
  }
}

std::string Manager::CertificatePEM(const Context& ctx, std::string_view server_name) {
  std::string name = Lower(server_name);
  if (name.empty() || !state_->Configured(name)) throw Error(kErrHostNotAllowed);
  return state_->Get(ctx, name, false)->chain_pem;
}

std::shared_ptr<const server::TLSConfig> Manager::TLSConfig() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) throw Error(server::kErrTLSConfig);
  auto config = server::TLSConfig::FromNative(ctx);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // This copy owns the state for as long as the SSL_CTX lives, which keeps the raw pointer given
  // to the hello callback on the next line valid.
  SSL_CTX_set_ex_data(ctx, StateIndex(), new std::shared_ptr<State>(state_));
  SSL_CTX_set_client_hello_cb(ctx, &OnClientHello, state_.get());
  SSL_CTX_set_alpn_select_cb(ctx, &OnALPN, nullptr);
  return config;
}

server::Handler Manager::HTTPHandler(server::Handler next) {
  std::shared_ptr<State> st = state_;
  return [st, next = std::move(next)](const Context& ctx, server::Request& req,
                                      server::ResponseWriter& w) {
    if (!req.path().starts_with(kChallengePrefix)) {
      next(ctx, req, w);
      return;
    }
    std::string token = req.path().substr(kChallengePrefix.size());
    std::optional<std::string> answer;
    {
      // The answer is copied out so that the response is written without holding the lock.
      std::lock_guard lock(st->mu);
      if (auto it = st->http_tokens.find(token); it != st->http_tokens.end()) answer = it->second;
    }
    w.headers().Set("Content-Type", "text/plain");
    if (!answer) {
      w.WriteHeader(404);
      if (!req.IsHead()) w.Write("not found\n");
      return;
    }
    w.WriteHeader(200);
    if (!req.IsHead()) w.Write(*answer);
  };
}

void Manager::RenewDue(const Context& ctx) {
  // Names are gathered first because Get locks the same non-recursive mutex.
  std::vector<std::string> due;
  {
    std::lock_guard lock(state_->mu);
    Time now = state_->Now();
    for (const auto& [name, cert] : state_->certs) {
      auto life = cert->info.not_after - cert->info.not_before;
      // For a 90-day certificate `life / 3` is 30 days, so it is due from day 60.
      if (now >= cert->info.not_after - life / 3) due.push_back(name);
    }
  }
  for (const std::string& name : due) {
    if (ctx.Done()) return;
    try {
      state_->Get(ctx, name, true);
      state_->opt.logger.Info("acme: certificate renewed", {{"domain", name}});
    } catch (const Error&) {
      // Logged with its back-off by Get; the old certificate keeps serving.
    }
  }
}

void Manager::StartRenewal() {
  if (renewal_.joinable()) return;
  renewal_ = std::jthread([this](std::stop_token stop) {
    auto [ctx, cancel] = Context().WithCancel();
    // Turns the thread's stop request into a cancelled context, which ends the loop. The first
    // check runs at once, before any sleep.
    std::stop_callback on_stop(stop, [&cancel] { cancel(); });
    while (!ctx.Done()) {
      RenewDue(ctx);
      if (!ctx.SleepFor(state_->opt.renew_check)) return;
    }
  });
}

int Manager::orders() const {
  std::lock_guard lock(state_->mu);
  return state_->orders;
}

server::Handler RedirectHandler(std::vector<std::string> domains) {
  return [domains = std::move(domains)](const Context&, server::Request& req,
                                        server::ResponseWriter& w) {
    std::string host(req.host());
    try {
      host = SplitHostPort(host).host;
    } catch (const Error&) {
      // No port, or not splittable: the whole host text.
    }
    bool known = std::any_of(domains.begin(), domains.end(),
                             [&](const std::string& d) { return Lower(d) == Lower(host); });
    // The emptiness test guards front(); with no domains the request's host stays.
    if (!known && !domains.empty()) host = domains.front();
    std::string target = req.target();
    // A request line may carry a full URL instead of a path; the target is then rebuilt from the
    // parsed path and query.
    if (!target.starts_with('/')) {
      target = req.raw_path().empty() ? req.path() : req.raw_path();
      if (!req.raw_query().empty()) target += "?" + req.raw_query();
    }
    w.headers().Set("Location", "https://" + host + target);
    w.WriteHeader(301);
  };
}

}  // namespace vorlo::http::acme
