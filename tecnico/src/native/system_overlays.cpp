/*
 * Hands each visibility request to the test recorder when one is set; otherwise nothing happens.
 */
#include "native/system_overlays.h"

namespace system_overlays {

namespace {

Recorder g_recorder;

} // namespace

void setVisible(bool visible)
{
    if (g_recorder) {
        g_recorder(visible);
    }
}

void setRecorderForTests(Recorder recorder)
{
    g_recorder = std::move(recorder);
}

} // namespace system_overlays
