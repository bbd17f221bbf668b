// expect: this snippet never compiles
// Fails whatever the library does: proves that the harness runs the compiler
// and reads its diagnostics.
static_assert(sizeof(char) == 0, "this snippet never compiles");
