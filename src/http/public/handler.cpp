/*
 * Fills one table of operations from the handler's services when the area is built, then answers
 * the router's lookups from it without changing it.
 */
#include "http/public/handler.h"

#include <utility>

#include "http/public/operations.h"

namespace vorlo::http::publicapi {
namespace {

class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::move(h)) {
    AddLinkOperations(h_, ops_);
    AddProfileOperations(h_, ops_);
    AddPayOperations(h_, ops_);
    AddAccountOperations(h_, ops_);
    AddBookingOperations(h_, ops_);
  }

  router::OperationHandler Find(const api::Operation& op) const override {
    auto it = ops_.find(op.operation_id);
    if (it == ops_.end()) return nullptr;
    // Copies the handler and the bound function, so the result does not depend on the area's
    // lifetime, and swaps the order of request and writer.
    return [h = h_, bound = it->second](const Context& ctx, Request& req, ResponseWriter& w,
                                        const api::PathValues& path, const std::any& params) {
      bound(h, ctx, w, req, path, params);
    };
  }

 private:
  Handler h_;
  OperationTable ops_;
};

}  // namespace

std::shared_ptr<const router::AreaHandler> NewArea(Handler h) {
  return std::make_shared<Area>(std::move(h));
}

}  // namespace vorlo::http::publicapi
