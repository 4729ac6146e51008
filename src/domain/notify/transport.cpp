/*
 * Delivers a finished mail in one of three ways: as an .eml file in a directory, as a log entry,
 * or over SMTP through libcurl. A successful Send returns a reference that starts with "file:" or
 * "smtp:", or is just "log"; a failed one throws an Error whose text begins with "notify:". The
 * SMTP part is the intricate one: libcurl reports just a code, so OnDebug follows the dialogue and
 * notes in a Session which command went out last. After the transfer, Send turns that stage into
 * the wording of the error.
 */
#include "domain/notify/transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "base/mailaddr.h"
#include "base/url.h"

namespace vorlo::notify {
namespace {

// Reads errno, so it has to be called right after the failing call, before another one can change
// it.
Error SysError(std::string_view what) {
  return Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

// The mode given to open applies only to a file it creates, so fchmod sets 0600 on one that
// already existed too. An existing file of the same name is emptied and written anew.
void WriteFile0600(const std::string& path, std::string_view data) {
  // O_NOFOLLOW: a planted link in the mail directory must not redirect the write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw SysError(fmt::format("open {}", path));
  ::fchmod(fd, 0600);
  size_t off = 0;
  // write may take fewer bytes than offered, so the loop goes on from off. An interrupted call has
  // written nothing and is repeated.
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is built before the close, which could overwrite errno.
      Error e = SysError(fmt::format("write {}", path));
      ::close(fd);
      throw e;
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) throw SysError(fmt::format("close {}", path));
}

// Gives "20260307T140559Z" for 14:05:59 on 7 March 2026; with fixed widths, file names sort by
// time.
std::string FileStamp(Time t) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<seconds> hms(floor<seconds>(t - day));
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// A file name part from stored text: only what cannot leave the directory or hide the file.
std::string SafeNamePart(std::string_view s) {
  // Each byte outside the list becomes one underscore: "a/../b" turns into "a____b". Slashes and
  // dots cannot get through.
  std::string out;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

}  // namespace

// The mail is composed first, so a message that cannot be built leaves no directory and no file
// behind.
std::string FileTransport::Send(const Context&, const Message& m) {
  std::string eml = BuildRFC5322(from_, m);
  // Missing directories are made for the owner only (the mails hold links with tokens); an
  // existing one keeps the mode its operator gave it.
  std::filesystem::path path;
  // Walks the path from the top and makes each level in turn: "var/mail" tries "var", then
  // "var/mail". A level that exists already is no error.
  for (const auto& part : std::filesystem::path(dir_)) {
    path /= part;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Error(fmt::format("notify: mail dir: mkdir {}: {}", path.string(), std::strerror(errno)));
    }
  }
  std::error_code ec;
  // mkdir also reports EEXIST for a plain file, so what stands at the end of the path is checked
  // separately.
  if (!std::filesystem::is_directory(dir_, ec)) {
    throw Error(fmt::format("notify: mail dir: {} is not a directory", dir_));
  }
  // Stamp, template and id make up the name, so sending the same message again writes to the same
  // file.
  std::string name = fmt::format("{}-{}-{}.eml", FileStamp(m.date), SafeNamePart(m.template_name),
                                 SafeNamePart(m.id));
  try {
    WriteFile0600((std::filesystem::path(dir_) / name).string(), eml);
  } catch (const Error& e) {
    throw errors::Wrap("notify: write eml", e);
  }
  return "file:" + name;
}

// Logs identifiers and the hash of the recipient, but no address, subject or body. It returns
// normally, so the caller sees a successful send.
std::string LogTransport::Send(const Context&, const Message& m) {
  log_.Info("email not sent: no transport configured", {{"message_id", m.id},
                                                        {"template", m.template_name},
                                                        {"locale", m.locale},
                                                        {"recipient_hash", m.recipient_hash}});
  return "log";
}

std::shared_ptr<SMTPTransport> NewSMTPTransport(std::string_view url_text, std::string_view from,
                                                std::chrono::milliseconds timeout) {
  URL url;
  try {
    url = ParseURL(url_text);
  } catch (const Error&) {
    // The parser's own message is dropped, so no piece of a URL that may hold a password gets into
    // the error.
    throw Error("notify: invalid SMTP URL");
  }
  std::shared_ptr<SMTPTransport> t(new SMTPTransport());
  if (url.scheme == "smtp") {
    t->port_ = "587";
  } else if (url.scheme == "smtps") {
    t->port_ = "465";
    t->implicit_ = true;
  } else {
    throw Error("notify: SMTP URL scheme must be smtp or smtps");
  }
  t->host_ = url.Hostname();
  if (t->host_.empty()) throw Error("notify: SMTP URL has no host");
  if (!url.Port().empty()) t->port_ = url.Port();
  try {
    t->from_addr_ = ParseMailAddress(from).address;
  } catch (const Error&) {
    throw Error(kErrInvalidFrom);
  }
  t->from_ = std::string(from);
  // A user part in the URL turns authentication on, and with it the demand for encryption in Send.
  if (url.user) {
    t->auth_ = true;
    t->user_ = url.user->username;
    t->password_ = url.user->password;
  }
  // Zero or less means 30 seconds. A zero handed on to libcurl would mean no limit at all.
  t->timeout_ = timeout.count() <= 0 ? std::chrono::milliseconds(30000) : timeout;
  return t;
}

namespace {

// The SMTP command the client sent last, to name the stage a failure belongs to.
enum class Stage { kConnect, kHello, kStartTLS, kAuth, kMailFrom, kRcpt, kData, kWrite };

// What the two callbacks share with Send during one transfer. OnDebug fills in the progress,
// OnRead moves sent forward, and Send reads the result afterwards. body is a view of the composed
// mail, which must live until the transfer ends.
struct Session {
  Stage stage = Stage::kConnect;
  bool greeted = false;    // a server reply arrived
  bool connected = false;  // the TCP connection stands
  bool tls = false;        // a TLS handshake completed
  std::string last_reply;
  std::string_view body;
  size_t sent = 0;
};

// libcurl calls this with pieces of the dialogue, which are not zero-terminated, hence the view
// with a length. Commands move the stage forward, and replies are kept for the error text.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* s = static_cast<Session*>(user);
  std::string_view text(data, size);
  if (type == CURLINFO_TEXT) {
    // These two flags rest on the wording of libcurl's progress texts. Were it to change, a
    // failure after connecting would be reported as "smtp dial".
    if (text.starts_with("Connected to")) s->connected = true;
    if (text.starts_with("SSL connection using")) s->tls = true;
  } else if (type == CURLINFO_HEADER_IN) {
    s->greeted = true;
    // Keeps the first line of the piece without its line end; a later reply replaces it, so the
    // last one is what the error quotes.
    s->last_reply = std::string(text.substr(0, text.find_first_of("\r\n")));
  } else if (type == CURLINFO_HEADER_OUT) {
    auto starts = [&](std::string_view p) {
      return text.size() >= p.size() && strncasecmp(text.data(), p.data(), p.size()) == 0;
    };
    if (starts("EHLO") || starts("HELO")) s->stage = Stage::kHello;
    else if (starts("STARTTLS")) s->stage = Stage::kStartTLS;
    else if (starts("AUTH")) s->stage = Stage::kAuth;
    else if (starts("MAIL FROM")) s->stage = Stage::kMailFrom;
    else if (starts("RCPT TO")) s->stage = Stage::kRcpt;
    else if (starts("DATA")) s->stage = Stage::kData;
    // QUIT is sent when the connection closes, also after a failure: it names no stage.
  } else if (type == CURLINFO_DATA_OUT && s->stage == Stage::kData) {
    // The first body bytes after DATA mean that the server accepted the command, so a later
    // failure concerns the body and not DATA itself.
    s->stage = Stage::kWrite;
  }
  return 0;
}

// Copies as much as fits and advances sent. With 100 bytes left and room for 64, it returns 64,
// then 36, then 0, which tells libcurl that the body is complete.
size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* s = static_cast<Session*>(user);
  size_t want = std::min(size * n, s->body.size() - s->sent);
  std::memcpy(buf, s->body.data() + s->sent, want);
  s->sent += want;
  return want;
}

