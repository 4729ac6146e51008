// The contract package's refusals. Each sentinel is one shared value; the HTTP error map binds
// each to its problem. The three structured errors carry the detail the error map shows.
#pragma once

#include <string>

#include "base/error.h"

namespace vorlo::contract {

inline constexpr Sentinel kErrInvalidTransition{"contract: invalid transition"};
inline constexpr Sentinel kErrVersionMismatch{"contract: version mismatch"};
inline constexpr Sentinel kErrInsuranceRequired{"contract: insurance required"};
inline constexpr Sentinel kErrSettleConflict{"contract: settle conflict"};
inline constexpr Sentinel kErrCustomerRequired{"contract: customer required"};
inline constexpr Sentinel kErrCustomerEmailMissing{"contract: customer email missing"};
inline constexpr Sentinel kErrPaperScanRequired{"contract: paper scan required"};
inline constexpr Sentinel kErrPriceListChanged{"contract: price list changed"};
inline constexpr Sentinel kErrOnlinePriceChanged{"contract: online price changed"};
inline constexpr Sentinel kErrNotInArrears{"contract: not in arrears"};
inline constexpr Sentinel kErrProposalClosed{"contract: proposal closed"};
inline constexpr Sentinel kErrQuoteExpired{"contract: quote expired"};
inline constexpr Sentinel kErrRenewalExists{"contract: renewal exists"};
inline constexpr Sentinel kErrRepriceRefused{"contract: reprice refused"};
inline constexpr Sentinel kErrVesselInAnotherFleet{"contract: vessel in another fleet"};
inline constexpr Sentinel kErrVesselNotInFleet{"contract: vessel not in fleet"};

// No row of a state table matches the record's status and the action.
struct TransitionError : ErrorPayload {
  std::string from;    // empty for a creation
  std::string action;
};

// The vessel of a new or renewed contract has no valid insurance and the marina blocks.
struct InsuranceError : ErrorPayload {
  std::string vessel_id;
};

// The first instalment of a bulk settlement that could not be settled.
struct SettleError : ErrorPayload {
  std::string id;
};

// Why one settlement could not be made or undone, in words for the office.
struct SettleConflictReason : ErrorPayload {
  std::string reason;
};

// "contract: invalid transition: <action> from <from>": kErrInvalidTransition with the payload.
Error MakeTransitionError(std::string from, std::string action);
// "contract: insurance required: vessel <id>": kErrInsuranceRequired with the payload.
Error MakeInsuranceError(std::string vessel_id);
// "contract: settle conflict: <id>": kErrSettleConflict with the payload.
Error MakeSettleError(std::string id);
// "contract: settle conflict: <reason>": kErrSettleConflict with the reason as its payload.
Error MakeSettleConflict(std::string reason);

}  // namespace vorlo::contract
