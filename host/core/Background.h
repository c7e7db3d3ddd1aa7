// Runs a blocking piece of work (login request, download) on a worker thread while the calling
// thread keeps its user interface alive: it calls `pump` (e.g. processEvents) every `step` until
// the work has ended, then returns its result.
#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace vostra::host {

template <class Work>
auto WaitWhilePumping(Work work, const std::function<void()>& pump,
                      std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  auto task = std::async(std::launch::async, std::move(work));
  while (task.wait_for(step) != std::future_status::ready)
    if (pump) pump();
  return task.get();
}

}  // namespace vostra::host
