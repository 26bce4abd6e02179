// CuePaths.h: the small path and message operations the project server shares: the words by
// which log lines name project objects ("Cue 12"), the object path of a node, the type path of an
// item path (the key of the last-generated-ID table), and the comparison copy of an object
// message, which leaves out the fields the server maintains itself so that two versions of an
// object compare by content. None of them touches the project tree; all are pure functions of
// their arguments and may run on any thread.
#ifndef VEXO_CUED_CUEPATHS_H
#define VEXO_CUED_CUEPATHS_H

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

// MakePathHumanReadable: the text after the last "vtproj/default/" (the whole path when it does
// not occur), each '/' turned into a blank, and the first folder name of the folder-word table
// (csets, kmaps, sfiles, psets, stypes, maps, traj, cuelists, subcues, cues, tried in that
// order) that occurs in it replaced everywhere by its word: vtproj/default/cues/12 reads
// "Cue 12", vtproj/default/cuelists/2/I5 reads "Cue List 2 I5".
korvel::String MakePathHumanReadable(const korvel::String& path);

// GetUserVisiblePathForNode: the object path of path, the part before the '/' that starts its
// fifth clause (vtproj/default/cues/5/I3 gives vtproj/default/cues/5); the whole path when it has
// no fifth clause, less a trailing '/' after the fourth.
korvel::String GetUserVisiblePathForNode(const korvel::String& path);

// GetTypeFromPath: rest = the part of path after its first '/'; the part of rest before its last
// '/'. Empty when path or rest has no '/'. vtproj/default/cues/5 and vtproj/default/cues/ both
// give default/cues.
korvel::String GetTypeFromPath(const korvel::String& path);

// HasFieldAtAnyDepth: whether msg, or any Message held (at any depth) in its Message fields, has
// a field of that name (any type).
bool HasFieldAtAnyDepth(const korvel::Message& msg, const korvel::String& name);

// RemoveFieldAtAnyDepth: removes the field from msg and from every Message held in its Message
// fields, at every depth. The nested Messages are changed in place: the caller makes sure they
// are its own (MakeComparisonCopy copies them first).
void RemoveFieldAtAnyDepth(korvel::Message& msg, const korvel::String& name);

// MakeComparisonCopy: msg itself when it holds none of the server-maintained fields ("o_cdate",
// "o_uc", "o_per", "__as", "__wf", "sth_dow" at its top level, "sss_iuh" at any depth);
// otherwise scratch, made a deep copy of msg (every nested Message copied too) without them. msg
// and the Messages nested in it are never changed. When memory runs out the copy may keep some
// nested fields; the result is still scratch.
const korvel::Message& MakeComparisonCopy(const korvel::Message& msg, korvel::Message& scratch);

}  // namespace vexo

#endif
