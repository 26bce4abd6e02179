// The default labels of a hardware configuration: the system, the buses and VGroups, every
// channel of an enabled frame with its EQ bands, and the acoustic-enhancement and multitrack
// units of its cards.
#include <stdio.h>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// A count of the configuration held to 0 ... kMaxLabelCount, with a log line when it was not.
uint32 LabelCount(int32 count, const char* field) {
  if (count >= 0 && count <= kMaxLabelCount) return static_cast<uint32>(count);
  const int32 held = (count < 0) ? 0 : kMaxLabelCount;
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Label count %s=%li held to %li\n", field,
                  static_cast<long>(count), static_cast<long>(held));
  return static_cast<uint32>(held);
}

void PutLabel(KZ700MixerSession::LabelTable& labels, const ControlPointAddress& address,
              const char* text) {
  (void)labels.Put(address, MakeStringValue(text));
}

}  // namespace

void KZ700MixerSession::AddSimpleLabels(const korvel::Message& configuration, LabelTable& labels,
                                        const char* countField, const char* text,
                                        int16 category) const {
  int32 count = 0;
  if (configuration.FindInt32(countField, count) != korvel::B_NO_ERROR || count == 0) return;
  const uint32 n = LabelCount(count, countField);
  char buf[64];
  for (uint32 i = 0; i < n; i++) {
    snprintf(buf, sizeof(buf), "%lu:%s", static_cast<unsigned long>(i + 1), text);
    PutLabel(labels, ControlPointAddress(category, kz::Label, static_cast<int16>(i)), buf);
  }
}

void KZ700MixerSession::GatherDefaultMixerLabels(const korvel::Message& configuration,
                                                 LabelTable& labels) const {
  korvel::String systemLabel;
  if (configuration.FindString("syslevellabel", systemLabel) == korvel::B_NO_ERROR) {
    PutLabel(labels, ControlPointAddress(kz::System, kz::Label), systemLabel.Cstr());
  }
  AddSimpleLabels(configuration, labels, "numbuses", "Bus", kz::Bus);
  AddSimpleLabels(configuration, labels, "numvgroups", "VGrp", kz::VGroup);

  static const int16 kKinds[3] = {kz::Input, kz::Output, kz::Aux};
  char buf[64];
  korvel::MessageRef frame, state, slot, card, row, plugins, channel;
  for (uint32 f = 0; configuration.FindMessage("frame", f, frame) == korvel::B_NO_ERROR; f++) {
    bool enabled = false;
    if (!frame() || frame()->FindBool("enabled", enabled) != korvel::B_NO_ERROR || !enabled ||
        frame()->FindMessage("state", state) != korvel::B_NO_ERROR || !state()) {
      continue;
    }
    for (uint32 s = 0; state()->FindMessage("slot", s, slot) == korvel::B_NO_ERROR; s++) {
      if (!slot() || slot()->FindMessage("card", card) != korvel::B_NO_ERROR || !card()) continue;
      for (uint32 r = 0; card()->FindMessage("row", r, row) == korvel::B_NO_ERROR; r++) {
        if (!row()) continue;
        uint32 bands = 0;
        bool eq = false;
        if (row()->FindMessage("plugins", plugins) == korvel::B_NO_ERROR && plugins() &&
            plugins()->FindBool("eq", eq) == korvel::B_NO_ERROR && eq) {
          int32 numEQs = 0;
          if (plugins()->FindInt32("numeqs", numEQs) == korvel::B_NO_ERROR) {
            bands = LabelCount(numEQs, "numeqs");
          }
        }
        for (uint32 c = 0; row()->FindMessage("channel", c, channel) == korvel::B_NO_ERROR; c++) {
          int32 cdx = -1;
          if (!channel() || channel()->FindInt32("cdx", cdx) != korvel::B_NO_ERROR || cdx < 0 ||
              cdx > 0x7FFF) {
            continue;
          }
          int32 kind = 0, stp = 0;
          if (channel()->FindInt32("stp", stp) == korvel::B_NO_ERROR) {
            kind = (stp < 0) ? 0 : (stp >= 1 ? 2 : 1);
          }
          korvel::String title;
          (void)channel()->FindString("ttl", title);
          const int16 k = kKinds[kind];
          const int16 index = static_cast<int16>(cdx);
          PutLabel(labels, ControlPointAddress(k, kz::Label, index), title.Cstr());
          for (uint32 b = 0; b < bands; b++) {
            snprintf(buf, sizeof(buf), "Band %lu", static_cast<unsigned long>(b + 1));
            PutLabel(labels,
                     ControlPointAddress(k, kz::EQ, kz::Label, index, static_cast<int16>(b)), buf);
          }
        }
      }
      int32 unit = 0;
      if (card()->FindInt32("ambrid", unit) == korvel::B_NO_ERROR) {
        snprintf(buf, sizeof(buf), "AMBR #%li", static_cast<long>(unit) + 1);
        PutLabel(labels, ControlPointAddress(kz::AMBR, kz::Label, static_cast<int16>(unit)), buf);
      }
      if (card()->FindInt32("tplmid", unit) == korvel::B_NO_ERROR) {
        snprintf(buf, sizeof(buf), "Tape Loom #%li", static_cast<long>(unit) + 1);
        PutLabel(labels, ControlPointAddress(kz::Tapeloom, kz::Label, static_cast<int16>(unit)),
                 buf);
      }
    }
  }
}

void KZ700MixerSession::RegenerateDefaultMixerLabels() {
  DeleteLabelControlPoints();
  if (!_currentConfiguration()) return;
  LabelTable labels;
  GatherDefaultMixerLabels(*_currentConfiguration(), labels);
  if (labels.IsEmpty()) return;
  TableAddressSet<ControlPointValue> addresses(&labels);
  TableValueSet values(&labels);
  (void)SetControlPointValuesAux(addresses, values, nullptr);
}

}  // namespace vexo
