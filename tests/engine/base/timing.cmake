# Every new counter binds its thread to the lowest processor of the process, so each test gets
# processors of its own.
vr_add_test(NAME fundara_timing_test LABEL unit
    SOURCES TimeCounterTest.cpp MMTimerTest.cpp LogTest.cpp
    LIBS Fundara
    PROPERTIES PROCESSORS 1 PROCESSOR_AFFINITY ON)
add_executable(fundara_log_probe LogProbe.cpp)
target_link_libraries(fundara_log_probe PRIVATE Fundara)
add_dependencies(fundara_timing_test fundara_log_probe)
target_compile_definitions(fundara_timing_test PRIVATE
    LOG_PROBE_FILE="$<TARGET_FILE:fundara_log_probe>")
