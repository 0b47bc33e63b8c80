// Many filters in one process, each bound to a library port of its own: a
// new filter finds a free port whenever one exists, and never takes over
// the port of a live one, whatever order the earlier ones went in.
#include <gtest/gtest.h>

#include <memory>

#include "DecoderTestSupport.h"
#include "FilterTestSupport.h"

namespace {

const int kcFilters = 420;
const int kcReleased = 210;

// 420 filters bind ports 64 to 483, and the 210 lowest are released: the
// ports next to the last one bound are all live, and the next filter binds
// the lowest free port, 64. It and every filter still bound decode their
// own input.
TEST(ManyFiltersTest, NewFilterFindsAFreePortAndTakesNoLivePort) {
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
      ASSERT_EQ(CFilterProbe::Converter(graphs.back()->Filter()).Port(), 64 + i);
    }
  }
  EXPECT_TRUE(CFilterProbe::DecoderReady(graphs.back()->Filter()));
  EXPECT_EQ(CFilterProbe::Converter(graphs.back()->Filter()).Port(), 64);
  for (size_t i = kcReleased; i < graphs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(graphs[i]->RunToCompletion(), S_OK);
    const auto out = graphs[i]->Sink()->Samples();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_data, ExpectedPcm(inputs[i]));
  }
}

}  // namespace
