// ChannelSetsTableWidget.h: the table of the project's index sets ("default/csets/*"), one row
// per VexoChannelSet: a named choice of indices of one index category, with the index type, the
// default indices and the allowed indices as columns of their own. Index sets cannot be enabled
// or disabled (no Enabled column, no Enable or Disable action); deleting asks the server to check
// where the sets are still used ("csets").
//
// GUI thread only.
#ifndef VEXO_WIDGETS_CHANNELSETSTABLEWIDGET_H
#define VEXO_WIDGETS_CHANNELSETSTABLEWIDGET_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/IndexRange.h"
#include "app/widgets/MappedColumnsTableWidget.h"

namespace vexo {

class ChannelSetsTableWidget : public MappedColumnsTableWidget {
  Q_OBJECT

 public:
  enum : uint32 {
    kColumnID = 0,
    kColumnName,
    kColumnIndexType,
    kColumnDefaultIndices,
    kColumnAllowedIndices,
    kColumnComment,
    kColumnCreated,
    kColumnModified,
    kColumnLocked,
    kNumColumns,
  };

  ChannelSetsTableWidget(IAutomationUpdateGateway* gateway, IAutomationUpdateGateway* hostGateway,
                         bool readOnly, QWidget* parent);

  korvel::String GetSubscriptionString() const override;
  int32 GetNewItemDefaultColumn() const override { return kColumnName; }
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return false; }
  // "Edit Index Sets".
  int32 GetEditTableRowsAccessCode() const override { return 29; }
  korvel::String GetReferenceKey() const override { return korvel::String("csets"); }

  uint32 GetBaseClassColumnIndex(uint32 col) const override;
  QString GetColumnName(uint32 col) const override;
  using MappedColumnsTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  // Every column but ID #, Created and Modified.
  bool IsCellEditable(uint32 row, uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  // Every text is accepted; an index type that does not parse, or whose first slot is 0, leaves
  // the type as it was.
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  // The index type column (with a selection) offers every index category.
  status_t GetContextMenu(const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
                          korvel::Hashtable<korvel::String, QString>& items, int32& current,
                          const QPoint& pos) override;
  // The base's actions without Enable and Disable.
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;

  // The control menu: "&New Set", "&Duplicate Set", "&Delete Set"; empty for a read-only table.
  QMenu* CreateControlMenu();

  // The texts of the columns: an index type as plain address text, a range set user-friendly
  // ("*" for all indices, "None" for none).
  static QString GetIndexTypeText(const ControlPointAddress& type);
  static QString GetRangesText(const IndexRangeSet& ranges);
};

}  // namespace vexo

#endif
