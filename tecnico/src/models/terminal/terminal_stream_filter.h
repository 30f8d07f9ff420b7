// Reads the byte stream on its way into libvterm and mends what libvterm 0.1.4 does not give
// us: it keeps the mouse, encoding and bracketed-paste modes to itself, it swallows the erase of
// saved lines (CSI 3 J), and it hands over only the last fragment of an OSC string split across
// writes. The filter keeps its state between writes, so any chunk split gives the same result.
#pragma once

#include <QStringList>

#include <bitset>
#include <cstddef>
#include <string>

#include "models/terminal/terminal_mouse_report.h"

class TerminalStreamFilter final {
public:
    // Where the filtered stream goes, in stream order.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void passThrough(const char* data, std::size_t length) = 0;
        virtual void eraseSavedLines() = 0;
        // The repeat of the preceding character (CSI Ps b) as that character's UTF-8 bytes;
        // libvterm itself loops forever when nothing, or a zero-width character, precedes it.
        virtual void repeatCharacter(const char* utf8, std::size_t length, int count) = 0;
        // An OSC 52 sequence: its parameters after the code, split at ";". Only two make a
        // valid one, so any beyond the second stand as one empty third.
        virtual void clipboardOsc(const QStringList& params) = 0;
        // libvterm has just put back a saved cursor (DECRC, or leaving the alternate screen),
        // which may lie outside a screen that shrank since it was saved.
        virtual void cursorRestored() {}
    };

    // What ends a sequence the stream left unfinished in libvterm (`cancel`), and what takes
    // libvterm back to where the stream left it (`resume`).
    struct Interruption {
        bool cancel = false;
        std::string resume;
    };

    // The base64 length of 16 MiB; a payload is collected up to one character beyond it, so
    // the receiver still sees that it was too long, whatever the length of the selection.
    static constexpr std::size_t kMaxOsc52PayloadChars = 22369624;
    // Other OSC strings are held up to this length so libvterm gets them in one write.
    static constexpr std::size_t kMaxHeldOsc = 64 * 1024;

    void feed(const char* data, std::size_t length, Sink& sink);
    // For a caller that puts sequences of its own into libvterm between two writes. A sequence
    // that cannot be resumed (a control string, or one longer than we keep) is left out from
    // here on, up to its end.
    Interruption interrupt();

    TerminalMouseMode mouseMode() const { return m_mouseMode; }
    TerminalMouseEncoding mouseEncoding() const { return m_encoding; }
    bool bracketedPaste() const { return m_bracketedPaste; }

private:
    enum class State {
        ground,
        escape,
        escapeIntermediate,
        csi,
        oscCode,
        osc52,
        osc52Escape,
        oscOther,
        oscOtherEscape,
        string,
        stringEscape,
    };

    void dispatchCsi(char final, std::size_t at, const char* data, std::size_t& start, Sink& sink);
    void keepCsiByte(char c);
    void setPrivateMode(int mode, bool on);
    void resetModes();
    void dropByte(std::size_t at, const char* data, std::size_t& start, Sink& sink);
    void dropC1Controls(const char* data, std::size_t from, std::size_t end, std::size_t length, std::size_t& start,
                        Sink& sink);
    void noteText(const char* data, std::size_t length);
    void repeatLastCharacter(Sink& sink);
    void collectOsc52(char c);
    void dispatchOsc52(Sink& sink);
    void dropOsc52();
    // Hands on the held bytes; `end` is where they would end in `data` had they all come in it.
    void emitHeld(Sink& sink, const char* data, std::size_t end);

    State m_state = State::ground;
    // Bytes held back until we know whether they start an OSC 52.
    std::string m_held;
    std::string m_oscCode;
    bool m_oscHasParams = false;
    // The selection, ";" and the payload of an OSC 52 as far as collected.
    std::string m_oscBody;
    std::size_t m_oscSeparators = 0;
    std::size_t m_oscParamLength = 0;
    std::bitset<256> m_oscSelectionBytes;
    // The parameter and intermediate bytes of a CSI (or the intermediates of an escape), in the
    // order they came.
    std::string m_csiParams;
    bool m_csiOverflow = false;
    bool m_csiIntermediate = false;
    // The rest of an interrupted sequence goes nowhere.
    bool m_dropSequence = false;
    // The string being read is one libvterm must not see (APC, PM, SOS).
    bool m_dropString = false;

    // The last bytes of printable text, for the repeat of the preceding character.
    std::string m_lastText;

    TerminalMouseMode m_mouseMode = TerminalMouseMode::none;
    TerminalMouseEncoding m_encoding = TerminalMouseEncoding::normal;
    bool m_bracketedPaste = false;
};
