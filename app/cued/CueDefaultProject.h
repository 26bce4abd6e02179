// CueDefaultProject.h: the factory-default project: the channel sets, parameter sets and subcue
// types every project starts with, and a default sonoplot map, trajectory and cue list. It is
// built by a short-lived project session on a server of its own and saved as a project Message.
#ifndef VEXO_CUED_CUEDEFAULTPROJECT_H
#define VEXO_CUED_CUEDEFAULTPROJECT_H

#include "app/cued/CueProjectSession.h"

namespace vexo {

class VexoDBObject;

// GenerateDefaultProjectState: state receives the default project Message ("proj_format" 9, the
// project below "kids"). -1 when the building session could not be attached.
korvel::status_t GenerateDefaultProjectState(korvel::uint64 serverID, korvel::Message& state);

// SetupDefaultProjectSession: a project session whose attach builds the default project; its
// detach saves it into the project state like any project session's.
class SetupDefaultProjectSession : public CueProjectSession {
 public:
  SetupDefaultProjectSession(korvel::uint64 serverID, korvel::Message& projectState,
                             korvel::Message& logState);
  ~SetupDefaultProjectSession() override;

  korvel::status_t AttachedToServer() override;

  // AddItem: object archived (locked: permission bits 1 and 3 cleared; not enabled: bit 2
  // cleared) and written at "vtproj/default/" + path (a trailing '/' picks the next free ID).
  // The node's ID, or -1.
  korvel::int32 AddItem(const korvel::String& path, VexoDBObject& object, bool lock, bool enabled);
  // AddChannelSet: the channel set id of the category (an address text; -1 when it does not
  // read) with its name, ranges and allowed ranges (user form; allowed and comment may be null).
  korvel::int32 AddChannelSet(const korvel::String& category, const char* name, const char* ranges,
                              const char* allowed, long id, const char* comment);
  // AddParameterSet: the parameter set of contents under name, with its subcue type (header at
  // the display order, which then moves on by one, and data naming the parameter set and the
  // channel sets set1 to set3 that are 0 or more). The status of storing the type data, or -1.
  korvel::int32 AddParameterSet(float& displayOrder, const korvel::String& contents,
                                const korvel::String& name, const korvel::String& category,
                                long set1, long set2, long set3, const char* comment,
                                bool enabled);
  // AddStandardParameterSets: the family of parameter sets of the channel kind token (an
  // address's first slot: -114 Input, -110 Bus, -112 Aux, -113 Output, -111 VGroup) with its main,
  // EQ, dynamics and VGroup channel sets (below 0: none).
  void AddStandardParameterSets(const korvel::String& category, float& displayOrder,
                                korvel::int16 token, int mainSet, int eqSet, int dynamicsSet,
                                int vgroupSet);

  // "(a b c * *) ", and the EQ and dynamics contents of a kind built from such groups.
  static korvel::String MakeSubstring(const korvel::String& a, const korvel::String& b,
                                      const korvel::String& c);
  static korvel::String MakeEQString(const korvel::String& kind);
  static korvel::String MakeDynString(const korvel::String& kind);
};

}  // namespace vexo

#endif
