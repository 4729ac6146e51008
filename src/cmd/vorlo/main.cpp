// The vorlo executable: the only place that touches the process. It turns the interrupt and
// terminate signals into the cancellation of a context and hands that context, the standard
// streams and the environment to the commands.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "cmd/cmd.h"
#include "cmd/terminal.h"
#include "config/config.h"
#include "http/server/server.h"

namespace {

// Receives SIGINT and SIGTERM on a thread of its own for as long as the command runs: the
// first cancels the context, later ones are absorbed, so a second interrupt during a shutdown
// does not cut it short. The signals are blocked in every other thread (they inherit the mask
// set here, before any of them starts).
class SignalContext {
 public:
  SignalContext() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    auto [ctx, cancel] = vorlo::Context().WithCancel();
    ctx_ = ctx;
    waiter_ = std::thread([this, cancel = cancel] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) continue;
        if (released_.load()) return;
        cancel();
      }
    });
  }

  // Ends the signal handling: wakes the waiting thread with a signal of its own.
  ~SignalContext() {
    released_.store(true);
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }

  const vorlo::Context& context() const { return ctx_; }

 private:
  sigset_t set_;
  vorlo::Context ctx_;
  std::atomic<bool> released_{false};
  std::thread waiter_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Before any thread or connection: the open-file limit and the allocator's handling of
  // large buffers are the process's own business.
  vorlo::http::server::PrepareProcess();
  int code;
  {
    SignalContext signals;
    vorlo::cmd::FdTerminal terminal(0);
    vorlo::cmd::IO io{std::cin, std::cout, std::cerr, terminal};
    code = vorlo::cmd::Run(signals.context(), args, io, vorlo::config::ProcessEnvironment());
  }
  return code;
}
