target_sources(vr_video PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RateControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacroblockAnalysis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalysisRowPool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacroblockRefresh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GOPBitAllocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TwoPassVBR.cpp
)
# The two-pass statistics file lives in a large-stream scratch file.
target_link_libraries(vr_video PUBLIC vr_stream)
