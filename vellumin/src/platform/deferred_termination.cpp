/*
 * Holds termination signals back with a counted guard shared by the whole process. The first guard
 * installs a handler that just records the signal; the last one to end restores the earlier
 * handlers and then raises what was recorded.
 */
#include "deferred_termination.h"

#include <csignal>
#include <iterator>
#include <mutex>

namespace {

constexpr int kDeferredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::mutex guardMutex;
int guards = 0;
struct sigaction previous[std::size(kDeferredSignals)];
// Keeps the latest signal, 0 for none: SIGINT followed by SIGTERM raises SIGTERM alone.
volatile std::sig_atomic_t arrived = 0;

void Remember(int signal) { arrived = signal; }

}  // namespace

DeferredTermination::DeferredTermination() {
  const std::lock_guard lock(guardMutex);
  if (guards++ > 0) return;
  arrived = 0;
  struct sigaction deferred {};
  deferred.sa_handler = Remember;
  // Lets system calls that can be restarted carry on instead of failing with EINTR.
  deferred.sa_flags = SA_RESTART;
  sigemptyset(&deferred.sa_mask);
  for (std::size_t i = 0; i < std::size(kDeferredSignals); ++i) {
    sigaction(kDeferredSignals[i], &deferred, &previous[i]);
  }
}

DeferredTermination::~DeferredTermination() {
  const std::lock_guard lock(guardMutex);
  if (--guards > 0) return;
  for (std::size_t i = 0; i < std::size(kDeferredSignals); ++i) {
    sigaction(kDeferredSignals[i], &previous[i], nullptr);
  }
  // Delivered now as it would have been, to the handler or default action it had before.
  if (arrived != 0) std::raise(arrived);
}

bool DeferredTermination::Pending() { return arrived != 0; }
