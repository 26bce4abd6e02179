// The 'vt4v' value archive of a single-address subscriber: drag and drop, copy and paste, and
// the capture of a view's controls into subcues.
#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "korvel/system/Log.h"

namespace vexo {

const char* const SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES = "values";
const char* const SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL = "subval";

namespace {

bool IsEmptyAddress(const ControlPointAddress& a) { return a[0] == 0; }

// A single-address set ('csi6') from the default factory holding address; empty when none can be
// had.
ControlPointAddressSetRef MakeSingleAddressSet(const ControlPointAddress& address) {
  ControlPointAddressSetRef set =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(SINGLE_ADDRESS_SET_TYPE_CODE);
  SingleAddressSet* single = dynamic_cast<SingleAddressSet*>(set());
  if (single == nullptr) return ControlPointAddressSetRef();
  single->SetAddress(address);
  return set;
}

}  // namespace

bool SingleAddressSubscriber::MayRestoreOnServer(const ControlPointAddress& address) const {
  return !_readOnly && (_disableBits & ~kDisableBitHidden) == 0 &&
         GetMixerGateway()->IsAccessAllowed(kAccessRightSetControlPoints, &address);
}

status_t SingleAddressSubscriber::SaveValueToArchive(korvel::Message& archive, uint32 flags) const {
  archive.what = SINGLE_ADDRESS_VALUE_ARCHIVE_CODE;
  const ControlPointAddress paged = GetPagedAddress(_baseAddress, true);

  // A hidden control still contributes its expanded values; one that does not apply does not.
  if ((_disableBits & ~kDisableBitHidden) == 0) {
    AddressValueTable table;
    // Values that could not all be collected would be lost without a word.
    if (AddValuesForSubcue(table, flags) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    if (table.HasItems()) {
      TableAddressSet<ControlPointValue> addresses(&table);
      TableValueSet values(&table);
      const korvel::MessageRef command =
          MakeSetsCommand(SUBCUE_VALUES_COMMAND_CODE, &addresses, &values);
      if (!command() ||
          archive.AddMessage(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL, command) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
    }
  }

  // An unsubscribed control archives where its value lives rather than a value it does not have.
  if ((flags & kArchiveFlagRawValue) == 0 && !IsSubscribed() && !IsEmptyAddress(paged)) {
    ControlPointValue where;
    where.SetAddress(paged);
    return archive.AddFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, where);
  }
  return archive.AddFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, _rawValue);
}

status_t SingleAddressSubscriber::SetValueFromArchive(const korvel::Message& archive,
                                                      uint32 flags) {
  ControlPointValue value;
  if (archive.what != SINGLE_ADDRESS_VALUE_ARCHIVE_CODE ||
      archive.FindFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, value) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_DEBUG,
                    "SingleAddressSubscriber:  not a single-address value archive\n");
    return korvel::B_ERROR;
  }

  if ((flags & kArchiveFlagRawValue) == 0) {
    const ControlPointAddress paged = GetPagedAddress(_baseAddress, true);
    if (value.GetType() == CPV_TYPE_ADDRESS) {
      if (IsEmptyAddress(paged)) return korvel::B_NO_ERROR;
      // The server copies without asking: the guard is here. A source outside the address
      // grammar names no control point.
      const ControlPointAddress& source = value.GetAddress();
      if (GetAddressInfo(source) < 0) {
        korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                        "SingleAddressSubscriber:  archived address %s names no control point\n",
                        source.ToString().Cstr());
        return korvel::B_ERROR;
      }
      if (!MayRestoreOnServer(paged)) return korvel::B_ERROR;
      const ControlPointAddressSetRef from = MakeSingleAddressSet(source);
      const ControlPointAddressSetRef to = MakeSingleAddressSet(paged);
      if (!from() || !to()) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_ERROR;
      }
      return GetMixerGateway()->CopyControlPointValues(from, to);
    }
    if (!IsSubscribed() && !IsEmptyAddress(paged)) {
      if (!MayRestoreOnServer(paged)) return korvel::B_ERROR;
      const SingleReferenceAddressSet addresses(&paged);
      SingleReferenceValueSet values(&value);
      return GetMixerGateway()->SetControlPointValues(addresses, values, nullptr, 0);
    }
  }

  if (!ShouldAcceptUserInput()) return korvel::B_ERROR;
  if (_normalizer()) {
    SetValue(_normalizer->NormalizeValue(value), 0);
  } else {
    SetValueRaw(value, 0);
  }
  UpdateUserInterface();
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
