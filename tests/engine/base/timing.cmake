# Every new counter binds its thread to the lowest processor of the process, so each test gets
# processors of its own.
vr_add_test(NAME fundara_timing_test LABEL unit
    SOURCES TimeCounterTest.cpp MMTimerTest.cpp LogTest.cpp
    LIBS Fundara
    PROPERTIES PROCESSORS 1 PROCESSOR_AFFINITY ON)
