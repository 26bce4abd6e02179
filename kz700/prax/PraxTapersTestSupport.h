// PraxTapersTestSupport.h: lets a test start from missing tapers again.
#ifndef KZ700_PRAX_PRAXTAPERSTESTSUPPORT_H
#define KZ700_PRAX_PRAXTAPERSTESTSUPPORT_H

namespace prax {

// PRAX_ReleaseTapers: frees the tapers and the bary table and leaves them missing.
void PRAX_ReleaseTapers();

}  // namespace prax

#endif
