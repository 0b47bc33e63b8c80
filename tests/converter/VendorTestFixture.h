// Fixture for vendor-path tests against the fake library: a clean fake for
// each test, whatever ran before in the process.
#ifndef ZELT_TESTS_VENDORTESTFIXTURE_H
#define ZELT_TESTS_VENDORTESTFIXTURE_H

#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "FakeVendorDecoder.h"

class CVendorFixture : public ::testing::Test {
protected:
  void SetUp() override { fakevd::Reset(); }
  void TearDown() override {
    for (CAudioConverter &conv : m_convs) {
      conv.Close();
    }
    fakevd::Reset();
  }

  static std::vector<LONG> PortsOf(fakevd::Op op) {
    std::vector<LONG> ports;
    for (const fakevd::Call &call : fakevd::CallsOf(op)) {
      ports.push_back(call.nPort);
    }
    return ports;
  }

  CAudioConverter m_convs[3];
  CAudioConverter &m_conv = m_convs[0];
};

#endif
