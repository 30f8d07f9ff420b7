#pragma once

#include <QSet>

class WindowContext;

// One window's holders of the keep-awake: the pages of remote-desktop, camera-view and
// file-transfer sessions, each by a key unique to the page. The window holds the process-wide
// keep-awake once while any of its keys does.
class WakelockManager final {
public:
    using Key = const void*;

    explicit WakelockManager(WindowContext& context);
    // Releases the window's hold.
    ~WakelockManager();
    WakelockManager(const WakelockManager&) = delete;
    WakelockManager& operator=(const WakelockManager&) = delete;

    // Nothing while the local option "keep-awake-during-outgoing-sessions" is "N".
    void enable(Key key);
    // Whatever the option says.
    void disable(Key key);

    const QSet<Key>& enabledKeys() const { return m_enabledKeys; }
    bool isAwakeHeld() const { return m_isAwakeHeld; }

private:
    bool optionOn() const;

    WindowContext& m_context;
    QSet<Key> m_enabledKeys;
    bool m_isAwakeHeld = false;
};
