/*
 * Builds a PNG file from RGBA pixels. Each row gets a filter byte of 0, and the rows go into a
 * zlib stream of stored, uncompressed deflate blocks closed by an Adler-32 checksum. That stream
 * is framed in IHDR, IDAT and IEND chunks, each with its length and CRC.
 */
#include "session/png.h"

#include <algorithm>
#include <array>

namespace dz::sim {

namespace {

// Checksums data from offset `from` to the end; the 256-entry table is built once, on the first
// call, as a function-local static.
uint32_t crc32(const std::string& data, size_t from)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i) {
        c = table[(c ^ uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Writes most significant byte first: 258 becomes 00 00 01 02.
void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char(uint8_t(v >> shift));
    }
}

// The length counts the body only, while the CRC starts at the type, so it covers type and body
// but not the length.
void chunk(std::string& out, const char* type, const std::string& body)
{
    put32(out, uint32_t(body.size()));
    const size_t start = out.size();
    out += type;
    out += body;
    put32(out, crc32(out, start));
}

} // namespace

std::string encodePng(const uint8_t* rgba, int width, int height)
{
    std::string raw;
    const size_t row = size_t(width) * 4;
    raw.reserve((row + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // Filter type 0 per row: a 2 by 1 image gives 1 + 8 = 9 raw bytes.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgba) + size_t(y) * row, row);
    }

    std::string z = "\x78\x01";
    // Adler-32 over the raw bytes, with a starting at 1 and b at 0, both modulo 65521.
    uint32_t a = 1;
    uint32_t b = 0;
    for (const char c : raw) {
        a = (a + uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    size_t pos = 0;
    // Stored blocks hold at most 65535 bytes, each behind a final-block flag, its length
    // little-endian and the length's complement. 70000 raw bytes give blocks of 65535 and 4465,
    // with only the second flagged final. The do-while still emits one empty final block when
    // height is 0.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // The checksum goes out big-endian with b in the high half, as zlib stores it.
    put32(z, (b << 16) | a);

    std::string header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    // 8 bits per sample, RGBA; deflate, no filter, no interlace.
    header += char(8);
    // Colour type 6 is RGBA; the three zero bytes that follow choose compression, filter and
    // interlace.
    header += char(6);
    header.append(3, '\0');

    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", "");
    return out;
}

} // namespace dz::sim
