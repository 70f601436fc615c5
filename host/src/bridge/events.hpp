// Events from the host to the page's listeners (zembraHost.listen), for code that
// must not know the window system: long work such as a download reports progress
// through an EventSink it is handed.
#pragma once

#include <string>

#include "bridge/registry.hpp"

namespace zembra::host {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread. Events reach the page on the main thread, in the
  // order they were sent; an event sent while no page is shown is dropped.
  virtual void send(std::string event, Json payload) = 0;
};

}  // namespace zembra::host
