// Under LeakSanitizer: fontconfig keeps caches for the life of the process,
// which Qt never frees at exit. Those are not leaks of ours; every other
// leak is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
