/*
 * Checks the palettes and colour tables in both sets, first as values and then as pixels of a
 * rendered window. Tests write the preference to the registry and apply it through the real update
 * function, so loading is covered too. The chosen set and the application palette outlive a single
 * test, which is why the fixture returns to the normal set afterwards. Expected numbers sit at the
 * edges of the brightness thresholds where the text colour flips.
 */
#include "app/qtsupport/ColorSets.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/util/SettingsFolder.h"
#include "app/util/SettingsTestSupport.h"

namespace vexo {
namespace {

using testing::ScopedHome;

// Saves "prefs" with dark_enabled (or without it when dark is -1) and applies the colour set.
void ApplyPrefs(int dark) {
  // A failed ASSERT leaves only this helper, and the calling test goes on with whatever set was in
  // force before.
  korvel::Message prefs(korvel::FourCC("pref"));
  if (dark >= 0) {
    ASSERT_EQ(0, prefs.AddBool("dark_enabled", dark != 0));
  }
  ASSERT_EQ(0, SaveMessageToRegistry("prefs", prefs));
  UpdateApplicationPaletteToCurrentColorSet();
}

class ColorSets : public ::testing::Test {
 protected:
  // Called before the test changes any palette, as the tests compare StartPalette() with the
  // palette that switching back must restore.
  void SetUp() override { (void)testing::StartPalette(); }
  void TearDown() override {
    // An empty message has no dark_enabled, so the update selects the normal set and the next test
    // doesn't inherit a dark palette.
    korvel::Message none;
    (void)SaveMessageToRegistry("prefs", none);
    UpdateApplicationPaletteToCurrentColorSet();
  }
  ScopedHome _home;
};

TEST_F(ColorSets, TheDarkPreferenceGivesTheDarkApplicationPalette) {
  ApplyPrefs(1);
  EXPECT_EQ(1, GetVTColorSet());
  const QPalette p = QApplication::palette();
  EXPECT_EQ(QColor(22, 22, 22), p.color(QPalette::Active, QPalette::Window));
  EXPECT_EQ(QColor(22, 22, 22), p.color(QPalette::Inactive, QPalette::Window));
  // Disabled roles are dimmed by 150, except the button face, which is checked below to stay at
  // its full value.
  EXPECT_EQ(QColor(22, 22, 22).darker(150), p.color(QPalette::Disabled, QPalette::Window));
  EXPECT_EQ(QColor(Qt::white).darker(150), p.color(QPalette::Disabled, QPalette::Text));
  EXPECT_EQ(QColor(67, 67, 67), p.color(QPalette::Disabled, QPalette::Button));
  EXPECT_EQ(QColor(Qt::cyan).darker(140), p.color(QPalette::Active, QPalette::Highlight));
  // Link isn't in the dark table, so the natural colour must show through.
  EXPECT_EQ(testing::StartPalette().color(QPalette::Active, QPalette::Link),
            p.color(QPalette::Active, QPalette::Link));
}

TEST_F(ColorSets, SwitchingBackRestoresTheNaturalPaletteAndTwiceDarkEqualsOnce) {
  ApplyPrefs(1);
  const QPalette once = QApplication::palette();
  ApplyPrefs(1);
  // Fails if the dark table were laid over the palette already in use and not over the natural
  // one.
  EXPECT_TRUE(once == QApplication::palette());
  ApplyPrefs(0);
  EXPECT_EQ(0, GetVTColorSet());
  EXPECT_TRUE(testing::StartPalette() == QApplication::palette());
}

TEST_F(ColorSets, AMissingOrDamagedPreferenceSelectsTheNormalSet) {
  // The file behind the registry key, addressed directly so that the test can remove it or fill it
  // with bytes that are no message.
  const std::string key =
      std::string(GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, true).Cstr()) + "/key_prefs";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool write;
  } cases[] = {{"missing", {}, false},
               {"empty", {}, true},
               {"not a message", {'n', 'o', 't', ' ', 'a', ' ', 'm'}, true}};
  for (const auto& c : cases) {
    // Each case starts from the dark set; otherwise a result of 0 could simply be left over from
    // the case before.
    ApplyPrefs(1);
    (void)unlink(key.c_str());
    if (c.write) {
      ASSERT_TRUE(testing::WriteFileBytes(key, c.bytes));
    }
    UpdateApplicationPaletteToCurrentColorSet();
    EXPECT_EQ(0, GetVTColorSet()) << c.what;
    EXPECT_TRUE(testing::StartPalette() == QApplication::palette()) << c.what;
  }
  // A message that loads well but lacks the field, unlike the damaged files above.
  ApplyPrefs(-1);
  EXPECT_EQ(0, GetVTColorSet()) << "no dark_enabled";
}

