// VexoTableTestSupport.h: for the tests of the project tables: a cue table over "default/cues/*"
// that counts the hooks it is given, its ordered sibling over the entries of one cue list, small
// builders of cue archives, and the toolkit's drag events sent to a table.
#ifndef VEXO_QTSUPPORT_VEXOTABLETESTSUPPORT_H
#define VEXO_QTSUPPORT_VEXOTABLETESTSUPPORT_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QWindow>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoKeyMapping.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/DragDropData.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"

namespace vexo {
namespace testing {

// The base columns as they stand; right 25 ("Edit Cues") edits the rows.
class TestCueTable : public VexoTableWidget {
 public:
  explicit TestCueTable(IAutomationUpdateGateway* gw, bool readOnly = false,
                        IAutomationUpdateGateway* host = nullptr, int32 sortColumn = 1)
      : VexoTableWidget(7, QStringLiteral("Cue"), QStringLiteral("Cues"), true, gw, host, readOnly,
                        nullptr, sortColumn) {}

  korvel::String GetSubscriptionString() const override { return korvel::String("default/cues/*"); }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override {
    if (failCreate) return nullptr;
    return new VexoCue;
  }
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return 25; }
  int32 GetEditTableObjectAccessCode(int32& id) const override {
    id = objectRightID;
    return objectRight;
  }
  void ObjectAddedToTable(int32, const VexoDBObject&) override { added++; }
  void ObjectRemovedFromTable(int32, const VexoDBObject&) override { removed++; }

  uint32 FullSorts() const { return _fullSortCount; }
  using VexoTableWidget::_rowIDs;

  bool failCreate = false;
  int32 objectRight = -1;
  int32 objectRightID = -1;
  int added = 0;
  int removed = 0;
};

// Rows ordered by the index of "default/cuelists/1" (nodes "I<id>"), unsorted.
class TestEntryTable : public VexoTableWidget {
 public:
  explicit TestEntryTable(IAutomationUpdateGateway* gw)
      : VexoTableWidget(7, QStringLiteral("Entry"), QStringLiteral("Entries"), false, gw, nullptr,
                        false, nullptr, -1) {}

  korvel::String GetSubscriptionString() const override {
    return korvel::String("default/cuelists/1/*");
  }
  korvel::String GetIndexNodePath() const override { return korvel::String("default/cuelists/1"); }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoCueEntry; }
  bool ItemsHaveChildren() const override { return false; }
  int32 GetEditTableRowsAccessCode() const override { return 26; }
  void ObjectRemovedFromTable(int32, const VexoDBObject&) override { removed++; }

  int removed = 0;
};

// Key mappings over "default/kmaps/*": unordered, no children, sorted by name; right 24 edits.
class TestKeyMapTable : public VexoTableWidget {
 public:
  explicit TestKeyMapTable(IAutomationUpdateGateway* gw, bool readOnly = false,
                           IAutomationUpdateGateway* host = nullptr)
      : VexoTableWidget(7, QStringLiteral("Key Map"), QStringLiteral("Key Maps"), true, gw, host,
                        readOnly, nullptr, 1) {}

  korvel::String GetSubscriptionString() const override { return korvel::String("default/kmaps/*"); }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoKeyMapping; }
  bool ItemsHaveChildren() const override { return false; }
  int32 GetEditTableRowsAccessCode() const override { return 24; }
};

// A subcue library over "default/subcues/*": its drags carry the subcues' subtrees.
class TestSubcueTable : public VexoTableWidget {
 public:
  TestSubcueTable(IAutomationUpdateGateway* gw, IAutomationUpdateGateway* host)
      : VexoTableWidget(7, QStringLiteral("Subcue"), QStringLiteral("Subcues"), true, gw, host,
                        false, nullptr, 0) {}
  korvel::String GetSubscriptionString() const override {
    return korvel::String("default/subcues/*");
  }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoSubcueHeader; }
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return -1; }
};

