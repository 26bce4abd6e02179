// Leaks the leak checker of the sanitizer build must not blame on this folder's tests: the font
// configuration library and the desktop bus library that Qt's platform plugins load keep caches
// for the life of the process and never free them. The hook is read by the leak checker only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
