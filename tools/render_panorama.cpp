// Renders the panorama that the viewer wraps around the inside of its sphere:
// a lake in the late afternoon, a striped lighthouse with its keeper's house on
// a rocky point, a stone tower in the meadow, trees, a sailing boat, hills and
// snow-capped mountains, clouds and the sun, with reflections in the water.
//
// Output: a binary PPM of N x N pixels, a full 360 x 180 degree view in
// equirectangular layout squeezed into a square. Column = longitude 0..360
// from left to right, row 0 = zenith, last row = nadir. The viewer starts
// looking at longitude 270 on the horizon, so the lighthouse stands there.
//
// Deterministic: noise comes from integer hashing, nothing reads a clock or a
// random device, and every thread writes its own rows.
//
//   g++ -std=c++20 -O2 -pthread -o render_panorama render_panorama.cpp
//   ./render_panorama 2048 panorama.ppm [samples_per_axis]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb mix(Rgb a, Rgb b, double t) { return a + (b - a) * t; }

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double mix(double a, double b, double t) { return a + (b - a) * t; }
double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
double frac(double x) { return x - std::floor(x); }
// Longitude difference folded into (-pi, pi].
double wrapAngle(double a) {
    a = std::fmod(a + kPi, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    return a - kPi;
}

// ---------------------------------------------------------------- noise

uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}
double lattice(int32_t x, int32_t y, uint32_t seed) {
    return hash3(x, y, seed) * (2.0 / 4294967295.0) - 1.0;
}
double hash01(int32_t x, int32_t y, uint32_t seed) { return hash3(x, y, seed) / 4294967295.0; }

