# Time base (timer service, stopwatches) and the log file.
target_sources(Fundara PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TimeCounter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MMTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
)
