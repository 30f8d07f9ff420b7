// One remote terminal on its peer's shared connection: it opens, resizes and closes the
// terminal in the engine, sends what the emulator produces through one ordered queue, and
// writes what the peer sends into the emulator, held back (bounded) until the view is ready.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "utils/remote_displays.h"

class FFI;
class TalvorenTerminal;
class TerminalController;

// A JSON number that is a whole int: not a text, a fraction or out of range.
std::optional<int> wholeInt(const QJsonValue& v);

// Base64 text decoded as `QByteArray::fromBase64Encoding` does with
// `AbortOnBase64DecodingErrors`, in one pass over the text; nothing when it is not such text
// (any character outside ASCII included).
std::optional<QByteArray> decodeStrictBase64(QStringView text);

class TerminalModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalModel)

public:
    // Output held before the view is ready, in UTF-16 code units.
    static constexpr qsizetype kMaxPendingOutputChars = 8192;
    static constexpr int kOpenTimeoutMs = 5000;
    static constexpr int kCloseTimeoutMs = 3000;

    TerminalModel(FFI* ffi, int terminalId, QObject* parent = nullptr);
    ~TerminalModel() override;

    // The connection's peer id, taken at construction.
    const QString peerId;
    // The shared connection; owned by the window's connection manager.
    const QPointer<FFI> ffi;
    const int terminalId;

    TalvorenTerminal& terminal() const { return *m_terminal; }
    TerminalController& terminalController() const { return *m_controller; }

    // The engine confirmed the terminal ("opened" with success) and has not reported it closed.
    bool isTerminalOpened() const { return m_opened; }
    bool disposed() const { return m_disposed; }
    bool viewReady() const { return m_viewReady; }
    // Peer information reached the connection since this model was registered.
    bool connectionReady() const { return m_connectionReady; }

    // One-shot modifiers of a touch keyboard; the desktop page never sets them.
    std::function<bool()> ctrlOneShotActive;
    std::function<void()> clearCtrlOneShot;
    std::function<bool()> altOneShotActive;
    std::function<void()> clearAltOneShot;
    // Set by the terminal page.
    std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)> onResize;
    std::function<void()> onClosed;
    std::function<void(const QString& text)> onClipboardWriteBlocked;
    std::function<void(const QString& text)> onClipboardWriteSucceeded;
    // "restore_terminal_sessions" leaves through it; the window's own sender by default.
    WindowCallSender windowCall;

    // Runs `afterFrame` once after the view's next paint, asking for one. The view sets it;
    // without a view a frame is the next turn of the event loop.
    using FrameScheduler = std::function<void(std::function<void()> afterFrame)>;
    void setFrameScheduler(FrameScheduler scheduler) { m_frameScheduler = std::move(scheduler); }

    // Asks the engine to open the terminal at the emulator's size (80 x 24 without one), unless
    // it is open and `force` is false. Failures are logged; only "opened" marks it open.
    QCoro::Task<void> openTerminal(bool force = false);
    // Peer information arrived on the connection: every registered terminal opens (again).
    static void onReady(FFI& ffi);
    // Asks the engine to close an opened terminal; it counts as closed afterwards either way.
    QCoro::Task<void> closeTerminal();
    // Pasted text, wrapped when the remote program asked for bracketed paste.
    void pasteText(const QString& text);
    void handleTerminalResponse(const QJsonObject& evt);
    // Final: callbacks and buffers go; the remote terminal is left as it is.
    void dispose();

    // Event fields; a missing or unusable value is logged and reads as 0 or false.
    static int getTerminalIdFromEvt(const QJsonObject& evt);
    static int getExitCodeFromEvt(const QJsonObject& evt);
    static bool getSuccessFromEvt(const QJsonObject& evt);

    // What waits: input until the terminal is open, output until the view is ready.
    const QStringList& pendingInput() const { return m_pendingInput; }
    const QStringList& pendingOutput() const { return m_pendingOutput; }
    const QList<bool>& pendingOutputSuppress() const { return m_pendingOutputSuppress; }
    qsizetype pendingOutputChars() const { return m_pendingOutputChars; }

Q_SIGNALS:
    // After the input held before opening was sent, after "closed", and after closeTerminal.
    void changed();

private:
    void handleInput(const QString& text);
    void sendInputPayload(const QString& payload);
    void startSending(bool notifyWhenDone);
    static QCoro::Task<void> drainInput(QPointer<TerminalModel> self);
    void handleResize(int columns, int rows, int pixelWidth, int pixelHeight);
    void sendSize(int columns, int rows);
    void handleOpened(const QJsonObject& evt);
    void handleData(const QJsonObject& evt);
    void handleClosed(const QJsonObject& evt);
    void handleError(const QJsonObject& evt);
    void writeToTerminal(const QString& text, bool suppressTerminalOutput = false);
    // The same for UTF-8 the emulator takes as it is once the view is ready.
    void writeToTerminal(const QByteArray& utf8, bool suppressTerminalOutput);
    void writeTerminalChunk(QByteArrayView utf8, bool suppress);
    void scheduleMarkViewReady();
    void markViewReady();
    void notify();

    std::unique_ptr<TalvorenTerminal> m_terminal;
    std::unique_ptr<TerminalController> m_controller;
    FrameScheduler m_frameScheduler;
    bool m_opened = false;
    bool m_disposed = false;
    QStringList m_pendingInput;
    bool m_sending = false;
    bool m_notifyAfterSending = false;
    QStringList m_pendingOutput;
    QList<bool> m_pendingOutputSuppress;
    qsizetype m_pendingOutputChars = 0;
    bool m_viewReady = false;
    bool m_viewReadyScheduled = false;
    bool m_suppressingOutput = false;
    bool m_replayPending = false;
    bool m_connectionReady = false;
    // The size the engine was last asked for, by an open or a resize.
    QSize m_engineSize;
};
