// Extra notification channels (text messages, for instance) for the signature and
// communications services. The standard server installs none.
#pragma once

#include <map>
#include <string>

#include "base/context.h"

namespace vorlo::ext {

struct Notification {
  std::string channel;
  std::string template_name;  // "Template"
  std::string locale;
  std::string to;
  std::map<std::string, std::string> data;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // The channel served ("sms" for text messages).
  virtual std::string Channel() const = 0;
  virtual std::string Name() const = 0;
  // Delivers one message; throws on failure.
  virtual void Notify(const Context& ctx, const Notification& notification) = 0;
};

}  // namespace vorlo::ext
