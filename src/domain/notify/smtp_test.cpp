// The SMTP transport against a small server on loopback that the test runs: it records the
// session, can leave STARTTLS out or refuse a stage, and speaks TLS with a certificate made
// here.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "domain/notify/transport.h"

namespace vorlo::notify {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1 and localhost.
struct Cert {
  EVP_PKEY* key = nullptr;
  X509* x509 = nullptr;
  std::string pem;

  // The steps run in a fixed order: the subject is filled before it is copied to the issuer, and
  // the signature comes last because it covers all that was set before it. The validity runs from
  // one hour ago to one hour ahead, so a clock that is slightly off does not break the handshake.
  Cert() {
    key = EVP_EC_gen("P-256");
    x509 = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
    X509_set_pubkey(x509, key);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-signed, so its own PEM can serve the
    // client as the trust anchor.
    X509_set_issuer_name(x509, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x509, x509, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name,
                                              "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(x509, ext, -1);
    X509_EXTENSION_free(ext);
    X509_sign(x509, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x509);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied into pem before the BIO
    // is freed.
    long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
  }
  ~Cert() {
    X509_free(x509);
    EVP_PKEY_free(key);
  }
};

// Built on first use and shared by the stubs and the clients of the whole test run, so the
// certificate a client trusts is the one the stub presents.
const Cert& TestCert() {
  static Cert cert;
  return cert;
}

struct StubOptions {
  bool starttls = true;    // offer STARTTLS in the clear
  bool implicit = false;   // TLS from the first byte
  std::string refuse;      // the command (upper case, e.g. "RCPT") answered with 550
};

// A scripted SMTP server for one connection, run on its own thread from construction to
// destruction. Once the thread runs, ssl_ and buf_ belong to it alone; log_ and data_ are also
// read by the test and so are guarded by mu_. A test that needs a second session makes a second
// Stub.
class Stub {
 public:
  // The port stays zero in the address, so the kernel picks a free one and getsockname reads it
  // back. The socket listens before the constructor returns, so a client may dial at once. The
  // thread starts last because Serve uses fd_ and ctx_.
  explicit Stub(StubOptions opts) : opts_(std::move(opts)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, TestCert().x509);
    SSL_CTX_use_PrivateKey(ctx_, TestCert().key);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listening socket down wakes an accept that still waits, so the join does not hang
  // when no client came. ctx_ is freed after the join because the session thread makes its SSL
  // object from it.
  ~Stub() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }

  int port() const { return port_; }
  // Returns a copy taken under the lock, since the session thread may still be appending, for
  // instance the QUIT line.
  std::string Log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::string Data() {
    std::lock_guard lock(mu_);
    return data_;
  }

 private:
  void Record(std::string_view line) {
    std::lock_guard lock(mu_);
    log_ += line;
    log_ += "\n";
  }

  // Takes a single connection and ends with it; a failed accept, as when the destructor shuts the
  // socket down, ends the thread without a session.
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // A client that falls silent for five seconds makes the read fail, which ends the session and
    // lets the destructor's join return.
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Session(c);
    // StartTLS leaves ssl_ set after a failed handshake too, so the object is released here on
    // both outcomes.
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(c);
  }

