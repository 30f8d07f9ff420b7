#include "models/terminal/terminal_stream_filter.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
// The first byte of the UTF-8 form of every C1 control.
constexpr char kC1Lead = static_cast<char>(0xc2);
// A selection is kept whole up to this length; past it only characters it does not hold yet
// are added, which decides the same about it and bounds its memory.
constexpr std::size_t kOscSelectionKept = 256;
constexpr std::size_t kMaxCsiParams = 64;

bool isC0(unsigned char c)
{
    return c < 0x20;
}

} // namespace

void TerminalStreamFilter::emitHeld(Sink& sink, const char* data, std::size_t end)
{
    if (m_held.empty()) {
        return;
    }
    // Held bytes that came in this write go on as the written bytes themselves, so the sink
    // can pass them on in place with what stands around them.
    const std::size_t size = m_held.size();
    if (end >= size && std::memcmp(data + end - size, m_held.data(), size) == 0) {
        sink.passThrough(data + end - size, size);
    } else {
        sink.passThrough(m_held.data(), size);
    }
    m_held.clear();
}

void TerminalStreamFilter::feed(const char* data, std::size_t length, Sink& sink)
{
    std::size_t start = 0; // first byte of the pass-through span not yet handed on
    auto flushTo = [&](std::size_t end) {
        if (end > start) {
            sink.passThrough(data + start, end - start);
        }
        start = end;
    };
    std::size_t i = 0;
    while (i < length) {
        const char c = data[i];
        const auto u = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::ground:
            if (!m_held.empty()) {
                // A lead byte held back at the end of the previous write: this byte decides.
                if (u >= 0xa0 && u <= 0xbf) {
                    emitHeld(sink, data, i);
                } else {
                    m_held.clear();
                    if (u >= 0x80 && u <= 0x9f) {
                        start = ++i;
                        continue;
                    }
                }
            }
            if (c != kEsc) {
                // Plain text is most of the stream: skip to the next escape at once.
                const void* next = std::memchr(data + i, kEsc, length - i);
                const std::size_t end = next ? std::size_t(static_cast<const char*>(next) - data) : length;
                noteText(data + i, end - i);
                dropC1Controls(data, i, end, length, start, sink);
                i = end;
                continue;
            }
            {
                flushTo(i);
                m_held.assign(1, kEsc);
                m_state = State::escape;
                start = i + 1;
            }
            break;
        case State::escape:
            if (c == ']') {
                m_held.push_back(c);
                m_oscCode.clear();
                m_state = State::oscCode;
                start = i + 1;
                break;
            }
            if (c == kEsc) {
                emitHeld(sink, data, i);
                m_held.assign(1, kEsc);
                start = i + 1;
                break;
            }
            if (u >= 0x80) {
                // Not part of an escape: text again, where the rules for text apply.
                emitHeld(sink, data, i);
                m_state = State::ground;
                start = i;
                continue;
            }
            if (isC0(u) && c != kCan && c != kSub) {
                // Executed inside the escape; the escape goes on.
                sink.passThrough(&c, 1);
                start = i + 1;
                break;
            }
            if (c == '_' || c == '^' || c == 'X') {
                // libvterm prints what an APC, PM or SOS string holds; nothing of it is text.
                m_held.clear();
                m_dropString = true;
                m_state = State::string;
                start = i + 1;
                break;
            }
            emitHeld(sink, data, i);
            start = i;
            if (c == '[') {
                m_csiParams.clear();
                m_csiOverflow = false;
                m_csiIntermediate = false;
                m_dropSequence = false;
                m_state = State::csi;
            } else if (c == 'P') {
                m_dropString = false;
                m_state = State::string;
            } else if (u >= 0x20 && u <= 0x2f) {
                m_csiParams.assign(1, c);
                m_csiOverflow = false;
                m_dropSequence = false;
                m_state = State::escapeIntermediate;
            } else {
                if (c == 'c') {
                    resetModes();
                }
                m_state = State::ground;
                if (c == '8') {
                    sink.passThrough(data + i, 1);
                    start = i + 1;
                    sink.cursorRestored();
                }
            }
            break;
        case State::escapeIntermediate:
            if (u >= 0x80) {
                dropByte(i, data, start, sink);
            } else if (c == kEsc) {
                flushTo(i);
                m_held.assign(1, kEsc);
                m_state = State::escape;
                start = i + 1;
            } else if (c == kCan || c == kSub || (u >= 0x30 && u <= 0x7e)) {
                m_state = State::ground;
            } else if (u >= 0x20 && u <= 0x2f) {
                keepCsiByte(c);
            }
            if (m_dropSequence) {
                start = std::max(start, i + 1);
            }
            break;
        case State::csi:
            if (u >= 0x80) {
                // Never valid inside a sequence, and libvterm would start a character with it.
                dropByte(i, data, start, sink);
            } else if (u >= 0x20 && u <= 0x3f) {
                m_csiIntermediate = m_csiIntermediate || u <= 0x2f;
                keepCsiByte(c);
            } else if (u >= 0x40 && u <= 0x7e) {
                m_state = State::ground;
                if (!m_dropSequence) {
                    dispatchCsi(c, i, data, start, sink);
                }
            } else if (c == kEsc) {
                flushTo(i);
                m_held.assign(1, kEsc);
                m_state = State::escape;
                start = i + 1;
            } else if (c == kCan || c == kSub) {
                m_state = State::ground;
            }
            if (m_dropSequence) {
                start = std::max(start, i + 1);
            }
            break;
        case State::oscCode:
            if (c >= '0' && c <= '9' && m_oscCode.size() < 8) {
                m_held.push_back(c);
                m_oscCode.push_back(c);
                start = i + 1;
                break;
            }
            if (m_oscCode == "52" && (c == ';' || c == kBel || c == kEsc)) {
                m_held.clear();
                dropOsc52();
                m_oscHasParams = c == ';';
                start = i + 1;
                if (c == kBel) {
                    dispatchOsc52(sink);
                    m_state = State::ground;
                } else {
                    m_state = c == ';' ? State::osc52 : State::osc52Escape;
                }
                break;
            }
            // Another OSC: held until its end, so libvterm gets it in one piece.
            m_state = State::oscOther;
            start = i;
            continue; // the held-string state looks at this byte again
        case State::oscOther:
            start = i + 1;
            if (c == kEsc) {
                m_held.push_back(c);
                m_state = State::oscOtherEscape;
                break;
            }
            m_held.push_back(c);
            if (c == kBel || c == kCan || c == kSub) {
                emitHeld(sink, data, i + 1);
                m_state = State::ground;
            } else if (m_held.size() > kMaxHeldOsc) {
                emitHeld(sink, data, i + 1);
                m_state = State::string;
            }
            break;
        case State::oscOtherEscape:
            if (c == '\\') {
                m_held.push_back(c);
                emitHeld(sink, data, i + 1);
                m_state = State::ground;
                start = i + 1;
                break;
            }
            // The string ends unterminated; a cancel tells libvterm so, then the escape begins.
            m_held.back() = kCan;
            emitHeld(sink, data, i);
            m_held.assign(1, kEsc);
            m_state = State::escape;
            start = i;
            continue;
        case State::osc52:
            if (c == kBel) {
                dispatchOsc52(sink);
                m_state = State::ground;
            } else if (c == kEsc) {
                m_state = State::osc52Escape;
            } else if (c == kCan || c == kSub) {
                dropOsc52();
                m_state = State::ground;
            } else {
                collectOsc52(c);
            }
            start = i + 1;
            break;
        case State::osc52Escape:
            if (c == '\\') {
                dispatchOsc52(sink);
                m_state = State::ground;
                start = i + 1;
                break;
            }
            // ESC and anything but "\" abandons the string and starts a new escape.
            dropOsc52();
            m_held.assign(1, kEsc);
            m_state = State::escape;
            start = i;
            continue;
        case State::string:
            if (c == kBel || c == kCan || c == kSub) {
                m_state = State::ground;
            } else if (c == kEsc) {
                flushTo(i);
                m_held.assign(1, kEsc);
                m_state = State::stringEscape;
            }
            if (m_dropString || c == kEsc) {
                start = i + 1;
            }
            break;
        case State::stringEscape:
            if (c == '\\') {
                if (m_dropString) {
                    m_held.clear();
                    start = i + 1;
                } else {
                    emitHeld(sink, data, i);
                    start = i;
                }
                m_state = State::ground;
                break;
            }
            // The string ends unterminated; a cancel tells libvterm so, then the escape begins.
            if (!m_dropString) {
                const char cancel = kCan;
                sink.passThrough(&cancel, 1);
            }
            m_state = State::escape;
            start = i;
            continue;
        }
        ++i;
    }
    flushTo(length);
}

