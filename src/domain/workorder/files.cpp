// Photos and documents of tasks, and their signed download links.
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "crypto/linksign.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/document/upload.h"
#include "domain/event/payloads.h"
#include "domain/workorder/service.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/work_tasks.h"

namespace vorlo::workorder {
namespace {

// The key-ring purpose of task-file link signatures.
constexpr std::string_view kTaskFileLinkPurpose = "workorder.file_url";
// Added to the current time in FileLink and then cut to a whole second, so a link lasts between
// four minutes 59 seconds and five minutes.
constexpr auto kTaskFileLinkLifetime = std::chrono::minutes(5);
// Counted in bytes, not characters: a reference of exactly 64 bytes is kept, a longer one is
// treated as absent by UploadFile.
constexpr size_t kMaxClientRefBytes = 64;

// Finds a file with the same SHA-256 digest on this task. The same content on another task does
// not count, so it can be attached to both.
std::optional<store::WorkTaskFileRow> sameFile(const Context& ctx, store::Runner& r,
                                               const store::MarinaScope& scope,
                                               std::string_view task_id, std::string_view sha) {
  for (auto& f : store::WorkTaskFiles(ctx, r, scope, {std::string(task_id)})) {
    if (f.sha256 == sha) return f;
  }
  return std::nullopt;
}

// The marina's file under `client_ref`: on the task it is a replay; on another task the
// reference is reused. None: nullopt.
std::optional<store::WorkTaskFileRow> byClientRef(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope,
                                                  std::string_view task_id,
                                                  std::string_view client_ref) {
  store::WorkTaskFileRow f;
  try {
    f = store::WorkTaskFileByClientRef(ctx, r, scope, client_ref);
  } catch (const Error& e) {
    // Only "not found" means the reference is free. Swallowing other failures would make a failed
    // lookup look like a first upload.
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
  if (f.task_id != task_id) throw auth::MakeValidationError("client_ref", "reused");
  return f;
}

// One of the task's files; "auth: not found" when the task has no such file.
store::WorkTaskFileRow taskFile(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, std::string_view task_id,
                                std::string_view file_id) {
  for (auto& f : store::WorkTaskFiles(ctx, r, scope, {std::string(task_id)})) {
    if (f.file_id == file_id) return f;
  }
  throw Error(auth::kErrNotFound);
}

}  // namespace

// The common gate of the file operations: resolves the caller's access to the marina, loads the
// task within that scope and checks the assignment. Callers use the returned scope and task id for
// their further reads instead of the raw arguments.
std::pair<WorkerAccess, store::WorkTask> Service::fileScope(const Context& ctx,
                                                            const Principal& p,
                                                            std::string_view marina_id,
                                                            std::string_view task_id,
                                                            bool write) const {
  std::vector<auth::Permission> extra;
  // Yard read permission is offered as an additional way in for reading only; a write has to pass
  // WorkerScope without it.
  if (!write) extra.push_back(auth::Permission::kYardRead);
  WorkerAccess w = WorkerScope(ctx, p, marina_id, extra);
  store::WorkTask t;
  try {
    t = store::GetWorkTask(ctx, *d_.db, w.scope, task_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  // Has to run before the task is handed back, since none of the callers checks the assignment
  // again.
  AssignedTask(ctx, *d_.db, w, t.id);
  return {std::move(w), std::move(t)};
}

// Stores a file so that repeats are harmless: a known client reference or the same content on the
// task returns the existing row. The blob is written before the transaction and the rows inside
// it, with the guard covering the gap between them.
store::WorkTaskFileRow Service::UploadFile(const Context& ctx, const Principal& p,
                                           std::string_view marina_id, std::string_view task_id,
                                           std::string_view content_type, std::string_view data,
                                           std::string_view client_ref_in) const {
  auto [w, task] = fileScope(ctx, p, marina_id, task_id, /*write=*/true);
  const store::MarinaScope& scope = w.scope;
  // An overlong reference is dropped, not refused. The upload then goes ahead without replay by
  // reference, and only the content digest can recognise a repeat.
  const std::string client_ref(client_ref_in.size() > kMaxClientRefBytes ? std::string_view{}
                                                                           : client_ref_in);
  if (!client_ref.empty()) {
    // Answered before the data is checked, so a retry gets the stored row whatever bytes it
    // carries this time.
    if (auto replay = byClientRef(ctx, *d_.db, scope, task.id, client_ref)) return *replay;
  }
  const filestore::Sniffed sniffed = document::CheckUpload(
      data, content_type, {"image/jpeg", "image/png", "application/pdf"}, kMaxUploadBytes);
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  const std::string sha = crypto::SHA256Hex(data);
  // Saves writing a blob for an evident duplicate. It runs without a lock, so the check inside the
  // transaction is the one that decides.
  if (auto same = sameFile(ctx, *d_.db, scope, task.id, sha)) return *same;

  // Chosen before the blob is written, because the blob, the stored-file row and the task link all
  // carry this id.
  const std::string file_id = store::NewID();
  std::istringstream in{std::string(data)};
  const filestore::Blob blob = d_.files->Put(ctx, scope.ID(), file_id, in, kMaxUploadBytes);
  // Removes the blob on every way out that does not link it.
  filestore::BlobGuard guard(*d_.files, blob.storage_key);
  // Based on the detected type, not on the one the client declared: PDF is a document, JPEG and
  // PNG are photos.
  const std::string kind = sniffed.content_type == "application/pdf" ? "document" : "photo";
  const audit::Actor actor = p.Actor();
  std::optional<store::WorkTaskFileRow> existing;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Clears what an earlier run of this body may have left, should the transaction be run
      // again.
      existing.reset();
      store::WorkTask t;
      try {
        // Locking the task makes parallel uploads to it take turns, so the digest check and the
        // insert below act as one step.
        t = store::LockWorkTask(c, tx, scope, task.id);
      } catch (const Error& e) {
        throw VersionErr(e);
      }
      existing = sameFile(c, tx, scope, t.id, sha);
      // Ends without inserting anything; the blob just written is then dropped by the guard.
      if (existing) return;
      const Time now = Now();
      const store::StoredFile f =
          document::UploadedFile(file_id, scope.ID(), blob, sniffed, p.user_id, now);
      store::InsertStoredFile(c, tx, f);
      store::WorkTaskFile link;
      link.id = store::NewID();
      link.task_id = t.id;
      link.file_id = file_id;
      link.kind = kind;
      link.client_ref = client_ref;
      link.created_by_user_id = p.user_id;
      link.created_at = now;
      store::InsertWorkTaskFile(c, tx, scope, link);
      const nlohmann::ordered_json diff = {
          {"content_type", f.content_type}, {"size_bytes", f.size_bytes}, {"kind", kind}};
      // Audit entry and event use the same transaction as the rows, so a rollback takes them back
      // too.
      Audit(c, tx, scope, actor, "work_task.file", "work_task", t.id, diff.dump());
      event::WorkTaskChangedData ev;
      ev.work_order_id = t.work_order_id;
      ev.task_id = t.id;
      // Status and progress are the task's current values; attaching a file changes neither.
      ev.status = t.status;
      ev.progress_bp = t.progress_bp;
      Emit(c, tx, scope, "work_task.changed", ev);
    });
  } catch (const Error& e) {
    // A parallel replay of the same reference won the unique index.
    if (!client_ref.empty() && store::IsUniqueViolation(e)) {
      // Reads through the database, not the failed transaction. If the winner belongs to another
      // task, byClientRef throws "reused" instead of returning it.
      if (auto won = byClientRef(ctx, *d_.db, scope, task.id, client_ref)) return *won;
    }
    throw;
  }
  // Returns before guard.Commit(), so the surplus blob is removed and only the earlier file
  // remains.
  if (existing) return *existing;
  // Must come after the transaction has succeeded: committing sooner would leave a blob without
  // rows if an insert failed.
  guard.Commit();
  // Reads the new link back so that a first upload returns the same row type, filled by the same
  // query, as ListFiles.
  for (auto& f : store::WorkTaskFiles(ctx, *d_.db, scope, {task.id})) {
    if (f.file_id == file_id) return f;
  }
  throw Error(store::kErrNotFound);
}

std::vector<store::WorkTaskFileRow> Service::ListFiles(const Context& ctx, const Principal& p,
                                                       std::string_view marina_id,
                                                       std::string_view task_id) const {
  auto [w, task] = fileScope(ctx, p, marina_id, task_id, /*write=*/false);
  return store::WorkTaskFiles(ctx, *d_.db, w.scope, {task.id});
}

// Binds the link to marina, task, file, principal and expiry; changing one of them invalidates the
// signature. OpenFile lists the same fields in the same order and has to be kept in step.
std::string Service::fileSignature(std::string_view marina_id, std::string_view task_id,
                                   std::string_view file_id, std::string_view subject,
                                   int64_t exp) const {
  if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
  const std::string expiry = std::to_string(exp);
  return crypto::SignLink(*d_.keys, kTaskFileLinkPurpose,
                          {marina_id, task_id, file_id, subject, expiry});
}

// Checks read access and that the file belongs to the task before signing. The blob itself is not
// touched, so a link can be issued even if opening it fails later.
workorder::FileLink Service::FileLink(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, std::string_view task_id,
                                      std::string_view file_id) const {
  auto [w, task] = fileScope(ctx, p, marina_id, task_id, /*write=*/false);
  const store::WorkTaskFileRow file = taskFile(ctx, *d_.db, w.scope, task.id, file_id);
  // The URL carries whole seconds, so the returned time is cut the same way: 10:00:00.7 plus five
  // minutes becomes 10:05:00, exactly the limit OpenFile applies.
  const Time expires = std::chrono::floor<std::chrono::seconds>(Now() + kTaskFileLinkLifetime);
  const int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  const std::string sig = fileSignature(w.scope.ID(), file.task_id, file.file_id, p.ID(), exp);
  return workorder::FileLink{
      fmt::format("/api/admin/v1/marinas/{}/yard/tasks/{}/files/{}/file?exp={}&sig={}",
                  w.scope.ID(), file.task_id, file.file_id, exp, sig),
      expires};
}

// A link does not replace access: the caller passes the same read check as for listing, and then
// the signature must match that caller's own id. A link issued to one principal therefore fails
// for another.
File Service::OpenFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view task_id, int64_t exp, std::string_view file_id,
                       std::string_view sig) const {
  auto [w, task] = fileScope(ctx, p, marina_id, task_id, /*write=*/false);
  const auto file = std::make_optional(taskFile(ctx, *d_.db, w.scope, task.id, file_id));
  if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
  const std::string expiry = std::to_string(exp);
  if (!crypto::LinkSignatureValid(*d_.keys, kTaskFileLinkPurpose,
                                  {w.scope.ID(), file->task_id, file->file_id, p.ID(), expiry},
                                  sig)) {
    throw Error(document::kErrLinkInvalid);
  }
  // The expiry instant itself is already too late: with exp 1000, 999.9 is accepted and 1000.0
  // refused. Expired and forged links give the same error.
  if (!(Now() < Time{std::chrono::seconds(exp)})) throw Error(document::kErrLinkInvalid);
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  File out;
  out.content = d_.files->Open(ctx, w.scope.ID(), file->file_id, file->storage_key);
  out.content_type = file->content_type;
  // JPEG is the fallback, being the remaining type that UploadFile accepts.
  const std::string_view ext = file->content_type == "image/png"         ? ".png"
                               : file->content_type == "application/pdf" ? ".pdf"
                                                                         : ".jpg";
  out.file_name = "yard-task-file" + std::string(ext);
  return out;
}

}  // namespace vorlo::workorder