// libcurl's global set-up has to happen before the first handle is made; the flag lets several
// sending threads reach that point together.
std::once_flag curl_init;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Composes the mail and parses the recipient before it touches the network, so bad input fails
// without a connection. The transfer then runs to its end inside this call, and the handle is used
// for this one message.
std::string SMTPTransport::Send(const Context& ctx, const Message& m) {
  std::string eml = BuildRFC5322(from_, m);
  std::string rcpt;
  try {
    rcpt = ParseMailAddress(m.to).address;
  } catch (const Error&) {
    throw Error(kErrInvalidRecipient);
  }
  std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Error("notify: smtp dial: cannot start the SMTP client");
  CURL* c = curl.get();

  bool v6 = host_.find(':') != std::string::npos;
  // The path names the EHLO host.
  std::string url = fmt::format("{}://{}{}{}:{}/localhost", implicit_ ? "smtps" : "smtp",
                                v6 ? "[" : "", host_, v6 ? "]" : "", port_);
  Session s;
  s.body = eml;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string mail_from = "<" + from_addr_ + ">";
  // libcurl keeps a pointer to this list and does not copy it, so it must stay alive until the
  // transfer is over.
  std::unique_ptr<curl_slist, SlistDeleter> rcpts(curl_slist_append(nullptr, ("<" + rcpt + ">").c_str()));

  long timeout = static_cast<long>(timeout_.count());
  if (ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.Deadline() - std::chrono::steady_clock::now());
    // The shorter of the two limits wins: 30000 configured and 1200 left gives 1200. A deadline
    // already passed would give a negative number and is raised to 1, since 0 would switch the
    // limit off.
    timeout = std::max<long>(1, std::min<long>(timeout, static_cast<long>(left.count())));
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which does not work in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_pem_.empty()) {
    // With the copy flag libcurl takes its own copy, so the local blob may go out of scope.
    // Certificate and host checks stay on with the added certificate.
    curl_blob blob{ca_pem_.data(), ca_pem_.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  // Credentials only ever go out encrypted: with them, a server without STARTTLS is refused.
  if (!implicit_) {
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(auth_ ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  }
  if (auth_) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
    // Pins the mechanism to PLAIN, whatever else the server offers.
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpts.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(eml.size()));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &s);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s);
  // The debug function is called only in verbose mode. Without this line the stage would stay at
  // kConnect and failures would get the wrong name.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  // Closes the connection when the transfer is done instead of keeping it open for another
  // message.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return "smtp:" + m.id;

  // libcurl does not fill the buffer for every failure; the general text for the code stands in
  // then.
  std::string cause = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  // Adds the server's own words, as in "(550 refused by the test)", once a command has been sent.
  if (!s.last_reply.empty() && s.stage != Stage::kConnect) cause += fmt::format(" ({})", s.last_reply);
  // Encryption failed although STARTTLS was never sent, which means the server did not offer it.
  // If it was offered and refused, the stage is kStartTLS and the error below names it.
  if (rc == CURLE_USE_SSL_FAILED && s.stage != Stage::kStartTLS) {
    throw Error("notify: smtp server does not offer STARTTLS; refusing to send credentials in clear");
  }
  std::string_view stage;
  switch (s.stage) {
    case Stage::kConnect:
      // No command went out yet. Without a TCP connection, or without the handshake that smtps
      // starts with, the dial failed; otherwise the server's greeting was the trouble.
      stage = !s.connected || (implicit_ && !s.tls) ? "smtp dial" : "smtp hello";
      break;
    case Stage::kHello: stage = "smtp hello"; break;
    case Stage::kStartTLS: stage = "smtp starttls"; break;
    case Stage::kAuth: stage = "smtp auth"; break;
    case Stage::kMailFrom: stage = "smtp mail from"; break;
    case Stage::kRcpt: stage = "smtp rcpt"; break;
    case Stage::kData: stage = "smtp data"; break;
    // A send error means that the body did not get through. Any other code at this point is put
    // down to the end of the data, such as a 550 after the final dot.
    case Stage::kWrite: stage = rc == CURLE_SEND_ERROR ? "smtp write" : "smtp end data"; break;
  }
  throw Error(fmt::format("notify: {}: {}", stage, cause));
}

}  // namespace vorlo::notify
