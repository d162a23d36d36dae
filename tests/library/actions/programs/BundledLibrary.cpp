// The library that tvx-test-engine-bundled loads from the lib/ folder beside
// it, as the engine loads the libraries its update carries.
extern "C" int tvx_test_bundled_library_answer() {
    return 0;
}
