/*
 * Sends single HTTP requests through libcurl and decides which destinations they may reach.
 * PostJSON checks the URL text, builds the request and hands it to Client::Do, then cleans the
 * answer for display. Do resolves a host name itself, judges every address, pins the allowed ones,
 * and has each address judged again when the socket is opened. The libcurl callbacks share one
 * Transfer on Do's stack, which collects the headers, the limited body and any refusal. Refused
 * destinations, transport failures and cancellation leave as distinct errors.
 */
#include "http/client/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/quote.h"
#include "reqctx/identity.h"

namespace vorlo::http::client {
namespace {

// How many bytes past the body limit are read and dropped before the transfer is cut off: 65536. A
// slightly oversized answer can so still end normally.
constexpr std::size_t kDrainLimit = 64 * 1024;

// ASCII only and independent of the locale, which is what header names and the localhost test
// need.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Refusals of an address share this one error code, with the address or the reason as detail;
// URLError does the same for the form of the URL.
Error AddressError(std::string_view detail) {
  return errors::Detail(Error(kErrDestinationAddress), detail);
}

Error URLError(std::string_view detail) {
  return errors::Detail(Error(kErrDestinationURL), detail);
}


bool IsGlobalUnicast(const IPAddr& a) {
  const auto& b = a.bytes();
  if (a.Is4()) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;   // unspecified
    if (b[0] == 127) return false;                                        // loopback
    if (b[0] == 169 && b[1] == 254) return false;                         // link-local
    if (b[0] >= 224 && b[0] <= 239) return false;                         // multicast
    if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return false;
    return true;
  }
  bool zero = std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
  if (zero) return false;
  bool loopback = std::all_of(b.begin(), b.begin() + 15, [](uint8_t x) { return x == 0; }) &&
                  b[15] == 1;
  if (loopback) return false;
  // The mask keeps the top two bits of the second byte, so fe80 up to febf match, which is
  // fe80::/10.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // link-local
  if (b[0] == 0xff) return false;                           // multicast
  return true;
}

// Turns the parser's exception into an empty result, so callers can branch between an address
// literal and a host name.
std::optional<IPAddr> TryParseIP(std::string_view text) {
  try {
    return ParseIPAddr(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Runs once per process, even when several threads make their first request together.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Everything one transfer's callbacks share.
struct Transfer {
  const Context* ctx = nullptr;
  const AddressCheck* check = nullptr;
  std::optional<Error> refusal;  // the last address refused at connect time
  Response response;
  std::size_t limit = 0;
  std::size_t discarded = 0;
  bool stopped = false;  // we ended the body on purpose
};

// Copies the address bytes as they are, already in network order. Families other than IPv4 and
// IPv6 give an empty result, which OpenSocket refuses and SystemLookup skips.
std::optional<IPAddr> SockaddrIP(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::array<uint8_t, 4> b{};
    std::memcpy(b.data(), &in->sin_addr, 4);
    return IPAddr::V4(b);
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::array<uint8_t, 16> b{};
    std::memcpy(b.data(), &in6->sin6_addr, 16);
    return IPAddr::V6(b);
  }
  return std::nullopt;
}

// Called by libcurl for each address it is about to connect to, so the judged address is the one
// really used, also for URLs with a literal address.
curl_socket_t OpenSocket(void* userp, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(userp);
  if (purpose == CURLSOCKTYPE_IPCXN && t->check != nullptr && *t->check) {
    std::optional<IPAddr> ip = SockaddrIP(&address->addr);
    if (!ip) {
      t->refusal = AddressError("unknown address family");
      return CURL_SOCKET_BAD;
    }
    // The Error must not unwind through libcurl's C code. It is stored in the Transfer, and Do
    // throws it after the transfer has failed.
    try {
      (*t->check)(*ip);
    } catch (const Error& e) {
      t->refusal = e;
      return CURL_SOCKET_BAD;
    }
  }
  // Close-on-exec keeps the socket from leaking into child processes. A failing socket() gives -1,
  // which is CURL_SOCKET_BAD.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Gets one header line per call. Any return value other than size * n would make libcurl abort, so
// lines without a colon, such as the blank last one, are still reported as consumed. "X-A:  b
// \r\n" is stored as "X-A" with "b".
std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer (after 100 Continue, say): only the final one's headers count.
    t->response.headers.clear();
    return size * n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size * n;
}

// Keeps at most limit bytes and counts the rest. With limit 10, 8 bytes held and a chunk of 5,
// room is 2: two bytes are appended, three are discarded and the response is marked truncated.
std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::size_t len = size * n;
  std::string& body = t->response.body;
  std::size_t room = t->limit > body.size() ? t->limit - body.size() : 0;
  std::size_t take = std::min(room, len);
  body.append(data, take);
  if (take < len) {
    t->response.truncated = true;
    t->discarded += len - take;
    if (t->discarded > kDrainLimit) {
      t->stopped = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR, which Do expects
    }
  }
  return len;
}

// A non-zero result aborts the transfer; this is how a cancelled context stops a request in
// progress. It is only called because Do turns CURLOPT_NOPROGRESS off.
int OnProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(userp);
  return t->ctx->Done() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl_easy_setopt is variadic and reads the value by the type the option expects, so callers must
// pass exactly that type: 1L and not 1, curl_off_t for the _LARGE options.
void Set(CURL* h, CURLoption opt, auto value) {
  CURLcode rc = curl_easy_setopt(h, opt, value);
  if (rc != CURLE_OK) {
    throw Panic(fmt::format("http client: curl option {}: {}", static_cast<int>(opt),
                            curl_easy_strerror(rc)));
  }
}

// The port must be the one libcurl will use itself, otherwise the pinned entry in Do would not
// match the connection.
std::string DefaultPort(const std::string& scheme) { return scheme == "http" ? "80" : "443"; }

}  // namespace

const std::vector<IPPrefix>& BlockedPrefixes() {
  static const std::vector<IPPrefix> prefixes = [] {
    std::vector<IPPrefix> out;
    for (const char* text :
         {"0.0.0.0/8",      "10.0.0.0/8",       "100.64.0.0/10",   "127.0.0.0/8",
          "169.254.0.0/16", "172.16.0.0/12",    "192.0.0.0/24",    "192.0.2.0/24",
          "192.168.0.0/16", "198.18.0.0/15",    "198.51.100.0/24", "203.0.113.0/24",
          "224.0.0.0/4",    "240.0.0.0/4",      "::/96",           "::/128",
          "::1/128",        "64:ff9b::/96",     "64:ff9b:1::/48",  "100::/64",
          "2001:db8::/32",  "2002::/16",        "fc00::/7",        "fe80::/10",
          "ff00::/8"}) {
      out.push_back(ParseIPPrefix(text));
    }
    return out;
  }();
  return prefixes;
}

// Returns normally when the address may be reached, throws otherwise. With allow_private nothing
// is checked at all.
void CheckAddr(const EgressPolicy& policy, const IPAddr& addr) {
  if (policy.allow_private) return;
  // ::ffff:a.b.c.d is checked as a.b.c.d; zones are dropped.
  IPAddr a = reqctx::Unmap(addr.WithoutZone());
  for (const IPPrefix& p : BlockedPrefixes()) {
    // The family is compared first, so IPv4 ranges are only matched against IPv4 addresses and
    // IPv6 ranges against IPv6.
    if (p.addr().Is4() == a.Is4() && p.Contains(a)) throw AddressError(a.String());
  }
  if (!IsGlobalUnicast(a)) throw AddressError(a.String());
}

// Judges what the URL text alone can tell, without a lookup. Names other than localhost pass here
// and are judged by their addresses in Client::Do.
void CheckURL(const EgressPolicy& policy, const URL* url) {
  if (url == nullptr || url->scheme.empty()) throw URLError("not absolute");
  if (url->scheme != "https" && !(url->scheme == "http" && policy.allow_http)) {
    if (url->scheme == "http") throw URLError("https required");
    throw URLError("scheme " + Quote(url->scheme));
  }
  if (url->user) throw URLError("credentials in URL");
  if (!url->fragment.empty()) throw URLError("fragment");
  std::string host = url->Hostname();
  if (host.empty()) throw URLError("no host");
  std::string port = url->Port();
  if (!port.empty()) {
    // At most five digits keeps std::stoi within int. "70000" gets that far and fails the range
    // test, "123456" fails on its length.
    bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                    return c >= '0' && c <= '9';
                  });
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) throw URLError("port");
  }
  // A literal address needs no lookup, so it can be refused before any connection is tried.
  if (std::optional<IPAddr> ip = TryParseIP(host)) {
    CheckAddr(policy, *ip);
    return;
  }
  if (policy.allow_private) return;
  std::string lower = LowerText(host);
  if (lower == "localhost" || lower.ends_with(".localhost")) throw AddressError("localhost");
}

