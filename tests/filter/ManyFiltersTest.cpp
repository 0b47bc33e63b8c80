// Many filters in one process, each bound to a library port of its own: a
// new filter never takes over the port of a live one, whatever order the
// earlier ones went in.
#include <gtest/gtest.h>

#include <memory>

#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"

namespace {

const int kcFilters = 202;
const int kcReleased = 101;

// 202 filters bind ports 64 to 265; releasing the 101 lowest moves the
// counter down to 165, onto live ports. The next filter tries 165 to 265,
// all in use, and stays unbound (passing its input through) instead of
// taking the last one; every filter still bound decodes its own input.
TEST(ManyFiltersTest, NewFilterTakesNoLivePort) {
  CComScope com(COINIT_MULTITHREADED);
  const CMediaType type = VendorType(VendorFormat());
  std::vector<std::unique_ptr<CDecodeGraph>> graphs;
  std::vector<Bytes> inputs;
  for (int i = 0; i <= kcFilters; ++i) {
    if (i == kcFilters) {
      for (int j = 0; j < kcReleased; ++j) graphs[static_cast<size_t>(j)].reset();
    }
    inputs.push_back(MuLawBytes(640, 1000 + static_cast<unsigned>(i)));
    graphs.push_back(std::make_unique<CDecodeGraph>());
    ASSERT_EQ(graphs.back()->Build(type, {TimedSample(inputs.back(), 1000000, 1400000)}), S_OK);
    if (i < kcFilters) {
      ASSERT_EQ(CFilterProbe::Converter(graphs.back()->Filter()).m_nPort, 64 + i);
    }
  }
  EXPECT_FALSE(CFilterProbe::DecoderReady(graphs.back()->Filter()));
  for (size_t i = kcReleased; i < graphs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(graphs[i]->RunToCompletion(), S_OK);
    const auto out = graphs[i]->Sink()->Samples();
    ASSERT_EQ(out.size(), 1u);
    const bool bBound = i < static_cast<size_t>(kcFilters);
    EXPECT_EQ(out[0].m_data, bBound ? ExpectedPcm(inputs[i]) : inputs[i]);
  }
}

}  // namespace