TEST_F(ColorSets, CategoryLogAndFixedColoursFollowTheSet) {
  const struct {
    int dark;
    // log4Dark serves both for severity 4 and for the unknown severity 99, since both take the
    // default branch. The log3 columns are the same in both rows because there the dark argument
    // decides, not the set.
    QColor cat11, cat20, cat8, shade2, log4Dark, log3Dark, log3Normal, execute;
  } cases[] = {
      {0, Qt::white, QColor(192, 192, 255), Qt::black, Qt::black, Qt::white, QColor(129, 129, 2),
       QColor(255, 255, 0), QColor(255, 220, 255)},
      {1, Qt::black, QColor(92, 92, 155), Qt::black, Qt::black, Qt::black, QColor(129, 129, 2),
       QColor(255, 255, 0), QColor(155, 120, 155)},
  };
  for (const auto& c : cases) {
    ApplyPrefs(c.dark);
    EXPECT_EQ(c.cat11, GetCategoryColor(1, 1)) << c.dark;
    EXPECT_EQ(c.cat20, GetCategoryColor(2, 0)) << c.dark;
    // Category 8 and shade 2 are the first values past the end of the tables.
    EXPECT_EQ(c.cat8, GetCategoryColor(8, 0)) << c.dark;
    EXPECT_EQ(c.shade2, GetCategoryColor(0, 2)) << c.dark;
    EXPECT_EQ(c.log4Dark, GetLogColorForSeverity(4, true)) << c.dark;
    EXPECT_EQ(c.log4Dark, GetLogColorForSeverity(99, false)) << c.dark;
    EXPECT_EQ(c.log3Dark, GetLogColorForSeverity(3, true)) << c.dark;
    EXPECT_EQ(c.log3Normal, GetLogColorForSeverity(3, false)) << c.dark;
    EXPECT_EQ(c.execute, GetExecuteDisabledColor()) << c.dark;
  }
  // The loop ended with the dark set, so this is the fixed dark colour and not the palette's
  // button colour.
  EXPECT_EQ(QColor(118, 118, 118), GetSelectButtonBackgroundColor());
}

