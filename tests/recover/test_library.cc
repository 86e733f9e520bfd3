// A shared library for the tests of SharedLibrary: one exported function.
#ifdef _WIN32
#define CORVANE_TEST_EXPORT __declspec(dllexport)
#else
#define CORVANE_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" CORVANE_TEST_EXPORT int corvane_test_library_sum(int first, int second) {
  return first + second;
}
