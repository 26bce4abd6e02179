/*
 * Decodes one spatial command frame and applies it to the maps and trajectories of the show
 * document, to the trajectory players or to a bus's map numbers. PRAX_SonoplotSysEx picks the
 * command from byte 5, and the operands start at byte 6. A handler reads its fixed fields through
 * Fields, tests Ok once, and only then changes anything; a new command must keep that order.
 * Optional trailing fields are asked for with Has first, so their absence is no error. Map, Point
 * and Trajectory report a miss, and the reporter's code becomes the command's answer.
 */
#include "kz700/prax/PraxSpatialCommands.h"

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxTimeCode.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysexFieldReader.h"
#include "kz700/subsys/Velmor.h"

namespace prax {

namespace {

constexpr int kDefaultAttenuationPosition = 760;

// Fields: the field encodings of the spatial commands over the frame's checked reader.
struct Fields {
  explicit Fields(const MIDISysEx* s) : r(*s) {}
  int32 B(int at) { return r.Byte(at); }
  int32 Id(int at) { return (int32)r.Value7(at, 2); }
  int32 Long(int at) { return (int32)r.Value7(at, 5); }
  // Three 7-bit bytes count thousandths upwards from -1000: 0 gives -1000, 1010000 gives 10, and
  // the largest value, 2097151, gives 1097.151.
  float Coord(int at) { return (float)r.Value7(at, 3) * 0.001f - 1000.0f; }
  // Two bytes centred on 8192: 0 gives -1, 8192 gives 0, and 16383 stops just short of +1.
  float Signed(int at) { return (float)r.Value7(at, 2) / 8192.0f - 1.0f; }
  int32 Position(int at) {
    // Two bytes can carry up to 16383, but the default taper ends at 2000.
    const int32 p = Id(at);
    return p > 2000 ? 2000 : p;
  }
  // The factor is 1/127, so 127 gives 1 and 64 gives about 0.504.
  float Unit(int at) { return (float)r.Byte(at) * 0.007874016f; }
  bool Has(int at, int n) const { return r.Has(at, n); }
  bool Ok() const { return r.Ok(); }
  SysexFieldReader r;
};

// Lookups that report what they miss; each answers the reporter's code through *code.
PV44Sonoplot* Map(int32 id, int* code) {
  PV44Sonoplot* m = Doc_FindSonoplotByID(id);
  if (m == nullptr) *code = _SonoplotNotFound(id);
  return m;
}

PV44Speaker* Point(PV44Sonoplot* map, int32 id, int* code) {
  PV44Speaker* s = map->FindSpeaker((uint32)id);
  if (s == nullptr) *code = _SpeakerNotFound(id);
  return s;
}

PV44Trajectory* Trajectory(int32 id, int* code) {
  PV44Trajectory* t = Doc_FindTrajectoryByID(id);
  if (t == nullptr) *code = _TrajectoryNotFound(id);
  return t;
}

// The position becomes dB on the default taper and then a power ratio, which is the form a point
// keeps. The level of a trajectory node goes through DefaultTaperGain instead, because it is a
// linear gain.
float Attenuation(int32 position) { return DecibelsToPowerRatio(DefaultTaperDB(position)); }

int NewTrajectory(Fields& f) {
  const int32 id = f.Id(6);
  if (!f.Ok()) return 0;
  if (gDoc == nullptr) {
    Doc_PutTrajectoryByID(id, nullptr);  // raises the missing document
    return 0;
  }
  PV44Trajectory* t = PraxNew<PV44Trajectory>((uint32)id);
  if (t == nullptr) return _FailedToCreate("Trajectory");
  Doc_PutTrajectoryByID(id, t);
  // The put's outcome is judged by looking the ID up again. The pointer is only compared, not
  // dereferenced, so this holds even if the object was not kept.
  return Doc_FindTrajectoryByID(id) == t ? 0 : PRAX_FAILED_TO_CREATE;
}

int NewSonoplot(Fields& f) {
  const int32 id = f.Id(6);
  if (!f.Ok()) return 0;
  if (gDoc == nullptr) {
    Doc_PutMapByID(id, nullptr);
    return 0;
  }
  PV44Sonoplot* m = PraxNew<PV44Sonoplot>((uint32)id);
  if (m == nullptr) return _FailedToCreate("Sonoplot");
  Doc_PutMapByID(id, m);
  return Doc_FindSonoplotByID(id) == m ? 0 : PRAX_FAILED_TO_CREATE;
}

// SpaceNode: commands 2 (a new point) and 36 (a change of an existing one).
int SpaceNode(Fields& f, bool change) {
  const int32 mapID = f.Id(6), pointID = f.Id(8), type = f.B(10), output = f.Id(11);
  const float x = f.Coord(13), y = f.Coord(16);
  // Commands 2 and 36 share this default, so a change sent without the attenuation field sets the
  // point to position 760 instead of keeping its earlier attenuation.
  const int32 position = f.Has(19, 2) ? f.Position(19) : kDefaultAttenuationPosition;
  if (!f.Ok()) return 0;
  int code = 0;
  PV44Sonoplot* map = Map(mapID, &code);
  if (map == nullptr) return code;
  const float attenuation = Attenuation(position);
  if (change)
    return map->ChangeSpeaker((uint32)pointID, (uint32)type, output, x, y, attenuation) ? 0 : _SpeakerNotFound(pointID);
  PV44Speaker* s = PraxNew<PV44Speaker>((uint32)pointID, (uint32)type, output, x, y, attenuation);
  // PutSpeaker destroys the point when it fails, so nothing is freed here; the null test must come
  // first to keep a failed allocation away from it.
  if (s == nullptr || !map->PutSpeaker(s)) return _FailedToCreate("Speaker");
  return 0;
}

int NewTriset(Fields& f) {
  const int32 mapID = f.Id(6), id = f.Id(8), a = f.Id(10), b = f.Id(12), c = f.Id(14);
  if (!f.Ok()) return 0;
  int code = 0;
  PV44Sonoplot* map = Map(mapID, &code);
  if (map == nullptr) return code;
  // The corner IDs are not looked up, so a triangle may be sent before its points exist.
  PV44Triset* t = PraxNew<PV44Triset>((uint32)id, a, b, c);
  if (t == nullptr || !map->PutTriset(t)) return _FailedToCreate("Triset");
  return 0;
}

// TrajectoryNode: commands 4 (add), 20 (add and place the bus's player there) and 35 (replace).
int TrajectoryNode(Fields& f, int cmd) {
  const int32 id = f.Id(6), bus = f.B(8);
  const float x = f.Coord(9), y = f.Coord(12), pan = f.Signed(15), divergence = f.Signed(17);
  const float level = DefaultTaperGain(f.Position(19));
  const float duration = (float)(uint32)f.Long(21);
  // -1 marks a frame that ends before the optional index.
  const int32 index = f.Has(26, 5) ? f.Long(26) : -1;
  if (!f.Ok()) return 0;
  int code = 0;
  PV44Trajectory* t = Trajectory(id, &code);
  if (t == nullptr) return code;
  if (cmd == 35) {
    // Replacing a node leaves the bus operand unused, and the answer is 0 whatever the index was.
    t->SetNode(x, y, pan, divergence, level, duration, index);
    return 0;
  }
  // The player is placed before the node is added, so it has already moved if AddNode then fails.
  // A bus without a player skips the placement but still gets its node added.
  if (cmd == 20)
    if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus)) p->SetPos(x, y, pan, divergence, level);
  return t->AddNode(x, y, pan, divergence, level, duration, index) == 0 ? 0 : _FailedToCreate("Trajectory");
}

