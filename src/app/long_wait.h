// Work that may wait minutes (an agent process, a model's answer) runs on a
// thread of its own, never on a thread of the command pool or the blocking
// pool: short blocking work (plugin files, provider status, calendars) is then
// served however many long waits run. There is one thread per running wait;
// AppHandle::drain_async and the handle's destruction wait for them.
#pragma once

#include <functional>

#include "app/app_handle.h"

namespace corvane::app {

void run_long_wait(AppHandle& app, std::function<void()> work);

}  // namespace corvane::app
