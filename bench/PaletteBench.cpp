// palette_bench: how far apart the palette's colours are, for the common
// colour-vision deficiencies too. Each colour is seen as a protanope, a
// deuteranope and a tritanope would see it (Machado, Oliveira and Fernandes
// 2009, severity 1, on linear sRGB), taken to CIELAB (D65), and each pair's
// difference given as CIEDE2000. The five conditions' pairs come first, then
// each condition against normal and against the grey of "нет в системе";
// beside them the contrast of the grid's texts on their rows (WCAG 2).
//
//   palette_bench
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "ui/views/Palette.h"

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Triple = std::array<double, 3>;

struct Vision {
    const char* name;
    Matrix m;
};
const Vision Visions[] = {
    {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"protanopia", {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia", {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia", {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
};

struct Colour {
    const char* name;
    uint32_t rgb;
    bool condition;
};
const Colour Colours[] = {
    {"fire", PaletteFire, true},         {"attention", PaletteAttention, true}, {"fault", PaletteFault, true},
    {"disabled", PaletteDisabled, true}, {"test", PaletteTest, true},           {"normal", PaletteNormal, false},
    {"grey", PaletteGrey, false},
};

double Linear(uint32_t byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Triple LinearRgb(uint32_t rgb)
{
    return {Linear(rgb >> 16 & 0xFF), Linear(rgb >> 8 & 0xFF), Linear(rgb & 0xFF)};
}

Triple Lab(uint32_t rgb, const Matrix& m)
{
    const Triple in = LinearRgb(rgb);
    Triple c{};
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
    const double x = (0.4124564 * c[0] + 0.3575761 * c[1] + 0.1804375 * c[2]) / 0.95047;
    const double y = 0.2126729 * c[0] + 0.7151522 * c[1] + 0.0721750 * c[2];
    const double z = (0.0193339 * c[0] + 0.1191920 * c[1] + 0.9503041 * c[2]) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Rad(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double Deg(double radians)
{
    return radians * 180 / std::numbers::pi;
}

// Sharma, Wu and Dalal's formulation.
double DeltaE2000(const Triple& p, const Triple& q)
{
    const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]), cMean = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cMean, 7) / (std::pow(cMean, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p[1], a2 = (1 + g) * q[1];
    const double c1p = std::hypot(a1, p[2]), c2p = std::hypot(a2, q[2]);
    auto hue = [](double b, double a) {
        const double h = Deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = c1p == 0 ? 0 : hue(p[2], a1), h2 = c2p == 0 ? 0 : hue(q[2], a2);
    double dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dL = q[0] - p[0], dC = c2p - c1p, dH = 2 * std::sqrt(c1p * c2p) * std::sin(Rad(dh / 2));
    const double lMean = (p[0] + q[0]) / 2, cpMean = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (c1p * c2p != 0)
        hMean = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2 : (h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2);
    const double t = 1 - 0.17 * std::cos(Rad(hMean - 30)) + 0.24 * std::cos(Rad(2 * hMean)) +
                     0.32 * std::cos(Rad(3 * hMean + 6)) - 0.20 * std::cos(Rad(4 * hMean - 63));
    const double theta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cpMean, 7) / (std::pow(cpMean, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(Rad(2 * theta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

double Luminance(uint32_t rgb)
{
    const Triple c = LinearRgb(rgb);
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

double Contrast(uint32_t a, uint32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

int main()
{
    std::printf("CIEDE2000 between the palette's colours, as seen with normal vision and three deficiencies\n");
    std::printf("%-22s", "pair");
    for (const Vision& v : Visions)
        std::printf(" %13s", v.name);
    std::printf("\n");
    std::vector<double> least(std::size(Visions), 1e9), leastOther(std::size(Visions), 1e9);
    for (size_t i = 0; i < std::size(Colours); ++i)
        for (size_t j = i + 1; j < std::size(Colours); ++j) {
            const Colour &a = Colours[i], &b = Colours[j];
            if (!a.condition && !b.condition)
                continue;
            char pair[64];
            std::snprintf(pair, sizeof pair, "%s/%s", a.name, b.name);
            std::printf("%-22s", pair);
            for (size_t v = 0; v < std::size(Visions); ++v) {
                const double d = DeltaE2000(Lab(a.rgb, Visions[v].m), Lab(b.rgb, Visions[v].m));
                std::printf(" %13.1f", d);
                double& low = a.condition && b.condition ? least[v] : leastOther[v];
                low = std::min(low, d);
            }
            std::printf("\n");
        }
    std::printf("%-22s", "least, conditions");
    for (double d : least)
        std::printf(" %13.1f", d);
    std::printf("\n%-22s", "least, against others");
    for (double d : leastOther)
        std::printf(" %13.1f", d);
    std::printf("\ncontrast of the text on its row: conditions %.1f to %.1f : 1; \"нет в системе\" %.1f : 1 "
                "(before: #C8C8C8 on #E0E0E0, %.1f : 1)\n",
                std::min({Contrast(PaletteText, PaletteFire), Contrast(PaletteText, PaletteAttention),
                          Contrast(PaletteText, PaletteFault), Contrast(PaletteText, PaletteDisabled),
                          Contrast(PaletteText, PaletteTest)}),
                std::max({Contrast(PaletteText, PaletteFire), Contrast(PaletteText, PaletteAttention),
                          Contrast(PaletteText, PaletteFault), Contrast(PaletteText, PaletteDisabled),
                          Contrast(PaletteText, PaletteTest)}),
                Contrast(PaletteAbsentText, PaletteGrey), Contrast(0xC8C8C8, PaletteGrey));
    return 0;
}
