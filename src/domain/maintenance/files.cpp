// Tasks from sensor alerts, and the files attached to tasks with their signed download links.
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "crypto/linksign.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/deadline/sync_document.h"
#include "domain/document/errors.h"
#include "domain/maintenance/internal.h"
#include "domain/maintenance/service.h"
#include "domain/document/upload.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "store/closures.h"
#include "store/files.h"
#include "store/sensors.h"

namespace vorlo::maintenance {

using namespace internal;
using FileJson = nlohmann::ordered_json;

namespace {

// The purpose under which the key ring derives the key of task file links.
constexpr std::string_view kFileLinkPurpose = "vorlo maintenance task file link v1";
constexpr auto kLinkLifetime = std::chrono::seconds(300);

// Titles are format strings that CreateSensorTaskTx fills with the device code alone, so a second
// {} would throw at run time. An unknown kind gives an empty view, which the caller turns into a
// refusal.
std::string_view AlertTitle(std::string_view kind) {
  if (kind == "device_silent") return "Sensore {} senza segnale";
  if (kind == "battery_low") return "Sensore {}: batteria scarica";
  return {};
}

std::optional<store::MaintenanceTaskFileWithFile> SameFile(const Context& ctx, store::Runner& r,
                                                           const store::MarinaScope& scope,
                                                           std::string_view task_id,
                                                           std::string_view sha) {
  for (auto& f : store::MaintenanceTaskFiles(ctx, r, scope, {std::string(task_id)})) {
    if (f.sha256 == sha) return f;
  }
  return std::nullopt;
}

// Managers see the files of every task. Others see them when the task is unassigned, assigned to
// them or reported by them.
void CheckFileVisible(const Principal& p, bool manager, const store::MaintenanceTask& t) {
  if (manager) return;
  if (t.assignee_user_id.empty() || t.assignee_user_id == p.user_id) return;
  // The user id is checked first so that a principal without one does not match a task that
  // records no reporter.
  if (!p.user_id.empty() && t.reported_by_user_id == p.user_id) return;
  throw Error(auth::kErrForbidden);
}

}  // namespace

// Answers a repeated alert with the task already stored: the alert id becomes the task's client
// reference, which is looked up before anything is created. The stored task comes back as it is,
// even when the new input has another priority or position.
store::MaintenanceTask Service::CreateSensorTaskTx(const Context& ctx, store::Runner& tx,
                                                   const store::MarinaScope& scope,
                                                   const Principal* p,
                                                   const SensorTaskInput& in) const {
  if (!auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kMaintenanceManage) &&
      !auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kMaintenanceReport)) {
    throw Error(auth::kErrForbidden);
  }
  std::string_view format = AlertTitle(in.alert_kind);
  if (format.empty() || !IsUUID(in.alert_id)) throw Error(kErrElementInvalid);
  if (!IsUUID(in.device_id)) throw Error(kErrElementInvalid);
  std::string priority = in.priority.empty() ? "normal" : in.priority;
  if (!OneOf(priority, kPriorities)) throw auth::MakeValidationError("priority", "invalid");
  const std::string ref = "sensor-alert:" + in.alert_id;
  try {
    return store::MaintenanceTaskByClientRef(ctx, tx, scope, ref);
  } catch (const Error&) {
    // None found (or the lookup failed): go on and create it.
  }
  try {
    store::GetSensorDevice(ctx, tx, scope, in.device_id);
  } catch (const Error&) {
    throw Error(kErrElementInvalid);
  }
  store::MaintenanceTask t;
  t.id = store::NewID();
  t.element_type = "sensor";
  t.element_id = in.device_id;
  t.source = "sensor";
  t.title = fmt::format(fmt::runtime(format), in.device_code);
  t.priority = priority;
  t.status = "open";
  t.map_id = in.map_id;
  t.position_x_cm = in.x_cm;
  t.position_y_cm = in.y_cm;
  // Makes the caller the reporter, which lets a non-manager pass CheckFileVisible even after the
  // task is assigned to someone else.
  t.reported_by_user_id = p->user_id;
  t.client_ref = ref;
  t.created_at = t.updated_at = Now();
  if (!t.map_id.empty() && !store::ClosureScopeExists(ctx, tx, scope, "map", t.map_id, "")) {
    throw Error(kErrElementInvalid);
  }
  bool inserted = false;
  try {
    inserted = store::InsertMaintenanceTaskIfAbsent(ctx, tx, scope, t);
  } catch (const Error& e) {
    // A row the task refers to can vanish after the checks above; the foreign key then refuses the
    // insert, and this is reported as an invalid element, as those checks do.
    if (store::IsForeignKeyViolation(e)) throw Error(kErrElementInvalid);
    throw;
  }
  // A task for this alert was already there when the insert ran. It is returned as stored, and the
  // deadline, audit entry and change notice below are not repeated for it.
  if (!inserted) return store::MaintenanceTaskByClientRef(ctx, tx, scope, ref);
  deadline::SyncMaintenanceTask(ctx, tx, scope, t, Now());
  FileJson diff{{"source", "sensor"},
                {"element_type", "sensor"},
                {"priority", t.priority},
                {"alert_id", in.alert_id}};
  Audit(ctx, tx, scope, auth::ActorOf(p), "maintenance_task.create", "maintenance_task", t.id,
        diff.dump());
  Changed(ctx, tx, scope, "task", t.id, "sensor", in.device_id, "open");
  return t;
}