double quintic(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Value noise in [-1, 1]; with periodX > 0 it repeats every periodX units of x,
// which is how everything laid out along the longitude joins at the seam.
double noise2(double x, double y, uint32_t seed, int periodX = 0) {
    double fx = std::floor(x), fy = std::floor(y);
    int32_t x0 = static_cast<int32_t>(fx), y0 = static_cast<int32_t>(fy);
    int32_t x1 = x0 + 1, y1 = y0 + 1;
    if (periodX > 0) {
        x0 = ((x0 % periodX) + periodX) % periodX;
        x1 = ((x1 % periodX) + periodX) % periodX;
    }
    double tx = quintic(x - fx), ty = quintic(y - fy);
    double a = mix(lattice(x0, y0, seed), lattice(x1, y0, seed), tx);
    double b = mix(lattice(x0, y1, seed), lattice(x1, y1, seed), tx);
    return mix(a, b, ty);
}

// Fractal sum of noise2. Octaves whose wavelength falls below the footprint
// `fw` of a sample (in the units of x and y) fade to the mean, so grazing and
// far surfaces stay calm instead of sparkling.
double fbm(double x, double y, uint32_t seed, int octaves, double fw = 0, int periodX = 0,
           double gain = 0.5) {
    double sum = 0, amp = 1, norm = 0, f = 1;
    for (int i = 0; i < octaves; ++i) {
        double keep = 1 - smoothstep(0.25, 0.6, fw * f);
        if (keep > 0) sum += amp * keep * noise2(x * f, y * f, seed + 7919u * i, periodX * static_cast<int>(f));
        norm += amp;
        amp *= gain;
        f *= 2;
    }
    return sum / norm;
}

// ---------------------------------------------------------------- scene constants

constexpr double kEyeHeight = 1.7;     // metres above the water
constexpr double kSunAz = 205 * kDeg;  // a little left of the start view
constexpr double kSunEl = 16 * kDeg;
constexpr double kStartAz = 270 * kDeg;  // where the viewer looks first

struct Vec3 {
    double x, y, z;
};
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 direction(double az, double el) {
    return {std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
}
const Vec3 kSun = direction(kSunAz, kSunEl);

double gPixelAngle = kPi / 2048;  // angular size of one output pixel, set in main

// Silhouettes depend on longitude only: tabulated once, periodic by construction.
struct Ridge {
    std::vector<double> h;  // elevation of the skyline, radians
    double at(double az) const {
        double u = frac(az / (2 * kPi)) * h.size();
        size_t i = static_cast<size_t>(u) % h.size();
        double t = u - std::floor(u);
        return mix(h[i], h[(i + 1) % h.size()], t);
    }
    double slope(double az) const {  // d(elevation)/d(azimuth)
        double d = 0.2 * kDeg;
        return (at(az + d) - at(az - d)) / (2 * d);
    }
};

Ridge makeRidge(int samples, auto&& degreesAt) {
    Ridge r;
    r.h.resize(samples);
    for (int i = 0; i < samples; ++i) r.h[i] = degreesAt(static_cast<double>(i) / samples) * kDeg;
    return r;
}

// Far range: high and snowy behind the viewer, low behind the lighthouse so
// that it stands against the sky.
const Ridge kFarRange = makeRidge(16384, [](double u) {
    double env = 0.5 + 0.5 * std::cos(2 * kPi * u - 95 * kDeg);
    double n = fbm(u * 12, 0.37, 21, 6, 0, 12);
    double ridged = 1 - std::fabs(n * 1.8);  // sharp crests
    return 0.9 + (1.0 + 6.0 * env) * (0.2 + 0.5 * (0.5 + 0.5 * n) + 0.35 * ridged * ridged);
});
// Wooded hills in front of it.
const Ridge kHills = makeRidge(16384, [](double u) {
    double away = std::fabs(wrapAngle(2 * kPi * u - kStartAz)) / kPi;  // 0 at the start view
    double n = 0.5 + 0.5 * fbm(u * 20, 0.71, 33, 6, 0, 20);
    return 0.3 + (0.9 + 2.6 * smoothstep(0.04, 0.5, away)) * n * n * 1.6;
});
// The far shore's tree line, little bumps of forest along the foot of the hills.
const Ridge kTreeLine = makeRidge(16384, [](double u) {
    double n = 0.5 + 0.5 * fbm(u * 180, 0.13, 45, 4, 0, 180);
    return 0.12 + 0.28 * n;
});

// ---------------------------------------------------------------- sky

Rgb skyBase(Vec3 d) {
    double el = std::asin(std::clamp(d.y, -1.0, 1.0));
    double t = std::pow(clamp01(el / (kPi / 2)), 0.5);
    Rgb horizon{0.86, 0.85, 0.82}, mid{0.55, 0.70, 0.88}, zenith{0.22, 0.40, 0.72};
    Rgb c = t < 0.35 ? mix(horizon, mid, t / 0.35) : mix(mid, zenith, (t - 0.35) / 0.65);
    double cosSun = std::clamp(dot(d, kSun), -1.0, 1.0);
    double ang = std::acos(cosSun);
    double lowness = 1 - smoothstep(0, 35 * kDeg, el);
    Rgb warm{1.0, 0.74, 0.45};
    c = c + warm * (0.50 * std::exp(-ang / 0.09) + 0.22 * std::exp(-ang / 0.45) * (0.4 + 0.6 * lowness));
    // A warm band along the horizon, strongest on the sun's side.
    c = c + Rgb{0.10, 0.05, 0.0} * (lowness * lowness * (0.5 + 0.5 * cosSun));
    return c;
}

Rgb sunDisc(Vec3 d, Rgb c) {
    double ang = std::acos(std::clamp(dot(d, kSun), -1.0, 1.0));
    double r = 0.9 * kDeg;
    if (ang < r * 1.3) {
        double t = 1 - smoothstep(r * 0.85, r * 1.3, ang);
        c = mix(c, Rgb{1.0, 0.97, 0.86}, t);
    }
    return c;
}

// Clouds on a flat layer high above the viewer (world coordinates, so they
// join at the seam by themselves), thinned out towards the horizon and the
// zenith.
Rgb addClouds(double az, double el, Rgb sky) {
    if (el < 1.0 * kDeg) return sky;
    double fade = smoothstep(1.0 * kDeg, 9 * kDeg, el) * (1 - smoothstep(42 * kDeg, 66 * kDeg, el));
    if (fade <= 0) return sky;
    double k = 1 / std::tan(el);
    double px = std::cos(az) * k, pz = std::sin(az) * k;
    double s = std::sin(el);
    double fw = gPixelAngle / (s * s) * 1.4;
    const double scale = 1.1;
    double wx = 0.35 * fbm(px * 0.6 + 3.1, pz * 0.6 - 1.7, 71, 3, fw * 0.6);
    double wz = 0.35 * fbm(px * 0.6 - 5.3, pz * 0.6 + 2.9, 72, 3, fw * 0.6);
    double x = (px + wx) * scale, z = (pz + wz) * scale;
    double c = fbm(x + 11.3, z - 7.1, 73, 7, fw * scale, 0, 0.55);
    double cover = smoothstep(0.02, 0.38, c);
    if (cover <= 0) return sky;
    // Light from the sun's side of each puff: compare with a sample towards the sun.
    double sx = std::cos(kSunAz) * 0.08, sz = std::sin(kSunAz) * 0.08;
    double c2 = fbm(x + 11.3 + sx, z - 7.1 + sz, 73, 7, fw * scale, 0, 0.55);
    double lit = clamp01(0.55 + (c - c2) * 4.5);
    double thick = smoothstep(0.1, 0.6, c);
    Rgb shade{0.58, 0.60, 0.68}, light{1.0, 0.95, 0.86};
    Rgb cloud = mix(shade, light, lit * (1 - 0.45 * thick) + 0.2);
    double cosSun = dot(direction(az, el), kSun);
    cloud = cloud + Rgb{0.22, 0.12, 0.02} * std::pow(clamp01(cosSun), 8.0) * (1 - thick);
    // Far clouds take on the haze of the horizon.
    double haze = 1 - smoothstep(2 * kDeg, 25 * kDeg, el);
    cloud = mix(cloud, skyBase(direction(az, 0.02)), haze * 0.55);
    return mix(sky, cloud, cover * fade * 0.93);
}

Rgb horizonHaze(double az) { return skyBase(direction(az, 0.6 * kDeg)); }

// ---------------------------------------------------------------- lighting helpers

// Sun light for a surface seen in direction az; the normal is given in the
// frame of that view: right (towards larger longitude), up, towards the viewer.
double sunLight(double az, double nRight, double nUp, double nToward) {
    double sR = -std::sin(az) * kSun.x + std::cos(az) * kSun.z;
    double sT = -(std::cos(az) * kSun.x + std::sin(az) * kSun.z);
    return std::max(0.0, nRight * sR + nUp * kSun.y + nToward * sT);
}

Rgb lit(Rgb albedo, double diffuse, double ambient = 0.42) {
    Rgb sunCol{1.08, 0.98, 0.84}, skyCol{0.62, 0.72, 0.90};
    return albedo * (sunCol * diffuse + skyCol * ambient);
}

// ---------------------------------------------------------------- mountains, hills, ground

// Relief of a mountain face: gullies run down from the crests, so the noise is
// stretched vertically; near the skyline the crest's own slope takes over.
double faceShading(const Ridge& ridge, double az, double el, double period, uint32_t seed) {
    double u = az / (2 * kPi) * period, v = el / kDeg * 0.55;
    double du = 0.5 / period * 2 * kPi;
    double fw = gPixelAngle / du;
    double a = fbm(u + 0.5, v, seed, 5, fw, static_cast<int>(period));
    double b = fbm(u - 0.5, v, seed, 5, fw, static_cast<int>(period));
    double sideSun = std::sin(az - kSunAz);
    double nearCrest = std::exp(-(ridge.at(az) - el) / (0.7 * kDeg));
    double crest = std::tanh(ridge.slope(az) * 2.5 * sideSun);
    double gully = std::tanh((a - b) * 5 * sideSun);
    return mix(gully, crest, nearCrest * 0.6);
}

Rgb farRangeColour(double az, double el, double ridge) {
    double n = fbm(az / (2 * kPi) * 90, el / kDeg * 0.8, 82, 4, 0, 90);
    double facing = faceShading(kFarRange, az, el, 72, 81);
    Rgb rock{0.40, 0.43, 0.53};
    Rgb c = rock * (0.8 + 0.3 * facing);
    double snowLine = 4.2 * kDeg;
    if (ridge > snowLine && el > ridge - (ridge - snowLine) * 0.45 + 0.5 * kDeg * n) {
        Rgb snow{0.93, 0.94, 0.98};
        c = snow * (0.78 + 0.22 * facing);
    }
    double mist = 0.38 + 0.35 * (1 - smoothstep(0, 2.5 * kDeg, el));
    return mix(c, horizonHaze(az), mist);
}

Rgb hillColour(double az, double el) {
    double u = az / (2 * kPi);
    double trees = fbm(u * 512, el / kDeg * 9, 91, 4, gPixelAngle / kDeg * 9, 512);
    double patches = fbm(u * 48, el / kDeg * 0.9, 92, 3, 0, 48);
    double facing = faceShading(kHills, az, el, 160, 93);
    Rgb forest{0.17, 0.27, 0.14}, meadow{0.34, 0.42, 0.20};
    Rgb c = mix(forest, meadow, smoothstep(0.1, 0.5, patches));
    c = c * (0.85 + 0.28 * trees + 0.22 * facing);
    return mix(c, horizonHaze(az), 0.32);
}

Rgb treeLineColour(double az, double el) {
    double u = az / (2 * kPi);
    double n = fbm(u * 700, el / kDeg * 14, 101, 3, gPixelAngle / kDeg * 14, 700);
    Rgb c = Rgb{0.11, 0.19, 0.10} * (0.85 + 0.3 * n);
    return mix(c, horizonHaze(az), 0.18);
}

// The shore: the lake fills the side in front of the start view and curls away
// to the horizon on either side; the viewer stands on a grassy bank.
double shoreDistance(double az) {
    double off = wrapAngle(az - kStartAz);
    constexpr double kHalfWidth = 118 * kDeg;
    if (std::fabs(off) >= kHalfWidth) return 1e30;
    double wiggle = 1.2 * fbm(az / (2 * kPi) * 40, 0.5, 111, 4, 0, 40);
    double c = std::cos(off * (kPi / 2) / kHalfWidth);
    return 4.6 / std::max(c, 1e-6) + 0.5 * wiggle;
}
bool onLand(double az, double dist) { return dist < shoreDistance(az); }

Rgb grassColour(double az, double el, double gx, double gz, double r, double fw) {
    double big = fbm(gx * 0.05, gz * 0.05, 121, 4, fw * 0.05);
    double mid = fbm(gx * 0.6, gz * 0.6, 122, 4, fw * 0.6);
    double fine = fbm(gx * 6, gz * 6, 123, 3, fw * 6);
    Rgb green{0.30, 0.43, 0.14}, dry{0.52, 0.52, 0.24}, dark{0.19, 0.30, 0.10};
    Rgb c = mix(green, dry, smoothstep(-0.1, 0.4, big));
    c = mix(c, dark, smoothstep(0.0, 0.5, mid) * 0.6);
    c = c * (0.9 + 0.2 * fine);
    // A footpath from the bank out across the meadow towards the tower.
    double along = gx * std::cos(50 * kDeg) + gz * std::sin(50 * kDeg);
    double across = -gx * std::sin(50 * kDeg) + gz * std::cos(50 * kDeg);
    double wiggle = 4 * std::sin(along / 23) + 2 * std::sin(along / 9.0 + 1);
    double width = 0.8 + 0.15 * fine;
    double path = (1 - smoothstep(width, width + 0.35 + fw, std::fabs(across - wiggle))) * smoothstep(-3, 2, along);
    c = mix(c, Rgb{0.55, 0.47, 0.33} * (0.9 + 0.2 * mid), path * 0.9);
    c = lit(c, 0.9 * std::sin(kSunEl) + 0.25, 0.55);
    c = mix(c, horizonHaze(az), 1 - std::exp(-r / 1400));
    // Towards the nadir the ground melts into one colour: no pinched detail at the pole.
    return mix(c, Rgb{0.27, 0.36, 0.13}, smoothstep(-52 * kDeg, -80 * kDeg, el));
}

// ---------------------------------------------------------------- landmarks

// A billboard-like object standing at distance D in direction az0. The shader
// receives lateral x (metres, right positive) and height y above the water.
struct Hit {
    bool hit = false;
    Rgb c;
};

struct Object {
    double az0, dist, xMin, xMax, yMax;
    Hit (*shade)(const Object&, double x, double y, double az);
    double p0 = 0, p1 = 0, p2 = 0;  // shape parameters
    uint32_t seed = 0;
};

// The rocky point under the lighthouse.
double rockTop(double x) {
    double b = x < 0 ? 1 - (x / 34) * (x / 34) : 1 - (x / 26) * (x / 26);
    if (b <= 0) return -1;
    return 5.6 * std::pow(b, 1.4) + 1.1 * std::sqrt(b) * fbm(x * 0.22, 0.3, 131, 4);
}

constexpr double kTowerBase = 4.6, kTowerHeight = 22.0;
double towerRadius(double y) { return 2.9 - 0.95 * (y - kTowerBase) / kTowerHeight; }

Hit shadeLighthouse(const Object&, double x, double y, double az) {
    double top = kTowerBase + kTowerHeight;
    // Rock in front of everything else of this group.
    double rt = rockTop(x);
    if (y < rt) {
        double n = fbm(x * 0.5, y * 0.5, 132, 4);
        double nx = fbm(x * 0.5 + 0.1, y * 0.5, 132, 4) - n;
        double slope = (rockTop(x + 0.2) - rockTop(x - 0.2)) / 0.4;
        Rgb rock = mix(Rgb{0.68, 0.62, 0.55}, Rgb{0.50, 0.47, 0.44}, smoothstep(-0.2, 0.4, n));
        double diffuse = 0.25 + sunLight(az, -slope * 0.5 + nx * 6, 0.8, 0.55);
        Rgb c = lit(rock, diffuse);
        if (y > rt - 0.7 + 0.4 * n && slope > -0.6 && slope < 0.6) c = lit(Rgb{0.30, 0.40, 0.15}, diffuse);
        if (y < 0.5 + 0.2 * n) c = c * 0.55;  // wet foot of the rock
        return {true, c};
    }
    // Keeper's house.
    if (x > 7 && x < 15.4 && y > 3.0) {
        double cx = 11.2, wallTop = 6.4;
        double roof = wallTop + 2.0 * (1 - std::fabs(x - cx) / 4.6);
        bool chimney = x > 12.6 && x < 13.3 && y < wallTop + 2.6;
        if (y < wallTop && x > 7.4 && x < 15.0) {
            Rgb wall{0.90, 0.88, 0.82};
            bool window = (std::fabs(x - 9.3) < 0.55 || std::fabs(x - 13.1) < 0.55) && y > 4.4 && y < 5.5;
            bool door = std::fabs(x - 11.2) < 0.5 && y < 5.4;
            if (window) return {true, Rgb{0.10, 0.12, 0.16}};
            if (door) return {true, lit(Rgb{0.35, 0.22, 0.14}, sunLight(az, 0, 0, 1))};
            return {true, lit(wall, sunLight(az, 0, 0, 1))};
        }
        if (y < roof && std::fabs(x - cx) < 4.6) {
            double side = x < cx ? -0.7 : 0.7;
            return {true, lit(Rgb{0.55, 0.19, 0.13}, sunLight(az, side, 0.7, 0.3))};
        }
        if (chimney) return {true, lit(Rgb{0.50, 0.45, 0.42}, sunLight(az, 0, 0, 1))};
    }
    if (y < kTowerBase) return {};
    // Tower with red and white bands.
    if (y < top) {
        double r = towerRadius(y);
        if (std::fabs(x) < r) {
            double u = x / r;
            double diffuse = sunLight(az, u, 0.0, std::sqrt(1 - u * u));
            int band = static_cast<int>((y - kTowerBase) / kTowerHeight * 6);
            Rgb albedo = band % 2 ? Rgb{0.74, 0.11, 0.09} : Rgb{0.94, 0.93, 0.89};
            bool door = std::fabs(x) < 0.6 && y < kTowerBase + 2.3 + 0.4 * std::sqrt(std::max(0.0, 1 - x * x / 0.36));
            bool window = std::fabs(x - 0.3) < 0.3 &&
                          (std::fabs(y - (kTowerBase + 8.5)) < 0.5 || std::fabs(y - (kTowerBase + 15.5)) < 0.5);
            if (door) albedo = Rgb{0.22, 0.16, 0.12};
            if (window) albedo = Rgb{0.08, 0.09, 0.12};
            double edge = 0.75 + 0.25 * std::sqrt(1 - u * u);
            return {true, lit(albedo, diffuse) * edge};
        }
        return {};
    }
    // Gallery, railing, lantern and dome.
    double g = y - top;
    if (g < 0.6 && std::fabs(x) < 3.0) return {true, lit(Rgb{0.20, 0.20, 0.21}, sunLight(az, x / 3.0, 0.3, 0.8))};
    if (g < 1.6 && std::fabs(x) < 2.9) {
        bool rail = g > 1.4 || (g > 0.95 && g < 1.05);
        bool post = frac((x + 2.9) / 0.58) < 0.18;
        if (rail || post) return {true, Rgb{0.12, 0.12, 0.13}};
    }
    if (g < 3.6 && std::fabs(x) < 1.75) {
        bool mullion = std::fabs(x) < 0.12 || std::fabs(std::fabs(x) - 1.1) < 0.12 || g > 3.35 || g < 0.75;
        if (mullion) return {true, Rgb{0.14, 0.14, 0.15}};
        double u = x / 1.75;
        return {true, mix(Rgb{1.0, 0.93, 0.66}, Rgb{0.85, 0.70, 0.42}, u * u)};  // the lit lamp behind the glass
    }
    double d = g - 3.6;
    if (d < 1.8) {
        double w = 1.95 * std::sqrt(std::max(0.0, 1 - (d / 1.8) * (d / 1.8)));
        if (std::fabs(x) < w) {
            double u = x / 1.95, v = d / 1.8;
            double nz = std::sqrt(std::max(0.0, 1 - u * u - v * v));
            return {true, lit(Rgb{0.52, 0.09, 0.08}, sunLight(az, u, v, nz))};
        }
    }
    if (d < 2.6 && std::fabs(x) < 0.09 + (d > 1.9 && d < 2.3 ? 0.18 : 0)) return {true, Rgb{0.15, 0.14, 0.14}};
    return {};
}

// A round stone tower with battlements and a pennant.
Hit shadeTower(const Object&, double x, double y, double az) {
    const double R = 3.6, H = 17.5;
    if (y < H && std::fabs(x) < R) {
        double u = x / R;
        double around = std::asin(u);  // position on the wall, for the stone courses
        int row = static_cast<int>(std::floor(y / 0.55));
        double s = around * R / 0.9 + (row % 2) * 0.5;
        int col = static_cast<int>(std::floor(s));
        bool mortar = frac(y / 0.55) < 0.12 || frac(s) < 0.08;
        Rgb stone = mix(Rgb{0.62, 0.57, 0.49}, Rgb{0.50, 0.46, 0.41}, hash01(col, row, 141));
        if (mortar) stone = Rgb{0.70, 0.67, 0.60};
        bool window = std::fabs(x + 0.6) < 0.35 && ((y > 10 && y < 11.4) || (y > 5 && y < 6.2));
        bool door = std::fabs(x) < 0.8 && y < 2.2 + 0.5 * std::sqrt(std::max(0.0, 1 - x * x / 0.64));
        if (window || door) stone = Rgb{0.07, 0.07, 0.08};
        double edge = 0.7 + 0.3 * std::sqrt(1 - u * u);
        return {true, lit(stone, sunLight(az, u, 0, std::sqrt(1 - u * u))) * edge};
    }
    if (y >= H && y < H + 1.3 && std::fabs(x) < R + 0.15) {
        double u = std::clamp(x / (R + 0.15), -1.0, 1.0);
        double s = std::asin(u) * (R + 0.15) / 1.1;
        if (frac(s) < 0.55) return {true, lit(Rgb{0.57, 0.53, 0.46}, sunLight(az, u, 0, std::sqrt(1 - u * u))) * 0.95};
    }
    // Flag pole and pennant.
    if (std::fabs(x - 1.0) < 0.08 && y < H + 5.0) return {true, Rgb{0.2, 0.2, 0.2}};
    if (x > 1.05 && y > H + 3.4 && y < H + 4.9) {
        double len = 2.6 * (1 - std::fabs(y - (H + 4.15)) / 0.75);
        double wave = 0.2 * std::sin((x - 1.0) * 2.2);
        if (x - 1.05 < len && std::fabs(y - (H + 4.15) - wave) < 0.75 * (1 - (x - 1.05) / 2.7))
            return {true, lit(Rgb{0.78, 0.10, 0.09}, 0.7)};
    }
    return {};
}

// Trees: p0 = height, p1 = crown radius, p2 = 0 for a conifer, 1 for a broadleaf.
Hit shadeTree(const Object& o, double x, double y, double az) {
    double h = o.p0, R = o.p1;
    double n = fbm(x * 1.3, y * 1.3, o.seed, 4);
    if (o.p2 < 0.5) {
        double y0 = 0.12 * h;
        if (y < y0 + 0.5 && std::fabs(x) < 0.22) return {true, lit(Rgb{0.28, 0.20, 0.14}, 0.4)};
        if (y < y0 || y > h) return {};
        double t = (y - y0) / (h - y0);
        double tier = 0.72 + 0.28 * frac(t * 7 + 0.3);
        double w = R * (1 - t) * tier * (1 + 0.18 * n);
        if (std::fabs(x) > w) return {};
        double u = x / std::max(w, 1e-6);
        double diffuse = sunLight(az, u * 0.8, 0.35, 0.6);
        Rgb c = mix(Rgb{0.07, 0.17, 0.08}, Rgb{0.14, 0.28, 0.12}, 0.5 + 0.5 * n);
        return {true, lit(c, diffuse * (0.75 + 0.5 * (0.5 + 0.5 * n)), 0.38)};
    }
    double cy = 0.6 * h, ry = 0.33 * h;
    double dx = x / R, dy = (y - cy) / ry;
    double ang = std::atan2(dy, dx);
    double edge = 1 + 0.16 * fbm(std::cos(ang) * 2.5, std::sin(ang) * 2.5, o.seed + 5, 4);
    double r2 = dx * dx + dy * dy;
    if (r2 < edge * edge) {
        double k = std::sqrt(r2) / edge;
        double nz = std::sqrt(std::max(0.0, 1 - k * k));
        double clumps = fbm(x * 0.9, y * 0.9, o.seed + 9, 4);
        double diffuse = sunLight(az, dx / edge * 0.9, dy / edge * 0.9, nz) * (0.7 + 0.6 * (0.5 + 0.5 * clumps));
        Rgb c = mix(Rgb{0.16, 0.29, 0.09}, Rgb{0.30, 0.42, 0.13}, 0.5 + 0.5 * n);
        return {true, lit(c, diffuse, 0.36)};
    }
    if (y < cy && std::fabs(x) < 0.28 + 0.1 * (1 - y / cy)) return {true, lit(Rgb{0.30, 0.22, 0.15}, 0.35)};
    return {};
}

// A small sailing boat.
Hit shadeBoat(const Object&, double x, double y, double az) {
    if (y < 0.85) {
        double half = 3.4 - 1.2 * (0.85 - y) / 0.85;
        if (std::fabs(x) < half) return {true, y < 0.25 ? Rgb{0.15, 0.20, 0.32} : lit(Rgb{0.92, 0.91, 0.88}, 0.75)};
        return {};
    }
    if (std::fabs(x - 0.3) < 0.07 && y < 9.6) return {true, Rgb{0.25, 0.22, 0.20}};
    // Main sail behind the mast, jib in front of it.
    if (x < 0.25 && x > 0.25 - 3.1 * (9.2 - y) / 7.9 && y > 1.3 && y < 9.2)
        return {true, lit(Rgb{0.97, 0.95, 0.90}, sunLight(az, 0.5, 0.1, 0.85))};
    if (x > 0.4 && x < 0.4 + 2.4 * (8.0 - y) / 6.8 && y > 1.2 && y < 8.0)
        return {true, lit(Rgb{0.95, 0.93, 0.88}, sunLight(az, -0.3, 0.1, 0.95))};
    return {};
}

std::vector<Object> makeObjects() {
    std::vector<Object> v;
    v.push_back({kStartAz, 60, -36, 27, 34, shadeLighthouse});
    v.push_back({38 * kDeg, 115, -4, 4, 24, shadeTower});
    v.push_back({303 * kDeg, 240, -4, 4, 10, shadeBoat});
    // Trees on the land side, a few framing the lake at its ends; never in the water and
    // never in front of the tower.
    for (int i = 0, placed = 0; placed < 34 && i < 2000; ++i) {
        double a = hash01(i, 1, 151);
        double az = (a < 0.85 ? 20 + a / 0.85 * 150 : 345 + (a - 0.85) / 0.15 * 25) * kDeg;
        double dist = 45 + 380 * std::pow(hash01(i, 2, 151), 1.3);
        if (!onLand(az, dist + 8)) continue;
        if (std::fabs(wrapAngle(az - 38 * kDeg)) < 5 * kDeg && dist < 140) continue;
        bool conifer = hash01(i, 3, 151) < 0.6;
        double h = 8 + 9 * hash01(i, 4, 151);
        double r = conifer ? h * (0.22 + 0.08 * hash01(i, 5, 151)) : h * (0.30 + 0.1 * hash01(i, 5, 151));
        v.push_back({az, dist, -r * 1.3, r * 1.3, h * 1.05, shadeTree, h, r, conifer ? 0.0 : 1.0,
                     1000u + static_cast<uint32_t>(i)});
        ++placed;
    }
    // A wood on the far side of the meadow.
    for (int i = 0; i < 40; ++i) {
        double az = (92 + 46 * hash01(i, 1, 152)) * kDeg;
        double dist = 170 + 180 * hash01(i, 2, 152);
        bool conifer = hash01(i, 3, 152) < 0.7;
        double h = 11 + 9 * hash01(i, 4, 152);
        double r = h * (conifer ? 0.24 : 0.32);
        v.push_back({az, dist, -r * 1.3, r * 1.3, h * 1.05, shadeTree, h, r, conifer ? 0.0 : 1.0,
                     3000u + static_cast<uint32_t>(i)});
    }
    std::sort(v.begin(), v.end(), [](const Object& a, const Object& b) { return a.dist < b.dist; });
    return v;
}
const std::vector<Object> kObjects = makeObjects();

// ---------------------------------------------------------------- the scene

// Everything above the water seen from an eye at height eyeY (negative for the
// mirror image that the lake reflects): landmarks, tree line, hills,
// mountains, sky.
bool landmarks(double az, double el, double eyeY, Rgb& out) {
    double tanEl = std::tan(el);
    for (const Object& o : kObjects) {
        double off = wrapAngle(az - o.az0);
        double c = std::cos(off);
        if (c < 0.2) continue;
        double x = o.dist * std::tan(off);
        if (x < o.xMin || x > o.xMax) continue;
        double y = eyeY + o.dist * tanEl / c;
        if (y < 0 || y > o.yMax) continue;
        Hit h = o.shade(o, x, y, az);
        if (h.hit) {
            // Distance haze on far objects.
            out = mix(h.c, horizonHaze(az), 1 - std::exp(-o.dist / 1800));
            return true;
        }
    }
    return false;
}

Rgb above(double az, double el, double eyeY) {
    Rgb c;
    if (landmarks(az, el, eyeY, c)) return c;
    if (el < kTreeLine.at(az)) return treeLineColour(az, el);
    if (el < kHills.at(az)) return hillColour(az, el);
    double far = kFarRange.at(az);
    if (el < far) return farRangeColour(az, el, far);
    Vec3 d = direction(az, el);
    return addClouds(az, el, sunDisc(d, skyBase(d)));
}

Rgb sample(double az, double el) {
    if (el >= 0) return above(az, el, kEyeHeight);
    // Ground below the horizon: landmarks standing in front of it first.
    Rgb c;
    if (landmarks(az, el, kEyeHeight, c)) return c;
    double s = std::sin(-el);
    double r = kEyeHeight / std::tan(-el);
    double gx = std::cos(az) * r, gz = std::sin(az) * r;
    double fw = gPixelAngle * kEyeHeight / (s * s);  // radial footprint, metres
    double shore = shoreDistance(az);
    if (r < shore) return grassColour(az, el, gx, gz, r, fw);
    if (r < shore + 0.7) {
        double n = fbm(gx * 3, gz * 3, 161, 3, fw * 3);
        return lit(Rgb{0.66, 0.60, 0.47} * (0.85 + 0.3 * n), 0.6, 0.5);
    }
    // Water: a rippled mirror of the scene above, seen from the mirrored eye.
    double nx = fbm(gx * 0.45, gz * 0.9, 171, 5, fw * 0.9);
    double nz = fbm(gx * 0.45 + 17.0, gz * 0.9 - 9.0, 172, 5, fw * 0.9);
    double tilt = 0.022;
    double rEl = std::max(-el + 2 * tilt * nz * std::cos(el), 0.02 * kDeg);
    double rAz = az + 2 * tilt * nx;
    Rgb mirror = above(rAz, rEl, -kEyeHeight);
    double fresnel = 0.02 + 0.98 * std::pow(1 - s, 5);
    double reflect = std::clamp(0.25 + 0.75 * fresnel, 0.0, 0.92);
    Rgb deep{0.05, 0.14, 0.17};
    Rgb shallow{0.28, 0.32, 0.24};
    Rgb body = mix(shallow, deep, smoothstep(0, 6, r - shore));
    Rgb c2 = mix(body, mirror * 0.92, reflect);
    return mix(c2, Rgb{0.27, 0.36, 0.13}, smoothstep(-52 * kDeg, -80 * kDeg, el));
}

uint8_t toByte(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SIZE OUTPUT.ppm [SAMPLES_PER_AXIS]\n", argv[0]);
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const int ss = argc == 4 ? std::atoi(argv[3]) : 2;
    if (n < 16 || n > 16384 || ss < 1 || ss > 8) {
        std::fprintf(stderr, "%s: size must be 16..16384 and samples 1..8\n", argv[0]);
        return 2;
    }
    gPixelAngle = kPi / n;

    std::vector<uint8_t> image(static_cast<size_t>(n) * n * 3);
    auto renderRows = [&](int first, int step) {
        for (int row = first; row < n; row += step) {
            for (int col = 0; col < n; ++col) {
                Rgb sum;
                for (int sy = 0; sy < ss; ++sy)
                    for (int sx = 0; sx < ss; ++sx) {
                        double u = (col + (sx + 0.5) / ss) / n;
                        double v = (row + (sy + 0.5) / ss) / n;
                        sum = sum + sample(u * 2 * kPi, (0.5 - v) * kPi);
                    }
                sum = sum * (1.0 / (ss * ss));
                uint8_t* p = &image[(static_cast<size_t>(row) * n + col) * 3];
                p[0] = toByte(sum.r);
                p[1] = toByte(sum.g);
                p[2] = toByte(sum.b);
            }
        }
    };
    unsigned threads = std::max(1u, std::min(32u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(renderRows, static_cast<int>(t), static_cast<int>(threads));
    for (auto& t : pool) t.join();

    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", n, n);
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[2]);
        return 1;
    }
    return 0;
}
