/*
 * Carries the request record as a shared pointer; From treats a stored null like a missing record,
 * so its result can always be dereferenced.
 */
#include "reqctx/reqctx.h"

namespace vorlo::reqctx {
namespace {

constexpr ContextKey<std::shared_ptr<Info>> kInfoKey{"reqctx.info"};

}  // namespace

Context With(const Context& ctx, std::shared_ptr<Info> info) {
  return ctx.WithValue(kInfoKey, std::move(info));
}

std::shared_ptr<Info> From(const Context& ctx) {
  if (const auto* info = ctx.Value(kInfoKey); info != nullptr && *info) return *info;
  return std::make_shared<Info>();
}

}  // namespace vorlo::reqctx