  // Runs the server side of the handshake on the open connection. From the moment ssl_ is set,
  // Write and ReadLine go through TLS. A false result makes Session give up.
  bool StartTLS(int c) {
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, c);
    if (SSL_accept(ssl_) != 1) return false;
    // The marker puts the handshake in sequence with the commands, so a test can check what was
    // sent before and after it.
    Record("[tls]");
    // Bytes that arrived in clear behind the STARTTLS line must not be read as commands of the
    // encrypted session.
    buf_.clear();
    return true;
  }

  void Write(int c, std::string_view s) {
    if (ssl_) {
      SSL_write(ssl_, s.data(), static_cast<int>(s.size()));
    } else {
      (void)::send(c, s.data(), s.size(), MSG_NOSIGNAL);
    }
  }

  // Hands out one line without its CRLF and keeps the rest in buf_ for the next call: "MAIL
  // x\r\nRCPT" yields "MAIL x" and leaves "RCPT" until more arrives. Returns false on a closed
  // connection, an error or the receive timeout; an unfinished line is then not delivered.
  bool ReadLine(int c, std::string& line) {
    for (;;) {
      size_t nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return true;
      }
      char tmp[4096];
      int n = ssl_ ? SSL_read(ssl_, tmp, sizeof tmp) : static_cast<int>(::recv(c, tmp, sizeof tmp, 0));
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  // Sends the 550 itself and returns true, so the caller just goes on to the next command. The
  // connection stays open, which lets the client still say QUIT.
  bool Refused(int c, std::string_view cmd) {
    if (opts_.refuse == cmd) {
      Write(c, "550 refused by the test\r\n");
      return true;
    }
    return false;
  }

  // Reads commands until QUIT, a failed handshake or a failed read. Lines are recorded as
  // received, while the upper-cased first word decides the answer.
  void Session(int c) {
    if (opts_.implicit && !StartTLS(c)) return;
    Write(c, "220 stub ESMTP\r\n");
    std::string line;
    while (ReadLine(c, line)) {
      Record(line);
      std::string cmd = line.substr(0, line.find(' '));
      for (char& ch : cmd) ch = static_cast<char>(toupper(ch));
      if (cmd == "EHLO") {
        if (Refused(c, cmd)) continue;
        std::string caps = "250-stub\r\n";
        // STARTTLS is not offered again once the session is encrypted, including one that began
        // with TLS.
        if (opts_.starttls && !ssl_) caps += "250-STARTTLS\r\n";
        caps += "250 AUTH PLAIN\r\n";
        Write(c, caps);
      } else if (cmd == "HELO") {
        Write(c, "250 stub\r\n");
      } else if (cmd == "STARTTLS") {
        if (Refused(c, cmd)) continue;
        Write(c, "220 go ahead\r\n");
        if (!StartTLS(c)) return;
      } else if (cmd == "AUTH") {
        if (Refused(c, cmd)) continue;
        // "AUTH PLAIN" has 10 characters; a line no longer than that carries no credentials, so
        // the stub asks for them with 334 and reads them from the next line. Recording that line
        // puts them in the log on either route.
        if (line.size() <= std::string_view("AUTH PLAIN").size()) {
          Write(c, "334 \r\n");
          if (!ReadLine(c, line)) return;
          Record(line);
        }
        Write(c, "235 accepted\r\n");
      } else if (cmd == "MAIL" || cmd == "RCPT") {
        if (Refused(c, cmd)) continue;
        Write(c, "250 ok\r\n");
      } else if (cmd == "DATA") {
        if (Refused(c, cmd)) continue;
        Write(c, "354 go\r\n");
        // Lines are kept as they came over the wire, so a doubled leading dot stays doubled and a
        // test can see it. The lone dot that ends the body is not stored.
        std::string data;
        while (ReadLine(c, line) && line != ".") data += line + "\r\n";
        {
          // The lock covers just the assignment; holding it while reading from the network would
          // block a test that calls Data().
          std::lock_guard lock(mu_);
          data_ = data;
        }
        Record("[end of data]");
        // "END" is no SMTP command but the stub's name for the moment after the body: the message
        // has been read in full and is refused then.
        if (Refused(c, "END")) continue;
        Write(c, "250 queued\r\n");
      } else if (cmd == "QUIT") {
        Write(c, "221 bye\r\n");
        return;
      } else {
        Write(c, "502 unknown\r\n");
      }
    }
  }

  StubOptions opts_;
  int fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  // Null while the session is in clear; this is the switch that Write and ReadLine look at.
  SSL* ssl_ = nullptr;
  // Bytes received but not yet handed out as lines.
  std::string buf_;
  std::thread thread_;
  std::mutex mu_;
  std::string log_;
  std::string data_;
};

Message SMTPSample() {
  Message m;
  m.id = "0190aaaa-0000-7000-8000-000000000001";
  m.template_name = "quote";
  m.to = "Ann <a@b.it>";
  m.subject = "Hi";
  // The second line starts with a dot, which SMTP must double so that it cannot be taken for the
  // end of the body.
  m.text = "Hello\n.dot line\n";
  m.html = "<p>x</p>";
  return m;
}

// The password is written "p%40ss" because a bare "@" would end the user part of the URL; it
// reaches the server as "p@ss".
std::shared_ptr<SMTPTransport> Client(std::string_view scheme, int port, bool creds) {
  auto t = NewSMTPTransport(fmt::format("{}://{}127.0.0.1:{}", scheme, creds ? "user:p%40ss@" : "", port),
                            "Porto <o@porto.it>", 5s);
  t->TrustForTests(TestCert().pem);
  return t;
}

