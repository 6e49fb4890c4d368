# Picture and macroblock coding, stream headers and the VBV model.
target_sources(vr_video PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/VideoVLC.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuantiserContext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamSyntax.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureCoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MacroblockCoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VBVModel.cpp
)
target_link_libraries(vr_video PUBLIC vr_dsp vr_stream)
