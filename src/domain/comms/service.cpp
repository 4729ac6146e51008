// The communication record: validation, creation, edits and the transitions of the office.
#include "domain/comms/service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/docs/render.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/generated_documents.h"
#include "store/templates.h"

namespace vorlo::comms {
namespace {

using auth::Permission;

// Checks and stores what the office does to a communication, and converts its audience,
// attachments and counts to and from the JSON kept in the row. Create, Update and Transition
// follow one path: authorize, build the changed row, run CheckInput on it, write it and call
// Announce, the last three in one transaction. Send, Schedule and Cancel are thin calls into
// Transition. Nothing is mailed here: Send only makes the row due and wakes the job, which reads
// the same JSON back through the decoders.
constexpr size_t kMaxName = 120;
// The statuses a row may still have when the update reaches the store. They repeat the check made
// after reading, for the case that the row has moved on in between.
const std::vector<std::string> kEditable = {"draft"};
const std::vector<std::string> kTransitionable = {"draft", "scheduled"};

// Carries kErrNotDraft as its sentinel on top of a store conflict. Transition uses it too,
// although it accepts scheduled rows as well as drafts.
Error NotDraft() {
  return errors::Wrap(kErrNotDraft.text(), Error(store::kErrConflict)).WithSentinel(kErrNotDraft);
}

// Store misses read as the caller's "not found".
template <class F>
auto Found(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Error& e) {
    // Only the "not found" error is translated; other store errors pass through unchanged.
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Writes no key for an empty list. TextsOf reads a missing key as an empty list, so the two agree.
void WriteTexts(json::Writer& w, std::string_view key, const std::vector<std::string>& v) {
  if (v.empty()) return;
  w.Key(key).BeginArray();
  for (const std::string& s : v) w.String(s);
  w.EndArray();
}

// Lenient on purpose of reading stored data: a missing key or a value that is no array gives an
// empty list, and items that are not strings are dropped, so ["a", 3, "b"] gives "a" and "b".
std::vector<std::string> TextsOf(const nlohmann::json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::string TextOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the totals per status that the send job stores on closing. Values that are not integers
// are left out: {"queued": 12, "x": 1.5} gives only queued = 12.
std::map<std::string, int64_t> DecodeCounts(std::string_view json) {
  std::map<std::string, int64_t> out;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // ends in the empty result. The other decoders rely on the same.
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return out;
  for (const auto& [k, v] : j.items()) {
    if (v.is_number_integer()) out[k] = v.get<int64_t>();
  }
  return out;
}

Communication Decoded(store::CommCampaign row) {
  Communication c;
  c.audience = DecodeAudience(row.audience.bytes());
  c.attachments = DecodeAttachments(row.attachments.bytes());
  c.counts = DecodeCounts(row.counts.bytes());
  // Last, because the decoding above still reads from row.
  c.row = std::move(row);
  return c;
}

// The digest of the message texts that the audit entries of creation and edits carry.
std::string ContentDigest(const store::CommCampaign& row) {
  // Covers subject and body only: an edit to the name, audience or attachments alone leaves the
  // digest as it was.
  return crypto::SHA256Hex(row.subject + row.body_md);
}

std::string TrimmedName(std::string_view name) { return std::string(TrimSpace(name)); }

// The subject and body as one template source: a subject with a line break is refused before
// the template is looked at.
void ValidateBody(std::string_view subject, std::string_view body) {
  if (subject.find_first_of("\r\n") != std::string_view::npos) {
    throw auth::MakeValidationError("subject", "invalid");
  }
  // Subject, blank line and body are checked in one pass, so a template error in either part is
  // found by the same call.
  std::string source(subject);
  source += "\n\n";
  source += body;
  docs::ValidateSource("communication", source, "", "");
}

}  // namespace

// Leaves out empty lists, empty texts, a false holders and a zero number of days. An audience with
// groups "g1" and holders set becomes {"groups":["g1"],"holders":true}, and an empty one becomes
// {}. A new field has to be added here and in DecodeAudience, or it is lost on saving.
std::string EncodeAudience(const Audience& a) {
  json::Writer w;
  w.BeginObject();
  WriteTexts(w, "groups", a.groups);
  WriteTexts(w, "structures", a.structures);
  WriteTexts(w, "contract_kinds", a.contract_kinds);
  WriteTexts(w, "terms", a.terms);
  if (a.holders) w.Key("holders").Bool(true);
  if (!a.present_from.empty()) w.Key("present_from").String(a.present_from);
  if (!a.present_to.empty()) w.Key("present_to").String(a.present_to);
  if (a.with_deadlines_within_days != 0) {
    w.Key("with_deadlines_within_days").Int(a.with_deadlines_within_days);
  }
  WriteTexts(w, "customer_ids", a.customer_ids);
  if (!a.map_id.empty()) w.Key("map_id").String(a.map_id);
  WriteTexts(w, "resource_ids", a.resource_ids);
  w.EndObject();
  return w.Take();
}

// Never rejects its input: text that is not a JSON object gives a default Audience, and a field of
// the wrong type is read as absent. Checks on the values, such as the dates, are left to
// CheckInput.
Audience DecodeAudience(std::string_view json) {
  Audience a;
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return a;
  a.groups = TextsOf(j, "groups");
  a.structures = TextsOf(j, "structures");
  a.contract_kinds = TextsOf(j, "contract_kinds");
  a.terms = TextsOf(j, "terms");
  auto h = j.find("holders");
  // Only a JSON true counts; the text "true" or the number 1 reads as false.
  a.holders = h != j.end() && h->is_boolean() && h->get<bool>();
  a.present_from = TextOf(j, "present_from");
  a.present_to = TextOf(j, "present_to");
  auto d = j.find("with_deadlines_within_days");
  if (d != j.end() && d->is_number_integer()) a.with_deadlines_within_days = d->get<int64_t>();
  a.customer_ids = TextsOf(j, "customer_ids");
  a.map_id = TextOf(j, "map_id");
  a.resource_ids = TextsOf(j, "resource_ids");
  return a;
}

std::string EncodeAttachments(const std::vector<Attachment>& list) {
  json::Writer w;
  w.BeginArray();
  for (const Attachment& a : list) {
    w.BeginObject();
    if (!a.document_id.empty()) w.Key("document_id").String(a.document_id);
    if (!a.file_id.empty()) w.Key("file_id").String(a.file_id);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

// Stricter about items than TextsOf: one item that is not an object empties the whole list. An
// object with neither id is kept with both fields empty, and CheckInput then refuses it.
std::vector<Attachment> DecodeAttachments(std::string_view json) {
  std::vector<Attachment> out;
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_object()) return {};
    out.push_back(Attachment{TextOf(e, "document_id"), TextOf(e, "file_id")});
  }
  return out;
}

// Compares the whole text, so "en" gives English while "en-GB", an empty locale and anything else
// give "it".
std::string MessageLocale(std::string_view customer_locale) {
  return customer_locale == "en" ? "en" : "it";
}

// The wake signal is made along with the service and held by pointer, which is how Send can raise
// it although it is const.
Service::Service(Deps deps) : d_(std::move(deps)), wake_(std::make_shared<jobs::WakeSignal>()) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Judges the complete row rather than the changed fields, and reads through the caller's runner,
// so its lookups belong to the same transaction as the write that follows. It throws on the first
// problem found.
void Service::CheckInput(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::CommCampaign& row) const {
  // Counts characters, not bytes, after trimming: "Porto è" has 7, though its UTF-8 form takes 8
  // bytes. A name of blanks counts 0 and is refused.
  size_t name_len = CountRunes(TrimSpace(row.name));
  if (name_len < 1 || name_len > kMaxName) throw auth::MakeValidationError("name", "invalid");
  if (row.category != "service" && row.category != "promotional") {
    throw auth::MakeValidationError("category", "invalid");
  }
  for (const std::string& ch : row.channels) {
    if (ch != "email" && ch != "sms") throw auth::MakeValidationError("channels", "invalid");
  }
  if (!row.template_id.empty()) {
    store::Template t = Found([&] { return store::GetTemplate(ctx, r, scope, row.template_id); });
    if (t.kind != "communication") throw auth::MakeValidationError("template_id", "kind_mismatch");
  } else if (TrimSpace(row.body_md).empty() && row.status != "draft") {
    throw auth::MakeValidationError("body_md", "required");
  }
  std::vector<Attachment> atts = DecodeAttachments(row.attachments.bytes());
  if (atts.size() > kMaxAttachments) throw auth::MakeValidationError("attachments", "too_many");
  for (const Attachment& a : atts) {
    if (!a.document_id.empty()) {
      // The result is dropped: the read only proves that the document exists within this scope.
      // The file below is handled the same way.
      Found([&] { return store::GetGeneratedDocument(ctx, r, scope, a.document_id); });
    } else if (!a.file_id.empty()) {
      Found([&] { return store::GetStoredFile(ctx, r, scope, a.file_id); });
    } else {
      throw auth::MakeValidationError("attachments", "invalid");
    }
  }
  Audience aud = DecodeAudience(row.audience.bytes());
  for (const std::string* date : {&aud.present_from, &aud.present_to}) {
    // An empty date means that side of the period is not set, which is allowed.
    if (date->empty()) continue;
    try {
      calendar::Parse(*date);
    } catch (const Error&) {
      throw auth::MakeValidationError("audience.present", "invalid");
    }
  }
  ValidateBody(row.subject, row.body_md);
}

// Writes the audit entry and the outbox event through the caller's runner. Callers pass their open
// transaction, so both appear only if the change itself is committed, and an error in either write
// undoes the change.
void Service::Announce(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       const audit::Actor& actor, std::string_view action, const std::string& id,
                       std::string diff, std::string_view change) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = std::string(action);
  e.entity_type = "communication";
  e.entity_id = id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  event::CommunicationChangedData data;
  data.campaign_id = id;
  data.change = std::string(change);
  d_.outbox->Write(ctx, r, scope, "communication.changed", data);
}

// Stores a draft and, if a time is given, schedules it in a second transaction after the draft is
// committed. A default Time stands for no schedule.
Communication Service::Create(const Context& ctx, const Principal& p, std::string_view marina,
                              const Input& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCommunicationsSend);
  Time now = Now();
  // A schedule that would be refused is refused before the draft exists, so that a refusal
  // never leaves a row behind and a retry never makes a second draft.
  if (in.scheduled_at != Time{} && !(store::UTC(in.scheduled_at) > now)) {
    throw auth::MakeValidationError("scheduled_at", "past");
  }
  store::CommCampaign row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.name = TrimmedName(in.name);
  row.category = in.category;
  row.audience = store::JSON(EncodeAudience(in.audience));
  // No channels means email alone.
  row.channels = store::Strings(in.channels.empty() ? std::vector<std::string>{"email"}
                                                    : in.channels);
  row.template_id = in.template_id;
  row.subject = in.subject;
  row.body_md = in.body_md;
  row.attachments = store::JSON(EncodeAttachments(in.attachments));
  row.status = "draft";
  row.counts = store::JSON("{}");
  row.created_by_user_id = p.user_id;
  row.version = 1;
  row.created_at = row.updated_at = now;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    CheckInput(c, tx, scope, row);
    store::InsertCommCampaign(c, tx, row);
    json::Writer w;
    w.BeginObject().Key("category").String(row.category);
    w.Key("sha256").String(ContentDigest(row)).EndObject();
    Announce(c, tx, scope, p.Actor(), "communication.create", row.id, w.Take(), "created");
  });
  // Version 1 is the one just inserted; if the draft has been changed since, the update inside
  // Schedule does not match it.
  if (in.scheduled_at != Time{}) return Schedule(ctx, p, marina, row.id, 1, in.scheduled_at);
  return Decoded(std::move(row));
}

