#pragma once

#include <cstdint>

#include "core/value.h"

namespace dz::post {

// The application's delivery function, set by store_app_post_cobject.
void setTarget(dz_post_fn fn);

// Tests make posts happen inside the calling export instead of on the worker thread.
void setInline(bool on);

// Posts a message. Inline: delivers now and returns the application's answer. Otherwise
// queues it for the worker thread, which keeps the order of posts, and returns true.
bool send(int64_t port, const Value& message);

// Waits until the worker has delivered everything queued so far.
void flush();

} // namespace dz::post
