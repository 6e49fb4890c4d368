list(APPEND KIVO_PLATFORM_UNIT_TESTS WindowMessagesTest.cpp GameTimeTest.cpp)