void TerminalStreamFilter::dispatchCsi(char final, std::size_t at, const char* data, std::size_t& start, Sink& sink)
{
    const bool leader = !m_csiParams.empty() && static_cast<unsigned char>(m_csiParams.front()) >= 0x3c;
    if (final == 'b' && !m_csiIntermediate && !leader) {
        // libvterm never sees the repeat: a cancel ends the sequence, and we repeat ourselves.
        if (at > start) {
            sink.passThrough(data + start, at - start);
        }
        const char cancel = kCan;
        sink.passThrough(&cancel, 1);
        start = at + 1;
        if (!m_csiOverflow) {
            repeatLastCharacter(sink);
        }
        return;
    }
    if (m_csiIntermediate || m_csiOverflow) {
        return;
    }
    const bool isPrivate = !m_csiParams.empty() && m_csiParams.front() == '?';
    if (isPrivate && (final == 'h' || final == 'l')) {
        const QString params = QString::fromLatin1(m_csiParams).mid(1);
        bool restoresCursor = false;
        for (const QString& part : params.split(QLatin1Char(';'))) {
            bool ok = false;
            const int mode = part.section(QLatin1Char(':'), 0, 0).toInt(&ok);
            if (ok) {
                setPrivateMode(mode, final == 'h');
                restoresCursor = restoresCursor || (final == 'l' && (mode == 1048 || mode == 1049));
            }
        }
        if (restoresCursor) {
            sink.passThrough(data + start, at + 1 - start);
            start = at + 1;
            sink.cursorRestored();
        }
        return;
    }
    if (final == 'J' && !m_csiParams.empty() && m_csiParams.front() >= '0' && m_csiParams.front() <= '9') {
        bool ok = false;
        if (QString::fromLatin1(m_csiParams).toInt(&ok) == 3 && ok) {
            // libvterm sees the sequence first (and ignores it), so the erase lands in stream order.
            if (at + 1 > start) {
                sink.passThrough(data + start, at + 1 - start);
            }
            start = at + 1;
            sink.eraseSavedLines();
        }
    }
}

