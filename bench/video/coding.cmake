# Picture-coder time per picture and per macroblock.
add_executable(vr_video_coding_bench PictureCoderBench.cpp)
target_include_directories(vr_video_coding_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vr_video_coding_bench PRIVATE vr_video vr_dsp benchmark::benchmark)
