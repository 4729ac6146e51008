#include "ext/channel.h"

#include <utility>

namespace vorlo::ext {

namespace {

// Private to this package so that only the channel service's calls carry credentials.
using CredentialMap = std::map<std::string, std::string>;
constexpr ContextKey<CredentialMap> kChannelCredentialsKey{"channel_credentials"};

}  // namespace

Context WithChannelCredentials(const Context& ctx, std::map<std::string, std::string> creds) {
  return ctx.WithValue(kChannelCredentialsKey, std::move(creds));
}

std::map<std::string, std::string> ChannelCredentials(const Context& ctx) {
  const CredentialMap* m = ctx.Value(kChannelCredentialsKey);
  return m == nullptr ? CredentialMap{} : *m;
}

}  // namespace vorlo::ext
