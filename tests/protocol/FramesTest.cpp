// Answer acceptance on plain byte arrays: the rules every exchange judges by.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Frames.h"

namespace {
using Bytes = std::vector<uint8_t>;

TEST(Frames, SerialPackingRoundTrips)
{
    uint8_t f[5];
    PackSerialFrame(10300000, 0x78, f);
    EXPECT_EQ(Bytes(f, f + 5), (Bytes{0x80, 0x60, 0x2A, 0x1D, 0x7C}));
    PackSerialFrame(0xFFFFFF, 0, f);
    uint32_t s = 0;
    ASSERT_TRUE(UnpackSerialFrame(f, s));
    EXPECT_EQ(s, 0xFFFFFFu);
}

TEST(Frames, CheckByteMakesXorAA)
{
    const uint8_t body[] = {0x81, 0x0C};
    EXPECT_EQ(CheckByte(body, 2), 0x27);
    const uint8_t frame[] = {0x81, 0x1B, 0x01, 0x00, 0x31};
    EXPECT_TRUE(CheckPasses(frame, 5));
}

TEST(Frames, RootSerialAnswers)
{
    struct Row { Bytes answer; bool accepted; uint32_t serial; };
    const Row rows[] = {
        {{0x80, 0x60, 0x2A, 0x1D, 0x04}, true, 10300000},
        {{0x80, 0x60, 0x2A, 0x1D, 0x0C}, false, 0},   // bit 3 of byte 4
        {{0x80, 0x60, 0x2A, 0x1D, 0x84}, false, 0},   // bit 7 of byte 4
        {{0x80, 0xE0, 0x2A, 0x1D, 0x04}, false, 0},   // bit 7 in a packed byte
        {{0x80, 0x01, 0x00, 0x00, 0x00}, false, 1},   // serial 1 is never a panel
        {{0x80, 0x02, 0x00, 0x00, 0x00}, false, 2},
        {{0x80, 0x60, 0x2A, 0x1D}, false, 0},         // short
        {{0x81, 0x60, 0x2A, 0x1D, 0x04}, false, 0},   // wrong head
    };
    for (const Row& r : rows) {
        uint32_t s = 0;
        EXPECT_EQ(AcceptRootSerial(r.answer.data(), r.answer.size(), s), r.accepted) << r.serial;
        if (r.accepted) {
            EXPECT_EQ(s, r.serial);
        }
    }
}

TEST(Frames, IdentityRejectsBit7InCodes)
{
    const uint8_t req[5] = {0x80, 0x60, 0x2A, 0x1D, 0x7C};
    struct Row { uint8_t kind, ident; bool accepted; };
    const Row rows[] = {{3, 9, true}, {0x83, 9, false}, {3, 0x89, false}};
    for (const Row& r : rows) {
        const uint8_t a[7] = {0x80, 0x60, 0x2A, 0x1D, 0x7C, r.kind, r.ident};
        uint32_t k = 0, i = 0;
        EXPECT_EQ(AcceptIdentity(req, a, 7, k, i), r.accepted) << int(r.kind) << " " << int(r.ident);
    }
}

TEST(Frames, EchoMustMatchEveryByte)
{
    const uint8_t req[7] = {0x81, 0x25, 0x60, 0x2A, 0x9D, 0x04, 0xDD};
    EXPECT_TRUE(AcceptEcho(req, 7, req, 7));
    for (int i = 0; i < 7; ++i) {
        uint8_t a[7];
        std::copy(req, req + 7, a);
        a[i] ^= 0x01;
        EXPECT_FALSE(AcceptEcho(req, 7, a, 7)) << "byte " << i;
    }
    EXPECT_FALSE(AcceptEcho(req, 7, req, 6));
}

TEST(Frames, EventAndStatusForms)
{
    const uint8_t noEvent[3] = {0x81, 0x01, 0x2A};
    const uint8_t oddByte1[3] = {0x81, 0x02, 0x29};
    EXPECT_TRUE(AcceptNoEvent(0x81, noEvent, 3));
    EXPECT_FALSE(AcceptNoEvent(0x81, oddByte1, 3));
    EXPECT_FALSE(AcceptEventForm(0x81, oddByte1, 3));

    uint8_t event[11] = {0x81, 0x00, 0x60, 0x2A, 0x9D, 0x01, 0x05, 0x00, 0x80, 0x00};
    event[10] = CheckByte(event, 10);
    EXPECT_TRUE(AcceptEventForm(0x81, event, 11));
    EXPECT_FALSE(AcceptEventForm(0x82, event, 11));

    uint8_t status = 0;
    uint32_t data = 0;
    uint8_t longForm[7] = {0x81, 0x04, 0x78, 0x56, 0x34, 0x12};
    longForm[6] = CheckByte(longForm, 6);
    ASSERT_TRUE(AcceptLongStatus(0x81, longForm, 7, status, data));
    EXPECT_EQ(data, 0x12345678u);
}

TEST(Frames, WriteCodesByType)
{
    struct Row { uint32_t type, number; bool ok; uint8_t command, numberByte; };
    const Row rows[] = {
        {1, 5, true, 0x25, 0x04},   {2, 0, true, 0x24, 0xFF},   {3, 256, true, 0x26, 0xFF},
        {4, 256, true, 0x27, 0x00}, {5, 7, true, 0x29, 0x07},   {6, 3, true, 0x2A, 0x03},
        {7, 255, true, 0x2B, 0xFF}, {0, 1, false, 0, 0},        {8, 1, false, 0, 0},
    };
    for (const Row& r : rows) {
        uint8_t c = 0, n = 0;
        ASSERT_EQ(WriteFrameCodes(r.type, r.number, c, n), r.ok) << "type " << r.type;
        if (r.ok) {
            EXPECT_EQ(c, r.command) << "type " << r.type;
            EXPECT_EQ(n, r.numberByte) << "type " << r.type << " number " << r.number;
        }
    }
}
}  // namespace
