// VexoParameterSet.h: a named group of mixer control points ('dbol', stored under "psets"), given
// as an ordered list of address patterns, for example all aux levels and pans of all inputs. The
// capture window offers a parameter set only when every pattern resolves in the current mixer
// configuration (AreAllSetsValid); the default project is built from the one-line text form,
// "(Input Aux Level * *) (Input Aux Pan * *)".
#ifndef VEXO_DB_VEXOPARAMETERSET_H
#define VEXO_DB_VEXOPARAMETERSET_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/WildcardLookup.h"
#include "app/db/VexoDBObject.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Archive field name: one Message per pattern, each the pattern's own archive ('csi5').
extern const char* const VEXO_PARAMETER_SET_FIELD_SETS;  // "ps_sets"

// ISubstitutionKeySource: where AreAllSetsValid learns the index keys of a wildcard pattern, the
// category addresses that the table of valid subcue patterns gives for it (the j-th key fills the
// j-th wildcard slot).
class ISubstitutionKeySource {
 public:
  virtual ~ISubstitutionKeySource() = default;

  // The keys of set's wildcard pattern, owned by the source and valid while it lives; null when
  // the pattern is not a known subcue pattern.
  virtual const korvel::Queue<ControlPointAddress>* GetSubstitutionKeys(
      const IndexedBlockAddressSet& set) const = 0;
};

// VexoParameterSet: a value class with times. The patterns are held by value, in order.
class VexoParameterSet : public VexoDBObject {
 public:
  // Reads one piece of the text form into out: B_NO_ERROR, or B_ERROR to drop the piece.
  using PieceParser = status_t (*)(const korvel::String& piece, IndexedBlockAddressSet& out);

  // No patterns.
  VexoParameterSet();
  // Copies the base fields and every pattern (a copy that runs out of memory holds no patterns,
  // logged).
  VexoParameterSet(const VexoParameterSet& other) = default;
  VexoParameterSet& operator=(const VexoParameterSet& other) = default;
  ~VexoParameterSet() override;

  // SaveToArchive: the base fields and what code, then per pattern in order a fresh Message into
  // which the pattern archives itself, added under "ps_sets" (no patterns: no "ps_sets"). B_ERROR
  // when a Message cannot be had, a pattern does not archive or an add fails.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, parameter set unchanged, for an archive of another class. Otherwise
  // the base fields, and the patterns replaced by the "ps_sets" Messages from item 0 up to the
  // first missing one, each kept when it reads as an indexed block and skipped when it does not
  // (another what code such as 'csi4', a broken body). B_ERROR, parameter set unchanged, when the
  // list cannot be built for lack of memory (logged).
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_PARAMETER_SET; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoParameterSet"; }

  // IsEqualTo: another parameter set (or a derived class) with equal base fields and, position by
  // position, equal patterns.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " contents=[<SaveContentsToString()>]".
  korvel::String ToString() const override;

  // AreAllSetsValid: true when every pattern resolves through lookup. Patterns are visited from
  // the last to the first; one without wildcards is always valid. For a wildcard pattern the keys
  // are those the table of valid subcue patterns gives (IndexedBlockAddressSet::
  // GetSubstitutionKeys): none at all makes the answer false (an empty list is valid); each key,
  // from the last to the first, must have a single mapping in lookup or else a double mapping,
  // and the first key with neither makes the answer false.
  bool AreAllSetsValid(const IWildcardLookup& lookup) const;
  // The same with the keys taken from keys instead of the pattern table.
  bool AreAllSetsValid(const IWildcardLookup& lookup, const ISubstitutionKeySource& keys) const;

  // SaveContentsToString: each pattern as "(" + its user-friendly, compact text + ")", joined by
  // one space; "" without patterns.
  korvel::String SaveContentsToString() const;

  // SetContentsFromString: replaces the patterns by those text describes. Every "(" counts as a
  // space; the text is cut at each ")" (runs of ")" and one at either end make no empty piece, but
  // a piece of spaces is a piece and reads as an empty pattern); each piece is read in user-
  // friendly notation and appended, or dropped when it does not read. So a text without
  // parentheses gives one pattern. B_ERROR, patterns unchanged, only when memory runs out for the
  // list itself (logged).
  status_t SetContentsFromString(const korvel::String& text);
  // The same with the pieces read by parser (null: the user-friendly reader) instead of
  // IndexedBlockAddressSet::FromString; the seam through which tests make a piece fail.
  status_t SetContentsFromString(const korvel::String& text, PieceParser parser);

  // The patterns, in order.
  const korvel::Queue<IndexedBlockAddressSet>& GetSets() const { return _sets; }
  korvel::Queue<IndexedBlockAddressSet>& GetSets() { return _sets; }

 private:
  // Makes _sets hold exactly sets; B_ERROR, _sets unchanged, when the room cannot be made.
  status_t ReplaceSets(const korvel::Queue<IndexedBlockAddressSet>& sets);

  korvel::Queue<IndexedBlockAddressSet> _sets;
};

}  // namespace vexo

#endif
