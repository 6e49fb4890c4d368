# The video encoder itself: pipeline threads, preview order, the encoder class and coded input.
target_sources(vr_video PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EncoderPipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreviewList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoEncoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoEncoderCoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodedMPEGInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamWriterThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpareProcessors.cpp
)
