// The event and state texts on any record and any buffer size, and the log's
// code page conversion on any bytes.
//
// Input: an 18-byte header, then the bytes for Utf8ToCp866.
//   0-1    buffer size, low byte first, 0 to 1023
//   2-17   the record's serial, type, index and value, 4 bytes each, low first;
//          the value is also the zone state and the device status code, the
//          serial and index also the element's position
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "tree/Cp866.h"
#include "tree/Texts.h"

namespace {

constexpr size_t HeaderSize = 18;
constexpr size_t GuardSize = 64;
constexpr uint8_t Fill = 0xA5;  // a stray continuation byte: never part of a good text
constexpr size_t FullSize = 1024;

uint32_t Little32(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool IsContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at text, or 0 when it is not a whole,
// shortest, valid one (no surrogates, nothing past U+10FFFF).
size_t SequenceLength(const uint8_t* text, size_t left)
{
    const uint8_t lead = text[0];
    size_t length;
    uint32_t code;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(text[i]))
            return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    static const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Number of characters, or -1 when the text is not valid UTF-8.
long CountCharacters(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    long characters = 0;
    for (size_t at = 0; at < text.size(); ++characters) {
        const size_t length = SequenceLength(bytes + at, text.size() - at);
        if (length == 0)
            return -1;
        at += length;
    }
    return characters;
}

// A buffer of the given size with a guard region after it, both filled.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + GuardSize, Fill) {}
    char* Data() { return reinterpret_cast<char*>(bytes_.data()); }
    size_t Size() const { return size_; }

    bool Untouched() const
    {
        return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b == Fill; });
    }
    bool GuardUntouched() const
    {
        return std::all_of(bytes_.begin() + size_, bytes_.end(), [](uint8_t b) { return b == Fill; });
    }
    // The zero-terminated text within the size; false when there is no zero.
    bool Text(std::string& text) const
    {
        const auto end = std::find(bytes_.begin(), bytes_.begin() + size_, 0);
        if (end == bytes_.begin() + size_)
            return false;
        text.assign(bytes_.begin(), end);
        return true;
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// A text written into size bytes: zero-terminated, valid, and the longest
// whole-character beginning of the text that a roomy buffer gets.
void CheckCut(const GuardedBuffer& buffer, const std::string& full, const char* what)
{
    Require(buffer.GuardUntouched(), what);
    if (buffer.Size() == 0) {
        Require(buffer.Untouched(), "nothing is written into a buffer of size 0");
        return;
    }
    std::string text;
    Require(buffer.Text(text), "a text is zero-terminated within the size");
    Require(CountCharacters(text) >= 0, "a text is valid UTF-8");
    Require(full.compare(0, text.size(), text) == 0, "a cut text begins the whole text");
    const size_t room = buffer.Size() - 1;
    if (text.size() < full.size()) {
        const auto* rest = reinterpret_cast<const uint8_t*>(full.data() + text.size());
        Require(!IsContinuation(rest[0]), "a text is cut at a character boundary");
        const size_t next = SequenceLength(rest, full.size() - text.size());
        Require(text.size() + next > room, "a text is cut only where the next character does not fit");
    }
}

std::string FullText(int (*format)(uint32_t, char*, size_t), uint32_t value)
{
    std::vector<char> buffer(FullSize);
    const int length = format(value, buffer.data(), buffer.size());
    Require(length >= 0 && static_cast<size_t>(length) == std::strlen(buffer.data()), "the length given is the text's");
    return buffer.data();
}

void CheckValueText(int (*format)(uint32_t, char*, size_t), uint32_t value, size_t size, const char* what)
{
    const std::string full = FullText(format, value);
    Require(!full.empty() && CountCharacters(full) > 0, "every value has a text");
    GuardedBuffer buffer(size);
    const int length = format(value, buffer.Data(), buffer.Size());
    CheckCut(buffer, full, what);
    std::string text;
    Require(size == 0 ? length == 0 : buffer.Text(text) && static_cast<size_t>(length) == text.size(),
            "the length given is the text's");
}

void CheckElementName(uint32_t serial, uint32_t index, size_t size)
{
    std::vector<char> roomy(FullSize);
    const int fullLength = FormatElementName(roomy.data(), roomy.size(), serial, index);
    const std::string full = roomy.data();
    Require(fullLength > 0 && static_cast<size_t>(fullLength) == full.size(), "every position has a name");
    GuardedBuffer buffer(size);
    const int length = FormatElementName(buffer.Data(), buffer.Size(), serial, index);
    CheckCut(buffer, full, "an element name stays within its buffer");
    std::string text;
    Require(size == 0 ? length == 0 : buffer.Text(text) && static_cast<size_t>(length) == text.size(),
            "the length given is the name's");
}

// Texts of the station are Russian and ASCII, all of which code page 866 has:
// one byte per character, and no '?' that was not there.
void CheckLogForm(const std::string& text)
{
    const std::string oem = Utf8ToCp866(text);
    Require(static_cast<long>(oem.size()) == CountCharacters(text), "one byte per character in code page 866");
    Require(std::count(oem.begin(), oem.end(), '?') == std::count(text.begin(), text.end(), '?'),
            "every character of a text is in code page 866");
}

void CheckEvent(const EventRecord& record, size_t size)
{
    std::vector<char> roomy(TextBufferSize, '\0');
    const bool has = FormatEvent(record, roomy.data(), roomy.size());
    const std::string full = has ? roomy.data() : "";
    if (has) {
        Require(CountCharacters(full) > 0, "an event text is valid UTF-8 and not empty");
        CheckLogForm(full);
    }
    GuardedBuffer buffer(size);
    Require(FormatEvent(record, buffer.Data(), buffer.Size()) == has, "whether a record has a text does not depend on the size");
    if (!has) {
        Require(buffer.Untouched(), "a record without text leaves the buffer as it was");
        return;
    }
    CheckCut(buffer, full, "an event text stays within its buffer");
}

void CheckCp866(const uint8_t* bytes, size_t count)
{
    const std::string text(reinterpret_cast<const char*>(bytes), count);
    const std::string oem = Utf8ToCp866(text);
    Require(oem.size() <= text.size(), "code page 866 is never longer than the UTF-8 it comes from");
    const long characters = CountCharacters(text);
    if (characters >= 0)
        Require(static_cast<long>(oem.size()) == characters, "one byte per character of valid UTF-8");
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
        Require(oem == text, "ASCII stays as it is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderSize)
        return 0;
    const size_t bufferSize = (data[0] | (data[1] << 8)) % FullSize;
    const EventRecord record{Little32(data + 2), Little32(data + 6), Little32(data + 10), Little32(data + 14)};

    CheckEvent(record, bufferSize);
    CheckValueText(FormatZoneState, record.value, bufferSize, "a zone state stays within its buffer");
    CheckValueText(FormatDeviceStatus, record.value, bufferSize, "a device status stays within its buffer");
    CheckElementName(record.serial, record.index, bufferSize);
    CheckLogForm(FullText(FormatZoneState, record.value));
    CheckLogForm(FullText(FormatDeviceStatus, record.value));
    CheckCp866(data + HeaderSize, size - HeaderSize);
    return 0;
}
