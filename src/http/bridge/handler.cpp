/*
 * Answers the four bridge operations: picks a backend, asks it for the devices present, and turns
 * the result into a status code or a JSON record. The router reaches them through Area::Find,
 * which maps an operation id to a callable sharing one Handler. Every operation first calls
 * BackendFor and stops on null, because the answer is already written by then. Errors thrown
 * further down end in the operation's outer catch. A failure while printing or testing passes
 * through PrintFailure first, so lookup and permission errors keep their own code while driver
 * errors lose theirs.
 */
#include "http/bridge/handler.h"

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "ext/desktop_errors.h"
#include "http/api/binding.h"
#include "http/api/params_bridge.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"

namespace vorlo::http::bridge {
namespace {

// Serves both as the default and as the upper limit of a scan poll: 25 is accepted, 26 is refused.
constexpr int64_t kDefaultScanSeconds = 25;
// Compared with size(), so it counts bytes, not characters: 36 pass, 37 are refused.
constexpr size_t kMaxPaymentID = 36;

// On false the failure has already been answered, so callers return at once and write nothing
// more. The Decode overload for R fills out.
template <class R>
bool DecodeBody(server::ResponseWriter& w, const Context& ctx, server::Request& req, R& out) {
  return respond::DecodeOrFail(
      w, ctx, req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); }, false);
}

void FieldProblem(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                  std::string field, std::string code) {
  problem::Write(w, ctx, &req, "validation_failed",
                 {problem::Fields({problem::FieldError{std::move(field), std::move(code), ""}})});
}

// A driver's failure reaches the window only as "peripheral unavailable"; the cancellation of
// the request passes unchanged.
Error PrintFailure(const Context& ctx, const Error& e) {
  // Both halves are needed. A driver that times out by itself while the request is still alive
  // also carries a deadline code, and that one must become "peripheral unavailable".
  if (ctx.Done() && (errors::Is(e, kErrCanceled) || errors::Is(e, kErrDeadlineExceeded))) return e;
  return Error(ext::kErrPeripheralUnavailable);
}

// Copies by name because the two structs order their fields differently: driver, ready, message on
// the ext side, but driver, message, ready in the API record.
api::PeripheralStatus StatusRecord(const ext::PeripheralStatus& s) {
  return {.driver = s.driver, .message = s.message, .ready = s.ready};
}

}  // namespace

// Passes only a signed-in user with no enrolment pending who holds an owner grant not bound to a
// marina. Returning normally means permission; each refusal is the same forbidden error.
void LocalBackend::AuthorizeTest(const Context& ctx) const {
  const auth::Principal* p = auth::PrincipalFrom(ctx);
  if (p == nullptr || p->kind != auth::kKindUser || p->totp_enrolment_required) {
    throw Error(auth::kErrForbidden);
  }
  // One matching grant is enough, wherever it stands: owner of "m1" followed by owner without a
  // marina passes, owner of "m1" alone does not.
  for (const auth::Grant& g : p->grants) {
    if (g.role == auth::Role::kOwner && g.marina_id.empty()) return;
  }
  throw Error(auth::kErrForbidden);
}

ext::Peripherals LocalBackend::Peripherals() const { return rt_.CurrentPeripherals(); }

ext::ReceiptDoc LocalBackend::Receipt(const Context& ctx, std::string_view payment_id) const {
  // The receipt source is an optional second interface of the same runtime object, so it is found
  // by a cast at run time and null is an ordinary outcome.
  auto* source = dynamic_cast<ext::ReceiptSource*>(&rt_);
  if (source == nullptr) throw Error(ext::kErrDesktopNotFound);
  return source->BridgeReceipt(ctx, auth::PrincipalFrom(ctx), payment_id);
}

// An explicit backend wins over the runtime. The LocalBackend made here holds just a reference, so
// the runtime must outlive the request. Null means not_found has been written.
std::shared_ptr<const Backend> Handler::BackendFor(const Context& ctx, server::Request& req,
                                                   server::ResponseWriter& w) const {
  if (backend) return backend;
  if (runtime != nullptr) return std::make_shared<const LocalBackend>(*runtime);
  problem::Write(w, ctx, &req, "not_found");
  return nullptr;
}

