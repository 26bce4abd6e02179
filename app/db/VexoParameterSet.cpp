/*
 * Keeps an ordered list of address sets on top of the base object and moves it to and from
 * archives and a text of parenthesised patterns. Both readers build a separate list first and
 * replace the member at the end, so a failure leaves the old contents in place. Both skip a set
 * they cannot read, while running out of memory fails the whole call. Validation is separate from
 * reading: it checks the wildcard sets against a lookup supplied by the caller.
 */
#include "app/db/VexoParameterSet.h"

namespace vexo {

const char* const VEXO_PARAMETER_SET_FIELD_SETS = "ps_sets";

// The parser used when the caller gives none; it wraps the member function in the plain function
// form that SetContentsFromString takes.
static status_t ParseUserFriendlyPiece(const korvel::String& piece, IndexedBlockAddressSet& out) {
  return out.FromString(piece, true);
}

namespace {

// The keys of the process-wide table of valid subcue patterns.
class PatternTableKeySource : public ISubstitutionKeySource {
 public:
  const korvel::Queue<ControlPointAddress>* GetSubstitutionKeys(
      const IndexedBlockAddressSet& set) const override {
    return set.GetSubstitutionKeys();
  }
};

}  // namespace

VexoParameterSet::VexoParameterSet() = default;

VexoParameterSet::~VexoParameterSet() = default;

status_t VexoParameterSet::ReplaceSets(const korvel::Queue<IndexedBlockAddressSet>& sets) {
  // With the room made first, the assignment below cannot fail half way.
  if (_sets.EnsureSize(sets.GetNumItems()) != B_NO_ERROR) return B_ERROR;
  _sets = sets;
  return B_NO_ERROR;
}

status_t VexoParameterSet::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < _sets.GetNumItems(); i++) {
    korvel::MessageRef setArchive = korvel::GetMessageFromPool(0);
    // The reference is tested before it is dereferenced, since the pool can fail to deliver a
    // message.
    if (!setArchive.IsValid() || _sets[i].SaveToArchive(*setArchive) != B_NO_ERROR ||
        archive.AddMessage(VEXO_PARAMETER_SET_FIELD_SETS, setArchive) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

status_t VexoParameterSet::SetFromArchive(const korvel::Message& archive) {
  // The base's own refusal test, made before anything is read so that a refused archive, like
  // one that runs out of memory, leaves the whole object as it was.
  if (archive.what != 0 && !AcceptsTypeCode(archive.what)) return B_ERROR;
  korvel::Queue<IndexedBlockAddressSet> sets;
  for (uint32 i = 0;; i++) {
    korvel::MessageRef setArchive;
    if (archive.FindMessage(VEXO_PARAMETER_SET_FIELD_SETS, i, setArchive) != B_NO_ERROR) break;
    IndexedBlockAddressSet set;
    // A set that cannot be read is dropped and the loop goes on: with three archived sets and a
    // broken second one, the first and third remain, in order.
    if (!setArchive.IsValid() || set.SetFromArchive(*setArchive) != B_NO_ERROR) continue;
    if (sets.AddTail(set) != B_NO_ERROR) return B_ERROR;
  }
  // Room is reserved before the base reads its fields, because after that step the object has
  // changed and a failure could no longer leave it as it was.
  if (_sets.EnsureSize(sets.GetNumItems()) != B_NO_ERROR) return B_ERROR;
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  _sets = sets;
  return B_NO_ERROR;
}

bool VexoParameterSet::IsEqualTo(const VexoDBObject& other) const {
  const VexoParameterSet* p = dynamic_cast<const VexoParameterSet*>(&other);
  if (p == nullptr || !VexoDBObject::IsEqualTo(other)) return false;
  // Equal counts make index i valid in both lists. Sets are compared by position, so the same sets
  // in another order are unequal.
  if (_sets.GetNumItems() != p->_sets.GetNumItems()) return false;
  for (uint32 i = 0; i < _sets.GetNumItems(); i++) {
    if (_sets[i] != p->_sets[i]) return false;
  }
  return true;
}

korvel::String VexoParameterSet::ToString() const {
  return VexoDBObject::ToString() + korvel::String(" contents=[%1]").Arg(SaveContentsToString());
}

bool VexoParameterSet::AreAllSetsValid(const IWildcardLookup& lookup) const {
  const PatternTableKeySource keys;
  return AreAllSetsValid(lookup, keys);
}

// Each set with wildcards must have keys, and each key must have a single or a double mapping in
// the lookup; the first miss ends the search. An empty list of sets is valid.
bool VexoParameterSet::AreAllSetsValid(const IWildcardLookup& lookup,
                                       const ISubstitutionKeySource& keys) const {
  // Counts down with an unsigned index: the test happens before the decrement, so three sets are
  // visited as 2, 1, 0 and an empty list is not entered.
  for (uint32 i = _sets.GetNumItems(); i-- > 0;) {
    const IndexedBlockAddressSet& set = _sets[i];
    if (set.GetNumWildcards() == 0) continue;
    const korvel::Queue<ControlPointAddress>* setKeys = keys.GetSubstitutionKeys(set);
    // No key list makes the whole object invalid, whereas a list with no keys in it passes.
    if (setKeys == nullptr) return false;
    for (uint32 k = setKeys->GetNumItems(); k-- > 0;) {
      const ControlPointAddress& key = (*setKeys)[k];
      if (lookup.GetSingleMapping(key) == nullptr && !lookup.GetDoubleMapping(key).IsValid()) {
        return false;
      }
    }
  }
  return true;
}

// Two sets give "(first) (second)" and no sets give an empty text. SetContentsFromString splits at
// the closing parentheses written here.
korvel::String VexoParameterSet::SaveContentsToString() const {
  korvel::String text;
  for (uint32 i = 0; i < _sets.GetNumItems(); i++) {
    if (i > 0) text += ' ';
    text += '(';
    text += _sets[i].ToString(true, true);
    text += ')';
  }
  return text;
}

status_t VexoParameterSet::SetContentsFromString(const korvel::String& text) {
  return SetContentsFromString(text, ParseUserFriendlyPiece);
}

status_t VexoParameterSet::SetContentsFromString(const korvel::String& text, PieceParser parser) {
  if (parser == nullptr) parser = ParseUserFriendlyPiece;
  korvel::Queue<IndexedBlockAddressSet> sets;
  IndexedBlockAddressSet working;
  uint32 start = 0;
  // For "(a) (b)" the first piece is "(a", ending at index 2; the next search starts at 3 and
  // takes " (b" up to index 6; then start is 7, the length, and the loop ends.
  while (start < text.Length()) {
    const int32 close = text.IndexOf(')', start);
    // Without a closing parenthesis the rest of the text is the last piece, so a bare pattern is
    // read too.
    const uint32 end = (close < 0) ? text.Length() : static_cast<uint32>(close);
    if (end > start) {
      korvel::String piece;
      if (piece.SetFromString(text, start, end) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return B_ERROR;
      }
      // An opening parenthesis only marks where a pattern starts; it reads as a space.
      (void)piece.Replace('(', ' ');
      // A piece the parser refuses is skipped without an error; the addition is tried only after a
      // successful parse, so B_ERROR here means the list could not grow.
      if (parser(piece, working) == B_NO_ERROR && sets.AddTail(working) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
    start = end + 1;
  }
  // Reached also when no piece was accepted: an empty or unreadable text then clears the list and
  // still succeeds.
  return ReplaceSets(sets);
}

}  // namespace vexo
