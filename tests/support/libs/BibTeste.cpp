// Exports one unmangled function that gives back a fixed number, 42.
extern "C" __attribute__((visibility("default"))) int BibTesteId() {
    return 42;
}
