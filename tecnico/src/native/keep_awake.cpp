/*
 * Counts the holders of the shared keep-awake and switches it only on the first acquire and the
 * last release.
 */
#include "native/keep_awake.h"

namespace keep_awake {

namespace {

int g_holders = 0;
Switch g_testSwitch;

void turn(bool on)
{
    if (g_testSwitch) {
        g_testSwitch(on);
    } else {
        setSystemKeepAwake(on);
    }
}

} // namespace

void acquire()
{
    if (g_holders++ == 0) {
        turn(true);
    }
}

void release()
{
    // An unmatched release is ignored, so the count never goes below zero.
    if (g_holders == 0) {
        return;
    }
    if (--g_holders == 0) {
        turn(false);
    }
}

int holders()
{
    return g_holders;
}

void setSwitchForTests(Switch s)
{
    g_testSwitch = std::move(s);
}

} // namespace keep_awake