// The subcue entries of one cue ("default/cues/<cueID>/*").
class TestSubcueEntryTable : public VexoTableWidget {
 public:
  TestSubcueEntryTable(IAutomationUpdateGateway* gw, int32 cueID)
      : VexoTableWidget(7, QStringLiteral("Entry"), QStringLiteral("Entries"), false, gw, nullptr,
                        false, nullptr, 0),
        _path(("default/cues/" + std::to_string(cueID) + "/*").c_str()) {}
  korvel::String GetSubscriptionString() const override { return _path; }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  VexoDBObject* CreateObject() const override { return new VexoSubcueEntry; }
  bool ItemsHaveChildren() const override { return false; }
  int32 GetEditTableRowsAccessCode() const override { return -1; }
  // The subcue IDs of the entries, in row order.
  std::vector<int32> SubcueIDs() const {
    std::vector<int32> out;
    for (uint32 r = 0; r < GetModelRowCount(); r++) {
      const auto* entry = dynamic_cast<const VexoSubcueEntry*>(GetObject(GetRowID(r)));
      if (entry != nullptr) out.push_back(entry->GetSubcueID());
    }
    return out;
  }

 private:
  korvel::String _path;
};

inline korvel::MessageRef KeyMapArchive(const std::string& name, uint32 key) {
  VexoKeyMapping map;
  (void)map.SetName(korvel::String(name.c_str()));
  map.SetKey(key);
  korvel::MessageRef msg(new korvel::Message);
  (void)map.SaveToArchive(*msg);
  return msg;
}

// A cue archive with that name (and comment, permission mask and creation time when given).
inline korvel::MessageRef CueArchive(const std::string& name, const std::string& comment = "",
                                     uint32 permissions = VEXO_DB_PERMISSIONS_ALL,
                                     int64 created = 0) {
  VexoCue cue;
  (void)cue.SetName(korvel::String(name.c_str()));
  (void)cue.SetComment(korvel::String(comment.c_str()));
  cue.SetPermissions(permissions);
  cue.SetCreationTime(created);
  korvel::MessageRef msg(new korvel::Message);
  (void)cue.SaveToArchive(*msg);
  return msg;
}

// Uploads new cues of those names and a new cue list named listName in one batch named batch;
// -1 when an upload is refused.
inline status_t UploadNewCuesAndList(IAutomationUpdateGateway* gw,
                                     const std::vector<std::string>& cueNames,
                                     const std::string& listName, const char* batch) {
  gw->BeginGatewayOperationBatch(korvel::String(batch));
  status_t result = korvel::B_NO_ERROR;
  for (const std::string& name : cueNames) {
    if (gw->UploadAutomationNodeValue(korvel::String("default/cues/"), CueArchive(name), 0,
                                      nullptr, nullptr) != korvel::B_NO_ERROR)
      result = korvel::B_ERROR;
  }
  VexoCueList list;
  (void)list.SetName(korvel::String(listName.c_str()));
  korvel::MessageRef listMsg(new korvel::Message);
  if ((list.SaveToArchive(*listMsg) != korvel::B_NO_ERROR) ||
      (gw->UploadAutomationNodeValue(korvel::String("default/cuelists/"), listMsg, 0, nullptr,
                                     nullptr) != korvel::B_NO_ERROR))
    result = korvel::B_ERROR;
  if (gw->EndGatewayOperationBatch() != korvel::B_NO_ERROR) result = korvel::B_ERROR;
  return result;
}

inline korvel::MessageRef EntryArchive(int32 cueID) {
  VexoCueEntry entry;
  entry.SetCueID(cueID);
  korvel::MessageRef msg(new korvel::Message);
  (void)entry.SaveToArchive(*msg);
  return msg;
}

// A user subcue type's header archive.
inline korvel::MessageRef SubcueTypeArchive(const std::string& name, const std::string& category,
                                            float order) {
  VexoSubcueTypeHeader type;
  (void)type.SetName(korvel::String(name.c_str()));
  (void)type.SetCategory(korvel::String(category.c_str()));
  type.SetDisplayOrder(order);
  korvel::MessageRef msg(new korvel::Message);
  (void)type.SaveToArchive(*msg);
  return msg;
}

// The drag data of a fader's value archive: input 1's level at -6 dB, as a subcue table takes it.
inline QMimeData* InputLevelDragData() {
  ListAddressSet addresses(ControlPointAddress(kz::Input, kz::Level, 1));
  ListValueSet values;
  ControlPointValue level;
  level.SetFloat(-6.0f);
  (void)values.AddValue(level);
  korvel::Message archive(SINGLE_ADDRESS_VALUE_ARCHIVE_CODE);
  (void)archive.AddMessage(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL,
                           MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, &addresses, &values));
  return CreateMimeData(7, "k", archive, QString());
}

