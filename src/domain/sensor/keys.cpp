/*
 * Manages the key columns of a device or gateway row through issue, rotation and revocation, and
 * tells which stored verifier a presented key id selects. KeyCols holds pointers into the row, so
 * its changes land in the caller's row, which must outlive it. A key made by IssueKey reaches the
 * row through Set or Rotate; MatchKey and KeyStatus later read the same columns.
 */
#include <chrono>

#include "crypto/secret.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"

namespace vorlo::sensor {

void KeyCols::Set(const IssuedKey& k, Time now) const {
  *key_id = k.key_id;
  *key_hash = k.hash;
  *key_verifier_enc = k.verifier_enc;
  *key_issued_at = now;
}

void KeyCols::Rotate(Duration grace, const IssuedKey& k, Time now) const {
  // Copied first because Set overwrites these columns at the end.
  std::string old_id = *key_id;
  std::string old_hash = *key_hash;
  std::string old_enc = *key_verifier_enc;
  // An older previous key goes even if its grace still runs, so at most two ids can match. With
  // zero grace or no current key the slot stays empty.
  prev_key_id->clear();
  prev_key_hash->clear();
  prev_key_verifier_enc->clear();
  prev_valid_until->reset();
  if (!old_id.empty() && grace > Duration::zero()) {
    *prev_key_id = std::move(old_id);
    *prev_key_hash = std::move(old_hash);
    *prev_key_verifier_enc = std::move(old_enc);
    *prev_valid_until = now + std::chrono::duration_cast<std::chrono::microseconds>(grace);
  }
  Set(k, now);
}

void KeyCols::Revoke() const {
  key_id->clear();
  key_hash->clear();
  key_verifier_enc->clear();
  key_issued_at->reset();
  prev_key_id->clear();
  prev_key_hash->clear();
  prev_key_verifier_enc->clear();
  prev_valid_until->reset();
}

KeyCols DeviceKeyCols(store::SensorDevice& d) {
  return {&d.key_id,      &d.key_hash,      &d.key_verifier_enc,      &d.key_issued_at,
          &d.prev_key_id, &d.prev_key_hash, &d.prev_key_verifier_enc, &d.prev_valid_until};
}

KeyCols GatewayKeyCols(store::SensorGateway& g) {
  return {&g.key_id,      &g.key_hash,      &g.key_verifier_enc,      &g.key_issued_at,
          &g.prev_key_id, &g.prev_key_hash, &g.prev_key_verifier_enc, &g.prev_valid_until};
}

MatchedKey MatchKey(const KeyCols& cols, std::string_view key_id, Time now) {
  if (!cols.key_id->empty() && *cols.key_id == key_id) {
    return {*cols.key_verifier_enc, *cols.key_hash};
  }
  // The end is exclusive: rotated at 10:00 with an hour of grace, the old key matches at 10:59:59
  // but not at 11:00.
  if (!cols.prev_key_id->empty() && *cols.prev_key_id == key_id && cols.prev_valid_until->has_value() &&
      now < **cols.prev_valid_until) {
    return {*cols.prev_key_verifier_enc, *cols.prev_key_hash};
  }
  return {};
}

IssuedKey Service::IssueKey(std::string_view prefix, std::string_view context) const {
  std::vector<uint8_t> random = crypto::RandomBytes(10);
  std::vector<uint8_t> secret = crypto::RandomBytes(32);
  random.insert(random.end(), secret.begin(), secret.end());
  ingestauth::FormattedKey f = ingestauth::FormatKey(prefix, random);
  IssuedKey out;
  // Encryption and hash both read f.key, so they must precede the moves below.
  out.verifier_enc = d_.keys->EncryptString(f.key, context);
  out.hash = ingestauth::HashKey(f.key);
  out.key_id = std::move(f.key_id);
  out.key = std::move(f.key);
  return out;
}

std::string Service::KeyStatus(const KeyCols& cols, std::string_view context, Time now) const {
  if (cols.key_id->empty()) return std::string(kKeyRevoked);
  try {
    // The plaintext is dropped; only whether decryption throws counts, and that outranks rotating.
    d_.keys->DecryptString(*cols.key_verifier_enc, context);
  } catch (const Error&) {
    return std::string(kKeyUnusable);
  }
  if (!cols.prev_key_id->empty() && cols.prev_valid_until->has_value() &&
      now < **cols.prev_valid_until) {
    return std::string(kKeyRotating);
  }
  return std::string(kKeyActive);
}

}  // namespace vorlo::sensor
