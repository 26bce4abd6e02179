// The widget tests draw text, so Qt's platform plugin loads the font configuration library, whose
// caches live as long as the process and are never freed; the leak checker of the sanitizer build
// must not blame them on these tests. The hook is read by the leak checker only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
