#pragma once

// While one lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT wait: one that arrives takes effect when
// the last of them ends, so that Ctrl+C or a shutdown during a save lets the file become the new
// one, with nothing left beside it, before the program ends. (SIGKILL cannot wait; the rewrite
// is laid out so that it leaves the old file or the new one all the same.) Process-wide, so it
// holds whichever thread the signal is delivered to.
class DeferredTermination {
 public:
  DeferredTermination();
  ~DeferredTermination();
  DeferredTermination(const DeferredTermination&) = delete;
  DeferredTermination& operator=(const DeferredTermination&) = delete;

  // A signal waits for the saves under way: work that has not begun yet should not begin, so that
  // the last of them ends soon (with many saves overlapping on threads, it never would).
  static bool Pending();
};
