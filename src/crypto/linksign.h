// Signatures of short-lived download links: HMAC-SHA-256 over the link's fields joined by "|",
// under a key the key ring derives for one kind of link, written as unpadded base64url. The
// fields name what the link opens, the caller it was made for ("device:<id>", "api_key:<id>"
// or "user:<id>") and its expiry in Unix seconds, so a link opens only that file, for that
// caller, until then.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vorlo::crypto {

class KeyRing;

// The signature of `fields` under the key derived for `purpose` (43 characters).
std::string SignLink(const KeyRing& keys, std::string_view purpose,
                     std::initializer_list<std::string_view> fields);

// Whether `sig` is the signature of `fields`; every byte is compared whatever the position of
// the first difference. An empty signature never matches.
bool LinkSignatureValid(const KeyRing& keys, std::string_view purpose,
                        std::initializer_list<std::string_view> fields, std::string_view sig);

}  // namespace vorlo::crypto
