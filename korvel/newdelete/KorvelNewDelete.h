// KorvelNewDelete.h: what a program gets by linking korvel_newdelete: every form of the global
// new and delete operators goes through the accounting allocation routine (korvelAlloc with
// retry, korvelFree; korvel/system/KorvelAlloc.h), so the process total and the installed policy
// see every object.
//
// - The throwing forms (new, new[], and their aligned forms) return the block, or, when the
//   allocation and its one retry after the clean-up callbacks failed, throw std::bad_alloc.
// - The nothrow forms return null on failure (and so does korvel::TryNew).
// - Aligned forms over-allocate by the alignment and keep the routine's block address in front of
//   the aligned one; alignments up to 16 are served by the plain forms.
// - Every delete form (sized, aligned, nothrow) gives the block back with korvelFree.
//
// Only an executable links it (the simulator); nothing needs to include this header.
#ifndef KORVEL_NEWDELETE_KORVELNEWDELETE_H
#define KORVEL_NEWDELETE_KORVELNEWDELETE_H

namespace korvel {

// IsGlobalNewDeleteReplaced: true in a program linked with korvel_newdelete (a call keeps the
// replacement's object in programs that link it as a static archive).
bool IsGlobalNewDeleteReplaced();

}  // namespace korvel

#endif