// Returns each address once, in the resolver's order. The result may be empty; Do treats that as a
// refused destination.
std::vector<IPAddr> SystemLookup(const Context& ctx, const std::string& host) {
  ctx.ThrowIfDone();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list every address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    throw errors::Detail(Error(kErrTransport), fmt::format("lookup {}: {}", host, gai_strerror(rc)));
  }
  std::vector<IPAddr> out;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    if (std::optional<IPAddr> ip = SockaddrIP(ai->ai_addr)) {
      if (std::find(out.begin(), out.end(), *ip) == out.end()) out.push_back(*ip);
    }
  }
  freeaddrinfo(res);
  return out;
}

// The first header of that name wins. A missing header and an empty one both give an empty string;
// Values tells them apart.
std::string Response::Get(std::string_view name) const {
  for (const Header& h : headers) {
    if (EqualFold(h.name, name)) return h.value;
  }
  return {};
}

std::vector<std::string> Response::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Header& h : headers) {
    if (EqualFold(h.name, name)) out.push_back(h.value);
  }
  return out;
}

// The lookup is only used together with an address check. Without a check libcurl resolves names
// itself, so no default is set.
Client::Client(ClientOptions options) : options_(std::move(options)) {
  if (options_.address_check && !options_.lookup) options_.lookup = SystemLookup;
}