void Handler::GetBridgeStatus(const Context& ctx, server::Request& req,
                              server::ResponseWriter& w) const {
  auto b = BackendFor(ctx, req, w);
  if (!b) return;
  try {
    ext::Peripherals p = b->Peripherals();
    // Every device starts from a default record and is overwritten below if present, so the answer
    // always holds four entries.
    const ext::PeripheralStatus none{"none", false, "not_configured"};
    api::BridgeStatus out{.fiscal = StatusRecord(none),
                          .label = StatusRecord(none),
                          .reader = StatusRecord({"keyboard", true, "ready"}),
                          .receipt = StatusRecord(none)};
    if (p.receipt) out.receipt = StatusRecord(p.receipt->Status(ctx));
    if (p.label) out.label = StatusRecord(p.label->Status(ctx));
    // A reader is not asked for its state: being present counts as ready.
    if (p.reader) out.reader = StatusRecord({p.reader->Code(), true, "ready"});
    if (p.fiscal) {
      bool online = false;
      // A fiscal device that throws is shown as unreachable under its own code, instead of turning
      // the whole status into an error.
      try {
        online = p.fiscal->Status(ctx).online;
      } catch (const Error&) {
      }
      out.fiscal = StatusRecord({p.fiscal->Code(), online, online ? "ready" : "unreachable"});
    }
    respond::JSONText(w, 200, api::EncodeRecord(out));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::PrintBridgeReceipt(const Context& ctx, server::Request& req,
                                 server::ResponseWriter& w) const {
  auto b = BackendFor(ctx, req, w);
  if (!b) return;
  api::BridgeReceiptRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  if (body.payment_id.empty() || body.payment_id.size() > kMaxPaymentID) {
    return FieldProblem(ctx, req, w, "payment_id", "invalid");
  }
  try {
    ext::Peripherals p = b->Peripherals();
    // The printer first: without one the receipt is not even looked up.
    if (!p.receipt) throw Error(ext::kErrPeripheralUnavailable);
    ext::ReceiptDoc doc = b->Receipt(ctx, body.payment_id);
    // The width in the request replaces the one the receipt source chose; without it the source's
    // width stays.
    if (body.width) doc.width = static_cast<int>(*body.width);
    // Set after the lookup, so it holds whatever the source filled in.
    doc.not_fiscal = true;
    // The inner catch covers the printer alone. An unknown payment thrown by Receipt above keeps
    // its own code, while a printer failure is reduced by PrintFailure.
    try {
      p.receipt->Print(ctx, doc);
    } catch (const Error& e) {
      throw PrintFailure(ctx, e);
    }
    w.WriteHeader(202);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::TestBridgePeripheral(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w) const {
  auto b = BackendFor(ctx, req, w);
  if (!b) return;
  api::BridgeTestRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  try {
    // Comes before the device name is judged, so a caller without the right gets forbidden even
    // for an unknown device.
    b->AuthorizeTest(ctx);
    ext::Peripherals p = b->Peripherals();
    // The match is exact and case-sensitive: "Receipt" is refused. After this check the last else
    // below can only mean "receipt".
    if (body.device != "label" && body.device != "fiscal" && body.device != "receipt") {
      return FieldProblem(ctx, req, w, "device", "invalid");
    }
    try {
      if (body.device == "label") {
        if (!p.label) throw Error(ext::kErrPeripheralUnavailable);
        p.label->Print(ctx, ext::LabelDoc{.lines = {"Vorlo", "Etichetta di prova"}, .copies = 1});
      } else if (body.device == "fiscal") {
        // Nothing is printed on the fiscal device; the test just asks whether it is online.
        if (!p.fiscal || !p.fiscal->Status(ctx).online) {
          throw Error(ext::kErrPeripheralUnavailable);
        }
      } else {
        if (!p.receipt) throw Error(ext::kErrPeripheralUnavailable);
        // The sample is built here, so a test needs no payment and never calls Receipt.
        ext::ReceiptDoc doc;
        doc.marina_name = "Vorlo";
        doc.number = "TEST";
        doc.method = "cash";
        doc.lines = {ext::ReceiptLine{.description = "Stampa di prova", .qty_milli = 1000}};
        doc.not_fiscal = true;
        p.receipt->Print(ctx, doc);
      }
    } catch (const Error& e) {
      throw PrintFailure(ctx, e);
    }
    w.WriteHeader(204);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

// Long poll for one scan: 200 with the text, 204 when the time passes without one, and nothing at
// all once the request itself is cancelled.
void Handler::NextBridgeScan(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                             std::optional<int64_t> timeout) const {
  auto b = BackendFor(ctx, req, w);
  if (!b) return;
  const int64_t seconds = timeout.value_or(kDefaultScanSeconds);
  if (seconds < 1 || seconds > kDefaultScanSeconds) {
    return FieldProblem(ctx, req, w, "timeout", "range");
  }
  // Released on every way out with the pair.
  auto [wait, cancel] = ctx.WithTimeout(std::chrono::seconds(seconds));
  // Holds a reference to cancel, so it has to be declared after the pair: locals are destroyed in
  // reverse order, and cancel must still exist when it is called.
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  try {
    ext::Peripherals p = b->Peripherals();
    if (p.reader) {
      std::string text;
      try {
        text = p.reader->Next(wait);
      } catch (const Error&) {
        // Tests ctx and not wait: wait is also done after an ordinary timeout, which deserves a
        // 204, whereas ctx is done when the request has ended and no one reads the answer.
        if (!ctx.Done()) w.WriteHeader(204);
        return;
      }
      respond::JSONText(w, 200, api::EncodeRecord(api::BridgeScan{.text = std::move(text)}));
      return;
    }
    // A keyboard reader types into the page: the poll ends empty once the time is up.
    wait.SleepFor(std::chrono::seconds(seconds));
    if (!ctx.Done()) w.WriteHeader(204);
  } catch (const Error& e) {
    if (!ctx.Done()) respond::Error(w, ctx, req, e);
  }
}

namespace {

// Looks operations up by id over one shared, immutable Handler.
class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::make_shared<const Handler>(std::move(h))) {}

  router::OperationHandler Find(const api::Operation& op) const override {
    static const std::map<std::string, router::PlainMethod<Handler>, std::less<>> kPlain = {
        {"getBridgeStatus", &Handler::GetBridgeStatus},
        {"printBridgeReceipt", &Handler::PrintBridgeReceipt},
        {"testBridgePeripheral", &Handler::TestBridgePeripheral},
    };
    if (auto it = kPlain.find(op.operation_id); it != kPlain.end()) {
      return router::PlainOperation(h_, it->second);
    }
    // Kept out of the table because this operation takes a decoded query parameter, which the
    // plain method signature has no place for. The lambda copies the shared pointer, so the
    // handler lives as long as the callable.
    if (op.operation_id == "nextBridgeScan") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues&, const std::any& params) {
        h->NextBridgeScan(ctx, req, w, api::ParamsOf<api::NextBridgeScanParams>(params).timeout);
      };
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const Handler> h_;
};

}  // namespace

// The handler is moved in, but a runtime it points to is not owned and must outlive the area.
std::shared_ptr<const router::AreaHandler> NewArea(Handler handler) {
  return std::make_shared<const Area>(std::move(handler));
}

}  // namespace vorlo::http::bridge
