/*
 * Runs a blocking call on a detached thread and races it against a timer. The timer, the worker
 * and the queued result share one BlockingCall through shared_ptr, so it lives until the last of
 * them lets go. Whichever callback comes first takes `done`, and the other finds it empty.
 */
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/gtk/gtk_platform.hpp"

namespace zembra::host::gtk {
namespace {

using Outcome = Result<nlohmann::ordered_json>;

// One blocking call; its state is touched only on the main thread.
struct BlockingCall {
  Platform::BlockingDone done;
  std::string time_limit_text;
  guint timer = 0;

  // The first of "work finished" and "time is up" wins. `done` is released
  // here, so whatever it holds is destroyed on the main thread too.
  void settle(Outcome outcome) {
    if (!done) return;
    // Emptied before the call, so a settle reached from inside `finish` does nothing.
    auto finish = std::exchange(done, nullptr);
    finish(std::move(outcome));
  }
};

struct Finished {
  std::shared_ptr<BlockingCall> call;
  Outcome outcome;
};

gboolean on_time_limit(gpointer data) {
  auto& call = *static_cast<std::shared_ptr<BlockingCall>*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared; on_work_finished would
  // otherwise remove a dead id.
  call->timer = 0;
  call->settle(Failure{call->time_limit_text});
  return G_SOURCE_REMOVE;
}

gboolean on_work_finished(gpointer data) {
  auto* finished = static_cast<Finished*>(data);
  // Removing the timer also deletes the shared_ptr it owns, through its destroy notify.
  if (finished->call->timer != 0) g_source_remove(std::exchange(finished->call->timer, 0));
  finished->call->settle(std::move(finished->outcome));
  return G_SOURCE_REMOVE;
}

Outcome run_guarded(const Platform::BlockingWork& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return Failure{error.what()};
  }
}

}  // namespace

void GtkPlatform::run_blocking(BlockingWork work, std::chrono::seconds limit, BlockingDone done) {
  auto call = std::make_shared<BlockingCall>();
  call->done = std::move(done);
  call->time_limit_text = "no answer within " + std::to_string(limit.count()) + " s";
  call->timer = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), on_time_limit, new std::shared_ptr<BlockingCall>(call),
      [](gpointer data) { delete static_cast<std::shared_ptr<BlockingCall>*>(data); });
  std::thread([call, work = std::move(work)]() mutable {
    // The braced list is evaluated left to right: `call` moves into Finished, then the work runs
    // on this thread, and only its outcome is queued.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_work_finished,
                               new Finished{std::move(call), run_guarded(work)},
                               [](gpointer data) { delete static_cast<Finished*>(data); });
  }).detach();
}

}  // namespace zembra::host::gtk
