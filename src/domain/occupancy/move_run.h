// The state of one move operation (a move, a swap or a re-layout) as the engine carries it
// through detach, place and finish, and what it records for the undo. Private to the ledger.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/occupancy/service.h"

namespace vorlo::occupancy {

// One allocation to move.
struct Service::MoveOp {
  store::Allocation src;  // read under lock in the operation's transaction
  Target target;
  calendar::Date from;
  std::optional<calendar::Date> to;  // only when before the source's last night
  std::optional<FitOverride> fit_override;
  std::string vessel_ref;  // named by placement errors of a swap
};

// The undo record's payload, as the engine writes it and the undo reads it.
struct UndoEntry {
  std::string allocation_id;
  std::string status;
  calendar::Date first_night;
  calendar::Date last_night;
  int64_t version = 0;
  int64_t after_version = 0;
};
struct UndoCreated {
  std::string allocation_id;
  calendar::Date first_night;
  calendar::Date last_night;
};
struct UndoRelease {
  std::string release_id;
  calendar::Date from;
  calendar::Date to;
  std::string status;
  bool copy = false;
};
struct UndoPayload {
  std::vector<UndoEntry> entries;
  std::vector<UndoCreated> created;
  std::vector<UndoRelease> releases;
  std::optional<std::string> price;  // encoded JSON
};

// The payload's JSON: "releases" and "price" left out when there are none.
std::string EncodeUndoPayload(const UndoPayload& p);
// The payload of a stored record; nullopt unless it decodes whole.
std::optional<UndoPayload> DecodeUndoPayload(std::string_view raw);

// What every placement of one run reads alike, read once per run: the targets (by type and
// id) and the fit settings. Nothing a run writes changes them.
struct RunReads {
  std::map<std::string, Resource, std::less<>> resources;
  std::optional<FitSettings> fit;
};

struct Service::MoveRun {
  store::Runner& tx;
  const store::MarinaScope& scope;
  Time now{};
  std::string user_id;
  const std::optional<MovePrice>& price;
  std::vector<store::Allocation> created;
  std::vector<store::Allocation> changed;
  std::vector<std::string> from_res;
  std::vector<std::string> overrides;  // new allocations with a fresh fit override
  UndoPayload undo;
  RunReads reads;
};

}  // namespace vorlo::occupancy