// The ids of the rows as the view shows them, read from the ID cells.
inline std::vector<int> ShownIDs(const VexoTableWidget& t) {
  std::vector<int> ids;
  for (int r = 0; r < t.GetModel()->rowCount(); r++) {
    ids.push_back(t.GetModel()->index(r, 0).data().toInt());
  }
  return ids;
}

// The ids of the selected rows.
inline std::set<int> SelectedIDs(const VexoTableWidget& t) {
  korvel::Hashtable<int32, VexoDBObject*> ids;
  (void)t.GetSelectedIDs(ids);
  std::set<int> out;
  for (uint32 i = 0; i < ids.GetNumItems(); i++) out.insert(*ids.GetKeyAt(i));
  return out;
}

// Selects the rows of ids one after the other, each added to the selection.
inline void SelectRowsInOrder(VexoTableWidget& t, const std::vector<int>& ids) {
  t.clearSelection();
  for (int id : ids) {
    t.selectionModel()->select(t.GetModel()->index(t.GetRowForID(id), 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// The "!SnKy" paths of a selection command, in order.
inline std::vector<std::string> CommandPaths(const korvel::MessageRef& msg) {
  std::vector<std::string> out;
  const char* path = nullptr;
  for (uint32 i = 0; msg.IsValid() && msg->FindString("!SnKy", i, path) == 0; i++) out.push_back(path);
  return out;
}

// A copy of mime's formats, to keep after the drag that owned it.
inline QMimeData* CopyOf(const QMimeData* mime) {
  auto* out = new QMimeData;
  for (const QString& f : mime->formats()) out->setData(f, mime->data(f));
  return out;
}

// The toolkit's drag events, sent to the table's viewport as a drag over it would.
inline bool SendEnter(VexoTableWidget& t, const QMimeData* mime, QPoint at) {
  QDragEnterEvent e(at, Qt::CopyAction, mime, Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &e);
  return e.isAccepted();
}
inline bool SendMove(VexoTableWidget& t, const QMimeData* mime, QPoint at) {
  QDragMoveEvent e(at, Qt::CopyAction, mime, Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &e);
  return e.isAccepted();
}
inline void SendLeave(VexoTableWidget& t) {
  QDragLeaveEvent e;
  QCoreApplication::sendEvent(t.viewport(), &e);
}
inline bool SendDrop(VexoTableWidget& t, const QMimeData* mime, QPoint at) {
  QDropEvent e(QPointF(at), Qt::CopyAction, mime, Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(t.viewport(), &e);
  return e.isAccepted();
}
// A whole drag over t ending in a drop at at; whether the drop was taken.
inline bool DragAndDrop(VexoTableWidget& t, const QMimeData* mime, QPoint at) {
  if (!SendEnter(t, mime, at)) return false;
  SendMove(t, mime, at);
  return SendDrop(t, mime, at);
}

// The drag data of an objects drag that a right press on pressedID's ID cell starts (of the
// selection, or of that object alone), or null when none starts; the caller owns it.
inline QMimeData*& CapturedObjectsDrag() {
  static QMimeData* kept = nullptr;
  return kept;
}
inline status_t CaptureObjectsDragRunner(QWidget*, QMimeData* mime) {
  delete CapturedObjectsDrag();
  CapturedObjectsDrag() = CopyOf(mime);
  delete mime;
  return korvel::B_NO_ERROR;
}
inline QMimeData* CaptureObjectsDrag(VexoTableWidget& t, int pressedID) {
  CapturedObjectsDrag() = nullptr;
  VexoTableWidget::SetDragRunner(CaptureObjectsDragRunner);
  t.RightMouseButtonPressed(t.GetRowForID(pressedID), 0, QPoint());
  VexoTableWidget::SetDragRunner(nullptr);
  QMimeData* out = CapturedObjectsDrag();
  CapturedObjectsDrag() = nullptr;
  return out;
}

// A table test over the fake project gateway.
class FakeGatewayTableTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)TestApplication(); }
  // The table subscribed and given what the server holds.
  void Start(VexoTableWidget& t) {
    t.ReadyToRun();
    gw.Deliver();
  }
  // Started and shown on the (offscreen) screen.
  void Show(VexoTableWidget& t, int width = 520, int height = 300) {
    t.resize(width, height);
    t.show();
    Start(t);
    QElapsedTimer waited;
    waited.start();
    while (!(t.windowHandle() && t.windowHandle()->isExposed()) && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(t.windowHandle() && t.windowHandle()->isExposed());
  }

  FakeProjectGateway gw;
};

}  // namespace testing
}  // namespace vexo

#endif
