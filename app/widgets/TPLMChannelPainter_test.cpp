#include "app/widgets/TPLMChannelPainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

#include "app/controlpoints/KZTokens.h"
#include "app/db/VexoCue.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kTracks(kz::Tapeloom, kz::Channel);

class TPLMChannelPainterTest : public ::testing::Test {
 protected:
  const bool appReady = (TestApplication(), true);
  WidgetTestGateway gateway;

  void Feed(TPLMChannelPainter& p, const std::vector<std::pair<const char*, const char*>>& units) {
    gateway.Deliver(ConfigBuilder::Address(), ConfigBuilder().Double(kTracks, units).BuildValue());
    (void)p;
  }
  // Paints one row of the column, width pixels wide and 20 high, over a magenta image one cell
  // wider, with a white background; the first paint also measures the cells.
  QImage Paint(TPLMChannelPainter& p, const VexoCue* cue, int width, bool dim = false,
               int startX = -1, int currentX = -1, int imageWidth = 0) {
    QImage image(imageWidth > 0 ? imageWidth : width + 40, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 20);
    p.PaintCell(&painter, option, cue, Qt::white, dim, startX, currentX);
    return image;
  }
  static int MeasuredCellWidth() {
    QImage image(4, 4, QImage::Format_RGB32);
    QPainter painter(&image);
    return painter.fontMetrics().horizontalAdvance(QStringLiteral("88")) + 8;
  }
};

TEST_F(TPLMChannelPainterTest, FollowsTheConfigurationAndUnregisters) {
  auto* p = new TPLMChannelPainter(&gateway);
  EXPECT_EQ(1u, gateway.registered.count(p));
  EXPECT_EQ(1u, gateway.LiveCount(p));
  QSignalSpy changed(p, &TPLMChannelPainter::ConfigChanged);
  Feed(*p, {{"2", "0-7"}, {"0", "0-15"}});
  EXPECT_EQ(1, changed.count());
  EXPECT_EQ((std::vector<std::pair<uint32, uint32>>{{0, 16}, {2, 8}}), p->GetUnits());
  // Another address is not looked at.
  p->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Type), ControlPointValue());
  EXPECT_EQ(1, changed.count());
  EXPECT_EQ(24u, p->GetTotalTracks());
  // A value that holds no configuration empties the strip and is still announced.
  ControlPointValue notConfig;
  notConfig.SetFloat(1.0f);
  gateway.Deliver(ConfigBuilder::Address(), notConfig);
  EXPECT_EQ(2, changed.count());
  EXPECT_TRUE(p->GetUnits().empty());
  EXPECT_EQ(0u, p->GetTotalTracks());
  delete p;
  EXPECT_EQ(0u, gateway.registered.count(p));
  EXPECT_EQ(0u, gateway.LiveCount(p));
}

TEST_F(TPLMChannelPainterTest, BuildsUnitsFromTheMapping) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> mapping;
    std::vector<std::pair<uint32, uint32>> units;
    uint32 total;
  };
  const std::vector<Case> cases = {
      {"two units, listed in ascending order", {{"3", "0-3"}, {"1", "0-1"}}, {{1, 2}, {3, 4}}, 6},
      {"one entry naming several units", {{"0-2", "0,5,9"}}, {{0, 3}, {1, 3}, {2, 3}}, 9},
      // A unit named again takes the later count and is counted once.
      {"a unit named twice", {{"0", "0-3"}, {"0-1", "0-7"}}, {{0, 8}, {1, 8}}, 16},
      {"tracks past 255 left out", {{"1", "0-299"}}, {{1, 256}}, 256},
      {"no mapping", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPLMChannelPainter p(&gateway);
    Feed(p, c.mapping);
    EXPECT_EQ(c.units, p.GetUnits());
    EXPECT_EQ(c.total, p.GetTotalTracks());
  }
}

TEST_F(TPLMChannelPainterTest, MapsPositionsToTrackKeysOnceMeasured) {
  TPLMChannelPainter p(&gateway);
  Feed(p, {{"2", "0-7"}, {"0", "0-15"}});
  EXPECT_EQ(200, p.GetTotalWidth());
  EXPECT_EQ(-1, p.GetTrackAtPoint(0));
  (void)Paint(p, nullptr, 100);
  const int cw = MeasuredCellWidth();
  ASSERT_EQ(cw, p.GetCellWidth());
  EXPECT_EQ(24 * cw, p.GetTotalWidth());

  const korvel::String uses(",513:1,513:1,4:1");
  const korvel::String junk("513:1");  // no leading comma: reads as nothing
  struct Case {
    int x;
    const korvel::String* channels;
    int32 track;
  };
  const std::vector<Case> cases = {
      {0, nullptr, 0},
      {cw - 1, nullptr, 0},
      {16 * cw - 1, nullptr, 15},
      {16 * cw, nullptr, 512},
      {17 * cw + cw / 2, nullptr, 513},
      {24 * cw - 1, nullptr, 519},
      {24 * cw, nullptr, -1},
      {-1, nullptr, -1},
      {17 * cw + cw / 2, &uses, 513},
      {4 * cw, &uses, 4},
      {0, &uses, -1},
      {24 * cw, &uses, -1},
      {17 * cw, &junk, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.track, p.GetTrackAtPoint(c.x, c.channels));
  }
  // Without tracks the hint falls back to 200 again.
  gateway.Deliver(ConfigBuilder::Address(), ControlPointValue());
  EXPECT_EQ(200, p.GetTotalWidth());
}

