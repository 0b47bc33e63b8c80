# Pin, transform and streaming tests in the runtime's filter graph, over
# the graphkit peer filters.
zelt_add_gtest(baseclasses_graph_tests
  SOURCES
    graph_InvertTransform.cpp
    graph_Support.cpp
    graph_StreamingTest.cpp
    graph_PeersTest.cpp
    graph_ErrorsTest.cpp
    graph_ConnectionTest.cpp
    graph_LifetimeTest.cpp
  LIBS graphkit strmiids
  TIMEOUT 60)
