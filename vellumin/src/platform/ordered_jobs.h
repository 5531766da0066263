#pragma once
// Independent jobs run on worker threads, their results handed over in the jobs' order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The worker threads for count independent jobs: one per core, at least one, at most 32, and no
// more than there are jobs.
inline unsigned JobThreads(std::size_t count) {
  if (count <= 1) return 1;
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1U, 32U);
  return static_cast<unsigned>(std::min<std::size_t>(cores, std::max<std::size_t>(count, 1)));
}

// Runs job(0) ... job(count - 1) on threads worker threads and hands each result to deliver(i,
// result) on the calling thread, in the order of i, as soon as it and every earlier one are
// done. Workers stay at most 4 jobs per thread ahead of the delivery, so that the results waiting
// in memory stay few. With one thread, the jobs run on the calling thread itself. job must not
// throw; deliver may.
template <typename Result>
void RunOrdered(std::size_t count, unsigned threads, const std::function<Result(std::size_t)>& job,
                const std::function<void(std::size_t, Result&)>& deliver) {
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = job(i);
      deliver(i, result);
    }
    return;
  }
  const std::size_t ahead = 4 * std::size_t{threads};
  std::vector<std::optional<Result>> done(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;       // the next job to start
  std::size_t delivered = 0;  // the results handed over so far
  bool stopped = false;       // deliver threw: no new jobs start

  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopped || next >= count || next < delivered + ahead; });
      if (stopped || next >= count) return;
      const std::size_t index = next++;
      lock.unlock();
      Result result = job(index);
      lock.lock();
      done[index] = std::move(result);
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
  const auto stop = [&] {
    {
      const std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers) worker.join();
  };
  try {
    std::unique_lock lock(mutex);
    while (delivered < count) {
      changed.wait(lock, [&] { return done[delivered].has_value(); });
      Result result = std::move(*done[delivered]);
      done[delivered].reset();
      lock.unlock();
      deliver(delivered, result);
      lock.lock();
      ++delivered;
      changed.notify_all();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}