store::MaintenanceTaskFileWithFile Service::UploadFile(const Context& ctx, const Principal& p,
                                                       std::string_view marina,
                                                       std::string_view task_id,
                                                       const FileUpload& up) const {
  Access a = AuthorizeAny(ctx, p, marina);
  store::MaintenanceTask task;
  try {
    task = store::GetMaintenanceTask(ctx, *d_.db, a.scope, task_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  CheckFileVisible(p, a.manager, task);
  const filestore::Sniffed sniffed = document::CheckUpload(
      up.data, up.content_type, {"image/jpeg", "image/png", "application/pdf"}, kMaxUploadBytes);
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  const std::string sha = crypto::SHA256Hex(up.data);
  // The same bytes are already attached, so the stored entry is returned without writing a blob.
  // This look is made outside the transaction, so it is repeated inside.
  if (auto same = SameFile(ctx, *d_.db, a.scope, task.id, sha)) return *same;
  const std::string file_id = store::NewID();
  std::istringstream in(up.data);
  // The blob is written before the transaction, so the task row is not locked during the copy;
  // file_id is chosen beforehand because blob and row share it.
  filestore::Blob blob = d_.files->Put(ctx, a.scope.ID(), file_id, in, kMaxUploadBytes);
  filestore::BlobGuard guard(*d_.files, blob.storage_key);
  const std::string kind = sniffed.content_type == "application/pdf" ? "document" : "photo";
  std::optional<store::MaintenanceTaskFileWithFile> existing;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    existing.reset();
    store::MaintenanceTask t;
    try {
      t = store::LockMaintenanceTask(c, tx, a.scope, task.id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    // With the task row locked, uploads to the same task take turns here, so a copy attached since
    // the first look is found.
    existing = SameFile(c, tx, a.scope, t.id, sha);
    if (existing) return;
    Time now = Now();
    const store::StoredFile f =
        document::UploadedFile(file_id, a.scope.ID(), blob, sniffed, p.user_id, now);
    store::InsertStoredFile(c, tx, f);
    store::MaintenanceTaskFile tf;
    tf.id = store::NewID();
    tf.task_id = t.id;
    tf.file_id = file_id;
    tf.kind = kind;
    tf.created_by_user_id = p.user_id;
    tf.created_at = now;
    store::InsertMaintenanceTaskFile(c, tx, a.scope, tf);
    FileJson diff{{"content_type", f.content_type}, {"size_bytes", f.size_bytes}, {"kind", kind}};
    Audit(c, tx, a.scope, p.Actor(), "maintenance_task.file", "maintenance_task", t.id,
          diff.dump());
    Changed(c, tx, a.scope, "task", t.id, t.element_type, t.element_id, t.status);
  });
  if (existing) return *existing;
  // Reached only when the rows naming the blob are committed; a duplicate or an exception leaves
  // the guard uncommitted.
  guard.Commit();
  for (auto& f : store::MaintenanceTaskFiles(ctx, *d_.db, a.scope, {task.id})) {
    if (f.file_id == file_id) return f;
  }
  throw Error(store::kErrNotFound);
}

// Shared by GetFileLink and OpenFile, so both apply the same access rules. The file is sought only
// among those of the given task, so an id that belongs to another task is not found.
std::pair<Service::Access, store::MaintenanceTaskFileWithFile> Service::TaskFile(
    const Context& ctx, const Principal& p, std::string_view marina, std::string_view task_id,
    std::string_view file_id) const {
  Access a = AuthorizeAny(ctx, p, marina);
  store::MaintenanceTask task;
  try {
    task = store::GetMaintenanceTask(ctx, *d_.db, a.scope, task_id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  CheckFileVisible(p, a.manager, task);
  for (auto& f : store::MaintenanceTaskFiles(ctx, *d_.db, a.scope, {task.id})) {
    if (f.file_id == file_id) return {a, f};
  }
  throw Error(auth::kErrNotFound);
}

// Signs the ids, the binding and the expiry in this order. OpenFile builds the same list itself,
// so the order, the purpose and the decimal form of the expiry must change in both places
// together.
std::string Service::FileSignature(std::string_view marina_id, std::string_view task_id,
                                   std::string_view file_id, std::string_view binding,
                                   int64_t exp) const {
  if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
  const std::string expiry = std::to_string(exp);
  return crypto::SignLink(*d_.keys, kFileLinkPurpose,
                          {marina_id, task_id, file_id, binding, expiry});
}

FileLink Service::GetFileLink(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view task_id, std::string_view file_id) const {
  auto [a, file] = TaskFile(ctx, p, marina, task_id, file_id);
  // Cut to whole seconds because the URL carries exp in seconds; the returned expiry then equals
  // the signed one. A link made at 12:00:00.7 ends at 12:05:00, slightly less than 300 seconds
  // later.
  Time expires = std::chrono::floor<std::chrono::seconds>(d_.clock->Now() + kLinkLifetime);
  int64_t exp =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  // Binds the link to the principal asking for it: p.ID() is signed but is not in the URL, so a
  // request by another principal does not match.
  std::string sig = FileSignature(a.scope.ID(), file.task_id, file.file_id, p.ID(), exp);
  return FileLink{fmt::format("/api/admin/v1/marinas/{}/maintenance/tasks/{}/files/{}/file"
                              "?exp={}&sig={}",
                              a.scope.ID(), file.task_id, file.file_id, exp, sig),
                  expires};
}

// Needs both the caller's own access and a matching link: TaskFile runs again here, so losing
// access to the task ends the use of a link that has not expired.
File Service::OpenFile(const Context& ctx, const Principal& p, std::string_view marina,
                       std::string_view task_id, int64_t exp, std::string_view file_id,
                       std::string_view sig) const {
  auto [a, file] = TaskFile(ctx, p, marina, task_id, file_id);
  if (d_.keys == nullptr) throw Error(kErrKeyRingNotWired);
  const std::string expiry = std::to_string(exp);
  if (!crypto::LinkSignatureValid(*d_.keys, kFileLinkPurpose,
                                  {a.scope.ID(), file.task_id, file.file_id, p.ID(), expiry},
                                  sig)) {
    throw Error(document::kErrLinkInvalid);
  }
  Time expires{std::chrono::seconds(exp)};
  // exp comes with the request, so it is compared with the clock only once the signature has
  // matched. A link is already dead at its expiry instant, and the refusal is the same as for a
  // bad signature.
  if (!(d_.clock->Now() < expires)) throw Error(document::kErrLinkInvalid);
  if (d_.files == nullptr) throw Error(kErrFileStoreNotWired);
  File out;
  out.content = d_.files->Open(ctx, a.scope.ID(), file.file_id, file.storage_key);
  out.content_type = file.content_type;
  // Uploads are limited to JPEG, PNG and PDF, so a file that is neither of the other two gets
  // ".jpg".
  std::string_view ext = file.content_type == "image/png"         ? ".png"
                         : file.content_type == "application/pdf" ? ".pdf"
                                                                  : ".jpg";
  out.file_name = "maintenance-file" + std::string(ext);
  return out;
}

}  // namespace vorlo::maintenance
