// Generated documents: every printable document the system keeps, and the render queue. A
// row is composed pending with a sealed data snapshot, claimed by a renderer under a time
// lease, and ends ready (file and hash frozen from then on), failed, or superseded by a newer
// document of the same subject and kind. Signed copies are rows of their own, frozen whole.
// The guard triggers raise "document_immutable".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The text the guard triggers of generated_documents raise (see IsGuardViolation).
inline constexpr std::string_view kGeneratedDocumentGuard = "document_immutable";

struct GeneratedDocument {
  std::string id;
  std::string marina_id;
  std::string kind;
  std::string template_version_id;  // empty is NULL
  std::string builtin_ref;          // "<locale>/<kind>@<sha256>"; empty is NULL
  std::string locale;
  std::string subject_type;
  std::string subject_id;
  std::string status;    // pending, rendering, ready, failed, superseded
  std::string data_enc;  // sealed JSON snapshot; empty is NULL
  std::string file_id;   // empty is NULL
  std::string sha256;    // empty is NULL
  int64_t pages = 0;
  bool pdfa = false;
  bool is_signed = false;
  std::string signed_from_id;  // empty is NULL
  int64_t attempts = 0;
  Time next_attempt_at{};  // zero is NULL
  Time lease_until{};      // zero is NULL
  std::string error_code;  // empty is NULL
  Time rendered_at{};      // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  Time created_at{};
  Time updated_at{};
};

// Inserts the record exactly as filled; database errors pass unchanged.
void InsertGeneratedDocument(const Context& ctx, Runner& runner, const GeneratedDocument& d);
// The document `id` of the marina; a malformed or unknown id throws kErrNotFound.
GeneratedDocument GetGeneratedDocument(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id);
// The document `id` of any marina, for the renderer that serves the queue of all marinas.
GeneratedDocument GetGeneratedDocumentAny(const Context& ctx, Runner& runner,
                                          std::string_view id);
// A page of the marina's documents, newest first; each non-empty text filters. A bad cursor
// throws kErrInvalidCursor before any query.
Page<GeneratedDocument> ListGeneratedDocuments(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               std::string_view subject_type,
                                               std::string_view subject_id,
                                               std::string_view status,
                                               std::string_view cursor);
// The newest document of the subject that is not superseded (of `kind` when it is given,
// signed copies or not as `is_signed` says), or kErrNotFound.
GeneratedDocument LatestDocumentOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view subject_type, std::string_view subject_id,
                                   std::string_view kind, bool is_signed);
// Retires the other unsigned documents of the subject and kind, except those being rendered
// and those a signed copy or a signature request depends on.
void SupersedeDocuments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view subject_type, std::string_view subject_id,
                        std::string_view kind, std::string_view new_id, Time now);
// Up to `n` ids of documents due for rendering, oldest first: pending ones whose next attempt
// has come, rendering ones whose lease has run out.
std::vector<std::string> DueDocumentIDs(const Context& ctx, Runner& runner, Time now, int n);
// Claims the due document `id` for rendering until now + lease; false when it is not due.
// The claimer keeps the lease end (UTC(now) + lease) to report a failure with.
bool ClaimDocument(const Context& ctx, Runner& runner, std::string_view id, Time now,
                   std::chrono::microseconds lease);
// Records the rendered file of a document being rendered; the first completion wins, a later
// one changes nothing and returns false.
bool MarkDocumentReady(const Context& ctx, Runner& runner, std::string_view id,
                       std::string_view file_id, std::string_view sha256, int64_t pages,
                       Time now);
// Records a failed attempt of the renderer whose claim set `lease_until`: back to pending at
// `next` or, with a zero `next`, failed for good. A row claimed again since (another lease)
// or no longer being rendered is left alone, so a renderer that outlived its lease cannot
// undo the work of the one that holds the row now. True when the row was changed: only then
// does the renderer hold the row and record the outcome.
bool MarkDocumentRetry(const Context& ctx, Runner& runner, std::string_view id,
                       Time lease_until, std::string_view error_code, Time next, Time now);
// Puts a failed document of the marina back to pending with fresh attempts; false when it is
// not failed.
bool ResetFailedDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now);

}  // namespace vorlo::store