TEST_F(ColorSets, ButtonAndBackgroundTextColoursFollowBrightness) {
  const struct {
    int dark;
    QColor face, text;
  } cases[] = {{0, QColor(0, 0, 255), Qt::white},  {1, QColor(0, 0, 255), Qt::black},
               {0, QColor(160, 0, 0), Qt::black},  {0, QColor(159, 0, 0), Qt::white},
               {1, QColor(59, 59, 59), Qt::white}, {1, QColor(60, 0, 0), Qt::black}};
  for (const auto& c : cases) {
    ApplyPrefs(c.dark);
    QPushButton b;
    SetButtonColor(&b, c.face, nullptr);
    EXPECT_EQ(c.text, b.palette().color(QPalette::Active, QPalette::ButtonText))
        << c.face.name().toStdString();
    // The disabled text is the contrast colour mixed half and half with light gray, so it follows
    // the same choice.
    EXPECT_EQ(MixColors(c.text, Qt::lightGray, 0.5f),
              b.palette().color(QPalette::Disabled, QPalette::ButtonText));
    EXPECT_EQ(c.face, b.palette().color(QPalette::Inactive, QPalette::Button));
  }
  QLabel l;
  // Here the limit is the same in both sets: a largest component of 128 gives black text and 127
  // gives white.
  SetPaletteBackgroundColor(&l, QColor(128, 0, 0), true);
  EXPECT_EQ(QColor(Qt::black), l.palette().color(QPalette::Inactive, QPalette::WindowText));
  SetPaletteBackgroundColor(&l, QColor(127, 127, 127), true);
  EXPECT_EQ(QColor(Qt::white), l.palette().color(QPalette::Disabled, QPalette::Text));
  EXPECT_TRUE(l.autoFillBackground());
  // Half of 255 is 127.5; the expected 127 shows that mixing truncates.
  EXPECT_EQ(QColor(127, 127, 127), MixColors(Qt::black, Qt::white, 0.5f));
}

TEST_F(ColorSets, HighlightedCellsDarkenTheirBackgroundAndNeverTurnBlack) {
  QStandardItemModel model(2, 1);
  model.setData(model.index(0, 0), QColor(0, 0, 0), Qt::BackgroundRole);
  model.setData(model.index(1, 0), QColor(200, 100, 50), Qt::BackgroundRole);
  ApplyPrefs(0);
  QPalette p;
  // Black stays black under any factor, so the dark gray replacement is expected.
  MakeHighlightPalette(model.index(0, 0), model.index(1, 0), p);
  EXPECT_EQ(QColor(Qt::darkGray), p.color(QPalette::Inactive, QPalette::Highlight));
  MakeHighlightPalette(model.index(1, 0), model.index(0, 0), p);
  // Red goes from 200 to 160 before the darkening, while green and blue are only darkened.
  EXPECT_EQ(QColor(160, 100, 50).darker(120), p.color(QPalette::Active, QPalette::Highlight));
  EXPECT_EQ(QColor(Qt::black),
            p.color(QPalette::Active, QPalette::HighlightedText));  // 133 is bright
  // The cell becomes (80, 100, 100), and factor 120 lowers its largest component to about 83,
  // under the limit of 128, so the text turns white.
  model.setData(model.index(1, 0), QColor(100, 100, 100), Qt::BackgroundRole);
  MakeHighlightPalette(model.index(1, 0), model.index(0, 0), p);
  EXPECT_EQ(QColor(Qt::white), p.color(QPalette::Active, QPalette::HighlightedText));
  ApplyPrefs(1);
  // Now the cell is the current one in the dark set. Factor 50 doubles the brightness from 100 to
  // 200, so the text flips to black.
  MakeHighlightPalette(model.index(1, 0), model.index(1, 0), p);
  EXPECT_EQ(QColor(80, 100, 100).darker(50), p.color(QPalette::Disabled, QPalette::Highlight));
  EXPECT_EQ(QColor(Qt::black), p.color(QPalette::Active, QPalette::HighlightedText));
}

