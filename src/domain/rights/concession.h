// The marina's state concession and the obligations it imposes, as the rights service reads and
// changes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"

namespace vorlo::rights {

struct Surface {
  std::string Kind;  // "water", "land", "building", "other"
  int64_t AreaCm = 0;  // square centimetres
  std::string Note;
  bool operator==(const Surface&) const = default;
};

struct Concession {
  std::string ID;  // empty while none is stored
  std::string Authority;
  std::string DeedKind;
  std::string DeedNumber;
  calendar::Date GrantedOn;
  calendar::Date ExpiresOn;
  int64_t AnnualFeeCents = 0;
  std::vector<Surface> Surfaces;
  std::string Prescriptions;
  std::string Status = "active";
  int64_t Version = 0;
};

// A change of the card; an absent field keeps its stored value (a zero date clears it).
struct ConcessionPatch {
  std::optional<std::string> Authority;
  std::optional<std::string> DeedKind;
  std::optional<std::string> DeedNumber;
  std::optional<calendar::Date> GrantedOn;
  std::optional<calendar::Date> ExpiresOn;
  std::optional<int64_t> AnnualFeeCents;
  std::optional<std::vector<Surface>> Surfaces;
  std::optional<std::string> Prescriptions;
  std::optional<std::string> Status;
};

struct Obligation {
  std::string ID;
  std::string Kind;  // "fee_instalment", "deposit", "insurance", "periodic_report", "other"
  std::string Description;
  calendar::Date DueOn;
  std::string Recurrence;  // "none", "yearly"
  std::optional<int64_t> AmountCents;
  calendar::Date DoneOn;  // zero while open
  int64_t Version = 0;
};

struct ObligationInput {
  std::string Kind;
  std::string Description;
  calendar::Date DueOn;
  std::string Recurrence;  // empty: "none"
  std::optional<int64_t> AmountCents;
};

}  // namespace vorlo::rights