// OnPoint: the map and point of bytes 6 and 8 found (reporting what is missing), then f(point).
template <typename F>
int OnPoint(Fields& fields, F f) {
  const int32 mapID = fields.Id(6), pointID = fields.Id(8);
  // This one check also covers operands the caller read before the call, such as the coordinates
  // of command 9, so callers must read them first and not inside f.
  if (!fields.Ok()) return 0;
  int code = 0;
  PV44Sonoplot* map = Map(mapID, &code);
  if (map == nullptr) return code;
  PV44Speaker* s = Point(map, pointID, &code);
  if (s == nullptr) return code;
  return f(map, s);
}

// OnTrajectory: the trajectory of bytes 6 found, then f(trajectory).
template <typename F>
int OnTrajectory(Fields& fields, F f) {
  const int32 id = fields.Id(6);
  if (!fields.Ok()) return 0;
  int code = 0;
  PV44Trajectory* t = Trajectory(id, &code);
  return t == nullptr ? code : f(t);
}

int LinkNodes(Fields& f) {
  const int32 mapID = f.Id(6), pairs = f.B(8);
  if (!f.Ok()) return 0;
  int code = 0;
  PV44Sonoplot* map = Map(mapID, &code);
  if (map == nullptr) return code;
  // Checking goes on after a miss, so several points can be reported, but the answer is the code
  // of the last one.
  int result = 0;
  // Pair k starts at byte 9 + 4k, so the second pair lies in bytes 13 to 16. A pair count larger
  // than the frame holds ends the loop without an error.
  for (int32 k = 0; k < pairs && f.Has(9 + 4 * k, 4); k++) {
    const int32 a = f.Id(9 + 4 * k), b = f.Id(11 + 4 * k);
    if (map->FindSpeaker((uint32)a) == nullptr)
      result = _SpeakerNotFound(a);
    else if (map->FindSpeaker((uint32)b) == nullptr)
      result = _SpeakerNotFound(b);
  }
  return result;
}