Communication Service::Get(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCommunicationsSend);
  // A row that the store does not find in this scope reads as "not found".
  return Decoded(Found([&] { return store::GetCommCampaign(ctx, *d_.db, scope, id); }));
}

CommunicationPage Service::List(const Context& ctx, const Principal& p, std::string_view marina,
                                std::string_view status, int64_t limit,
                                std::string_view cursor) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCommunicationsSend);
  store::Page<store::CommCampaign> page =
      store::ListCommCampaigns(ctx, *d_.db, scope, limit, status, cursor);
  CommunicationPage out;
  out.items.reserve(page.items.size());
  for (store::CommCampaign& row : page.items) out.items.push_back(Decoded(std::move(row)));
  // Passed on as the store gave it, for the caller to hand back as cursor for the next page.
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

// Fields absent from the patch keep their stored value, whereas a field that is present replaces
// it, even with an empty one. Lists are replaced as a whole, not merged.
Communication Service::Update(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view id, int64_t expected_version,
                              const Patch& patch) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCommunicationsSend);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommCampaign row = Found([&] { return store::GetCommCampaign(c, tx, scope, id); });
    if (row.status != "draft") throw NotDraft();
    if (patch.name) row.name = TrimmedName(*patch.name);
    if (patch.category) row.category = *patch.category;
    if (patch.audience) row.audience = store::JSON(EncodeAudience(*patch.audience));
    if (patch.channels) row.channels = store::Strings(*patch.channels);
    if (patch.template_id) row.template_id = *patch.template_id;
    if (patch.subject) row.subject = *patch.subject;
    if (patch.body_md) row.body_md = *patch.body_md;
    if (patch.attachments) row.attachments = store::JSON(EncodeAttachments(*patch.attachments));
    row.updated_at = Now();
    // After the patch is applied, so the new values are checked together with those that stayed.
    CheckInput(c, tx, scope, row);
    // Uses the version the caller last saw, not the one read above. If the caller saw version 3
    // and the row is now at 4, the write is refused instead of overwriting the other edit.
    store::UpdateCommCampaign(c, tx, scope, expected_version, kEditable, row);
    json::Writer w;
    w.BeginObject().Key("sha256").String(ContentDigest(row)).EndObject();
    Announce(c, tx, scope, p.Actor(), "communication.update", row.id, w.Take(), "updated");
    return Decoded(std::move(row));
  });
}