Client::~Client() = default;

// Performs one request and blocks until it ends. Any status code, including 4xx and 5xx, is a
// normal return; exceptions mean that no usable answer came.
Response Client::Do(const Context& ctx, const Request& request, std::size_t limit) const {
  ctx.ThrowIfDone();
  URL url;
  try {
    url = ParseURL(request.url);
  } catch (const Error& e) {
    throw errors::Wrap("http client", e);
  }
  std::string host = url.Hostname();
  std::string port = url.Port().empty() ? DefaultPort(url.scheme) : url.Port();

  // The first request opens curl (see base/lazylib): a server that sends nothing never loads it.
  try {
    GlobalInit();
  } catch (const Error& e) {
    throw errors::Wrap("http client", e);
  }
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw Panic("http client: curl_easy_init failed");
  CURL* h = handle.get();
  Transfer t;
  t.ctx = &ctx;
  t.check = &options_.address_check;
  t.limit = limit;

  // The address check: every candidate of a name is judged before libcurl sees it, the
  // allowed ones are pinned, and the connect hook judges the address actually connected to.
  std::unique_ptr<curl_slist, SlistDeleter> resolve;
  // Literal addresses skip this block, as there is nothing to resolve; OpenSocket still judges
  // them.
  if (options_.address_check && !TryParseIP(host)) {
    std::vector<IPAddr> candidates = options_.lookup(ctx, host);
    std::optional<Error> last;
    std::string pinned;
    for (const IPAddr& ip : candidates) {
      try {
        options_.address_check(ip);
      } catch (const Error& e) {
        // A refused candidate does not end the request as long as another is allowed. The last
        // refusal is kept to be thrown if none is left.
        last = e;
        continue;
      }
      if (!pinned.empty()) pinned += ',';
      pinned += ip.Is4() ? ip.String() : "[" + ip.WithoutZone().String() + "]";
    }
    if (pinned.empty()) throw last ? *last : Error(kErrDestinationAddress);
    // The entry reads host:port:address,address with IPv6 in brackets. It makes libcurl use these
    // addresses instead of asking the resolver again, whose second answer might differ from the
    // judged one.
    std::string entry = fmt::format("{}:{}:{}", host, port, pinned);
    resolve.reset(curl_slist_append(nullptr, entry.c_str()));
    // libcurl does not copy the list, so resolve has to stay alive until curl_easy_perform
    // returns; the same goes for headers below.
    Set(h, CURLOPT_RESOLVE, resolve.get());
  }

  Set(h, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for timeouts, which do not mix with threads.
  Set(h, CURLOPT_NOSIGNAL, 1L);
  Set(h, CURLOPT_PROXY, "");
  // A redirect goes back to the caller as a 3xx answer. Its target has not been through CheckURL.
  Set(h, CURLOPT_FOLLOWLOCATION, 0L);
  Set(h, CURLOPT_PROTOCOLS_STR, options_.allow_http ? "http,https" : "https");
  Set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  Set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  auto timeout = options_.timeout;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    // The earlier of the client's timeout and the context's deadline counts: 10 s against 3 s left
    // gives 3 s. The floor of 1 ms matters because libcurl reads 0 as no timeout.
    timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(1)));
  }
  Set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  Set(h, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  Set(h, CURLOPT_OPENSOCKETDATA, static_cast<void*>(&t));
  Set(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  Set(h, CURLOPT_HEADERDATA, static_cast<void*>(&t));
  Set(h, CURLOPT_WRITEFUNCTION, &OnBody);
  Set(h, CURLOPT_WRITEDATA, static_cast<void*>(&t));
  Set(h, CURLOPT_NOPROGRESS, 0L);
  Set(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Set(h, CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  curl_blob ca{};
  if (!options_.ca_pem.empty()) {
    ca.data = const_cast<char*>(options_.ca_pem.data());
    ca.len = options_.ca_pem.size();
    // libcurl makes its own copy of the certificates, so the local blob may go out of scope.
    ca.flags = CURL_BLOB_COPY;
    Set(h, CURLOPT_CAINFO_BLOB, &ca);
  }

  if (request.method == "HEAD") {
    Set(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    // The size is given explicitly because the body may contain zero bytes; otherwise libcurl
    // would measure it as a C string. POSTFIELDS itself is not copied, so the body must live
    // through the transfer.
    Set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    Set(h, CURLOPT_POSTFIELDS, request.body.data());
    // POSTFIELDS turns the request into a POST; this puts the real method back, for instance PUT,
    // or GET with a body.
    if (request.method != "POST") Set(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) throw Panic("http client: out of memory");
    (void)headers.release();
    headers.reset(next);
  };
  add("Expect:");  // no 100-continue round trip
  for (const Header& hd : request.headers) add(hd.name + ": " + hd.value);
  Set(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(h);
  // OnBody stopped a body that was too long. Status and headers are complete, so this counts as
  // success with truncated set.
  if (rc == CURLE_WRITE_ERROR && t.stopped) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    // The context is asked first, since a cancelled request shows up in libcurl as an abort or a
    // timeout. The error carries both the transport code and the context's own reason.
    if (std::optional<Error> done = ctx.Err()) {
      throw errors::Join(fmt::format("http client: {}", done->message()), {Error(kErrTransport), *done});
    }
    // The refusal counts only if no connection came about. When one address was refused but
    // another connected and failed later, the transport error is the true cause.
    if (t.refusal && (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)) {
      throw *t.refusal;
    }
    throw errors::Detail(Error(kErrTransport), curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  return std::move(t.response);
}

Egress::Egress(EgressPolicy policy, std::chrono::milliseconds timeout, LookupFunc lookup)
    : policy_(policy),
      client_(NewEgressClient(policy.allow_private, policy.allow_http, timeout, std::move(lookup))) {}

// Builds a client whose address check is CheckAddr under the given flags. The lambda holds its own
// copy of the policy, so nothing here needs to outlive the call. An empty lookup falls back to
// SystemLookup in the constructor.
std::unique_ptr<Client> NewEgressClient(bool allow_private, bool allow_http,
                                        std::chrono::milliseconds timeout, LookupFunc lookup) {
  ClientOptions o;
  o.timeout = timeout;
  o.connect_timeout = std::chrono::seconds(5);
  EgressPolicy policy{allow_private, allow_http};
  o.address_check = [policy](const IPAddr& ip) { CheckAddr(policy, ip); };
  o.lookup = std::move(lookup);
  o.allow_http = allow_http;
  return std::make_unique<Client>(std::move(o));
}

// Capitalises the first letter and each letter after a hyphen and lowers the rest: "x-API-key"
// becomes "X-Api-Key". An empty name, or one with a character outside the token set such as a
// space, comes back unchanged.
std::string CanonicalHeaderName(std::string_view name) {
  auto token = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  };
  if (name.empty() || !std::all_of(name.begin(), name.end(), token)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

PostResult PostJSON(const Egress& egress, const Context& ctx, std::string_view url_text,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string_view body, std::size_t limit) {
  URL url;
  try {
    url = ParseURL(url_text);
  } catch (const Error&) {
    // The parser's own message is dropped and only this fixed detail is passed on.
    throw URLError("unparsable");
  }
  CheckURL(egress.policy(), &url);
  Request req;
  req.method = "POST";
  req.url = url.String();
  req.body = std::string(body);
  req.headers.push_back({"Content-Type", "application/json"});
  for (const auto& [name, value] : headers) {
    std::string canonical = CanonicalHeaderName(name);
    // Names are compared in canonical form, so a caller's "content-type" replaces the default
    // above instead of being sent beside it. When a name is given twice, the last value wins.
    auto same = std::find_if(req.headers.begin(), req.headers.end(),
                             [&](const Header& h) { return h.name == canonical; });
    if (same != req.headers.end()) {
      same->value = value;
    } else {
      req.headers.push_back({canonical, value});
    }
  }
  Response resp = egress.client().Do(ctx, req, limit);
  // The same limit bounds the bytes received and the cleaned text.
  return {resp.status, Sanitize(resp.body, limit)};
}

std::string Sanitize(std::string_view bytes, std::size_t max) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size() && out.size() < max) {
    auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else {
      std::size_t need = 0;
      uint32_t min = 0;
      if ((b & 0xe0) == 0xc0) {
        // min is the smallest code point that needs this many bytes. It rejects overlong forms: C0
        // 80 decodes to 0, which is below 0x80.
        need = 2, cp = b & 0x1f, min = 0x80;
      } else if ((b & 0xf0) == 0xe0) {
        need = 3, cp = b & 0x0f, min = 0x800;
      } else if ((b & 0xf8) == 0xf0) {
        need = 4, cp = b & 0x07, min = 0x10000;
      }
      bool ok = need != 0 && i + need <= bytes.size();
      for (std::size_t k = 1; ok && k < need; ++k) {
        auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xc0) != 0x80) ok = false;
        cp = (cp << 6) | (c & 0x3f);
      }
      // Also refuses surrogates, which are not characters in UTF-8, and values beyond the Unicode
      // range.
      ok = ok && cp >= min && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
      if (ok) len = need;
    }
    if (len == 0) {  // not the start of a valid character
      out += '?';
      ++i;
      continue;
    }
    // 0x7f to 0x9f are control characters too. Those from 0x80 on take two bytes in the input and
    // become a single space.
    bool control = (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f);
    if (control) {
      out += ' ';
    } else {
      // Stops before a character that would not fit whole: with max 4, "abc" followed by a
      // three-byte character gives "abc".
      if (out.size() + len > max) break;
      out.append(bytes.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace vorlo::http::client
