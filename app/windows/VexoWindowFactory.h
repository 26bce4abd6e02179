// VexoWindowFactory.h: creates console windows by type code, restores them from window archives,
// and opens every window of a layout message, either in this process or each in a child process
// of the same program that reads its window archive (as a start-up message) from standard input.
//
// Windows made here belong to the toolkit's top-level window list and delete themselves when
// closed; the factory keeps no reference. GUI thread only.
#ifndef VEXO_WINDOWS_VEXOWINDOWFACTORY_H
#define VEXO_WINDOWS_VEXOWINDOWFACTORY_H

#include <QPixmap>
#include <new>

#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/message/Message.h"

namespace vexo {

// The constructor of one window type's class, given the argument list and the mask; null on
// failure. A type without a registered class is made as a bare VexoStandardWindow of that type.
using VexoWindowCreator = VexoStandardWindow* (*)(const korvel::Queue<korvel::String>& arguments,
                                                  uint32 availableTypesMask);

// NewVexoWindowOf: the creator of a window class W built with (arguments, mask).
template <typename W>
VexoStandardWindow* NewVexoWindowOf(const korvel::Queue<korvel::String>& arguments,
                                    uint32 availableTypesMask) {
  VexoStandardWindow* w = new (std::nothrow) W(arguments, availableTypesMask);
  if (w == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return w;
}

// SetVexoWindowCreator: installs the class of a type ('vxw1' ... 'vxwP'); null restores the bare
// window. -1 for another code.
status_t SetVexoWindowCreator(uint32 type, VexoWindowCreator creator);
// SetDefaultVexoWindowCreator: the same, but a creator already installed for the type (a
// test's, say) stays.
status_t SetDefaultVexoWindowCreator(uint32 type, VexoWindowCreator creator);

// InstallVexoWindowTypeNames: makes VexoWindow name types through GetVexoWindowTypeName.
void InstallVexoWindowTypeNames();

// PerAppCreateWindowIcon: the process's window icon, built on first use (16 x 16).
QPixmap PerAppCreateWindowIcon();

// PerAppCreateVexoWindow: a new window of the type; null (logged) when the type's bit is clear in
// the mask, null for a code without a class.
VexoStandardWindow* PerAppCreateVexoWindow(const korvel::Queue<korvel::String>& arguments,
                                           uint32 type, uint32 availableTypesMask);

// CreateVexoWindow: a new window whose ReadyToRun has run, not shown; makes the application object
// when there is none. Null for an empty argument list, a code outside 'vxw1' ... 'vxwP', or when
// the application or the window cannot be made.
VexoStandardWindow* CreateVexoWindow(const korvel::Queue<korvel::String>& arguments, uint32 type,
                                     uint32 availableTypesMask);

// CreateVexoWindow: a window of the archive's type, made as above, then restored from the archive
// and put into its window mode (with the hidden and minimized bits cleared when show is set).
// Null, and the half-made window deleted (logged), when the archive does not restore.
VexoStandardWindow* CreateVexoWindow(const korvel::Queue<korvel::String>& arguments,
                                     const korvel::Message& archive, uint32 availableTypesMask,
                                     bool show);

// ExecuteVexoSettings: opens the layout's "_subs" entries in order and returns how many were
// launched. An entry is a window archive (its what code a window type that menus may open) or a
// nested layout (it has "_subs"; opened in turn, in process); other entries are skipped. The
// first entry launched carries "uploadproject" with project, when project is not null. In
// multiprocess mode each entry goes to a child process started from the first argument with the
// other arguments and "stdin"; each child is a task of the application until it has started (or
// failed to start, logged), and with quitWhenAllDone the application quits when none is left.
int ExecuteVexoSettings(bool multiprocess, const korvel::Queue<korvel::String>& arguments,
                        const korvel::Message& layout, const char* project, bool quitWhenAllDone,
                        bool show, uint32 availableTypesMask);

}  // namespace vexo

#endif