void TerminalStreamFilter::keepCsiByte(char c)
{
    if (m_csiParams.size() < kMaxCsiParams) {
        m_csiParams.push_back(c);
    } else {
        m_csiOverflow = true;
    }
}

TerminalStreamFilter::Interruption TerminalStreamFilter::interrupt()
{
    Interruption out;
    switch (m_state) {
    case State::csi:
    case State::escapeIntermediate:
        if (m_dropSequence) {
            break;
        }
        out.cancel = true;
        if (m_csiOverflow) {
            m_dropSequence = true;
        } else {
            out.resume = std::string(m_state == State::csi ? "\x1b[" : "\x1b") + m_csiParams;
        }
        break;
    case State::string:
    case State::stringEscape:
        // libvterm reads a control string as it comes: it cannot be taken back to the middle.
        if (!m_dropString) {
            out.cancel = true;
            m_dropString = true;
        }
        break;
    default:
        // libvterm stands between sequences: what we hold back it has not seen.
        break;
    }
    return out;
}

void TerminalStreamFilter::dropByte(std::size_t at, const char* data, std::size_t& start, Sink& sink)
{
    if (at > start) {
        sink.passThrough(data + start, at - start);
    }
    start = at + 1;
}

void TerminalStreamFilter::dropC1Controls(const char* data, std::size_t from, std::size_t end, std::size_t length,
                                          std::size_t& start, Sink& sink)
{
    // libvterm prints U+0080 to U+009F as characters of width -1, which in insert mode makes it
    // move memory by a negative length; no program means them as text.
    const void* found = std::memchr(data + from, kC1Lead, end - from);
    while (found) {
        const auto at = std::size_t(static_cast<const char*>(found) - data);
        if (at + 1 == length) {
            // The write ends inside the character: its second byte decides.
            if (at > start) {
                sink.passThrough(data + start, at - start);
            }
            m_held.assign(1, kC1Lead);
            start = length;
            return;
        }
        // libvterm keeps a lead byte across escapes and controls, so only one followed at once
        // by the rest of a printable character goes on; a C1 control goes with its lead.
        const auto next = static_cast<unsigned char>(data[at + 1]);
        if (at + 1 == end || next < 0xa0 || next > 0xbf) {
            if (at > start) {
                sink.passThrough(data + start, at - start);
            }
            start = at + 1 < end && next >= 0x80 && next <= 0x9f ? at + 2 : at + 1;
        }
        found = at + 1 < end ? std::memchr(data + at + 1, kC1Lead, end - at - 1) : nullptr;
    }
}

