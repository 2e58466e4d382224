#include "tree/Cp866.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The characters of the bytes 0x80 to 0xFF; below them 866 is ASCII.
constexpr char16_t UpperHalf[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

struct Place {
    char16_t character;
    unsigned char byte;
};

// The upper half by character, to be searched.
constexpr std::array<Place, 128> Places = [] {
    std::array<Place, 128> places{};
    for (unsigned i = 0; i < places.size(); ++i)
        places[i] = {UpperHalf[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(places.begin(), places.end(), [](Place a, Place b) { return a.character < b.character; });
    return places;
}();

// The byte of a character above ASCII, 0 when 866 lacks it.
unsigned char ByteOf(uint32_t character)
{
    const auto found = std::lower_bound(Places.begin(), Places.end(), character,
                                        [](Place p, uint32_t c) { return p.character < c; });
    return found != Places.end() && found->character == character ? found->byte : 0;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character of a well-formed two- or three-byte sequence at in, in its
// shortest form, with its length; 0 for anything else (866 has no character
// beyond them, nor a surrogate).
uint32_t Decode(const unsigned char* in, size_t left, size_t& length)
{
    const unsigned char lead = in[0];
    if (lead >= 0xC2 && lead < 0xE0 && left >= 2 && IsContinuation(in[1])) {
        length = 2;
        return (lead & 0x1Fu) << 6 | (in[1] & 0x3Fu);
    }
    if (lead >= 0xE0 && lead < 0xF0 && left >= 3 && IsContinuation(in[1]) && IsContinuation(in[2])) {
        const uint32_t character = (lead & 0x0Fu) << 12 | (in[1] & 0x3Fu) << 6 | (in[2] & 0x3Fu);
        length = 3;
        return character >= 0x800 ? character : 0;
    }
    return 0;
}

// The length a UTF-8 lead byte announces; a stray byte counts as one.
size_t AnnouncedLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    return 1;
}

// The character, or the broken sequence, that becomes one '?': its lead and
// as many continuation bytes as the lead announces and follow it.
size_t SkippedLength(const unsigned char* in, size_t left)
{
    const size_t announced = AnnouncedLength(in[0]);
    size_t length = 1;
    while (length < announced && length < left && IsContinuation(in[length]))
        ++length;
    return length;
}

}  // namespace

std::string Utf8ToCp866(const std::string& text)
{
    // 866 has one byte per character and every UTF-8 character has at least
    // one, so the result is never longer than the text.
    std::string result;
    result.reserve(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        size_t length = 1;
        unsigned char byte = in[0];
        if (byte >= 0x80) {
            const uint32_t character = Decode(in, left, length);
            byte = character != 0 ? ByteOf(character) : 0;
            if (byte == 0) {
                byte = '?';
                length = SkippedLength(in, left);
            }
        }
        result += static_cast<char>(byte);
        in += length;
        left -= length;
    }
    return result;
}
