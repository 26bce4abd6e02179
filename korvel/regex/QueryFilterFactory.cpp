/*
 * Turns a filter archive into a live filter in two steps: the type code picks a class and a
 * default object of it is allocated, then that object reads its own fields from the archive. The
 * by-code step is virtual, so the classes of an application factory go through the same restore.
 * The second half holds the process-wide factory, which falls back to one default instance while
 * none is installed.
 */
#include "korvel/regex/QueryFilterFactory.h"

#include "korvel/regex/MessageQueryFilter.h"
#include "korvel/regex/MultiQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/regex/RawDataQueryFilter.h"
#include "korvel/regex/StringQueryFilter.h"

namespace korvel {

QueryFilterRef QueryFilterFactory::CreateQueryFilter(const Message& archive) const {
  QueryFilterRef filter = CreateQueryFilter(archive.what);
  // A failed restore can leave some fields already changed, so the half-read filter is released
  // and the caller sees the same null reference as for an unknown code.
  if (filter.IsValid() && filter->SetFromArchive(archive) != B_NO_ERROR) filter.Reset();
  return filter;
}

namespace {

template <typename T>
QueryFilterRef NewFilter() {
  T* filter = TryNew<T>();
  // TryNew reports exhausted memory as null; passing that on as a null reference lets callers use
  // one IsValid check for this and for an unknown code.
  if (filter == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return QueryFilterRef();
  }
  return QueryFilterRef(filter);
}

}  // namespace

QueryFilterRef KorvelQueryFilterFactory::CreateQueryFilter(uint32 typeCode) const {
  switch (typeCode) {
    case QUERY_FILTER_TYPE_WHATCODE:
      return NewFilter<WhatCodeQueryFilter>();
    case QUERY_FILTER_TYPE_VALUEEXISTS:
      return NewFilter<ValueExistsQueryFilter>();
    case QUERY_FILTER_TYPE_BOOL:
      return NewFilter<BoolQueryFilter>();
    case QUERY_FILTER_TYPE_DOUBLE:
      return NewFilter<DoubleQueryFilter>();
    case QUERY_FILTER_TYPE_FLOAT:
      return NewFilter<FloatQueryFilter>();
    case QUERY_FILTER_TYPE_INT64:
      return NewFilter<Int64QueryFilter>();
    case QUERY_FILTER_TYPE_INT32:
      return NewFilter<Int32QueryFilter>();
    case QUERY_FILTER_TYPE_INT16:
      return NewFilter<Int16QueryFilter>();
    case QUERY_FILTER_TYPE_INT8:
      return NewFilter<Int8QueryFilter>();
    case QUERY_FILTER_TYPE_POINT:
      return NewFilter<PointQueryFilter>();
    case QUERY_FILTER_TYPE_RECT:
      return NewFilter<RectQueryFilter>();
    case QUERY_FILTER_TYPE_STRING:
      return NewFilter<StringQueryFilter>();
    case QUERY_FILTER_TYPE_MESSAGE:
      return NewFilter<MessageQueryFilter>();
    case QUERY_FILTER_TYPE_RAWDATA:
      return NewFilter<RawDataQueryFilter>();
    case QUERY_FILTER_TYPE_NANDNOT:
      return NewFilter<NandNotQueryFilter>();
    case QUERY_FILTER_TYPE_ANDOR:
      return NewFilter<AndOrQueryFilter>();
    case QUERY_FILTER_TYPE_XOR:
      return NewFilter<XorQueryFilter>();
    default:
      return QueryFilterRef();
  }
}

namespace {

// The default factory is a plain object that no reference counts, so it outlives every filter
// rebuilt during static destruction.
KorvelQueryFilterFactory& GetDefaultFactory() {
  static KorvelQueryFilterFactory* factory = new KorvelQueryFilterFactory;
  return *factory;
}

// Allocated once and never deleted, so the reference itself still exists for code that runs during
// static destruction. It starts out null, which means the default factory.
QueryFilterFactoryRef& GetInstalledFactory() {
  static QueryFilterFactoryRef* installed = new QueryFilterFactoryRef;
  return *installed;
}

}  // namespace

QueryFilterFactoryRef GetGlobalQueryFilterFactory() {
  const QueryFilterFactoryRef& installed = GetInstalledFactory();
  if (installed.IsValid()) return installed;
  // The false makes a reference that does not count, so dropping it never deletes the default
  // factory.
  return QueryFilterFactoryRef(&GetDefaultFactory(), false);
}

void SetGlobalQueryFilterFactory(const QueryFilterFactoryRef& factory) {
  GetInstalledFactory() = factory;
}

}  // namespace korvel
