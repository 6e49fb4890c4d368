vr_add_test(NAME RateControlTest LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/RateControlTest.cpp LIBS vr_video vr_dsp)
vr_add_test(NAME GOPBitAllocationTest LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/GOPBitAllocationTest.cpp LIBS vr_video vr_dsp)
vr_add_test(NAME TwoPassVBRTest LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/TwoPassVBRTest.cpp LIBS vr_video vr_dsp vr_stream)
vr_add_fuzz_target(NAME VBRStatisticsFuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/VBRStatisticsFuzz.cpp LIBS vr_video
    CORPUS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/vbr_stats)
vr_add_test(NAME MacroblockAnalysisTest LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/MacroblockAnalysisTest.cpp LIBS vr_video vr_dsp)
vr_add_test(NAME AnalysisRowPoolTest LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/AnalysisRowPoolTest.cpp LIBS vr_video vr_dsp)
