// Under Wine a thread that has just ended, joined or not, can still be
// tearing down when its process exits, and the exit then crashes the process
// (seen in about 3 of 100 runs of a test whose last step stops the library's
// decode thread, on a busy machine; never with a short pause before the
// exit). Every test program pauses after its last test.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

class CExitGrace : public ::testing::Environment {
public:
  void TearDown() override { Sleep(50); }
};

::testing::Environment *const g_pExitGrace = ::testing::AddGlobalTestEnvironment(new CExitGrace);

}  // namespace