void TerminalStreamFilter::noteText(const char* data, std::size_t length)
{
    // Only the tail matters: the last up to four printable bytes, controls skipped.
    char tail[4];
    std::size_t kept = 0;
    for (std::size_t k = length; k > 0 && kept < sizeof tail; --k) {
        const auto u = static_cast<unsigned char>(data[k - 1]);
        if (u >= 0x20 && u != 0x7f) {
            tail[sizeof tail - 1 - kept++] = data[k - 1];
        }
    }
    m_lastText.append(tail + sizeof tail - kept, kept);
    if (m_lastText.size() > sizeof tail) {
        m_lastText.erase(0, m_lastText.size() - sizeof tail);
    }
}

void TerminalStreamFilter::repeatLastCharacter(Sink& sink)
{
    // The last whole UTF-8 character of the text, when it is a printable one.
    std::size_t lead = m_lastText.size();
    while (lead > 0 && (static_cast<unsigned char>(m_lastText[lead - 1]) & 0xc0) == 0x80) {
        --lead;
    }
    if (lead == 0) {
        return;
    }
    --lead;
    const auto first = static_cast<unsigned char>(m_lastText[lead]);
    const std::size_t length = m_lastText.size() - lead;
    const std::size_t expected = first < 0x80 ? 1 : first >= 0xc2 && first <= 0xdf ? 2 : first >= 0xe0 && first <= 0xef ? 3 : first >= 0xf0 && first <= 0xf4 ? 4 : 0;
    // C1 controls (U+0080 to U+009F) are not characters to repeat.
    if (length != expected || (first == 0xc2 && static_cast<unsigned char>(m_lastText[lead + 1]) < 0xa0)) {
        return;
    }
    long count = 0;
    for (const char c : m_csiParams) {
        if (c < '0' || c > '9') {
            break;
        }
        count = std::min(count * 10 + (c - '0'), 1000000L);
    }
    sink.repeatCharacter(m_lastText.data() + lead, length, int(std::max(count, 1L)));
}

void TerminalStreamFilter::setPrivateMode(int mode, bool on)
{
    switch (mode) {
    case 9:
        m_mouseMode = on ? TerminalMouseMode::clickOnly : TerminalMouseMode::none;
        break;
    case 1000:
        m_mouseMode = on ? TerminalMouseMode::normal : TerminalMouseMode::none;
        break;
    case 1002:
        m_mouseMode = on ? TerminalMouseMode::buttonEvent : TerminalMouseMode::none;
        break;
    case 1003:
        m_mouseMode = on ? TerminalMouseMode::anyEvent : TerminalMouseMode::none;
        break;
    case 1005:
        m_encoding = on ? TerminalMouseEncoding::utf : TerminalMouseEncoding::normal;
        break;
    case 1006:
        m_encoding = on ? TerminalMouseEncoding::sgr : TerminalMouseEncoding::normal;
        break;
    case 1015:
        m_encoding = on ? TerminalMouseEncoding::urxvt : TerminalMouseEncoding::normal;
        break;
    case 2004:
        m_bracketedPaste = on;
        break;
    default:
        break;
    }
}

void TerminalStreamFilter::resetModes()
{
    m_mouseMode = TerminalMouseMode::none;
    m_encoding = TerminalMouseEncoding::normal;
    m_bracketedPaste = false;
}

void TerminalStreamFilter::collectOsc52(char c)
{
    if (c == ';') {
        // The third parameter already makes the sequence malformed: it is counted, not kept.
        if (m_oscSeparators < 2) {
            m_oscBody.push_back(c);
        }
        ++m_oscSeparators;
        m_oscParamLength = 0;
        return;
    }
    ++m_oscParamLength;
    if (m_oscSeparators == 0) {
        const auto u = static_cast<unsigned char>(c);
        if (m_oscParamLength <= kOscSelectionKept || !m_oscSelectionBytes.test(u)) {
            m_oscBody.push_back(c);
        }
        m_oscSelectionBytes.set(u);
    } else if (m_oscSeparators == 1 && m_oscParamLength <= kMaxOsc52PayloadChars + 1) {
        m_oscBody.push_back(c);
    }
}

void TerminalStreamFilter::dispatchOsc52(Sink& sink)
{
    QStringList params;
    if (m_oscHasParams) {
        params = QString::fromUtf8(m_oscBody).split(QLatin1Char(';'));
    }
    dropOsc52();
    sink.clipboardOsc(params);
}

void TerminalStreamFilter::dropOsc52()
{
    // A cut-off payload may have grown to megabytes: its memory goes too.
    m_oscBody.clear();
    m_oscBody.shrink_to_fit();
    m_oscSeparators = 0;
    m_oscParamLength = 0;
    m_oscSelectionBytes.reset();
}
