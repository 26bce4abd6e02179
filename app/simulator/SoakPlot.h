// SoakPlot.h: the soak's picture: a PNG of two panels over the run's time, resident memory of
// each daemon above (each series scaled to its own largest value) and the fader-move latency
// below, with a grey line at every fault. Colours in series order: blue, red, green, orange,
// purple (the CSV beside it holds the figures). For test programs only.
#ifndef VEXO_SIMULATOR_SOAKPLOT_H
#define VEXO_SIMULATOR_SOAKPLOT_H

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vexo {

struct SoakFault {
  // Milliseconds on the same clock as the seconds of the points: 1500 is drawn at 1.5.
  long long ms;
  std::string what;
};

struct SoakSeries {
  std::string name;
  // Neighbouring points are joined in the stored order, so they belong in order of time. A
  // negative value acts as a gap: no line is drawn to or from it.
  std::vector<std::pair<double, double>> points;  // seconds, value
};

namespace soakplot {

constexpr int kWidth = 900;
constexpr int kPanelHeight = 220;
constexpr int kMargin = 10;

struct Canvas {
  int width, height;
  std::vector<unsigned char> rgb;
  // 255 in every byte makes the canvas start white.
  Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w * h * 3), 255) {}
  void Put(int x, int y, const unsigned char* c) {
    // Points outside the canvas are dropped, so callers need not clip.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    unsigned char* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
  void Line(int x0, int y0, int x1, int y1, const unsigned char* c) {
    // One step more than the longer side keeps the divisor above zero when both ends are the same
    // point. The loop includes i == steps, so the end point is drawn: from (0,0) to (10,5) there
    // are 11 steps and the last gives (10,5).
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int i = 0; i <= steps; i++) {
      Put(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, c);
      Put(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps + 1, c);
    }
  }
};

// Most significant byte first, as PNG requires: 900 becomes 0, 0, 3, 132.
inline void PutBE32(std::vector<unsigned char>& out, unsigned long v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

inline void Chunk(std::vector<unsigned char>& png, const char* type,
                  const std::vector<unsigned char>& data) {
  // The length counts the data alone, while the checksum covers the type and the data.
  PutBE32(png, data.size());
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBE32(png, crc32(0L, body.data(), static_cast<uInt>(body.size())));
}

}  // namespace soakplot

// WriteSoakPlot: the memory series (all but the last) in the upper panel, the last series (the
// latency) in the lower one; 0, or -1 when the file cannot be written.
inline int WriteSoakPlot(const std::string& path, const std::vector<SoakSeries>& series,
                         const std::vector<SoakFault>& faults) {
  using namespace soakplot;
  const unsigned char colours[][3] = {
      {31, 119, 180}, {214, 39, 40}, {44, 160, 44}, {255, 127, 14}, {148, 103, 189}};
  const unsigned char grey[3] = {170, 170, 170};
  const unsigned char black[3] = {0, 0, 0};
  Canvas canvas(kWidth, 2 * kPanelHeight + 3 * kMargin);
  // Starting at one second keeps xOf from dividing by zero when there are no points or all are at
  // time 0.
  double tMax = 1.0;
  for (const SoakSeries& s : series) {
    for (const auto& p : s.points) tMax = std::max(tMax, p.first);
  }
  for (const SoakFault& f : faults) tMax = std::max(tMax, static_cast<double>(f.ms) / 1000.0);
  auto xOf = [&](double t) {
    // Time 0 falls on x 10 and tMax on 890; with tMax 100, 50 seconds give 10 + 440 = 450.
    return kMargin + static_cast<int>(t / tMax * (kWidth - 2 * kMargin));
  };
  for (int panel = 0; panel < 2; panel++) {
    const int top = kMargin + panel * (kPanelHeight + kMargin);
    const int bottom = top + kPanelHeight;
    canvas.Line(kMargin, bottom, kWidth - kMargin, bottom, black);
    canvas.Line(kMargin, top, kMargin, bottom, black);
    for (const SoakFault& f : faults) {
      const int x = xOf(static_cast<double>(f.ms) / 1000.0);
      canvas.Line(x, top, x, bottom - 1, grey);
    }
    for (size_t i = 0; i < series.size(); i++) {
      const bool latency = (i + 1 == series.size());
      if (latency != (panel == 1)) continue;
      double vMax = 0.0;
      for (const auto& p : series[i].points) vMax = std::max(vMax, p.second);
      if (vMax <= 0.0) continue;
      const unsigned char* c = colours[latency ? 1 : i % 5];
      for (size_t k = 1; k < series[i].points.size(); k++) {
        const auto& a = series[i].points[k - 1];
        const auto& b = series[i].points[k];
        if (a.second < 0 || b.second < 0) continue;
        // The largest value rises 216 of the panel's 220 pixels, which leaves a little room under
        // the top edge.
        canvas.Line(xOf(a.first), bottom - static_cast<int>(a.second / vMax * (kPanelHeight - 4)),
                    xOf(b.first), bottom - static_cast<int>(b.second / vMax * (kPanelHeight - 4)),
                    c);
      }
    }
  }
  std::vector<unsigned char> raw;
  for (int y = 0; y < canvas.height; y++) {
    // Every PNG row starts with a filter byte, and 0 means unfiltered. A row is thus 1 + 900 * 3 =
    // 2701 bytes.
    raw.push_back(0);
    raw.insert(raw.end(), canvas.rgb.begin() + y * canvas.width * 3,
               canvas.rgb.begin() + (y + 1) * canvas.width * 3);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  // packedSize goes in as the buffer's capacity and comes back as the compressed length.
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK) {
    return -1;
  }
  packed.resize(packedSize);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBE32(header, static_cast<unsigned long>(canvas.width));
  PutBE32(header, static_cast<unsigned long>(canvas.height));
  // Eight bits per channel, RGB without alpha, then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return -1;
  const bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the condition so that it runs even after a short write; it can also
  // report a failed flush.
  return (fclose(f) == 0 && ok) ? 0 : -1;
}

}  // namespace vexo

#endif
