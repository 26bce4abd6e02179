// The multitrack channel column repainting: 500 rows of one unit with 256 tracks, each cue using
// 32 tracks (four of them twice), painted into an image as the cue tables paint the column, beside
// a floor that draws the same 256 cells per row (fill, outline, label) with no usage lookup.
// Figures: time per full column repaint, and rows a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/VexoCue.h"
#include "app/widgets/TPLMChannelPainter.h"
#include "bench/BenchSupport.h"

namespace {

using namespace vexo;

// Paints each row over the same one-row image, so the cost measured is drawing and not memory for
// a tall column. The channel painter is configured by a direct call, measured with one untimed
// paint, then run over prebuilt cues; the floor uses plain QPainter calls on an equal image.
constexpr int kRows = 500;
constexpr int kRowHeight = 18;

void FeedConfig(TPLMChannelPainter& p) {
  ConfigRef config(new Config);
  DoubleMappingRef tracks(new DoubleMapping);
  IndexRangeSet units;
  IndexRangeSet channels;
  (void)units.FromString("0", false);
  (void)channels.FromString("0-255", false);
  (void)tracks()->Put(units, channels);
  (void)config()->GetDoubleMappings().Put(ControlPointAddress(kz::Tapeloom, kz::Channel), tracks);
  ControlPointValue cv;
  cv.SetConfig(config);
  p.ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), cv);
}

std::vector<VexoCue> MakeCues() {
  std::vector<VexoCue> cues(kRows);
  for (int r = 0; r < kRows; r++) {
    QByteArray text;
    // Row r uses every eighth track from r on, wrapping at 256: row 10 gives 10, 18 and so on to
    // 250, then 2. The next loop repeats the first four.
    for (int t = 0; t < 32; t++) text += "," + QByteArray::number((r + t * 8) % 256) + ":1";
    for (int t = 0; t < 4; t++) text += "," + QByteArray::number((r + t * 8) % 256) + ":1";
    (void)cues[r].SetTapeloomChannels(korvel::String(text.constData()));
  }
  return cues;
}

void BM_ChannelColumnRepaint(benchmark::State& state) {
  TPLMChannelPainter painter(nullptr);
  FeedConfig(painter);
  const std::vector<VexoCue> cues = MakeCues();
  QImage image(256 * 40, kRowHeight, QImage::Format_RGB32);
  QStyleOptionViewItem option;
  {
    // This untimed paint runs after the configuration is in and before GetTotalWidth is read. The
    // block ends the painter, since an image can have only one active QPainter at a time.
    QPainter measure(&image);
    option.rect = QRect(0, 0, image.width(), kRowHeight);
    painter.PaintCell(&measure, option, &cues[0], Qt::white, false, -1, -1);
  }
  option.rect = QRect(0, 0, painter.GetTotalWidth(), kRowHeight);
  for (auto _ : state) {
    QPainter p(&image);
    for (int r = 0; r < kRows; r++) painter.PaintCell(&p, option, &cues[r], Qt::white, (r % 7) == 0, -1, -1);
  }
  // The counter multiplies 500 rows by the iteration count before dividing by time: 2 ms per
  // repaint gives 250000 rows/s.
  state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChannelColumnRepaint)->Unit(benchmark::kMillisecond);

void BM_PlainCellGridFloor(benchmark::State& state) {
  QImage image(256 * 40, kRowHeight, QImage::Format_RGB32);
  int cw = 0;
  {
    QPainter measure(&image);
    cw = measure.fontMetrics().horizontalAdvance(QStringLiteral("88")) + 8;
  }
  for (auto _ : state) {
    QPainter p(&image);
    for (int r = 0; r < kRows; r++) {
      for (int t = 0; t < 256; t++) {
        const QRect inner(t * cw + 1, 1, cw - 2, kRowHeight - 2);
        p.fillRect(QRect(t * cw, 0, cw, kRowHeight), Qt::white);
        // Filling every eighth cell colours 32 of 256, as many as a cue uses.
        p.fillRect(inner, (t % 8) == 0 ? Qt::cyan : Qt::white);
        p.setPen(Qt::lightGray);
        // With a one-pixel pen drawRect covers one pixel more than the given width and height, so
        // shrinking by one keeps the outline within inner.
        p.drawRect(inner.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.drawText(inner.translated(0, 1), Qt::AlignCenter, QString::number(t + 1));
      }
    }
  }
  state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainCellGridFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when QApplication is constructed, so the default must be set first; a
  // value from the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication refers to these for its whole life, so they are static. Separate arguments leave
  // argc and argv untouched for the benchmark run.
  static int qargc = 1;
  static char name[] = "TPLMChannelColumn_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
