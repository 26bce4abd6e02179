/*
 * Decides whether a message's string field passes the filter, and stores and restores the filter's
 * settings. Matches looks up the field and then chooses by operator number: plain comparison, the
 * same comparison on lower-case copies, or the pattern matcher. The matcher is built on first need
 * and kept, so whatever changes the reference or the operator has to drop it.
 */
#include "korvel/regex/StringQueryFilter.h"

namespace korvel {

namespace {

// MatchPlain: operators 0 to 11 on the two texts.
bool MatchPlain(uint8 op, const char* value, const char* ref) {
  size_t valueLen = std::strlen(value);
  size_t refLen = std::strlen(ref);
  switch (op) {
    case SQF_OP_EQUAL_TO:
      return std::strcmp(value, ref) == 0;
    case SQF_OP_LESS_THAN:
      return std::strcmp(value, ref) < 0;
    case SQF_OP_GREATER_THAN:
      return std::strcmp(value, ref) > 0;
    case SQF_OP_LESS_THAN_OR_EQUAL_TO:
      return std::strcmp(value, ref) <= 0;
    case SQF_OP_GREATER_THAN_OR_EQUAL_TO:
      return std::strcmp(value, ref) >= 0;
    case SQF_OP_NOT_EQUAL_TO:
      return std::strcmp(value, ref) != 0;
    case SQF_OP_STARTS_WITH:
      return valueLen >= refLen && std::strncmp(value, ref, refLen) == 0;
    case SQF_OP_ENDS_WITH:
      // The length test comes first so that the pointer stays inside the value: "a.txt" against
      // ".txt" compares from offset 5 - 4 = 1.
      return valueLen >= refLen && std::strcmp(value + valueLen - refLen, ref) == 0;
    case SQF_OP_CONTAINS:
      // strstr finds an empty reference in any text, so without the length test an empty value
      // would contain it.
      return valueLen > 0 && std::strstr(value, ref) != nullptr;
    case SQF_OP_START_OF:
      return refLen >= valueLen && std::strncmp(ref, value, valueLen) == 0;
    case SQF_OP_END_OF:
      return refLen >= valueLen && std::strcmp(ref + refLen - valueLen, value) == 0;
    case SQF_OP_SUBSTRING_OF:
      return refLen > 0 && std::strstr(ref, value) != nullptr;
    default:
      return false;
  }
}

}  // namespace

status_t StringQueryFilter::SaveToArchive(Message& archive) const {
  if (ValueQueryFilter::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.AddString("val", _value) != B_NO_ERROR) return B_ERROR;
  return archive.AddInt8("op", static_cast<int8>(_op));
}

status_t StringQueryFilter::SetFromArchive(const Message& archive) {
  // Dropped before anything can fail, so no early return leaves a matcher built from the old
  // reference.
  _matcher.Reset();
  if (ValueQueryFilter::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.FindString("val", _value) != B_NO_ERROR) return B_ERROR;
  int8 op;
  if (archive.FindInt8("op", op) != B_NO_ERROR) return B_ERROR;
  // The number is not checked here: a stored -1 becomes 255, which Matches answers with false.
  _op = static_cast<uint8>(op);
  return B_NO_ERROR;
}

bool StringQueryFilter::Matches(const Message& msg, const DataNode*) const {
  const char* value;
  // A missing field fails every operator, SQF_OP_NOT_EQUAL_TO included.
  if (msg.FindString(GetFieldName(), GetIndex(), value) != B_NO_ERROR) return false;
  if (_op < SQF_OP_EQUAL_TO_IGNORECASE) return MatchPlain(_op, value, _value.Cstr());
  if (_op < SQF_OP_SIMPLE_WILDCARD_MATCH) {
    String lowerValue = String(value).ToLowerCase();
    String lowerRef = _value.ToLowerCase();
    // Relies on both operator groups having the same order: 18 (starts with, ignoring case)
    // becomes 6.
    return MatchPlain(static_cast<uint8>(_op - SQF_OP_EQUAL_TO_IGNORECASE), lowerValue.Cstr(),
                      lowerRef.Cstr());
  }
  if (_op <= SQF_OP_REGEX_MATCH) return MatchPattern(value);
  return false;
}

bool StringQueryFilter::MatchPattern(const char* value) const {
  // Asks whether a matcher is held, not whether its pattern compiled.
  if (!_matcher.IsValid()) {
    StringMatcherRef matcher = GetStringMatcherPool().ObtainObjectRef();
    if (!matcher.IsValid()) return false;  // the pool logged the out-of-memory line
    // A pattern that does not compile stays in the matcher, which then answers with its negate
    // flag; it is kept so that the failed compile is not repeated on every match.
    (void)matcher->SetPattern(_value, _op == SQF_OP_SIMPLE_WILDCARD_MATCH);
    _matcher = matcher;
  }
  return _matcher->Match(value);
}

}  // namespace korvel
