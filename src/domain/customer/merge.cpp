// Merging duplicate customers into one and anonymising a customer: the two operations that
// reach beyond the customer row into vessel links, documents, deadlines and files.
#include <algorithm>
#include <map>
#include <set>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/customer/service.h"
#include "store/customer_merge.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/files.h"
#include "store/registry_documents.h"
#include "store/vessels.h"

namespace vorlo::customer {
namespace {

constexpr size_t kMaxMergeSources = 10;
constexpr int64_t kWholeShare = 1000;

store::Customer MergeLoad(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view id) {
  try {
    return store::GetCustomer(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Anonymised is tested before merged, so a row that is both is refused as anonymised. Only the
// merge target passes through here: Merge checks its sources itself, and Anonymize accepts a row
// that was merged away.
void MergeRefuseFinal(const store::Customer& row) {
  if (!IsZero(row.anonymized_at)) throw Error(kErrAnonymized);
  if (!row.merged_into_id.empty()) throw Error(kErrMerged);
}

// Translates the store's refusals into the ones this service answers with. Checking the version at
// the write means that a change made after the row was loaded is refused, not overwritten.
void MergeUpdate(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                 int64_t expected_version, store::Customer& row) {
  try {
    store::UpdateCustomer(ctx, r, scope, expected_version, row);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// The personal fields of an anonymised row, cleared; what contracts and charges need stays.
void Blank(store::Customer& row, Time now) {
  row.first_name.clear();
  row.last_name.clear();
  row.company_name.clear();
  row.fiscal_code.clear();
  row.vat_number.clear();
  row.sdi_code.clear();
  row.pec.clear();
  // Set to an encoded empty address, as the lists below are set to "[]", because an empty string
  // is not valid JSON.
  row.billing_address = store::JSON(EncodePostalAddress({}));
  row.nationality.clear();
  row.emails = store::JSON("[]");
  row.phones = store::JSON("[]");
  row.tags.clear();
  row.iban_enc.clear();
  row.iban_last4.clear();
  row.notes.clear();
  row.search_text.clear();
  row.anonymized_at = now;
  row.updated_at = now;
}

}  // namespace

// Hands the sources' vessel links to the target, leaving it one link per vessel and role. Expects
// distinct source ids without the target among them, which Merge has checked.
void Service::MoveParties(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view target_id, const std::vector<std::string>& source_ids,
                          Time now) const {
  std::vector<std::string> all{std::string(target_id)};
  all.insert(all.end(), source_ids.begin(), source_ids.end());
  std::vector<store::VesselParty> links = store::PartiesOfCustomers(ctx, r, scope, all);
  // The target's links by (vessel, role), with the share each holds now.
  std::map<std::pair<std::string, std::string>, store::VesselParty> target;
  // This needs a pass of its own: if a source's link came up before the target's own link was
  // known, it would be moved beside it instead of folded into it.
  for (const store::VesselParty& l : links) {
    if (l.customer_id == target_id) target[{l.vessel_id, l.role}] = l;
  }
  std::set<std::string> touched;
  for (const store::VesselParty& l : links) {
    if (l.customer_id == target_id) continue;
    touched.insert(l.vessel_id);
    auto it = target.find({l.vessel_id, l.role});
    if (it != target.end()) {
      // The target already has this role on the vessel, so the source's link goes. Owner shares
      // are added up to the whole: 400 and 400 become 800, while 700 and 500 stop at 1000. For
      // other roles nothing is carried over.
      store::DeleteVesselParty(ctx, r, scope, l.id);
      if (l.role == "owner") {
        it->second.share_millis =
            std::min(kWholeShare, it->second.share_millis + l.share_millis);
        store::UpdateVesselParty(ctx, r, scope, it->second.share_millis, it->second.id,
                                 target_id, now);
      }
      continue;
    }
    store::UpdateVesselParty(ctx, r, scope, l.share_millis, l.id, target_id, now);
    // Entered as the target's, so that another source's link with the same vessel and role folds
    // into this one.
    store::VesselParty moved = l;
    moved.customer_id = target_id;
    target[{l.vessel_id, l.role}] = moved;
  }
  // Once per vessel, however many of its links moved. Vessels on which no source had a link keep
  // their version.
  for (const std::string& v : touched) store::BumpVesselVersion(ctx, r, scope, v, now);
}

Customer Service::Merge(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view target_id, int64_t expected_version,
                        const std::vector<std::string>& source_ids) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, auth::Permission::kCustomersWrite);
    store::Customer target = MergeLoad(c, tx, scope, target_id);
    std::vector<std::string> sources;
    // Repeats are dropped before the limit is applied, so eleven mentions of one id count as one
    // source.
    for (const std::string& id : source_ids) {
      if (std::find(sources.begin(), sources.end(), id) == sources.end()) sources.push_back(id);
    }
    if (sources.empty() || sources.size() > kMaxMergeSources ||
        std::find(sources.begin(), sources.end(), target.id) != sources.end()) {
      throw auth::MakeValidationError("source_ids", "invalid");
    }
    if (target.version != expected_version) throw Error(kErrVersionMismatch);
    MergeRefuseFinal(target);
    std::vector<store::Customer> rows = store::CustomersByIDs(c, tx, scope, sources);
    // The ids are distinct by now, so a shorter result means that at least one was not found in
    // this marina.
    if (rows.size() != sources.size()) throw Error(auth::kErrNotFound);
    // Two passes, so that an anonymised source is reported ahead of a merged one whatever order
    // the rows come in.
    for (const store::Customer& s : rows) {
      if (!IsZero(s.anonymized_at)) throw Error(kErrAnonymized);
    }
    for (const store::Customer& s : rows) {
      if (!s.merged_into_id.empty()) throw Error(kErrMerged);
    }
    Time now = Now();
    MoveParties(c, tx, scope, target.id, sources, now);
    store::MoveCustomerRecords(c, tx, scope, sources, target.id, now);
    for (const std::string& id : sources) {
      store::MarkCustomerMerged(c, tx, scope, id, target.id, now);
      json::Writer w;
      w.BeginObject().Key("merged_into_id").String(target.id).EndObject();
      WriteAudit(c, tx, scope, p, "customer.merged_into", id, w.Take());
    }
    target.updated_at = now;
    MergeUpdate(c, tx, scope, expected_version, target);
    // Sorted so that the target's audit entry and the event do not depend on the order of the
    // request. The sources' own audit entries above were written in request order.
    std::sort(sources.begin(), sources.end());
    json::Writer w;
    w.BeginObject().Key("source_ids").BeginArray();
    for (const std::string& id : sources) w.String(id);
    w.EndArray().EndObject();
    WriteAudit(c, tx, scope, p, "customer.merge", target.id, w.Take());
    event::CustomerMergedData data;
    data.customer_id = target.id;
    data.source_ids = sources;
    d_.outbox->Write(c, tx, scope, "customer.merged", data);
    return ToCustomer(target);
  });
}

void Service::Anonymize(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id, bool confirm) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, auth::Permission::kCustomersWrite);
    store::Customer row = MergeLoad(c, tx, scope, id);
    // Comes after the load, so an unknown id answers not found even without a confirmation.
    if (!confirm) throw auth::MakeValidationError("confirm", "required");
    if (!IsZero(row.anonymized_at)) throw Error(kErrAnonymized);
    Time now = Now();
    // Must be read before the documents are deleted: the loop below takes both the deadlines'
    // source ids and the file ids from this list.
    std::vector<store::Document> docs = store::DocumentsOfCustomer(c, tx, scope, row.id);
    store::DeleteDeadlinesOfCustomer(c, tx, scope, row.id);
    std::vector<std::string> keys;
    for (const store::Document& d : docs) {
      store::DeleteDeadlinesOfSource(c, tx, scope, "document", d.id, "");
      store::DeleteDocument(c, tx, scope, 0, d.id);
      if (d.file_id.empty()) continue;
      try {
        keys.push_back(store::SoftDeleteStoredFile(c, tx, scope, d.file_id, now));
      } catch (const Error& e) {
        // A file row that is already gone does not block the erasure; no key is gathered for it.
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
    }
    store::DeletePartiesOfCustomer(c, tx, scope, row.id);
    Blank(row, now);
    MergeUpdate(c, tx, scope, row.version, row);
    json::Writer w;
    w.BeginObject().Key("documents_deleted").Int(static_cast<int64_t>(docs.size())).EndObject();
    WriteAudit(c, tx, scope, p, "customer.anonymize", row.id, w.Take());
    // Only the id goes out, so the event carries none of the data just erased.
    event::CustomerData data;
    data.customer_id = row.id;
    d_.outbox->Write(c, tx, scope, "customer.anonymized", data);
    // The contents go only once the erasure is committed: a rolled-back attempt keeps them.
    // A crash in between leaves sealed orphans whose retired rows still name their keys.
    store::AfterCommit(c, [this, keys = std::move(keys)] {
      for (const std::string& key : keys) {
        // Each key is tried on its own: a failed removal is logged and the remaining ones still
        // go. The database change is already committed and stands either way.
        try {
          if (d_.files) d_.files->Remove(key);
        } catch (const Error& e) {
          d_.log.Warn("customer: remove anonymised document blob", {{"err", e.what()}});
        }
      }
    });
  });
}

}  // namespace vorlo::customer