// Range: the first bus and count of commands 23, 33 and 34.
void Range(Fields& f, int32* first, int32* count) {
  *first = f.Has(6, 2) ? f.Id(6) : 0;
  *count = f.Has(8, 2) ? f.Id(8) : 0;
}

// Echoes the command with its range to the host; without a MIDI subsystem nothing is sent.
void ReplyRange(int cmd, int32 first, int32 count) {
  if (gMIDIsubsys == nullptr) return;
  MIDISysEx s;
  s.BeginFrame();
  // SysEx data bytes must stay below 0x80, so each number is split into 7-bit halves, low half
  // first: 300 is sent as 44, 2.
  const uint8_t body[] = {0x1F, 0x7E, 0x12, 0x3E, (uint8_t)(gMIDIsubsys->frameId & 0x7F), (uint8_t)cmd,
                          (uint8_t)(first & 0x7F), (uint8_t)((first >> 7) & 0x7F),
                          (uint8_t)(count & 0x7F), (uint8_t)((count >> 7) & 0x7F)};
  s.PutBytes(body, (int)sizeof body);
  s.Finish();
  Velmor_Send_(gMIDIsubsys->velmor, MIDITARGET_HOST, nullptr, &s, -1, -1);
}

int PlayTrajectory(Fields& f) {
  const int32 id = f.Id(6), mapID = f.Id(8), bus = f.B(10);
  const int32 owner = f.Has(11, 1) ? f.B(11) : -1;
  if (!f.Ok()) return 0;
  if (cpvMatrixLevel == nullptr) return 0;
  // The bus test guards the index into the matrix. The cancel comes before the trajectory lookup,
  // so it takes place even when the command answers that the trajectory is missing.
  if (bus < numbuses) PRAX_CancelFadeVector(&cpvMatrixLevel[bus], -1);
  int code = 0;
  PV44Trajectory* t = Trajectory(id, &code);
  if (t == nullptr) return code;
  PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus);
  // A path needs at least two nodes; with fewer the command answers 0 and starts nothing.
  if (p != nullptr && t->Count() > 1) p->StartFromTop(Doc_FindSonoplotByID(mapID), t, owner);
  return 0;
}

}  // namespace

