#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/value.h"

namespace dz::post {

// The application's delivery function, set by store_app_post_cobject.
void setTarget(dz_post_fn fn);

// Tests make posts happen inside the calling export instead of on the worker thread.
void setInline(bool on);

// Runs once a message has left the engine: the application took it or refused it.
using HandedOver = std::function<void()>;

// Posts a message. Inline: delivers now and returns the application's answer. Otherwise
// queues it for the worker thread, which keeps the order of posts, and returns true.
// `refused`, when given, is set once the application refuses the message (a closed port).
// `handedOver`, when given, runs after the delivery, on the thread that delivered.
bool send(int64_t port, const Value& message, std::shared_ptr<std::atomic<bool>> refused = nullptr,
          HandedOver handedOver = {});

// Delivers on the calling thread after everything already queued; for the library's unload,
// when the worker may be gone.
bool sendNow(int64_t port, const Value& message);

// Waits until the worker has delivered everything queued so far.
void flush();

} // namespace dz::post