// A window of sample widgets as the console's windows use them.
struct SampleWindow {
  // Parent of all the widgets below through the layouts, so they are deleted with it and the raw
  // pointers must not outlive the struct.
  QWidget window;
  QPushButton* button;
  QLabel* swatch[8];
  QLabel* log[7];
  QLabel* cell;
  // The colours are read while the window is built, so the preference has to be applied before a
  // SampleWindow is made.
  SampleWindow() {
    window.resize(560, 200);
    auto* v = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    button = new QPushButton(QStringLiteral("Go"));
    SetButtonColor(button, QColor(0, 0, 255), nullptr);
    row->addWidget(button);
    auto* execute = new QPushButton(QStringLiteral("Execute"));
    SetButtonColor(execute, GetExecuteDisabledColor(), nullptr);
    row->addWidget(execute);
    auto* cats = new QHBoxLayout;
    v->addLayout(cats);
    for (int i = 0; i < 8; i++) {
      swatch[i] = new QLabel(QString::number(i));
      SetPaletteBackgroundColor(swatch[i], GetCategoryColor(i, 0), true);
      cats->addWidget(swatch[i]);
    }
    auto* logs = new QHBoxLayout;
    v->addLayout(logs);
    for (int i = 0; i < 7; i++) {
      log[i] = new QLabel(GetLogLevelKeywordVT4(i));
      SetPaletteBackgroundAndForegroundColor(log[i],
                                             GetLogColorForSeverity(i, GetVTColorSet() != 0),
                                             GetVTColorSet() ? Qt::white : Qt::black);
      logs->addWidget(log[i]);
    }
    auto* bottom = new QHBoxLayout;
    v->addLayout(bottom);
    cell = new QLabel(QStringLiteral("selected cell"));
    QStandardItemModel model(1, 1);
    QPalette hp;
    // The cell has no background of its own, so the highlight starts from the application's Base.
    // In the dark set (32, 32, 32) becomes (25, 32, 32), and factor 50 doubles that to about 64,
    // which still gets white text.
    MakeHighlightPalette(model.index(0, 0), model.index(0, 0), hp);
    // Only the two colours are copied to the label, so the model and the palette may go out of
    // scope here.
    SetPaletteBackgroundAndForegroundColor(cell, hp.color(QPalette::Active, QPalette::Highlight),
                                           hp.color(QPalette::Active, QPalette::HighlightedText));
    bottom->addWidget(cell);
    bottom->addWidget(new QCheckBox(QStringLiteral("check")));
    auto* entry = new QHBoxLayout;
    v->addLayout(entry);
    CreateTextEntry(QStringLiteral("Name"), QStringLiteral("MMMMMMMM"), &window, entry)
        ->setText("Alice");
    window.show();
  }
  QImage Shot(const char* name) {
    QImage image = window.grab().toImage();
    // The picture goes to the current directory for viewing; whether saving works isn't checked,
    // and the tests use the returned image.
    image.save(QDir::current().filePath(QString::fromLatin1(name)));
    return image;
  }
  QColor At(QWidget* w, const QImage& image) {
    // Samples the middle of the widget's width, 2 pixels below its top edge, to hit the background
    // and not the vertically centred text. Widget coordinates equal image pixels at a device pixel
    // ratio of 1.
    return image.pixelColor(w->mapTo(&window, QPoint(w->width() / 2, 2)));
  }
};

TEST_F(ColorSets, ASampleWindowShowsEachSet) {
  const struct {
    int dark;
    const char* shot;
    QColor window;
  } cases[] = {{0, "colorsets-normal.png",
                testing::StartPalette().color(QPalette::Active, QPalette::Window)},
               {1, "colorsets-dark.png", QColor(22, 22, 22)}};
  for (const auto& c : cases) {
    ApplyPrefs(c.dark);
    SampleWindow sample;
    const QImage image = sample.Shot(c.shot);
    ASSERT_FALSE(image.isNull());
    // A point in the bottom left corner lies in the layout's margin, where no child covers the
    // window's own background.
    EXPECT_EQ(c.window, image.pixelColor(1, image.height() - 2)) << c.shot;
    for (int i = 2; i < 8; i++)
      EXPECT_EQ(GetCategoryColor(i, 0), sample.At(sample.swatch[i], image)) << c.shot << i;
    // Severity 1 has its own pair of colours and severity 0 takes the default branch, so the two
    // labels cover both ways a log colour is chosen.
    EXPECT_EQ(GetLogColorForSeverity(1, c.dark != 0), sample.At(sample.log[1], image)) << c.shot;
    EXPECT_EQ(GetLogColorForSeverity(0, c.dark != 0), sample.At(sample.log[0], image)) << c.shot;
  }
}

}  // namespace
}  // namespace vexo
