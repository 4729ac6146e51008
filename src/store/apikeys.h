// The credentials of machines: API keys of outside programs, paired devices that act for one
// user in one marina, and the one-time pairing codes that pair a device. The accounts service
// creates every key, token and code, hashes it and decides every time limit; the store holds
// only a public lookup prefix and a hash of each secret.
//
// Every function runs on the runner it is given and opens no transaction of its own. Times are
// written unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "api_keys".
struct APIKey {
  std::string id;
  std::string marina_id;
  std::string name;
  std::string prefix;              // the public lookup part of the key
  std::string key_hash;            // hash of the whole key
  Strings scopes;                  // permission names granted to the key
  std::string created_by_user_id;  // empty is NULL
  Time expires_at;                 // zero (NULL): the key does not expire
  Time last_used_at;               // zero is NULL
  Time revoked_at;                 // zero is NULL
  Time created_at;
  Time updated_at;
};

// A row of "devices".
struct Device {
  std::string id;
  std::string marina_id;
  std::string user_id;  // the user the device acts for
  std::string name;
  std::string platform;     // "ios", "android", "windows", "macos", "linux" or "other"
  std::string kind;         // "mobile" or "desktop"
  std::string app_version;  // empty is NULL
  std::string token_prefix;
  std::string token_hash;
  std::string pairing_code_id;  // empty is NULL
  // "token": requests are signed with the device token; "browser": the device signs in with a
  // session bound to it, and its token hash is of a value never handed out.
  std::string access;
  Time last_used_at;  // zero is NULL
  Time revoked_at;    // zero is NULL
  Time created_at;
  Time updated_at;
};

// A device with the name of its user, as ListDevices returns it.
struct DeviceRow : Device {
  std::string user_name;
};

// A row of "pairing_codes".
struct PairingCode {
  std::string id;
  std::string marina_id;
  std::string user_id;             // the user the paired device will act for
  std::string created_by_user_id;  // empty is NULL
  std::string kind;                // "mobile", "desktop", or empty (NULL) when not fixed
  std::string code_hash;
  Time expires_at;
  Time used_at;           // zero is NULL
  std::string device_id;  // the device created with the code; empty is NULL
  Time created_at;
  Time updated_at;
};

// Inserts the record; a unique-key violation (prefix, hash or id taken) throws kErrConflict,
// other errors pass unchanged.
void InsertAPIKey(const Context& ctx, Runner& runner, const APIKey& key);
// Every key of the scope's marina, revoked and expired ones included, newest first.
std::vector<APIKey> ListAPIKeys(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The key `id` of the scope's marina; kErrNotFound when none or the id is malformed.
APIKey GetAPIKey(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// Revokes the key at `at` (revoked_at and updated_at). kErrNotFound when the scope's marina has
// no such key; a key revoked before keeps its first revocation time and the call succeeds.
// Returns true when this call revoked it, so that of two concurrent revocations only one goes
// on to record it.
bool RevokeAPIKey(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                  Time at);
// The key with that prefix in any marina, whatever its state (the caller checks revocation,
// expiry and the hash); kErrNotFound when none.
APIKey APIKeyByPrefix(const Context& ctx, Runner& runner, std::string_view prefix);
// Sets last_used_at (not updated_at); a missing key is no error.
void TouchAPIKey(const Context& ctx, Runner& runner, std::string_view id, Time at);

// Inserts the record, first setting an empty `access` to "token" (in the caller's record too).
// A unique-key violation (token prefix, token hash or id taken) throws kErrConflict, other
// errors pass unchanged.
void InsertDevice(const Context& ctx, Runner& runner, Device& device);
// Every device of the scope's marina with its user's name, revoked ones included, newest first.
std::vector<DeviceRow> ListDevices(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The device `id` of the scope's marina; kErrNotFound when none or the id is malformed.
Device GetDevice(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// Revokes the device as RevokeAPIKey revokes a key. Its sessions are deleted by the caller
// (DeleteSessionsOfDevice) in the same transaction.
bool RevokeDevice(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
                  Time at);
// The device `id` in any marina, whatever its state; kErrNotFound when none or malformed.
Device DeviceByID(const Context& ctx, Runner& runner, std::string_view id);
// The device with that token prefix in any marina, whatever its state; kErrNotFound when none.
Device DeviceByPrefix(const Context& ctx, Runner& runner, std::string_view token_prefix);
// Sets last_used_at (not updated_at); a missing device is no error.
void TouchDevice(const Context& ctx, Runner& runner, std::string_view id, Time at);

// Inserts the record; a unique-key violation (code hash or id taken) throws kErrConflict.
void InsertPairingCode(const Context& ctx, Runner& runner, const PairingCode& code);
// Marks the open code with that hash used at `now` and returns it (used_at set), in one
// conditional statement: of concurrent calls exactly one gets the code. kErrNotFound when no
// code has the hash, it was used, or it expired at or before `now`.
PairingCode ConsumePairingCode(const Context& ctx, Runner& runner, std::string_view code_hash,
                               Time now);
// Links the code to the device created with it (device_id, updated_at), whatever its state; a
// missing code is no error.
void SetPairingDevice(const Context& ctx, Runner& runner, std::string_view code_id,
                      std::string_view device_id, Time at);
// Deletes the codes expired or used at or before `cutoff`; returns the count.
int64_t DeleteStalePairingCodes(const Context& ctx, Runner& runner, Time cutoff);

}  // namespace vorlo::store