int PRAX_SonoplotSysEx(const MIDISysEx* sysex) {
  // Six bytes are the least that make data[5], the command, readable.
  if (sysex == nullptr || sysex->length < 6) return 0;
  Fields f(sysex);
  const int cmd = sysex->data[5];
  switch (cmd) {
    case 0: return NewTrajectory(f);
    case 1: return NewSonoplot(f);
    case 2: return SpaceNode(f, false);
    case 36: return SpaceNode(f, true);
    case 3: return NewTriset(f);
    case 4:
    case 20:
    case 35: return TrajectoryNode(f, cmd);
    case 5: {
      const int32 id = f.Id(6);
      if (f.Ok()) Doc_PutMapByID(id, nullptr);
      return 0;
    }
    case 6: {
      const int32 mapID = f.Id(6), pointID = f.Id(8);
      if (!f.Ok()) return 0;
      int code = 0;
      PV44Sonoplot* map = Map(mapID, &code);
      if (map == nullptr) return code;
      return map->RemoveSpeaker((uint32)pointID) ? 0 : _SpeakerNotFound(pointID);
    }
    case 7: {
      const int32 mapID = f.Id(6), id = f.Id(8);
      if (!f.Ok()) return 0;
      int code = 0;
      PV44Sonoplot* map = Map(mapID, &code);
      if (map == nullptr) return code;
      return map->RemoveTriset((uint32)id) ? 0 : _TrisetNotFound(id);
    }
    case 8: {
      const int32 first = f.Long(8), count = f.Long(13);
      // Capturing by reference is sound here and in the cases below because OnTrajectory and
      // OnPoint call the lambda before they return.
      return OnTrajectory(f, [&](PV44Trajectory* t) {
        t->DeleteNodes(first, count);
        return 0;
      });
    }
    case 9: {
      const float x = f.Coord(10), y = f.Coord(13);
      return OnPoint(f, [&](PV44Sonoplot*, PV44Speaker* s) {
        // Triangles hold only corner IDs, so moving the point reshapes the triangles that use it
        // without touching them.
        s->x = x;
        s->y = y;
        return 0;
      });
    }
    case 10: {
      const int32 type = f.B(10);
      return OnPoint(f, [&](PV44Sonoplot*, PV44Speaker* s) {
        // The type must change through SetType, not by a plain write, or links the new type does
        // not use would remain.
        s->SetType((uint32)type);
        return 0;
      });
    }
    case 11: return LinkNodes(f);
    case 13:
    case 14: {
      const int32 link = f.Id(10), target = f.Id(12);
      // Hundredths, so 100 gives 1. A virtual weight counts only relative to the point's total, so
      // weights 1 and 3 pass on a quarter and three quarters, while a derived weight multiplies
      // the copied level directly.
      const float weight = (float)f.Id(14) * 0.01f;
      return OnPoint(f, [&](PV44Sonoplot*, PV44Speaker* s) {
        const bool ok = cmd == 13 ? s->PutVirtual((uint32)link, (uint32)target, weight)
                                  : s->PutDerived((uint32)link, (uint32)target, weight);
        return ok ? 0 : _FailedToCreate(cmd == 13 ? "virtual link" : "derived link");
      });
    }
    case 15:
    case 16: {
      const int32 link = f.Id(10);
      return OnPoint(f, [&](PV44Sonoplot*, PV44Speaker* s) {
        const bool ok = cmd == 15 ? s->RemoveVirtual((uint32)link) : s->RemoveDerived((uint32)link);
        return ok ? 0 : _SpeakerWeightNotFound(link);
      });
    }
    case 17:
    case 19: {
      const int32 bus = f.B(6);
      // The level byte is used as it is, with no fader taper: 127 gives 1. Trajectory nodes send a
      // taper position instead.
      const float x = f.Coord(7), y = f.Coord(10), pan = f.Unit(13), divergence = f.Unit(14), level = f.Unit(15);
      if (!f.Ok()) return 0;
      if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(bus)) p->SetPos(x, y, pan, divergence, level);
      return 0;
    }
    case 18: {
      const int32 output = f.Id(10);
      return OnPoint(f, [&](PV44Sonoplot*, PV44Speaker* s) {
        s->output = output;
        return 0;
      });
    }
    case 22:
      return OnTrajectory(f, [](PV44Trajectory* t) {
        // Players are cancelled before the nodes go, so that none is left running along a
        // trajectory being emptied.
        Trajectory_Cancel(-1, 0, nullptr);
        t->MakeEmpty();
        return 0;
      });
    case 23:
    case 33:
    case 34: {
      int32 first, count;
      Range(f, &first, &count);
      if (!f.Ok()) return 0;
      if (cmd == 23)
        Trajectory_Cancel(-1, first, &count);
      else
        Trajectory_SetPaused(cmd == 33, first, &count);
      // The count went to the call by address, so the reply must follow it to carry the value the
      // call left there.
      ReplyRange(cmd, first, count);
      return 0;
    }
    case 24: {
      const int32 bus = f.B(6), a = f.Id(7), b = f.Id(9);
      if (!f.Ok()) return 0;
      PRAX_SetSonoplotNum(bus, a, 0);
      PRAX_SetSonoplotNum(bus, b, 1);
      return 0;
    }
    case 25: return PlayTrajectory(f);
    case 26: {
      const int32 link = f.Id(10);
      // Thousandths here, unlike the hundredths of command 13: 1000 gives 1.
      const float weight = (float)f.Id(12) * 0.001f;
      return OnPoint(f, [&](PV44Sonoplot*, PV44Speaker* s) {
        return s->ChangeVirtualWeight((uint32)link, weight) ? 0 : _SpeakerWeightNotFound(link);
      });
    }
    case 27: {
      const int32 index = f.Long(8);
      const float duration = (float)(uint32)f.Long(13);
      return OnTrajectory(f, [&](PV44Trajectory* t) {
        t->SetNodeDuration(index, duration);
        return 0;
      });
    }
    case 28: {
      const int32 index = f.Long(8);
      const float x = f.Coord(13), y = f.Coord(16);
      return OnTrajectory(f, [&](PV44Trajectory* t) {
        t->SetNodeLocation(index, x, y);
        return 0;
      });
    }
    case 29: {
      const int32 id = f.Id(6);
      if (f.Ok()) Doc_PutTrajectoryByID(id, nullptr);
      return 0;
    }
    case 30: {
      const int32 first = f.Id(6), count = f.Id(8), enable = f.B(10);
      if (f.Ok()) PRAX_SetSyncMapsEnabled(first, count, enable != 0);
      return 0;
    }
    case 37: {
      const int32 mapID = f.Id(6), pointID = f.Id(8), link = f.Id(10);
      if (!f.Ok()) return 0;
      PV44Sonoplot* map = Doc_FindSonoplotByID(mapID);
      PV44Speaker* s = map != nullptr ? map->FindSpeaker((uint32)pointID) : nullptr;
      // At most one link goes: the virtual one is tried only if no derived link had that ID. Every
      // miss is silent, which is why this case uses the plain lookups instead of Map and Point.
      if (s != nullptr && !s->RemoveDerived((uint32)link)) s->RemoveVirtual((uint32)link);
      return 0;
    }
    default: return 0;  // 12 links nothing; 21, 31, 32 and above 37 are not commands
  }
}

}  // namespace prax
