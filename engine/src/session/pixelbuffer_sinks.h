// The application's pixel-buffer textures the engine renders into, known by handle only: an
// address that is no open handle is never written to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dazavozovaz/engine_abi.h"

namespace dz::sim {

uint64_t openPixelbufferSink(const dz_pixelbuffer_sink* sink);
void closePixelbufferSink(uint64_t handle);
// Hands one RGBA frame to the open sink; false when the handle is not open or the sink refused it.
bool deliverToPixelbufferSink(uint64_t handle, const uint8_t* rgba, size_t length, int width, int height, int stride);

} // namespace dz::sim