// Returns an empty string when the send succeeds, so comparing the result with an expected message
// fails then too.
std::string SendError(SMTPTransport& t, const Message& m) {
  try {
    t.Send(Context(), m);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(SMTPTransport, UsesSTARTTLSWhenOfferedAndAuthenticatesInside) {
  Stub stub({});
  auto t = Client("smtp", stub.port(), true);
  EXPECT_EQ(t->Send(Context(), SMTPSample()), "smtp:0190aaaa-0000-7000-8000-000000000001");
  std::string log = stub.Log();
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: 1 + 4 + 1 + 4 = 10 bytes.
  std::string plain = Base64Encode(std::string_view("\0user\0p@ss", 10), kBase64Std);
  // Position 0 means the session begins this way. EHLO appears twice because what the server
  // offered in clear no longer counts after the handshake.
  EXPECT_EQ(log.find("EHLO localhost\nSTARTTLS\n[tls]\nEHLO localhost\nAUTH PLAIN"), 0u) << log;
  EXPECT_NE(log.find(plain), std::string::npos) << log;
  EXPECT_NE(log.find("MAIL FROM:<o@porto.it>"), std::string::npos) << log;
  EXPECT_NE(log.find("RCPT TO:<a@b.it>"), std::string::npos) << log;
  std::string data = stub.Data();
  EXPECT_NE(data.find("From: Porto <o@porto.it>\r\nTo: Ann <a@b.it>\r\n"), std::string::npos);
  EXPECT_NE(data.find("\r\n..dot line\r\n"), std::string::npos) << "a leading dot is doubled on the wire";
}

TEST(SMTPTransport, NeverSendsCredentialsInClear) {
  Stub stub({.starttls = false});
  auto t = Client("smtp", stub.port(), true);
  EXPECT_EQ(SendError(*t, SMTPSample()),
            "notify: smtp server does not offer STARTTLS; refusing to send credentials in clear");
  std::string log = stub.Log();
  EXPECT_EQ(log.find("AUTH"), std::string::npos) << log;
  EXPECT_EQ(log.find("MAIL"), std::string::npos) << log;
}

TEST(SMTPTransport, WithoutCredentialsDeliversInClear) {
  Stub stub({.starttls = false});
  auto t = Client("smtp", stub.port(), false);
  EXPECT_EQ(t->Send(Context(), SMTPSample()), "smtp:0190aaaa-0000-7000-8000-000000000001");
  EXPECT_EQ(stub.Log().find("[tls]"), std::string::npos);
  EXPECT_NE(stub.Data().find("Subject: Hi"), std::string::npos);
}

// The log starts with the handshake marker, so no command, not even EHLO, went out before TLS
// stood.
TEST(SMTPTransport, ImplicitTLS) {
  Stub stub({.implicit = true});
  auto t = Client("smtps", stub.port(), true);
  EXPECT_EQ(t->Send(Context(), SMTPSample()), "smtp:0190aaaa-0000-7000-8000-000000000001");
  EXPECT_EQ(stub.Log().find("[tls]\nEHLO localhost\nAUTH PLAIN"), 0u) << stub.Log();
}

// Refuses one stage per round and checks that the message starts with that stage's name; the rest
// of the text comes from libcurl and is not compared. Each round has its own Stub because a Stub
// serves one connection.
TEST(SMTPTransport, NamesTheStageThatFailed) {
  const std::pair<std::string, std::string> cases[] = {
      {"AUTH", "notify: smtp auth: "},        {"MAIL", "notify: smtp mail from: "},
      {"RCPT", "notify: smtp rcpt: "},        {"DATA", "notify: smtp data: "},
      {"END", "notify: smtp end data: "},     {"STARTTLS", "notify: smtp starttls: "},
  };
  for (const auto& [refuse, want] : cases) {
    Stub stub({.refuse = refuse});
    auto t = Client("smtp", stub.port(), true);
    std::string err = SendError(*t, SMTPSample());
    EXPECT_EQ(err.rfind(want, 0), 0u) << refuse << ": " << err << "\n" << stub.Log();
  }
  // A port that nobody listens on.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  // The kernel chose this port for a socket that never listens and is closed before the dial, so
  // the connection is refused.
  int port = ntohs(addr.sin_port);
  ::close(s);
  auto t = Client("smtp", port, false);
  EXPECT_EQ(SendError(*t, SMTPSample()).rfind("notify: smtp dial: ", 0), 0u);

  Stub stub({});
  // The recipient is parsed before anything is dialled, so this failure leaves the stub still
  // waiting for its one client.
  Message bad = SMTPSample();
  bad.to = "not an address";
  EXPECT_EQ(SendError(*Client("smtp", stub.port(), false), bad), "notify: invalid recipient");
  Client("smtp", stub.port(), false)->Send(Context(), SMTPSample());  // let the stub finish
}

TEST(NewSMTPTransport, ReadsTheURL) {
  struct Case {
    std::string url;
    std::string port;
    bool implicit;
  };
  // Without a port the scheme decides: 587 for smtp, 465 for smtps. The upper-case scheme must be
  // accepted as well.
  const Case ok[] = {{"smtp://mail.example.org", "587", false},
                     {"SMTPS://mail.example.org", "465", true},
                     {"smtp://u:p@mail.example.org:2525", "2525", false},
                     {"smtps://[::1]", "465", true}};
  for (const Case& c : ok) {
    auto t = NewSMTPTransport(c.url, "o@p.it", 0ms);
    EXPECT_EQ(t->port(), c.port) << c.url;
    EXPECT_EQ(t->implicit_tls(), c.implicit) << c.url;
  }
  // The host is kept without its brackets; Send puts them back when it builds the URL for libcurl.
  EXPECT_EQ(NewSMTPTransport("smtps://[::1]", "o@p.it", 0ms)->host(), "::1");
  const std::pair<std::string, std::string> bad[] = {
      {"http://mail.example.org", "notify: SMTP URL scheme must be smtp or smtps"},
      {"ftp://", "notify: SMTP URL scheme must be smtp or smtps"},
      {"smtp://", "notify: SMTP URL has no host"},
      {"smtp://%zz", "notify: invalid SMTP URL"},
  };
  for (const auto& [url, want] : bad) {
    try {
      NewSMTPTransport(url, "o@p.it", 0ms);
      ADD_FAILURE() << url;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), want) << url;
    }
  }
  EXPECT_THROW(NewSMTPTransport("smtp://h", "not an address", 0ms), Error);
}

}  // namespace
}  // namespace vorlo::notify
