// A stand-in shell for terminal tests. At start it prints TERMINAL_PROBE_PRINT (with \e, \r,
// \n, \\ and \xNN escapes), then reads its input raw and echoes every read as "<hex>" and a line
// break. What a test writes into the FIFO named by TERMINAL_PROBE_FIFO it prints as it is, so a
// test makes it print while no session listens. It ends once its input holds "exit" and Enter,
// with TERMINAL_PROBE_EXIT_CODE or 0.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string unescape(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (*s != '\\' || !s[1]) {
            out += *s;
            continue;
        }
        ++s;
        switch (*s) {
        case 'e':
            out += '\x1b';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 'x':
            if (s[1] && s[2]) {
                out += char(std::strtol(std::string(s + 1, 2).c_str(), nullptr, 16));
                s += 2;
            }
            break;
        default:
            out += *s;
        }
    }
    return out;
}

void writeAll(const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(1, s.data() + done, s.size() - done);
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

} // namespace

int main()
{
    termios raw{};
    if (::tcgetattr(0, &raw) == 0) {
        raw.c_iflag &= ~tcflag_t(ICRNL | IXON | INLCR | IGNCR);
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(0, TCSANOW, &raw);
    }
    if (const char* print = std::getenv("TERMINAL_PROBE_PRINT")) {
        writeAll(unescape(print));
    }
    // Opened for reading and writing: it never sees an end when a writer closes.
    const char* fifoPath = std::getenv("TERMINAL_PROBE_FIFO");
    const int fifo = fifoPath && *fifoPath ? ::open(fifoPath, O_RDWR | O_NONBLOCK) : -1;
    std::string seen;
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {fifo, POLLIN, 0}};
        if (::poll(fds, fifo >= 0 ? 2 : 1, -1) < 0) {
            continue;
        }
        if (fifo >= 0 && (fds[1].revents & POLLIN)) {
            const ssize_t got = ::read(fifo, buf, sizeof buf);
            if (got > 0) {
                writeAll(std::string(buf, size_t(got)));
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
            return 1;
        }
        static const char* digits = "0123456789abcdef";
        std::string line = "<";
        for (ssize_t i = 0; i < n; ++i) {
            line += digits[(unsigned char)buf[i] >> 4];
            line += digits[(unsigned char)buf[i] & 15];
        }
        line += ">\n";
        writeAll(line);
        seen.append(buf, size_t(n));
        if (seen.find("exit\r") != std::string::npos || seen.find("exit\n") != std::string::npos) {
            const char* code = std::getenv("TERMINAL_PROBE_EXIT_CODE");
            return code ? std::atoi(code) : 0;
        }
    }
}