TEST_F(TPLMChannelPainterTest, PaintsUsedDoubledAndLitCells) {
  TPLMChannelPainter p(&gateway);
  Feed(p, {{"2", "0-7"}, {"0", "0-15"}});
  const int cw = MeasuredCellWidth();
  VexoCue cue;
  ASSERT_EQ(korvel::B_NO_ERROR, cue.SetTapeloomChannels(korvel::String(",0:1,513:1,513:1,519:1")));
  const int width = 26 * cw;  // two cells' room after the last track
  // Press over key 513 (cell 17); the pointer over cell 0 lies in another unit and is dropped.
  const QImage crossUnit = Paint(p, &cue, width, false, 17 * cw + 2, 2);
  // The pointer over cell 20 (key 516, unused) in the same unit lights it up.
  const QImage sameUnit = Paint(p, &cue, width, false, 17 * cw + 2, 20 * cw + 2);
  const QImage dimmed = Paint(p, &cue, width, true);
  (void)sameUnit.save(ScreenshotPath(QStringLiteral("tplm-channel-cells.png")));

  const QColor gray(Qt::lightGray);
  struct Case {
    const char* name;
    const QImage* image;
    int x;
    int y;
    QColor colour;
  };
  // Cell o's outer column is bg, o+1 its outline, o+2 the second frame of a doubled track or the
  // fill, o+3 the fill.
  const std::vector<Case> cases = {
      {"outer edge is background", &crossUnit, 0, 5, Qt::white},
      {"used track filled cyan", &crossUnit, 3, 5, Qt::cyan},
      {"single use framed gray", &crossUnit, 1, 5, gray},
      {"unused track keeps the background", &crossUnit, cw + 3, 5, Qt::white},
      {"unused track framed gray", &crossUnit, cw + 1, 5, gray},
      {"pressed used track is red", &crossUnit, 17 * cw + 3, 5, Qt::red},
      {"doubled track framed blue", &crossUnit, 17 * cw + 1, 5, Qt::blue},
      {"doubled track framed twice", &crossUnit, 17 * cw + 2, 5, Qt::blue},
      {"pointer in another unit lights nothing", &crossUnit, 3, 5, Qt::cyan},
      {"pointer cell in the same unit", &sameUnit, 20 * cw + 3, 5, QColor(Qt::red).lighter(180)},
      {"last used track", &sameUnit, 23 * cw + 3, 5, Qt::cyan},
      {"room after the tracks is background", &sameUnit, 25 * cw, 5, Qt::white},
      {"nothing past the column", &sameUnit, 26 * cw + 5, 5, Qt::magenta},
      {"dimmed background", &dimmed, cw + 3, 5, QColor(Qt::white).darker(130)},
      {"dimmed used track", &dimmed, 3, 5, QColor(Qt::cyan).darker(150)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.colour.rgb(), c.image->pixel(c.x, c.y)) << QColor(c.image->pixel(c.x, c.y)).name().toStdString();
  }
}

TEST_F(TPLMChannelPainterTest, StopsAtTheRightEdgeAndEmptiesWithoutConfiguration) {
  TPLMChannelPainter p(&gateway);
  Feed(p, {{"0", "0-15"}});
  const int cw = MeasuredCellWidth();
  // The second cell reaches past the edge: it is drawn whole, then painting ends.
  const QImage narrow = Paint(p, nullptr, cw + cw / 2, false, -1, -1, 4 * cw);
  EXPECT_EQ(QColor(Qt::white).rgb(), narrow.pixel(cw + 3, 5));
  EXPECT_EQ(QColor(Qt::lightGray).rgb(), narrow.pixel(2 * cw - 2, 5));
  EXPECT_EQ(QColor(Qt::magenta).rgb(), narrow.pixel(2 * cw + 2, 5));

  ControlPointValue notConfig;
  notConfig.SetInt32(3);
  gateway.Deliver(ConfigBuilder::Address(), notConfig);
  const QImage empty = Paint(p, nullptr, 10 * cw);
  for (int x = 0; x < 10 * cw; x++) ASSERT_EQ(QColor(Qt::white).rgb(), empty.pixel(x, 5)) << x;
}

}  // namespace
}  // namespace testing
}  // namespace vexo