// The action picks the new status and is also the name in the audit entry. Any action other than
// send and schedule cancels, so a new one needs its own branch. schedule_at is read only for
// scheduling.
Communication Service::Transition(const Context& ctx, const Principal& p, std::string_view marina,
                                  std::string_view id, int64_t expected_version, Time schedule_at,
                                  std::string_view action) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, Permission::kCommunicationsSend);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::CommCampaign row = Found([&] { return store::GetCommCampaign(c, tx, scope, id); });
    if (row.status != "draft" && row.status != "scheduled") throw NotDraft();
    Time now = Now();
    std::string_view change;
    // Sending is scheduling for this moment: the status becomes "scheduled", not "sending", and
    // the job takes it from there as it does with any due row.
    if (action == "communication.send") {
      row.status = "scheduled";
      row.scheduled_at = now;
      change = "sent";
    } else if (action == "communication.schedule") {
      Time at = store::UTC(schedule_at);
      // The time must lie strictly ahead: at 10:00:00, a schedule for 10:00:00 is refused and one
      // for 10:00:01 is accepted.
      if (!(at > now)) throw auth::MakeValidationError("scheduled_at", "past");
      row.status = "scheduled";
      row.scheduled_at = at;
      change = "scheduled";
    } else {
      row.status = "cancelled";
      row.cancelled_at = now;
      change = "cancelled";
    }
    row.updated_at = now;
    CheckInput(c, tx, scope, row);
    // Decides the race with the send job: once that has moved the row to "sending", neither the
    // status list nor the old version matches, and the change is refused.
    store::UpdateCommCampaign(c, tx, scope, expected_version, kTransitionable, row);
    json::Writer w;
    w.BeginObject().Key("status").String(row.status).EndObject();
    Announce(c, tx, scope, p.Actor(), action, row.id, w.Take(), change);
    return Decoded(std::move(row));
  });
}

Communication Service::Send(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view id, int64_t expected_version) const {
  // The destructor raises the signal on leaving Send, when Transition has already committed.
  // Raised earlier, it could wake the job before the row is visible as due. It is also raised when
  // Transition throws, which merely causes a look at the due rows.
  struct Raise {
    jobs::WakeSignal& s;
    ~Raise() { s.Raise(); }
  } raise{*wake_};
  return Transition(ctx, p, marina, id, expected_version, Time{}, "communication.send");
}

// Raises no signal, as the row is not due yet.
Communication Service::Schedule(const Context& ctx, const Principal& p, std::string_view marina,
                                std::string_view id, int64_t expected_version, Time at) const {
  return Transition(ctx, p, marina, id, expected_version, at, "communication.schedule");
}

Communication Service::Cancel(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view id, int64_t expected_version) const {
  // The empty Time only fills the parameter; cancelling takes the current time for cancelled_at.
  return Transition(ctx, p, marina, id, expected_version, Time{}, "communication.cancel");
}

}  // namespace vorlo::comms
