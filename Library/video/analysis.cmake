target_sources(vr_video PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SceneChange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InversePulldown.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GOPBatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PictureTyping.cpp
)
