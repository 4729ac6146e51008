// The view records of the document kinds and what the document service derives from them: the
// field list a template may name, the typed value tree a template is evaluated against, and the
// snapshot JSON stored with a composed document. Record types are described by one table of
// their fields (name in templates, template type, JSON key, description key); nothing else in
// the service inspects a view record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docengine/schema.h"
#include "docengine/value.h"

namespace vorlo::docs {

// One view record: its record type ("QuoteView") and its template value, an "object" whose
// members are keyed by the fields' template names. An absent optional member is a value of
// its type with `null` set.
struct View {
  std::string type;
  docengine::tmpl::Value value;
};

// True when `type` names a record of the table.
bool HasRecord(std::string_view type);

// The fields of record `type` under `prefix`, in declaration order, descending into records
// and into lists of records; unsorted. Empty for an unknown type.
std::vector<docengine::tmpl::Field> WalkFields(std::string_view type, std::string_view prefix);

// WalkFields with an empty prefix, sorted by path in byte order.
std::vector<docengine::tmpl::Field> RecordFields(std::string_view type);

// The template value of a view: its value, or a null "object" for a view of no known type.
docengine::tmpl::Value ToValue(const View& view);

// Decodes a snapshot (the JSON object written by SnapshotJSON) into a view of `type`. JSON
// members the record lacks are ignored; fields the JSON lacks keep their zero values; absent
// optional records stay absent. Throws "docs: snapshot: <reason>" on JSON that cannot be read
// into the record.
View DecodeSnapshot(std::string_view type, std::string_view json);

// The snapshot JSON of a view: every field under its JSON key, absent optional records left out.
std::string SnapshotJSON(const View& view);

// An empty view of `type`: every field zero, optional records absent.
View EmptyView(std::string_view type);

}  // namespace vorlo::docs
