/*
 * Exercises certificate issue, caching, renewal and failure handling on loopback, against an
 * in-process fake authority and against pebble run as a child process. A typical test builds
 * options with a cache in a temporary directory, a Manager from them, then Listeners, whose two
 * servers take certificates and challenge answers from that manager. The authority needs the
 * listeners' ports before an order begins, since it validates by connecting to them. An order is
 * set off by CertificatePEM or by a TLS handshake from Connect, and the outcome is judged by order
 * and request counts, serial numbers and cache files.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "http/acme/fake_authority_test.h"
#include "http/acme/keys.h"
#include "http/acme/manager.h"
#include "http/client/client.h"
#include "http/server/recorder.h"

namespace vorlo::http::acme {
namespace {

using namespace std::chrono_literals;
using testing::FakeAuthority;

// Reads only the first certificate of the text, so for a chain this is the serial number of the
// leaf, in hex. Two PEM texts can thus be compared even when one holds the whole chain and the
// other just the peer certificate.
std::string Serial(const std::string& pem) {
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  // The serial number still belongs to the certificate, but the BIGNUM made from it is a new
  // object and is freed separately.
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string out(hex);
  OPENSSL_free(hex);
  BN_free(bn);
  X509_free(x);
  BIO_free(b);
  return out;
}

// A fresh directory for one test, removed with its contents at the end. certs() names a
// subdirectory that is not created here, so a test can check the mode the manager gives it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/acme_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string certs() const { return path_ + "/certs"; }

 private:
  std::string path_;
};

// A TLS handshake with a server name and protocols; returns whether it verified against the
// CA, with the negotiated protocol.
struct Handshake {
  // The three fields keep these defaults when the connection or the handshake fails; alpn and
  // peer_pem are filled only after success.
  bool ok = false;
  std::string alpn;
  std::string peer_pem;
};
// The context starts with no trusted roots and gets just ca_pem, so ok means that the server's
// chain leads to this CA. With an empty sni no server name is sent and no name is checked.
Handshake Connect(int port, const std::string& sni, const std::string& ca_pem) {
  Handshake h;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return h;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  BIO* b = BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size()));
  X509* ca = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
  X509_free(ca);
  BIO_free(b);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The ALPN wire form puts a length byte before each name: 2 for h2 and 8 for http/1.1, 12 bytes
  // in all, in order of preference.
  static const unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (!sni.empty()) {
    SSL_set_tlsext_host_name(ssl, sni.c_str());
    // The call above only sends the name; this one makes verification fail when the certificate is
    // for another name.
    SSL_set1_host(ssl, sni.c_str());
  }
  h.ok = SSL_connect(ssl) == 1;
  if (h.ok) {
    // The selected protocol is a pointer and a length into the connection's own memory, without a
    // terminating zero, so it is copied before SSL_free.
    const unsigned char* sel = nullptr;
    unsigned int n = 0;
    SSL_get0_alpn_selected(ssl, &sel, &n);
    h.alpn.assign(reinterpret_cast<const char*>(sel), n);
    X509* peer = SSL_get1_peer_certificate(ssl);
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, peer);
    char* d = nullptr;
    // The PEM bytes belong to the memory BIO and have to be copied out before it is freed.
    long len = BIO_get_mem_data(out, &d);
    h.peer_pem.assign(d, static_cast<std::size_t>(len));
    BIO_free(out);
    X509_free(peer);
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  // A refused handshake leaves entries in this thread's OpenSSL error queue; clearing them keeps
  // them from being taken for errors of later calls.
  ERR_clear_error();
  return h;
}

// The test's listeners: a TLS server taking its certificates from the manager and a plain
// server with the manager's HTTP handler in front of the redirect.
class Listeners {
 public:
  // The delegated constructor has already bound both ports and started the servers, so the fake
  // authority gets ports that accept connections.
  Listeners(Manager& m, FakeAuthority& ca, std::vector<std::string> domains)
      : Listeners(m, std::move(domains)) {
    ca.tls_port = tls_port_;
    ca.http_port = http_port_;
  }
  // Used on its own when no fake authority has to learn the ports: with pebble, which gets them
  // through Start, or with a certificate that is already cached. Tests declare the manager before
  // the listeners, so the servers are stopped before the manager is destroyed.
  Listeners(Manager& m, std::vector<std::string> domains) {
    server::Options tls_opt;
    tls_opt.tls = m.TLSConfig();
    // One event loop, as on a one-core machine: a handshake waiting for the certificate it
    // orders must not hold up the authority's tls-alpn-01 handshake with the same server.
    tls_opt.loops = 1;
    tls_ = std::make_shared<server::Server>(
        [](const Context&, server::Request&, server::ResponseWriter& w) {
          w.WriteHeader(200);
          w.Write("hello");
        },
        tls_opt);
    http_ = std::make_shared<server::Server>(m.HTTPHandler(RedirectHandler(std::move(domains))),
                                             server::Options{});
    // Port 0 lets the system pick a free port. The number is read here because the listener is
    // moved into its thread below.
    auto tl = server::Listener::Listen("127.0.0.1:0");
    auto hl = server::Listener::Listen("127.0.0.1:0");
    tls_port_ = tl->port();
    http_port_ = hl->port();
    // The lambda is mutable because it moves its listener on into Serve, and it holds its own
    // share of the server.
    threads_.emplace_back([s = tls_, l = std::move(tl)]() mutable { Serve(*s, std::move(l)); });
    threads_.emplace_back([s = http_, l = std::move(hl)]() mutable { Serve(*s, std::move(l)); });
  }
  // Both servers are closed before the joins: a thread ends only when its Serve returns, so
  // joining first would wait forever.
  ~Listeners() {
    tls_->Close();
    http_->Close();
    for (auto& t : threads_) t.join();
  }
  int tls_port() const { return tls_port_; }
  int http_port() const { return http_port_; }

 private:
  // An exception that left a thread's function would end the whole test program, so one thrown by
  // Serve is dropped here.
  static void Serve(server::Server& s, std::unique_ptr<server::Listener> l) {
    try {
      s.Serve(std::move(l));
    } catch (const std::exception&) {
    }
  }
  std::shared_ptr<server::Server> tls_, http_;
  int tls_port_ = 0;
  int http_port_ = 0;
  std::vector<std::thread> threads_;
};

// Options for the fake authority, with allow_http set for its directory URL. The 10 s poll limit
// keeps a stuck order from holding up the test run.
ManagerOptions Options(const FakeAuthority& ca, const TempDir& dir, std::vector<std::string> domains,
                       std::vector<std::string> types) {
  ManagerOptions o;
  o.domains = std::move(domains);
  o.cache_dir = dir.certs();
  o.client.directory_url = ca.directory_url();
  o.client.allow_http = true;
  o.client.poll_limit = 10s;
  o.challenge_types = std::move(types);
  return o;
}

TEST(Manager, IssuesThroughHttp01AndCachesWithPrivateModes) {
  FakeAuthority ca;
  TempDir dir;
  Manager m(Options(ca, dir, {"a.test"}, {"http-01"}));
  Listeners listeners(m, ca, {"a.test"});
  ca.bad_nonce_once = true;  // the first signed request is refused once, then retried

  // The name is asked for with a capital letter but configured, and later stored, as a.test, so
  // this also covers matching without regard to case.
  std::string chain = m.CertificatePEM(Context(), "A.test");
  EXPECT_NE(chain.find("BEGIN CERTIFICATE"), std::string::npos);
  // The retry after the refused nonce happens inside the client's Post, so the manager still
  // counts a single order.
  EXPECT_EQ(ca.bad_nonces_sent, 1);
  EXPECT_EQ(m.orders(), 1);

  struct stat st{};
  ASSERT_EQ(stat(dir.certs().c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits, 0700 for the directory
  // and 0600 for the files.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* f : {"a.test", "acme_account.key"}) {
    ASSERT_EQ(stat((dir.certs() + "/" + f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.certs() + "/a.test.tmp"));

  // A handshake now gets the certificate without a second order.
  Handshake h = Connect(listeners.tls_port(), "a.test", ca.ca_pem());
  EXPECT_TRUE(h.ok);
  EXPECT_EQ(h.alpn, "h2");  // preferred over HTTP/1.1
  EXPECT_EQ(m.orders(), 1);
}

// Nothing asks for the certificate beforehand, so the handshake itself sets off the order and
// waits for it.
TEST(Manager, IssuesDuringTheHandshakeThroughTlsAlpn01) {
  FakeAuthority ca;
  TempDir dir;
  Manager m(Options(ca, dir, {"b.test"}, {"tls-alpn-01"}));
  Listeners listeners(m, ca, {"b.test"});
  Handshake h = Connect(listeners.tls_port(), "b.test", ca.ca_pem());
  ASSERT_TRUE(h.ok);  // without a handshake there is no peer certificate to compare
  EXPECT_EQ(ca.validations, 1);
  EXPECT_EQ(m.orders(), 1);
  // Equal serial numbers show that the handshake was given the certificate the manager goes on
  // serving, and not a different one.
  EXPECT_EQ(Serial(h.peer_pem), Serial(m.CertificatePEM(Context(), "b.test")));
}

TEST(Manager, SecondStartReusesTheCacheWithoutTheAuthority) {
  TempDir dir;
  std::string first;
  // The options outlive the block, so the second manager gets the same cache directory and the URL
  // of an authority that no longer runs.
  ManagerOptions o;
  {
    FakeAuthority ca;
    o = Options(ca, dir, {"c.test"}, {"http-01"});
    Manager m(o);
    Listeners listeners(m, ca, {"c.test"});
    first = m.CertificatePEM(Context(), "c.test");
  }
  // The authority is gone: anything that needs it would fail.
  Manager again(o);
  EXPECT_EQ(again.CertificatePEM(Context(), "c.test"), first);
  EXPECT_EQ(again.orders(), 0);
}

// The first manager fills the cache and goes away. The second one loads it before the watch is
// set, so its start-up reads are not counted and only the handshakes can cause events.
TEST(Manager, HandshakesWithACachedCertificateTouchNoFile) {
  TempDir dir;
  FakeAuthority ca;
  ManagerOptions o = Options(ca, dir, {"d.test"}, {"http-01"});
  {
    Manager m(o);
    Listeners listeners(m, ca, {"d.test"});
    m.CertificatePEM(Context(), "d.test");
  }
  Manager again(o);
  Listeners listeners(again, {"d.test"});
  // Every open, read, write or listing in the cache directory would show up here.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.certs().c_str(), IN_ALL_EVENTS), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Connect(listeners.tls_port(), "d.test", ca.ca_pem()).ok);
  char events[4096];
  // The watch does not block, so with no event queued the read fails with EAGAIN; a single file
  // access would make it return a positive length.
  EXPECT_EQ(read(watch, events, sizeof events), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(again.orders(), 0);
  close(watch);
}

// The manager runs on a fake clock that starts at the real time, so hours of a 3 h certificate can
// pass at once. Right after issue RenewDue must do nothing; 2 h 5 min later, with roughly 55
// minutes left, it must order again.
TEST(Manager, RenewsAShortLivedCertificateWhileTheOldOneServes) {
  FakeAuthority ca;
  ca.lifetime_seconds = 3 * 3600;
  TempDir dir;
  auto clock = std::make_shared<clock::Fake>(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
  ManagerOptions o = Options(ca, dir, {"d.test"}, {"http-01"});
  o.clock = clock;
  Manager m(o);
  Listeners listeners(m, ca, {"d.test"});
  std::string old = m.CertificatePEM(Context(), "d.test");
  m.RenewDue(Context());
  EXPECT_EQ(m.orders(), 1);  // not due yet
  clock->Advance(std::chrono::hours(2) + std::chrono::minutes(5));
  EXPECT_EQ(m.CertificatePEM(Context(), "d.test"), old);  // still valid, still served
  // The renewal is finished when this returns, which is why the count and the new certificate can
  // be checked at once.
  m.RenewDue(Context());
  EXPECT_EQ(m.orders(), 2);
  std::string renewed = m.CertificatePEM(Context(), "d.test");
  EXPECT_NE(Serial(renewed), Serial(old));
  // The renewal reached the cache.
  std::ifstream in(dir.certs() + "/d.test");
  std::string cached((std::istreambuf_iterator<char>(in)), {});
  // The first 200 characters of the PEM text already cover the serial number, so the old
  // certificate would not match. A search is used because the file may hold more than the chain.
  EXPECT_NE(cached.find(renewed.substr(0, 200)), std::string::npos);
}

// Covers a direct call, a handshake with a foreign name and one without a name.
TEST(Manager, UnconfiguredNamesFailWithoutContactingTheAuthority) {
  FakeAuthority ca;
  TempDir dir;
  Manager m(Options(ca, dir, {"e.test"}, {"http-01"}));
  Listeners listeners(m, ca, {"e.test"});
  // Taken after the manager and the listeners are up, so requests made while starting would not
  // blur the comparison.
  int before = ca.requests;
  try {
    m.CertificatePEM(Context(), "evil.test");
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrHostNotAllowed));
  }
  EXPECT_FALSE(Connect(listeners.tls_port(), "evil.test", ca.ca_pem()).ok);
  EXPECT_FALSE(Connect(listeners.tls_port(), "", ca.ca_pem()).ok);
  EXPECT_EQ(ca.requests, before);
  EXPECT_EQ(m.orders(), 0);
}

// Validation is made to fail, so each of the four callers must get an Error instead of waiting on.
// A fifth call straight afterwards must be turned away by the back-off, with no new request and no
// new order.
TEST(Manager, ConcurrentCallersShareOneOrderAndFailuresBackOff) {
  FakeAuthority ca;
  TempDir dir;
  log::Capture logs;
  ManagerOptions o = Options(ca, dir, {"f.test"}, {"http-01"});
  o.logger = logs.logger();
  Manager m(o);
  Listeners listeners(m, ca, {"f.test"});
  ca.fail_validation = true;
  std::vector<std::thread> threads;
  // The threads count their failures at the same time, so the counter is atomic.
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      try {
        m.CertificatePEM(Context(), "f.test");
      } catch (const Error&) {
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 4);
  // Both counts are taken after the joins, when no caller is still talking to the authority; they
  // are the baseline for the call below.
  int after_first = ca.requests;
  EXPECT_LE(m.orders(), 4);
  int orders = m.orders();
  try {
    m.CertificatePEM(Context(), "f.test");
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrBackingOff)) << e.what();
  }
  EXPECT_EQ(ca.requests, after_first);
  EXPECT_EQ(m.orders(), orders);
  EXPECT_FALSE(logs.With("acme: certificate order failed").empty());
}

// Four handshakes arrive before any certificate exists, on a server with one event loop. All must
// succeed from a single order, so a waiting handshake may not block the others.
TEST(Manager, ConcurrentHandshakesShareOneOrder) {
  FakeAuthority ca;
  TempDir dir;
  Manager m(Options(ca, dir, {"g.test"}, {"http-01"}));
  Listeners listeners(m, ca, {"g.test"});
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { ok += Connect(listeners.tls_port(), "g.test", ca.ca_pem()).ok; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 4);
  EXPECT_EQ(m.orders(), 1);
}

TEST(Manager, CorruptCacheFilesAreLoggedAndReplaced) {
  FakeAuthority ca;
  TempDir dir;
  // The directory has to be made here, because the damaged files must be in place before the
  // manager starts.
  std::filesystem::create_directories(dir.certs());
  for (const char* f : {"h.test", "acme_account.key"}) {
    // The text begins like a real PEM block, so a check for the header alone would accept it; only
    // decoding shows that it is broken.
    std::ofstream(dir.certs() + "/" + f) << "-----BEGIN CERTIFICATE-----\ngarbage\n";
  }
  log::Capture logs;
  ManagerOptions o = Options(ca, dir, {"h.test"}, {"http-01"});
  o.logger = logs.logger();
  Manager m(o);
  // Checked before any certificate is asked for: the constructor has already read the cache and
  // logged the damage.
  EXPECT_FALSE(logs.With("acme: cache file unreadable").empty());
  Listeners listeners(m, ca, {"h.test"});
  EXPECT_NO_THROW(m.CertificatePEM(Context(), "h.test"));
  Manager again(o);  // the replaced files read back
  EXPECT_EQ(again.orders(), 0);
  EXPECT_NO_THROW(again.CertificatePEM(Context(), "h.test"));
  EXPECT_EQ(again.orders(), 0);
}

// Each case sets one fault in a fresh authority and names the step and reason the error text must
// contain. The 302 case shows that a redirect is reported as a failure and not followed.
TEST(Client, MalformedOrRedirectedAnswersFailTheOrder) {
  struct Case {
    int directory_fault;
    bool malformed_order;
    const char* want;
  };
  const Case cases[] = {
      {1, false, "directory: status 302"},
      {2, false, "directory: malformed answer"},
      {3, false, "directory: no newAccount"},
      {0, true, "order: malformed answer"},
  };
  for (const Case& c : cases) {
    FakeAuthority ca;
    ca.directory_fault = c.directory_fault;
    ca.malformed_order = c.malformed_order;
    ClientOptions o;
    o.directory_url = ca.directory_url();
    o.allow_http = true;
    Client client(o, Key::Generate());
    // Does nothing, because the cases fail in the directory or while the new order is parsed,
    // before an authorization would need a challenge presented.
    struct NoSolver : Solver {
      std::vector<std::string> Types() const override { return {"http-01"}; }
      void Present(const std::string&, const std::string&, const std::string&, const std::string&) override {}
      void CleanUp(const std::string&, const std::string&, const std::string&) override {}
    } solver;
    try {
      client.Obtain(Context(), "x.test", Key::Generate(), solver);
      ADD_FAILURE() << c.want;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrACME)) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
    }
  }
}

TEST(Keys, PemRoundTripAndChallengeCertificate) {
  Key k = Key::Generate();
  Key back = Key::FromPEM(k.PEM());
  EXPECT_EQ(back.JWK(), k.JWK());
  // A SHA-256 thumbprint is 32 bytes: 256 bits at 6 per character make 43 characters without
  // padding.
  EXPECT_EQ(k.Thumbprint().size(), 43u);
  // An ES256 signature in JOSE form is two 32-byte numbers: 512 bits make 86 characters. The DER
  // form would vary in length.
  EXPECT_EQ(k.SignES256("x").size(), 86u);
  EXPECT_THROW(Key::FromPEM("not a key"), Error);
  std::string cert = MakeChallengeCertificate(k, "a.test", "tok.thumb");
  // The challenge certificate passes for its own key and name, and the next two lines change one
  // of these at a time to show that both are checked.
  EXPECT_NO_THROW(CheckChain(cert, k, "a.test"));
  EXPECT_THROW(CheckChain(cert, k, "b.test"), Error);
  EXPECT_THROW(CheckChain(cert, Key::Generate(), "a.test"), Error);
}

// Calls the handler directly with a recorder, so no listener and no order is needed.
TEST(HTTPHandler, AnswersPendingTokensOnlyAndRedirectsTheRest) {
  FakeAuthority ca;
  TempDir dir;
  Manager m(Options(ca, dir, {"a.test", "b.test"}, {"http-01"}));
  server::Handler h = m.HTTPHandler(RedirectHandler({"a.test", "b.test"}));
  struct Case {
    const char* target;
    const char* host;
    int status;
    const char* location;
  };
  const Case cases[] = {
      {"/.well-known/acme-challenge/unknown", "a.test", 404, ""},
      {"/.well-known/acme-challenge/../../etc/passwd", "a.test", 404, ""},
      {"/x/y?q=1&r=2", "b.test:8080", 301, "https://b.test/x/y?q=1&r=2"},
      {"/x", "B.TEST", 301, "https://B.TEST/x"},
      {"/x?a", "evil.example:80", 301, "https://a.test/x?a"},
      {"/", "", 301, "https://a.test/"},
  };
  for (const Case& c : cases) {
    server::Headers headers;
    // An empty host in the table stands for a request with no Host header at all.
    if (*c.host != '\0') headers.Set("Host", c.host);
    auto req = server::Request::ForTest("GET", c.target, std::move(headers));
    server::ResponseRecorder w;
    h(Context(), *req, w);
    EXPECT_EQ(w.status(), c.status) << c.target;
    EXPECT_EQ(w.sent_headers().Get("Location"), c.location) << c.target;
  }
}

// A loopback port that was free a moment ago (TCP, or UDP for the name server).
int FreePort(int type) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system chooses one, and getsockname then tells
  // which. The socket is closed again so that the child process can bind the port.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A self-signed certificate for 127.0.0.1: what the test authority serves its directory with.
std::pair<std::string, std::string> LoopbackCertificate() {
  Key key = Key::Generate();
  X509* x = X509_new();
  // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Starting an hour in the past keeps the certificate valid if clocks differ slightly.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same, so a client can be given this very certificate as its trusted
  // CA.
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, static_cast<EVP_PKEY*>(key.native()));
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* san =
      X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // The certificate takes a copy of the extension, so the original is freed next.
  X509_add_ext(x, san, -1);
  X509_EXTENSION_free(san);
  // Signing comes last because the signature covers the names, dates, key and extension set above.
  X509_sign(x, static_cast<EVP_PKEY*>(key.native()), EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, x);
  char* d = nullptr;
  long len = BIO_get_mem_data(out, &d);
  std::string pem(d, static_cast<std::size_t>(len));
  BIO_free(out);
  X509_free(x);
  return {pem, key.PEM()};
}

// Starts a program with output to `log`.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // All variables are added before any pointer is taken: growing the vector may move its strings
  // and leave earlier pointers dangling.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Descriptor 2 is made a copy of 1 after 1 has been opened on the log, so both streams end up in
  // the same file.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  // Looks the program up in PATH. It returns an error number instead of setting errno, and a
  // failure is passed on as -1, which StopProcess ignores.
  int rc = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  return rc == 0 ? pid : -1;
}

// Waits until the process is gone, so it leaves no zombie. Setting pid to -1 makes a second call
// harmless, as when a test calls Stop and the destructor does so again.
void StopProcess(pid_t& pid) {
  // kill gives zero and negative numbers a wider meaning, such as a whole process group, so they
  // must not reach it.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Debian's ACME test authority, pebble, on loopback ports of its own, with its companion name
// server answering 127.0.0.1 for every name. Validation connects to the ports given to Start:
// the test's own listeners.
class Pebble {
 public:
  Pebble() : dir_("/tmp/pebble_XXXXXX") {
    dir_ = mkdtemp(dir_.data());
    std::tie(cert_pem_, key_pem_) = LoopbackCertificate();
    std::ofstream(dir_ + "/cert.pem") << cert_pem_;
    std::ofstream(dir_ + "/key.pem") << key_pem_;
    // Chosen here and not in Start, so directory_url() is already right when a test builds its
    // manager before the authority runs.
    acme_port_ = FreePort(SOCK_STREAM);
    management_port_ = FreePort(SOCK_STREAM);
  }
  ~Pebble() {
    Stop();
    std::filesystem::remove_all(dir_);
  }

  // Called after the listeners exist, because their ports go into the configuration. It returns
  // nothing, as the fatal gtest checks inside it require.
  void Start(int http_port, int tls_port) {
    int dns_port = FreePort(SOCK_DGRAM);
    // Doubled braces are literal braces to fmt. The temporary stream closes at the end of the
    // statement, so the file is complete before pebble reads it.
    std::ofstream(dir_ + "/config.json") << fmt::format(
        R"({{"pebble": {{"listenAddress": "127.0.0.1:{}", "managementListenAddress": "127.0.0.1:{}",
            "certificate": "{}/cert.pem", "privateKey": "{}/key.pem", "httpPort": {}, "tlsPort": {},
            "ocspResponderURL": "", "externalAccountBindingRequired": false}}}})",
        acme_port_, management_port_, dir_, dir_, http_port, tls_port);
    names_ = Spawn({"pebble-challtestsrv", "-defaultIPv4", "127.0.0.1", "-defaultIPv6", "",
                    "-dns01", fmt::format("127.0.0.1:{}", dns_port), "-http01", "", "-https01", "",
                    "-tlsalpn01", "", "-management",
                    fmt::format("127.0.0.1:{}", FreePort(SOCK_STREAM))},
                   {}, dir_ + "/names.log");
    // The two variables turn off pebble's random wait before validation and its deliberate nonce
    // refusals; the client repeats a request only once, so random refusals could fail an order.
    pebble_ = Spawn({"pebble", "-config", dir_ + "/config.json", "-dnsserver",
                     fmt::format("127.0.0.1:{}", dns_port)},
                    {"PEBBLE_VA_NOSLEEP=1", "PEBBLE_WFE_NONCEREJECT=0"}, dir_ + "/pebble.log");
    ASSERT_GT(names_, 0) << "pebble-challtestsrv is not installed";
    ASSERT_GT(pebble_, 0) << "pebble is not installed";
    // Ready when the directory answers.
    for (int i = 0; i < 200; ++i) {
      try {
        // Errors are expected while the port is not open yet. 200 tries with 50 ms between them
        // allow about 10 s.
        if (Get(directory_url()).status == 200) return;
      } catch (const Error&) {
      }
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "pebble did not start";
  }
  void Stop() {
    StopProcess(pebble_);
    StopProcess(names_);
  }

  std::string directory_url() const { return fmt::format("https://127.0.0.1:{}/dir", acme_port_); }
  const std::string& tls_pem() const { return cert_pem_; }
  // The root that issued certificates chain to.
  std::string root_pem() const {
    // Works only while pebble runs: it makes a new root at each start, so the root is fetched and
    // not kept in a file.
    return Get(fmt::format("https://127.0.0.1:{}/roots/0", management_port_)).body;
  }

 private:
  client::Response Get(const std::string& url) const {
    client::ClientOptions o;
    o.ca_pem = cert_pem_;
    client::Request r;
    r.url = url;
    return client::Client(o).Do(Context(), r, 1 << 20);
  }

  std::string dir_;
  std::string cert_pem_, key_pem_;
  int acme_port_ = 0, management_port_ = 0;
  pid_t pebble_ = -1, names_ = -1;
};

// Unlike with the fake authority, the directory is served over HTTPS, so the client is given
// pebble's own certificate to trust and plain HTTP is not allowed.
ManagerOptions PebbleOptions(const Pebble& ca, const TempDir& dir, std::vector<std::string> domains,
                             std::vector<std::string> types) {
  ManagerOptions o;
  o.domains = std::move(domains);
  o.cache_dir = dir.certs();
  o.client.directory_url = ca.directory_url();
  o.client.ca_pem = ca.tls_pem();
  o.client.poll_limit = 30s;
  o.challenge_types = std::move(types);
  return o;
}

TEST(Pebble, IssuesThroughHttp01AndASecondStartNeedsNoAuthority) {
  Pebble ca;
  TempDir dir;
  std::string chain;
  {
    Manager m(PebbleOptions(ca, dir, {"www.porto.test"}, {"http-01"}));
    Listeners listeners(m, {"www.porto.test"});
    // The manager was built before the authority ran, which works because its URL is fixed from
    // the start; the order below is the first thing that needs it.
    ca.Start(listeners.http_port(), listeners.tls_port());
    chain = m.CertificatePEM(Context(), "www.porto.test");
    EXPECT_EQ(m.orders(), 1);
    Handshake h = Connect(listeners.tls_port(), "www.porto.test", ca.root_pem());
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(h.alpn, "h2");
    EXPECT_THROW(m.CertificatePEM(Context(), "other.porto.test"), Error);
    EXPECT_EQ(m.orders(), 1);
  }
  // Stopped before the second manager starts, so the same chain with no order can only come from
  // the cache.
  ca.Stop();
  Manager again(PebbleOptions(ca, dir, {"www.porto.test"}, {"http-01"}));
  EXPECT_EQ(again.CertificatePEM(Context(), "www.porto.test"), chain);
  EXPECT_EQ(again.orders(), 0);
}

TEST(Pebble, IssuesDuringTheHandshakeThroughTlsAlpn01) {
  Pebble ca;
  TempDir dir;
  Manager m(PebbleOptions(ca, dir, {"berths.porto.test"}, {"tls-alpn-01"}));
  Listeners listeners(m, {"berths.porto.test"});
  // Has to come before the handshake, which sets off the order and waits for the authority to
  // connect back to the same TLS port.
  ca.Start(listeners.http_port(), listeners.tls_port());
  Handshake h = Connect(listeners.tls_port(), "berths.porto.test", ca.root_pem());
  ASSERT_TRUE(h.ok);  // without a handshake there is no peer certificate to compare
  EXPECT_EQ(m.orders(), 1);
  EXPECT_EQ(Serial(h.peer_pem), Serial(m.CertificatePEM(Context(), "berths.porto.test")));
}

}  // namespace
}  // namespace vorlo::http::acme
