#include "tree/Cp866.h"

#include <iconv.h>

namespace {

// One converter for one call, so that threads never share iconv's state.
class Cp866Converter {
public:
    Cp866Converter() : cd_(iconv_open("CP866", "UTF-8")) {}
    ~Cp866Converter()
    {
        if (Valid())
            iconv_close(cd_);
    }
    Cp866Converter(const Cp866Converter&) = delete;
    Cp866Converter& operator=(const Cp866Converter&) = delete;

    // Converts until the input ends (true) or a character cannot be taken (false).
    // Without iconv's tables only ASCII gets through.
    bool Convert(char*& in, size_t& inLeft, char*& out, size_t& outLeft)
    {
        if (Valid())
            return iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
        for (; inLeft > 0; ++in, --inLeft, ++out, --outLeft) {
            if (static_cast<unsigned char>(*in) >= 0x80)
                return false;
            *out = *in;
        }
        return true;
    }

private:
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    iconv_t cd_;
};

bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length a UTF-8 lead byte announces; a stray byte counts as one.
size_t AnnouncedLength(char lead)
{
    unsigned char byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0 && byte < 0xF8)
        return 4;
    if (byte >= 0xE0 && byte < 0xF0)
        return 3;
    if (byte >= 0xC0 && byte < 0xE0)
        return 2;
    return 1;
}

// Steps over the character, or the broken sequence, at which conversion stopped.
void SkipCharacter(char*& in, size_t& inLeft)
{
    size_t length = AnnouncedLength(*in);
    ++in;
    --inLeft;
    for (size_t i = 1; i < length && inLeft > 0 && IsContinuation(*in); ++i) {
        ++in;
        --inLeft;
    }
}

}  // namespace

std::string Utf8ToCp866(const std::string& text)
{
    // 866 has one byte per character and every UTF-8 character has at least
    // one, so the result is never longer than the text.
    std::string result(text.size(), '\0');
    Cp866Converter converter;
    // iconv takes a non-const input pointer but only reads through it.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = result.data();
    size_t outLeft = result.size();
    while (inLeft > 0 && !converter.Convert(in, inLeft, out, outLeft)) {
        *out++ = '?';
        --outLeft;
        SkipCharacter(in, inLeft);
    }
    result.resize(result.size() - outLeft);
    return result;
}
